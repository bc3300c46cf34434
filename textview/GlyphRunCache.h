#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QPainter>
#include <QPointF>
#include <QRawFont>
#include <QString>

#include <array>
#include <vector>

// The glyphs of a fixed-pitch font, looked up once per character, and the drawing of a run of
// cells as one glyph run placed on the grid.
//
// Design. QPainter::drawText would lay out and shape every run again at every repaint, which cost
// about a third of a paint, and is needed for nothing here: the font has a fixed pitch, kerning
// is off and neither view shows a complex script. So each character's glyph is looked up in the
// raw font once (a flat table for the first 256 code points, a hash for the rest) and every
// glyph is put at its own cell. A character that the font lacks is drawn with drawText in its own
// cell, so that font fallback still finds it and the grid does not drift; drawing the whole run
// with drawText when one glyph is missing was rejected, since a fallback font of another advance
// would move every later cell off the selection and the caret.
class GlyphRunCache
{
public:
    void setFont(const QFont& Font);

    // The glyph of CodePoint in the raw font, 0 when the font has none.
    quint32 glyphOf(char32_t CodePoint);

    // Draws Count cells from Baseline, CellWidth apart; CodeAt(i) gives the code point of cell i,
    // 0 or a space for a cell that stays empty.
    template <class CodeAt>
    void drawRun(QPainter& Painter, const QPointF& Baseline, qsizetype Count, qreal CellWidth,
                 CodeAt&& codeAt);

private:
    QRawFont rawFont_;
    std::array<quint32, 256> latinGlyphs_{}; // 0 until looked up
    QHash<char32_t, quint32> otherGlyphs_;
    // Reused from run to run, so that painting allocates nothing per row.
    std::vector<quint32> glyphs_;
    std::vector<QPointF> positions_;
};

template <class CodeAt>
void GlyphRunCache::drawRun(QPainter& Painter, const QPointF& Baseline, qsizetype Count,
                            qreal CellWidth, CodeAt&& codeAt)
{
    glyphs_.clear();
    positions_.clear();
    for (qsizetype i = 0; i < Count; ++i) {
        const char32_t code = codeAt(i);
        if (code == 0 || code == 0x20)
            continue;
        const QPointF at(qreal(i) * CellWidth, 0);
        const quint32 glyph = glyphOf(code);
        if (glyph != 0) {
            glyphs_.push_back(glyph);
            positions_.push_back(at);
            continue;
        }
        const char32_t one[1] = {code};
        Painter.drawText(Baseline + at, QString::fromUcs4(one, 1));
    }
    if (glyphs_.empty())
        return;
    QGlyphRun run;
    run.setRawFont(rawFont_);
    run.setRawData(glyphs_.data(), positions_.data(), int(glyphs_.size()));
    Painter.drawGlyphRun(Baseline, run);
}
