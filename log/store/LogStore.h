#pragma once

#include "AppendMutex.h"
#include "EntryIndex.h"
#include "EntryLayout.h"
#include "HeadingPool.h"
#include "LogEncoding.h"
#include "LogEntry.h"
#include "PublishedTotals.h"
#include "SpillFile.h"
#include "SpillStream.h"
#include "StoreText.h"
#include "TColor.h"
#include "TextPosition.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QElapsedTimer>
#include <QString>

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

// One entry as a reader sees it: what it was given and how the log stamped it.
struct StoredEntry
{
    QString dateTime;       // the date-time text at the start of the title line
    QByteArray title;       // the title as given
    TColor color = 0;       // the colour of all of the entry's lines
    QByteArray data;        // the data bytes exactly as given
    bool hexMode = false;   // whether the entry's data is shown as a hex dump
    bool separator = false; // whether an empty line stands above the title line
    qint64 timeUs = 0;      // the moment of the entry, microseconds since the epoch
    EntryOrigin origin;     // the pair and the direction of its bytes
    LogEncoding encoding = LogEncoding::Windows1252; // the character set its bytes are shown in
    EntryKind kind = EntryKind::Traffic;             // traffic, or the log's own words
};

// The content of the log window: every entry once, its bytes on disk, and the line structure of
// the text the view shows, computed on demand.
//
// Design. The data of every entry is appended to a data spill file and never kept in the heap;
// each entry is one 32-byte record (where its data is, its size, its time to the microsecond, its
// colour, its display mode and separator, the number of its interned heading and its kind), and
// the records go to an index spill file in blocks (EntryIndex). Both files are nameless, so nothing
// is left behind, and both are written by writer threads from large staging buffers
// (SpillStream), so appending an entry is two memory copies and some arithmetic whatever the
// disk does. Memory holds the staging buffers, a summary per 128 entries, the distinct headings
// (a few per title: the date-time text is made from the entry's time, see HeadingPool) and two
// fixed-size read caches (ReadCache for data pages, decoded index blocks), so it is bounded
// however much traffic and time pass.
// The text lines (title, text body, dump lines) are never stored expanded: they are made from the
// bytes when painted or copied, so a hex dump costs nothing until it is seen, and an entry renders
// the same for ever because its mode was recorded. Line -> entry and offset -> entry are binary
// searches over the cumulative numbers, and within an entry everything is arithmetic (EntryLayout);
// StoreText holds that half of the store, the reader's.
// The rejected alternatives: keeping the bytes in the heap (resident memory grows by a byte per
// byte relayed, and fresh heap pages cost more than the page cache takes to absorb a write), and a
// list of expanded line strings as a text control keeps (four times the memory of a hex dump, and
// time per entry in its size).
//
// The log can never take the relay down: append() does not throw. When the disk is full or
// nearly full (the reserve in SpillSettings), a write or an allocation fails, or the disk falls
// behind for longer than a relay may wait, the store stops: it adds one entry "Log stopped: ..."
// in colour 0 and from then on counts what it is not given to keep. It resumes after clear() or
// when the cause has gone (space returned, a retry succeeded), with one entry "Log resumed: ..."
// that says how many bytes were relayed but not logged. Entries stored before a stop stay
// readable: bytes that could not be written stay in the staging buffers.
//
// Threads. Entries may be appended from any thread, and the store is read by one thread, the one
// that created it (the window's). Appenders take the store's append mutex in turn; readers take
// no lock at all, so that a reader's slow step (a cold read of the log file takes milliseconds)
// never holds up an appender. What an appender has stored is published, after each entry, as one
// snapshot of the totals (entry count, lines, text length, data bytes, the longest line, whether
// the last line is empty, the generation), under a sequence number that is odd while it changes
// (a seqlock, PublishedTotals); the snapshot is stored with release after the entry's data, record,
// block summary and heading, and the reader loads it with acquire, retrying while the number is odd
// or moved, so it sees those totals together with everything below the count they give. Nothing a
// reader reads below that count moves or changes afterwards: block summaries and headings live in
// SegmentedVectors, which never move an element, and the data bytes and records are read through
// their SpillStreams, which keep a staging buffer from being reused while the reader copies from
// it and otherwise read the file. Readers see the store as of the snapshot they took last
// (catchUp()): entryCount(), lineCount(), textLength() and everything found through them stay put
// between two calls of it, however many entries other threads append meanwhile, so a paint, a
// search step or a save slice never sees the text move under it. An append on the reader's own
// thread takes the snapshot at once; appends on other threads are taken by the reader when it is
// told of them. The rejected alternatives: one mutex for appends and reads alike (a reader's cold
// read held it for milliseconds while relay threads waited), and publishing every append to
// readers at once (a reader that asks for the count twice in one step would see two different
// logs).
//
// A clear is split in two, so that the reader never waits for an appender. requestClear(), on the
// reader's thread, empties what the reader sees at once (a new generation with no entries, and
// the reader's caches) and leaves a request; applyClear(), on the appending side, performs it
// (the files truncated by the writers, the buffers and headings let go) before the next entry, or
// at once when no appender is busy. Since the reader has already moved to the new generation and
// ignores snapshots of older ones, nothing it reads can go under it. poll() and setSettings() are
// of the appending side too; the window hands them to whoever appends next (see TLog). clear() is
// both halves at once, for readers that append on their own thread.
//
// Every line is followed by one line break in the text: the text length counts it, and text()
// writes it as "\n". A position equal to textLength() is the end of the text.
class LogStore
{
public:
    explicit LogStore(const SpillSettings& Settings = {});
    LogStore(const LogStore&) = delete;
    LogStore& operator=(const LogStore&) = delete;

