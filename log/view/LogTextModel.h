#pragma once

#include "FilteredLines.h"
#include "LogPainter.h"
#include "PairFilter.h"
#include "RowIndex.h"
#include "StoreLines.h"
#include "TextModel.h"

class LogStore;

// The log as the shared text view sees it: the store's lines, wrapped lazily by RowIndex and
// painted by LogPainter. Every call the view makes into the store goes through this one class,
// so that a store that counts its entries otherwise (published to the view in steps, say) changes
// only here.
//
// The model shows either the whole log or the entries of one pair (showPair): the text is then
// FilteredLines over a PairFilter, with rows of its own, so that returning to the whole log finds
// its rows as they were laid out. The filter is filled by whoever owns the model, in steps
// (stepFilter), since the store is read on the view's thread only.
class LogTextModel : public TextModel
{
public:
    explicit LogTextModel(const LogStore& Store)
        : store_(Store), whole_(Store), filter_(Store), filtered_(Store, filter_),
          painter_(whole_, rows_)
    {
    }

    const LogStore& store() const { return store_; }
    LogPainter& painter() { return painter_; }
    // The text shown: the whole log, or the entries of the pair while filtered.
    const LogLines& lines() const
    {
        return filtering_ ? static_cast<const LogLines&>(filtered_)
                          : static_cast<const LogLines&>(whole_);
    }

    void showPair(quint32 Pair, bool FromFirst);
    void showAll();
    bool filtering() const { return filtering_; }
    const PairFilter& pairFilter() const { return filter_; }
    const FilteredLines& filteredLines() const { return filtered_; }
    // Looks for the pair's entries for about BudgetNs; true when all the store shows are found.
    bool stepFilter(qint64 BudgetNs) { return filter_.step(BudgetNs); }

    CharOffset textLength() const override;
    qint64 rowCount() const override;
    TextRow row(qint64 Row) const override;
    qint64 rowOf(CharOffset Offset, qint64* Column, bool AtRowEnd) const override;
    void layOutRows(qint64 First, qint64 Count) const override;
    bool rowsMoveWhenLaidOut() const override { return rows().columns() > 0; }
    qint64 wrapColumns() const override { return rows_.columns(); }
    void setWrapColumns(qint64 Columns) override
    {
        rows_.setColumns(Columns);
        filteredRows_.setColumns(Columns);
    }
    qint64 maxLineLength() const override;
    CharOffset lineStartOf(CharOffset Offset) const override;
    CharOffset lineEndOf(CharOffset Offset) const override;
    QString text(CharOffset From, CharOffset To) const override;
    quint64 generation() const override;
    void setFont(const QFont& Font) override { painter_.setFont(Font); }
    void paint(QPainter& Painter, const QRect& Area, const QPalette& Palette,
               const TextPaintRequest& Request) override;

private:
    const RowIndex& rows() const { return filtering_ ? filteredRows_ : rows_; }

    const LogStore& store_;
    StoreLines whole_;
    PairFilter filter_;
    FilteredLines filtered_;
    bool filtering_ = false;
    RowIndex rows_;
    RowIndex filteredRows_;
    LogPainter painter_;
};
