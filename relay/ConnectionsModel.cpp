#include "ConnectionsModel.h"

#include "LogCaption.h"

#include <QDateTime>

#include <algorithm>
#include <limits>

namespace {

// A count in the numbers of the window's language, as the log window's title writes its own, so
// that the words and the numbers of a row are of one language ("70,000" in English, "70 000" in
// Russian). The pair's number is a name and is written without groups.
QString grouped(qint64 Value)
{
    return LogCaption::locale().toString(Value);
}

// The count whose plural form a text takes: both languages' rules look at whether it is one and at
// its last two digits, which a count beyond int keeps in a count as large.
int pluralCount(qint64 Value)
{
    return Value <= std::numeric_limits<int>::max() ? int(Value) : int(Value % 1000000 + 1000000);
}

} // namespace

ConnectionsModel::ConnectionsModel(std::shared_ptr<PairStates> States, QObject* Parent)
    : QAbstractTableModel(Parent), states_(std::move(States))
{
    Refresh();
}

int ConnectionsModel::rowCount(const QModelIndex& Parent) const
{
    if (Parent.isValid())
        return 0;
    return int(rows_.size()) + firstPairRow();
}

int ConnectionsModel::columnCount(const QModelIndex& Parent) const
{
    return Parent.isValid() ? 0 : ColumnCount;
}

const ConnectionsModel::Row* ConnectionsModel::rowAt(int RowIndex) const
{
    const int at = RowIndex - firstPairRow();
    if (at < 0 || at >= int(rows_.size()))
        return nullptr;
    return &rows_[size_t(at)];
}

quint32 ConnectionsModel::PairAt(int RowIndex) const
{
    const Row* row = rowAt(RowIndex);
    return row ? row->record->Number() : 0;
}

bool ConnectionsModel::LiveAt(int RowIndex) const
{
    const Row* row = rowAt(RowIndex);
    return row && !row->record->Ended();
}

int ConnectionsModel::RowOf(quint32 Pair) const
{
    // The newest pair of a number is the one meant: numbers start again after their bound.
    for (size_t i = rows_.size(); i-- > 0;) {
        if (rows_[i].record->Number() == Pair)
            return int(i) + firstPairRow();
    }
    return -1;
}