    void setSettings(const SpillSettings& Settings);
    const SpillSettings& settings() const { return settings_; }
    // The locale the date-time texts of the next entries are stamped with (see DateTimeText), so
    // that the store can make them again from the entries' times instead of keeping one per
    // second; a text stamped otherwise is kept as it was given.
    void setLocale(const QLocale& Locale);

    qsizetype entryCount() const { return totals_.visible().entries; }
    // Entry I, 0 <= I < entryCount(), with a copy of its data.
    StoredEntry entry(qsizetype I) const;
    // The data of entry I; the view stays valid until the next call of entryData().
    QByteArrayView entryData(qsizetype I) const;
    // The title of entry I as given, without reading its data.
    QByteArray entryTitle(qsizetype I) const
    {
        return headings_.at(index_.at(I).record.heading()).title;
    }
    EntryLayout entryLayout(qsizetype I) const { return layoutOf(record(I)); }
    TColor entryColor(qsizetype I) const { return record(I).color; }
    LogEncoding entryEncoding(qsizetype I) const
    {
        return LogEncodingFromValue(record(I).encoding());
    }
    // Reads Count bytes of entry I's data from its byte From into Out, without copying the rest;
    // false when the log file could not be read (Out then holds zeros).
    bool readEntryData(qsizetype I, qint64 From, qint64 Count, char* Out) const;

    qint64 entryTime(qsizetype I) const { return record(I).timeUs; }
    EntryOrigin entryOrigin(qsizetype I) const { return record(I).origin(); }
    EntryKind entryKind(qsizetype I) const { return record(I).kind(); }
    LineIndex entryFirstLine(qsizetype I) const { return LineIndex(indexed(I).firstLine); }
    CharOffset entryFirstChar(qsizetype I) const { return CharOffset(indexed(I).firstChar); }

    // Adds one entry as it was given and stamped, with a separator above it when the store is
    // not empty and its last line is not empty; the entry keeps its character set and mode, so
    // that a line never changes once shown. A notice is text in UTF-8 whatever the stamp says,
    // since its words are the program's own, and it keeps the origin its streams see
    // (LogEntry::streamOrigin). Never throws: false when the entry was not stored, because the
    // log has stopped (see the design above).
    bool append(const LogEntry& Entry, const EntryStamp& Stamp);
    // The same for an entry of no pair shown in Windows-1252, for readers that fill a store of
    // their own (their tests, the benchmarks). TimeUs is the moment of the entry in microseconds
    // since the epoch.
    bool append(const QString& DateTime, const QByteArray& Title, TColor Color, bool HexMode,
                QByteArrayView Data, qint64 TimeUs = 0);

