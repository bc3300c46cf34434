#pragma once

#include "SearchQuery.h"
#include "SearchWindow.h"
#include "TextPosition.h"

#include <QElapsedTimer>
#include <QString>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

class LogStore;

// Whether entry B continues the stream of entry A, so that a match may run from A's data into
// B's: whether the two come from the same pair and direction. Entries from the relay carry both;
// for entries added without them (by a caller other than the relay) the colour, one per pair, and
// the title ("From Local", "From Remote") stand in.
bool sameStream(const LogStore& Store, qsizetype A, qsizetype B);

// The bytes of entry I that a search reads: all the data of traffic, none of a notice's, whose
// words are the log's own and not bytes that passed. A notice's body is shown like text, but a
// search for a command or a reply must not stop at a sentence the relay wrote about it.
qint64 searchedBytes(const LogStore& Store, qsizetype I);

// One search through the data of every entry of the log, forward or backward from a place,
// wrapping round at the end once, done in steps so that the caller decides how long each may
// take.
//
// Design. The store is read on the caller's thread, a step at a time: its read caches are not
// made for two threads, and the bytes not yet written are in staging buffers that only the
// store's reader thread (the window's) reads. A step reads a piece of 256 KiB at a time and stops
// once its time is up, so the longest a step takes is its budget plus one piece from the disk. The
// rejected alternative, a worker with its own reader of the spill files, would search faster than
// the GUI thread's slices can, but needs the staging buffers and the index under a lock that
// appending then waits for.
//
// The bytes of consecutive traffic entries of one stream are searched as one run (SearchWindow):
// each piece is searched together with the last bytes before it, so a match across a piece's or an
// entry's edge is found once. Typed text is matched in the character set of the run's entries, and
// a change of set ends a run; hex input is the same bytes in every set.
class LogSearch
{
public:
    enum class State
    {
        Idle,
        Running,
        Found,
        NotFound,
        Failed
    };

    struct Match
    {
        DataPosition start;
        DataPosition end;
    };

    // The bytes read and searched at a time; a step checks its time after each piece.
    static constexpr qsizetype kPieceBytes = qsizetype(256) << 10;

    // PieceBytes other than the default serve tests of the edges between pieces.
    explicit LogSearch(const LogStore& Store, qsizetype PieceBytes = kPieceBytes)
        : store_(Store), pieceBytes_(std::max<qsizetype>(1, PieceBytes))
    {
    }

    // Limits the searches that start from now on to the entries of Pair, as a view that shows one
    // pair alone shows them; 0 searches every entry. A run of one stream ends at an entry of
    // another pair, as it does in the whole log.
    void setPair(quint32 Pair) { pair_ = Pair; }
    quint32 pair() const { return pair_; }

    // Starts looking for the first match that begins at Origin or after it (Forward), or the last
    // that begins before it, going on from the other end of the log when the first part has none.
    void start(std::shared_ptr<const SearchQuery> Query, DataPosition Origin, bool Forward);
    // Searches for about BudgetMs and returns the state.
    State step(int BudgetMs);
    void cancel() { state_ = State::Idle; }

    State state() const { return state_; }
    const Match& match() const { return match_; }
    // Whether the match was found after going round the end of the log.
    bool wrapped() const { return phase_ == 2; }
    // Why a search failed (State::Failed), as a kind the window puts into words.
    enum class Error
    {
        None,
        Unreadable,
        Cleared
    };
    Error error() const { return error_; }
    // The share of the log's bytes searched so far, 0 to 1.
    double progress() const;

    // Where the caret at Offset stands in the data: the byte shown at or after it.
    static DataPosition positionOf(const LogStore& Store, CharOffset Offset);
    // The text position of the cell of the byte at Position (of the cell after it with End).
    static CharOffset charOf(const LogStore& Store, DataPosition Position, bool End);
    // The text ranges that show the bytes of matches within [From, To), a piece of one line.
    static void matchesIn(const LogStore& Store, const SearchQuery& Query, CharOffset From,
                          CharOffset To, std::vector<std::pair<CharOffset, CharOffset>>* Out);

private:
    bool joins(qsizetype a, qsizetype b) const;
    // The bytes of entry I that this search reads: none of an entry of another pair.
    qint64 bytesOf(qsizetype i) const;
    bool stepForward();
    bool stepBackward();
    void primeBackward();
    bool read(qsizetype entry, qint64 from, qsizetype count, char* out);
    void found(const SearchWindow& window, qsizetype at, qsizetype length);
    void finish(State state) { state_ = state; }

    const LogStore& store_;
    qsizetype pieceBytes_;
    quint32 pair_ = 0;
    std::shared_ptr<const SearchQuery> query_;
    State state_ = State::Idle;
    bool forward_ = true;
    int phase_ = 1;
    DataPosition origin_;
    DataPosition next_; // where reading goes on (forward: the next byte; backward: after it)
    SearchWindow window_;
    quint64 generation_ = 0;
    qint64 searched_ = 0;
    qint64 total_ = 1;
    Match match_;
    Error error_ = Error::None;
};
