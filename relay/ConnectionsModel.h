#pragma once

#include "PairStates.h"

#include <QAbstractTableModel>

#include <memory>
#include <vector>

// The Connections window's table: one row per pair kept in a PairStates, in the order the pairs
// were made, and above them, once pairs have been folded, one row "N earlier pairs, X bytes".
//
// The model holds a shared pointer to each record it shows and what it last showed of it (the
// record's version and byte counts). Refresh, run by the window's timer, appends the records
// made since, drops the folded ones and signals only the rows whose record moved; live rows are
// always among them, since their duration grows. Rows are never rebuilt from a copy of the whole
// store: a table of ten thousand ended pairs then costs a scan of ten thousand versions per
// refresh and no repaint at all.
class ConnectionsModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column
    {
        Number,
        Colour,
        Local,
        Remote,
        Tls,
        State,
        ToRemote,
        ToLocal,
        Start,
        Duration,
        ColumnCount
    };

    explicit ConnectionsModel(std::shared_ptr<PairStates> States, QObject* Parent = nullptr);

    int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation,
                        int Role = Qt::DisplayRole) const override;

    // Brings the rows to the store's state.
    void Refresh();

    // The pair a row shows; 0 for the folded row.
    quint32 PairAt(int Row) const;
    // Whether a row shows a pair that has not ended.
    bool LiveAt(int Row) const;
    // The row of a pair, -1 when it is not shown.
    int RowOf(quint32 Pair) const;
    bool HasFoldedRow() const { return folded_.Pairs > 0; }

    static QString DurationText(qint64 Ms);

private:
    struct Row
    {
        std::shared_ptr<const PairRecord> record;
        quint32 version = 0;
        qint64 toRemote = 0;
        qint64 toLocal = 0;
    };
    int firstPairRow() const { return HasFoldedRow() ? 1 : 0; }
    const Row* rowAt(int Row) const;
    void dropFolded();
    void signalChanged(int First, int Last, int FirstColumn, int LastColumn);

    std::shared_ptr<PairStates> states_;
    std::vector<Row> rows_;
    PairStates::Folded folded_;
    quint64 lastSequence_ = 0;
    quint64 changesSeen_ = ~quint64(0);
};