    // Lets a stopped log resume without waiting for the next entry, and hands an idle stream to
    // the disk; DateTime and TimeUs are the moment for a "Log resumed" entry. True when an entry
    // was added.
    bool poll(const QString& DateTime, qint64 TimeUs);
    void clear();
    // The two halves of clear(), see the design above: the reader's, and the appender's; true when
    // a clear was pending.
    void requestClear();
    bool applyClear();
    // Whether the reader has asked for a clear that no appender has performed yet; for an
    // appender, while it keeps the others out.
    bool clearPending() const { return totals_.requestedGeneration() != generation_; }
    // A new turn of the calling thread's event loop has begun: its appends may wait for the disk
    // again (see SpillStream). Any thread may call it, for its own turns.
    void newTurn();
    // The entries appended so far, seen by readers or not: for an appender that notes the entry it
    // has just added elsewhere (see PairBook), while it keeps other appenders out.
    qsizetype appendedCount() const { return index_.size(); }
    // Lets readers see every entry appended so far; true when there are new ones to see.
    bool catchUp();
    // Whether entries were appended that readers do not see yet.
    bool behind() const { return totals_.behind(); }
    // Grows by one on every clear(), so that derived indexes can tell a refilled store apart.
    quint64 generation() const { return totals_.visible().generation; }

    bool stopped() const { return stopped_.load(std::memory_order_relaxed); }
    // The bytes and entries handed to a stopped log since it stopped.
    qint64 unloggedBytes() const { return lostBytes_.load(std::memory_order_relaxed); }
    qint64 unloggedEntries() const { return lostEntries_.load(std::memory_order_relaxed); }
    // How often the log stopped, and the bytes it did not log in all, since it was created.
    qint64 stopCount() const { return stopCount_.load(std::memory_order_relaxed); }
    qint64 unloggedBytesInAll() const { return lostBytesInAll_.load(std::memory_order_relaxed); }
    // The data bytes of all entries that readers see.
    qint64 dataBytes() const { return totals_.visible().dataBytes; }
    // The distinct title-line headings stored (see HeadingPool); for an appender, or while none is
    // busy.
    qsizetype headingCount() const { return headings_.size(); }
    // The bytes of both spill files that have reached the disk.
    qint64 bytesOnDisk() const;
    // The memory that the staging buffers take now.
    qint64 stagingBytes() const;
    const SpillFolder& folder() const { return folder_; }
    // Drops the spill files' pages from the page cache and empties the read caches, so that the
    // next reads come from the disk (for benchmarks).
    void dropCaches();
    // A test's look into the reader's path: called on the reader's thread at the start of every
    // read of entry data, so that a test can hold a read open while other threads append.
    void setReadProbe(std::function<void()> Probe) { text_.setReadProbe(std::move(Probe)); }

    LineIndex lineCount() const { return LineIndex(totals_.visible().lines); }
    CharOffset textLength() const { return CharOffset(totals_.visible().chars); }
    qint64 maxLineLength() const { return totals_.visible().maxLineLength; }
    // Whether the last line of the text is empty (true for an empty store).
    bool lastLineEmpty() const { return totals_.visible().lastLineEmpty; }

    // The entry that holds line Line, 0 <= Line < lineCount().
    qsizetype entryOfLine(LineIndex Line) const { return index_.entryOfLine(Line.value); }
    // The entry that holds position Offset, 0 <= Offset < textLength().
    qsizetype entryOfChar(CharOffset Offset) const { return index_.entryOfChar(Offset.value); }
    // The entries of index block B (EntryIndex::kBlockEntries each but the last) and their
    // number; valid until the next read of the store.
    const IndexedEntry* indexBlock(qsizetype B, int* Count) const;
    qsizetype indexBlockCount() const { return index_.blockCount(); }
    // Starts reading from disk the Count index blocks from block First, so that a pass over many
    // blocks (the search for a pair's entries) does not wait for each in turn; the system reads
    // ahead only forward.
    void prefetchIndexBlocks(qsizetype First, qsizetype Count) const
    {
        index_.stream().willNeed(First * EntryIndex::kBlockBytes, Count * EntryIndex::kBlockBytes);
    }
    // The first line and character of index block B, from the summary in memory.
    LineIndex indexBlockFirstLine(qsizetype B) const { return LineIndex(index_.blockFirstLine(B)); }
    CharOffset indexBlockFirstChar(qsizetype B) const
    {
        return CharOffset(index_.blockFirstChar(B));
    }
    EntryLayout layoutOf(const EntryRecord& r) const { return text_.layoutOf(r); }

