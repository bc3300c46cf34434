#include "LogSearch.h"

#include "LogStore.h"

#include <algorithm>

namespace {

// A piece also ends after this many entries, so that a log of many tiny or empty entries keeps
// its steps short too.
constexpr int kPieceEntries = 4096;

bool joinsFor(const LogStore& store, const SearchQuery& query, qsizetype a, qsizetype b)
{
    return sameStream(store, a, b) &&
           (query.isHex() || store.entryEncoding(a) == store.entryEncoding(b));
}

} // namespace

qint64 searchedBytes(const LogStore& Store, qsizetype I)
{
    return Store.entryKind(I) == EntryKind::Notice ? 0 : Store.entryLayout(I).dataSize;
}

bool sameStream(const LogStore& Store, qsizetype A, qsizetype B)
{
    const EntryOrigin a = Store.entryOrigin(A);
    const EntryOrigin b = Store.entryOrigin(B);
    if (a.carriesBytes() || b.carriesBytes())
        return a == b;
    return Store.entryColor(A) == Store.entryColor(B) && Store.entryTitle(A) == Store.entryTitle(B);
}

void LogSearch::start(std::shared_ptr<const SearchQuery> Query, DataPosition Origin, bool Forward)
{
    query_ = std::move(Query);
    forward_ = Forward;
    phase_ = 1;
    // A caret in a notice's body stands before the bytes that follow it.
    if (Origin.entry < store_.entryCount())
        Origin.offset = std::min(Origin.offset, bytesOf(Origin.entry));
    origin_ = Origin;
    next_ = Origin;
    window_.clear();
    generation_ = store_.generation();
    searched_ = 0;
    total_ = std::max<qint64>(1, store_.dataBytes());
    error_ = Error::None;
    state_ = query_ && query_->isValid() ? State::Running : State::NotFound;
    if (state_ == State::Running && !Forward)
        primeBackward();
}

void LogSearch::primeBackward()
{
    // A match that begins before the origin may end after it, so the bytes that follow the origin
    // in its stream complete the first piece read backward; they are never a match's start.
    qint64 need = std::max<qsizetype>(0, query_->maxLength() - 1);
    DataPosition at = origin_;
    while (need > 0 && at.entry < store_.entryCount()) {
        const qint64 size = bytesOf(at.entry);
        if (at.offset >= size) {
            const qsizetype following = at.entry + 1;
            if (following >= store_.entryCount() || !joins(at.entry, following))
                return;
            at = DataPosition{following, 0};
            continue;
        }
        const auto n = qsizetype(std::min(need, size - at.offset));
        if (!read(at.entry, at.offset, n, window_.append(at.entry, at.offset, n)))
            return;
        at.offset += n;
        need -= n;
    }
}

double LogSearch::progress() const
{
    return std::clamp(double(searched_) / double(total_), 0.0, 1.0);
}

qint64 LogSearch::bytesOf(qsizetype i) const
{
    if (pair_ != 0 && store_.entryOrigin(i).pair != pair_)
        return 0;
    return searchedBytes(store_, i);
}

bool LogSearch::joins(qsizetype a, qsizetype b) const
{
    if (pair_ != 0 && (store_.entryOrigin(a).pair != pair_ || store_.entryOrigin(b).pair != pair_))
        return false;
    return joinsFor(store_, *query_, a, b);
}

bool LogSearch::read(qsizetype entry, qint64 from, qsizetype count, char* out)
{
    searched_ += count;
    if (store_.readEntryData(entry, from, count, out))
        return true;
    error_ = Error::Unreadable;
    finish(State::Failed);
    return false;
}

void LogSearch::found(const SearchWindow& window, qsizetype at, qsizetype length)
{
    match_.start = window.locate(at);
    match_.end = window.endOf(at, length);
    finish(State::Found);
}

LogSearch::State LogSearch::step(int BudgetMs)
{
    if (state_ != State::Running)
        return state_;
    if (store_.generation() != generation_) {
        error_ = Error::Cleared;
        finish(State::Failed);
        return state_;
    }
    QElapsedTimer timer;
    timer.start();
    while (!(forward_ ? stepForward() : stepBackward()) && timer.elapsed() < BudgetMs) {
    }
    return state_;
}

