#include "GlyphRunCache.h"

void GlyphRunCache::setFont(const QFont& Font)
{
    rawFont_ = QRawFont::fromFont(Font);
    latinGlyphs_.fill(0);
    otherGlyphs_.clear();
}

quint32 GlyphRunCache::glyphOf(char32_t CodePoint)
{
    if (CodePoint < latinGlyphs_.size() && latinGlyphs_[CodePoint] != 0)
        return latinGlyphs_[CodePoint];
    if (CodePoint >= latinGlyphs_.size()) {
        const auto found = otherGlyphs_.constFind(CodePoint);
        if (found != otherGlyphs_.cend())
            return found.value();
    }
    QChar units[2];
    int length = 1;
    if (CodePoint < 0x10000) {
        units[0] = QChar(char16_t(CodePoint));
    } else {
        units[0] = QChar::highSurrogate(CodePoint);
        units[1] = QChar::lowSurrogate(CodePoint);
        length = 2;
    }
    quint32 glyphs[2] = {0, 0};
    int count = 2;
    if (!rawFont_.isValid() || !rawFont_.glyphIndexesForChars(units, length, glyphs, &count) ||
        count != 1)
        glyphs[0] = 0;
    if (CodePoint < latinGlyphs_.size())
        latinGlyphs_[CodePoint] = glyphs[0];
    else
        otherGlyphs_.insert(CodePoint, glyphs[0]);
    return glyphs[0];
}