    // The text, made on demand (see StoreText).
    qint64 lineLength(LineIndex Line) const { return text_.lineLength(Line); }
    CharOffset lineStart(LineIndex Line) const { return text_.lineStart(Line); }
    TColor lineColor(LineIndex Line) const { return text_.lineColor(Line); }
    // The line that holds Offset (its break included); textLength() maps to lineCount().
    LineIndex lineAt(CharOffset Offset) const { return text_.lineAt(Offset); }
    // Writes the Count characters from column From of line Line into Out; the range must lie
    // inside the line.
    void lineChars(LineIndex Line, Column From, qint64 Count, QChar* Out) const
    {
        text_.lineChars(Line, From, Count, Out);
    }
    QString line(LineIndex Line) const { return text_.line(Line); }
    // Starts reading from disk the data that lineChars() of the same range will need, so that
    // the reads of a whole screen overlap.
    void prefetch(LineIndex Line, Column From, qint64 Count) const
    {
        text_.prefetch(Line, From, Count);
    }
    // The text from From to To, with "\n" after every line.
    QString text(CharOffset From, CharOffset To) const { return text_.text(From, To); }

private:
    enum class StopCause
    {
        Stream,  // a spill stream failed; resumes when it writes again
        Memory,  // an allocation failed; retried after a while
        Cleared, // the log was cleared while stopped; resumes at once
    };

    bool add(const QString& dateTime, const QByteArray& title, TColor color, bool hexMode,
             QByteArrayView data, qint64 timeUs, const EntryOrigin& origin, LogEncoding encoding,
             EntryKind kind);
    bool store(const QString& dateTime, const QByteArray& title, TColor color, bool hexMode,
               QByteArrayView data, qint64 timeUs, const EntryOrigin& origin, LogEncoding encoding,
               EntryKind kind);
    void addNotice(const QByteArray& title, const QString& dateTime, qint64 timeUs);
    bool commit(const EntryRecord& record);
    void stop(const QByteArray& reason, StopCause cause, const QString& dateTime, qint64 timeUs);
    void lose(qint64 bytes);
    void stopOnStream(const SpillStream& stream, SpillFailure failure, const QString& dateTime,
                      qint64 timeUs);
    bool tryResume(const QString& dateTime, qint64 timeUs);
    SpillFailure streamFailure(const SpillStream** which) const;
    void chooseFolder(const QString& dateTime, qint64 timeUs);
    QByteArray describe(const SpillStream& stream, SpillFailure failure) const;

    IndexedEntry indexed(qsizetype i) const { return index_.at(i); }
    EntryRecord record(qsizetype i) const { return indexed(i).record; }
    void publishOnReaderThread();

    void publish();
    void clearLocked(quint64 generation);

    // Taken by appenders, and by the reader's thread for clear(), poll() and setSettings().
    AppendMutex appendMutex_;
    const std::thread::id readerThread_;
    // The totals as published, the reader's copy and the generation it asked for.
    PublishedTotals totals_;
    // The reader's thread only.
    mutable std::array<IndexedEntry, EntryIndex::kBlockEntries> lastBlock_;
    SpillSettings settings_;
    SpillFolder folder_;
    bool folderChosen_ = false;
    bool memoryNoted_ = false;
    SpillStream data_;
    HeadingPool headings_;
    EntryIndex index_;
    StoreText text_;
    mutable QByteArray scratch_;
    qint64 lineCount_ = 0;
    qint64 textLength_ = 0;
    qint64 maxLineLength_ = 0;
    bool lastLineEmpty_ = true;
    quint64 generation_ = 0;

    // Written by appenders, read by anyone.
    std::atomic<bool> stopped_{false};
    StopCause stopCause_ = StopCause::Stream;
    QElapsedTimer sinceStop_;
    std::atomic<qint64> lostBytes_{0};
    std::atomic<qint64> lostEntries_{0};
    std::atomic<qint64> stopCount_{0};
    std::atomic<qint64> lostBytesInAll_{0};
};