bool LogSearch::stepForward()
{
    const qsizetype count = store_.entryCount();
    const qsizetype keep = std::max<qsizetype>(0, query_->maxLength() - 1);
    qsizetype fresh = 0;
    bool runEnds = false;
    for (int visited = 0; fresh < pieceBytes_ && visited < kPieceEntries; ++visited) {
        if (next_.entry >= count) {
            runEnds = true;
            break;
        }
        const qint64 size = bytesOf(next_.entry);
        if (next_.offset >= size) {
            const qsizetype following = next_.entry + 1;
            next_ = DataPosition{following, 0};
            if (!window_.isEmpty() && (following >= count || !joins(following - 1, following))) {
                runEnds = true;
                break;
            }
            continue;
        }
        const auto n = qsizetype(std::min<qint64>(pieceBytes_ - fresh, size - next_.offset));
        if (!read(next_.entry, next_.offset, n, window_.append(next_.entry, next_.offset, n)))
            return true;
        next_.offset += n;
        fresh += n;
    }

    // Starts near the end of an unfinished run may need bytes of the next piece; they are kept
    // and looked at again with it.
    const qsizetype limit =
        runEnds ? window_.size() : std::max<qsizetype>(0, window_.size() - keep);
    if (!window_.isEmpty()) {
        const ByteMatcher& matcher = query_->matcher(store_.entryEncoding(window_.firstEntry()));
        qsizetype length = 0;
        const qsizetype at = matcher.findFirst(window_.data(), window_.size(), 0, limit, &length);
        if (at >= 0) {
            if (phase_ == 2 && window_.locate(at) >= origin_)
                finish(State::NotFound);
            else
                found(window_, at, length);
            return true;
        }
    }
    const DataPosition unsearched = limit < window_.size() ? window_.locate(limit) : next_;
    if (phase_ == 2 && unsearched >= origin_) {
        finish(State::NotFound);
        return true;
    }
    if (runEnds)
        window_.clear();
    else
        window_.keepFrom(limit);
    if (runEnds && next_.entry >= count) {
        if (phase_ == 2 || origin_ == DataPosition{}) {
            finish(State::NotFound);
            return true;
        }
        phase_ = 2;
        next_ = DataPosition{};
    }
    return false;
}

bool LogSearch::stepBackward()
{
    const qsizetype keep = std::max<qsizetype>(0, query_->maxLength() - 1);
    SearchWindow earlier;
    qsizetype fresh = 0;
    bool runEnds = false;
    bool atStart = false;
    for (int visited = 0; fresh < pieceBytes_ && visited < kPieceEntries; ++visited) {
        if (next_.offset <= 0) {
            if (next_.entry <= 0) {
                runEnds = atStart = true;
                break;
            }
            const qsizetype previous = next_.entry - 1;
            const bool gathered = !earlier.isEmpty() || !window_.isEmpty();
            if (gathered && next_.entry < store_.entryCount() && !joins(previous, next_.entry)) {
                runEnds = true;
                break;
            }
            next_ = DataPosition{previous, bytesOf(previous)};
            continue;
        }
        const auto n = qsizetype(std::min<qint64>(pieceBytes_ - fresh, next_.offset));
        SearchWindow piece;
        if (!read(next_.entry, next_.offset - n, n, piece.append(next_.entry, next_.offset - n, n)))
            return true;
        earlier.prepend(piece);
        next_.offset -= n;
        fresh += n;
    }

    // The bytes after the fresh ones (kept from the step before) complete the matches that begin
    // in them; the matches that begin in those were looked at then.
    window_.prepend(earlier);
    if (fresh > 0) {
        const ByteMatcher& matcher = query_->matcher(store_.entryEncoding(window_.firstEntry()));
        qsizetype length = 0;
        const qsizetype at = matcher.findLast(window_.data(), window_.size(), 0, fresh, &length);
        if (at >= 0) {
            if (phase_ == 2 && window_.locate(at) < origin_)
                finish(State::NotFound);
            else
                found(window_, at, length);
            return true;
        }
    }
    if (phase_ == 2 && next_ <= origin_) {
        finish(State::NotFound);
        return true;
    }
    if (runEnds)
        window_.clear();
    else
        window_.keepTo(keep);
    if (atStart) {
        const DataPosition end{store_.entryCount(), 0};
        if (phase_ == 2 || origin_ >= end) {
            finish(State::NotFound);
            return true;
        }
        phase_ = 2;
        next_ = end;
    }
    return false;
}
