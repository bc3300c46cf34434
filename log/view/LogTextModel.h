#pragma once

#include "LogPainter.h"
#include "RowIndex.h"
#include "TextModel.h"

class LogStore;

// The log as the shared text view sees it: the store's lines, wrapped lazily by RowIndex and
// painted by LogPainter. Every call the view makes into the store goes through this one class,
// so that a store that counts its entries otherwise (published to the view in steps, say) changes
// only here.
class LogTextModel : public TextModel
{
public:
    explicit LogTextModel(const LogStore& Store) : store_(Store), painter_(Store, rows_) {}

    const LogStore& store() const { return store_; }
    LogPainter& painter() { return painter_; }

    CharOffset textLength() const override;
    qint64 rowCount() const override;
    TextRow row(qint64 Row) const override;
    qint64 rowOf(CharOffset Offset, qint64* Column, bool AtRowEnd) const override;
    void layOutRows(qint64 First, qint64 Count) const override;
    bool rowsMoveWhenLaidOut() const override { return rows_.columns() > 0; }
    qint64 wrapColumns() const override { return rows_.columns(); }
    void setWrapColumns(qint64 Columns) override { rows_.setColumns(Columns); }
    qint64 maxLineLength() const override;
    CharOffset lineStartOf(CharOffset Offset) const override;
    CharOffset lineEndOf(CharOffset Offset) const override;
    QString text(CharOffset From, CharOffset To) const override;
    quint64 generation() const override;
    void setFont(const QFont& Font) override { painter_.setFont(Font); }
    void paint(QPainter& Painter, const QRect& Area, const QPalette& Palette,
               const TextPaintRequest& Request) override;

private:
    const LogStore& store_;
    RowIndex rows_;
    LogPainter painter_;
};