QString ConnectionsModel::DurationText(qint64 Ms)
{
    if (Ms < 0)
        Ms = 0;
    if (Ms < 60'000)
        return tr("%1.%2 s", "seconds and tenths").arg(Ms / 1000).arg((Ms % 1000) / 100);
    const qint64 seconds = Ms / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QVariant ConnectionsModel::data(const QModelIndex& Index, int Role) const
{
    if (!Index.isValid())
        return {};
    if (HasFoldedRow() && Index.row() == 0) {
        if (Role == Qt::DisplayRole && Index.column() == Number)
            return tr("%1 earlier pairs, %2", nullptr, pluralCount(folded_.Pairs))
                .arg(grouped(folded_.Pairs), tr("%1 bytes", nullptr, pluralCount(folded_.Bytes))
                                                 .arg(grouped(folded_.Bytes)));
        return {};
    }
    const Row* row = rowAt(Index.row());
    if (!row)
        return {};
    const PairRecord& r = *row->record;
    if (Role == Qt::DecorationRole && Index.column() == Colour)
        return toQColor(r.Color());
    if (Role == Qt::TextAlignmentRole && (Index.column() == Number || Index.column() == ToRemote ||
                                          Index.column() == ToLocal || Index.column() == Duration))
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (Role != Qt::DisplayRole)
        return {};
    switch (Index.column()) {
    case Number:
        return QString::number(r.Number());
    case Colour:
        return QString();
    case Local:
        return r.LocalAddress();
    case Remote:
        return r.RemoteAddress();
    case Tls: {
        const QString text = r.TlsText();
        return text.isEmpty() ? QStringLiteral("\u2014") : text;
    }
    case State:
        return tr(PairRecord::StateText(r.CurrentState()).toLatin1().constData());
    case ToRemote:
        return grouped(r.ToRemote.load(std::memory_order_relaxed));
    case ToLocal:
        return grouped(r.ToLocal.load(std::memory_order_relaxed));
    case Start:
        return QDateTime::fromMSecsSinceEpoch(r.StartMs()).toString(QStringLiteral("HH:mm:ss"));
    case Duration: {
        const qint64 end = r.Ended() ? r.EndMs() : QDateTime::currentMSecsSinceEpoch();
        return DurationText(end - r.StartMs());
    }
    default:
        return {};
    }
}

QVariant ConnectionsModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(Section, Orientation, Role);
    switch (Section) {
    case Number:
        return tr("Pair");
    case Colour:
        return tr("Colour");
    case Local:
        return tr("Local address");
    case Remote:
        return tr("Remote address");
    case Tls:
        return QStringLiteral("TLS");
    case State:
        return tr("State");
    case ToRemote:
        return tr("Bytes to remote");
    case ToLocal:
        return tr("Bytes to local");
    case Start:
        return tr("Start");
    case Duration:
        return tr("Duration");
    default:
        return {};
    }
}

void ConnectionsModel::dropFolded()
{
    // Folded records are the oldest ended ones, so they lie in runs; each run is removed whole,
    // last run first so that the earlier positions stay valid.
    size_t i = rows_.size();
    while (i > 0) {
        if (!rows_[i - 1].record->Folded()) {
            --i;
            continue;
        }
        const size_t end = i;
        while (i > 0 && rows_[i - 1].record->Folded())
            --i;
        beginRemoveRows(QModelIndex(), int(i) + firstPairRow(), int(end) - 1 + firstPairRow());
        rows_.erase(rows_.begin() + qsizetype(i), rows_.begin() + qsizetype(end));
        endRemoveRows();
    }
}

void ConnectionsModel::signalChanged(int First, int Last, int FirstColumn, int LastColumn)
{
    emit dataChanged(index(First, FirstColumn), index(Last, LastColumn));
}

void ConnectionsModel::Refresh()
{
    const quint64 changes = states_->Changes();
    const bool anyLive =
        std::any_of(rows_.begin(), rows_.end(), [](const Row& r) { return !r.record->Ended(); });
    if (changes == changesSeen_ && !anyLive)
        return;
    changesSeen_ = changes;

    const PairStates::Folded folded = states_->FoldedSoFar();
    if (folded.Pairs != folded_.Pairs) {
        dropFolded();
        if (folded_.Pairs == 0) {
            beginInsertRows(QModelIndex(), 0, 0);
            folded_ = folded;
            endInsertRows();
        } else {
            folded_ = folded;
            signalChanged(0, 0, 0, ColumnCount - 1);
        }
    }

    const std::vector<std::shared_ptr<PairRecord>> fresh = states_->After(lastSequence_);
    // A record made and folded between two refreshes is counted in the folded row already.
    std::vector<std::shared_ptr<PairRecord>> shown;
    for (const auto& record : fresh) {
        lastSequence_ = record->Sequence();
        if (!record->Folded())
            shown.push_back(record);
    }

    // Rows whose record moved are signalled in runs, so that a table of quiet ended pairs costs
    // no repaint.
    int runStart = -1;
    for (size_t i = 0; i < rows_.size(); ++i) {
        Row& row = rows_[i];
        const PairRecord& r = *row.record;
        const quint32 version = r.Version();
        const qint64 up = r.ToRemote.load(std::memory_order_relaxed);
        const qint64 down = r.ToLocal.load(std::memory_order_relaxed);
        const bool moved =
            version != row.version || up != row.toRemote || down != row.toLocal || !r.Ended();
        row.version = version;
        row.toRemote = up;
        row.toLocal = down;
        const int at = int(i) + firstPairRow();
        if (moved && runStart < 0)
            runStart = at;
        if (!moved && runStart >= 0) {
            signalChanged(runStart, at - 1, 0, ColumnCount - 1);
            runStart = -1;
        }
    }
    if (runStart >= 0)
        signalChanged(runStart, int(rows_.size()) - 1 + firstPairRow(), 0, ColumnCount - 1);

    if (!shown.empty()) {
        const int first = rowCount();
        beginInsertRows(QModelIndex(), first, first + int(shown.size()) - 1);
        for (auto& record : shown) {
            Row row;
            row.version = record->Version();
            row.toRemote = record->ToRemote.load(std::memory_order_relaxed);
            row.toLocal = record->ToLocal.load(std::memory_order_relaxed);
            row.record = std::move(record);
            rows_.push_back(std::move(row));
        }
        endInsertRows();
    }
}
