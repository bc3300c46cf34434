#pragma once

#include "TextModel.h"
#include "TranscriptPainter.h"
#include "TranscriptStore.h"

// The transcript as the shared text view sees it: the store's rows, which wrap at a fixed number
// of columns cell by cell and are exact at once (no estimates), and the painter of its cells.
// View positions are the store's shown cells, a line end counting as one, so the two convert one
// to one.
class TranscriptTextModel : public TextModel
{
public:
    // How far lineStartOf and lineEndOf walk through the rows of one line before they stop at
    // the row they reached; a screen reader's window is bounded well within that.
    static constexpr qint64 kLineWalkRows = qint64(1) << 14;

    TranscriptStore& store() { return store_; }
    const TranscriptStore& store() const { return store_; }
    // The shown text was decoded anew or emptied.
    void textReplaced() { ++generation_; }

    CharOffset textLength() const override { return CharOffset(store_.endCell().value); }
    qint64 rowCount() const override { return store_.rowCount().value; }
    TextRow row(qint64 Row) const override;
    qint64 rowOf(CharOffset Offset, qint64* Column, bool AtRowEnd) const override;
    qint64 wrapColumns() const override { return store_.columns(); }
    void setWrapColumns(qint64 Columns) override;
    qint64 maxLineLength() const override { return store_.columns(); }
    CharOffset lineStartOf(CharOffset Offset) const override;
    CharOffset lineEndOf(CharOffset Offset) const override;
    QString text(CharOffset From, CharOffset To) const override;
    quint64 generation() const override { return generation_; }
    void setFont(const QFont& Font) override { painter_.setFont(Font); }
    void paint(QPainter& Painter, const QRect& Area, const QPalette& Palette,
               const TextPaintRequest& Request) override;

private:
    TranscriptStore store_;
    TranscriptPainter painter_;
    quint64 generation_ = 0;
};
