#include "LogStore.h"

#include "GroupedNumber.h"
#include "PrintableText.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Data staging: 16 buffers of 4 MiB, and 16 more after a wait. A buffer is written with one call;
// 64 MiB in flight rides out the pauses of a throttled disk for about a tenth of a second at its
// full rate, and the extra ones keep a log complete through longer pauses.
constexpr qint64 kDataBufferBytes = qint64(4) << 20;
constexpr int kDataBuffers = 16;
constexpr int kDataMaxBuffers = 32;
// Up to 2 GiB of written data is left to the kernel's write-back (see SpillStream).
constexpr qint64 kDataWritebackWindow = qint64(2) << 30;
// The data stream and the index stream together wait for the disk for at most 20 ms in one turn
// of the event loop.
constexpr int kDataWaitMs = 15;
// How long a log stopped by a failed allocation waits before it tries again.
constexpr qint64 kMemoryRetryMs = 1000;
// Text bodies are read in pieces of this size when a long line is copied.
constexpr qint64 kReadPiece = qint64(256) << 10;

QByteArray sizeText(qint64 bytes)
{
    if (bytes >= (qint64(1) << 30))
        return QByteArray::number(double(bytes) / double(qint64(1) << 30), 'f', 1) + " GiB";
    return QByteArray::number(double(bytes) / double(1 << 20), 'f', 1) + " MiB";
}

static_assert(HeadingPool::kCapacity == qsizetype(EntryRecord::kHeadingMask) + 1,
              "every heading number fits beside an entry's kind");

// The bound on staging memory is the data's: the index's few buffers are what holds the records
// of the entries that say the log stopped, so they stay to be had when the data's are not.
SpillSettings indexLimits(SpillSettings settings)
{
    settings.maxStagingBytes = -1;
    return settings;
}

} // namespace

LogStore::LogStore(const SpillSettings& Settings)
    : readerThread_(std::this_thread::get_id()), settings_(Settings),
      data_(kDataBufferBytes, kDataBuffers, kDataMaxBuffers, kDataWritebackWindow, kDataWaitMs,
            "log data"),
      index_([this](const EntryRecord& r, qint64* lines, qint64* chars) {
          const EntryLayout layout = layoutOf(r);
          *lines = layout.lineCount();
          *chars = layout.charCount();
      })
{
    data_.setLimits(settings_);
    index_.stream().setLimits(indexLimits(settings_));
}

void LogStore::setSettings(const SpillSettings& Settings)
{
    const std::lock_guard lock(appendMutex_);
    if (Settings.directory != settings_.directory)
        folderChosen_ = false;
    settings_ = Settings;
    data_.setLimits(settings_);
    index_.stream().setLimits(indexLimits(settings_));
}

void LogStore::setLocale(const QLocale& Locale)
{
    const std::lock_guard lock(appendMutex_);
    headings_.setLocale(Locale);
}

void LogStore::chooseFolder(const QString& dateTime, qint64 timeUs)
{
    folder_ = ChooseSpillFolder(settings_.directory);
    folderChosen_ = true;
    data_.setFolder(folder_.path);
    index_.stream().setFolder(folder_.path);
    if (folder_.inMemory && !memoryNoted_) {
        // The user chose (or the system gave) a folder in memory; the log works, but its bytes
        // then take memory, which must not go unsaid.
        memoryNoted_ = true;
        addNotice("Log note: the log file is in a memory file system (" +
                      folder_.path.toLocal8Bit() + "), so the log takes memory",
                  dateTime, timeUs);
    }
}

qint64 LogStore::bytesOnDisk() const
{
    return data_.writtenBytes() + index_.stream().writtenBytes();
}

qint64 LogStore::stagingBytes() const
{
    return data_.stagingBytes() + index_.stream().stagingBytes();
}

void LogStore::dropCaches()
{
    const std::lock_guard lock(appendMutex_);
    data_.flush();
    index_.stream().flush();
    data_.dropCache();
    index_.stream().dropCache();
    cache_.clear();
    index_.dropCache();
}

SpillFailure LogStore::streamFailure(const SpillStream** which) const
{
    if (const SpillFailure f = data_.writeFailure(); f != SpillFailure::None) {
        *which = &data_;
        return f;
    }
    *which = &index_.stream();
    return index_.stream().writeFailure();
}

QByteArray LogStore::describe(const SpillStream& stream, SpillFailure failure) const
{
    switch (failure) {
    case SpillFailure::None:
        break;
    case SpillFailure::CannotOpen:
        return "the log file cannot be created in " + folder_.path.toLocal8Bit() + " (" +
               QByteArray(std::strerror(stream.failureErrno())) + ")";
    case SpillFailure::DiskFull:
        return "the disk is full";
    case SpillFailure::DiskReserve:
        return "the disk is nearly full (" + sizeText(std::max(settings_.reserveBytes, qint64(0))) +
               " or " + QByteArray::number(settings_.reservePercent) + " % of it must stay free)";
    case SpillFailure::SizeLimit:
        return "the log file has reached its size limit";
    case SpillFailure::WriteFailed:
        return "the log file cannot be written (" +
               QByteArray(std::strerror(stream.failureErrno())) + ")";
    case SpillFailure::OutOfMemory:
        return "out of memory";
    case SpillFailure::TooSlow:
        return "the disk does not keep up with the traffic";
    }
    return "unknown failure";
}

void LogStore::addNotice(const QByteArray& title, const QString& dateTime, qint64 timeUs)
{
    // A notice has no data, so it needs no room in the data file; only memory can fail here, and
    // then the notice is dropped: the window title still shows that the log has stopped.
    try {
        EntryRecord r;
        r.dataOffset = data_.size();
        r.timeUs = timeUs;
        r.sizeFlags = lastLineEmpty_ ? 0 : EntryRecord::kSeparatorFlag;
        r.color = 0;
        r.setHeading(headings_.intern(dateTime, title, timeUs), EntryKind::Notice);
        if (commit(r))
            publish();
    } catch (const std::exception&) {
    }
}

bool LogStore::commit(const EntryRecord& r)
{
    if (!index_.push(r, lineCount_, textLength_))
        return false;
    // The heading was interned just now, so its length is at hand without a look-up.
    const EntryLayout layout{r.separator(), r.hexMode(), headings_.lastLength(), r.dataSize()};
    lineCount_ += layout.lineCount();
    textLength_ += layout.charCount();
    const qint64 size = r.dataSize();
    const qint64 bodyLength =
        r.hexMode()
            ? (size == 0 ? 0 : std::min<qint64>(kHexDumpFullLineLength, kHexDumpCharColumn + size))
            : size;
    maxLineLength_ = std::max({maxLineLength_, layout.titleLength, bodyLength});
    lastLineEmpty_ = !r.hexMode() && size == 0;
    return true;
}

void LogStore::publish()
{
    // A seqlock with one writer: the number is odd while the totals change, and its even value
    // is stored with release after them and after everything the entries below the count hold.
    // The totals are stored with release and loaded with acquire instead of being ordered by
    // fences: that keeps the odd number before them and the reader's second look at the number
    // after them just as well, costs nothing more on the machines we run on, and is a form the
    // thread sanitizer can follow.
    const quint64 sequence = published_.sequence.load(std::memory_order_relaxed);
    published_.sequence.store(sequence + 1, std::memory_order_relaxed);
    published_.entries.store(index_.size(), std::memory_order_release);
    published_.lines.store(lineCount_, std::memory_order_release);
    published_.chars.store(textLength_, std::memory_order_release);
    published_.maxLineLength.store(maxLineLength_, std::memory_order_release);
    published_.lastLineEmpty.store(lastLineEmpty_, std::memory_order_release);
    published_.dataBytes.store(data_.size(), std::memory_order_release);
    published_.generation.store(generation_, std::memory_order_release);
    published_.sequence.store(sequence + 2, std::memory_order_release);
}

LogStore::Totals LogStore::published() const
{
    for (;;) {
        const quint64 before = published_.sequence.load(std::memory_order_acquire);
        if (before & 1)
            continue;
        Totals t;
        t.entries = qsizetype(published_.entries.load(std::memory_order_acquire));
        t.lines = published_.lines.load(std::memory_order_acquire);
        t.chars = published_.chars.load(std::memory_order_acquire);
        t.maxLineLength = published_.maxLineLength.load(std::memory_order_acquire);
        t.lastLineEmpty = published_.lastLineEmpty.load(std::memory_order_acquire);
        t.dataBytes = published_.dataBytes.load(std::memory_order_acquire);
        t.generation = published_.generation.load(std::memory_order_acquire);
        if (published_.sequence.load(std::memory_order_relaxed) == before)
            return t;
    }
}

void LogStore::stop(const QByteArray& reason, StopCause cause, const QString& dateTime,
                    qint64 timeUs)
{
    stopped_ = true;
    ++stopCount_;
    stopCause_ = cause;
    sinceStop_.start();
    lostBytes_ = 0;
    lostEntries_ = 0;
    addNotice("Log stopped: " + reason, dateTime, timeUs);
}

void LogStore::stopOnStream(const SpillStream& stream, SpillFailure failure,
                            const QString& dateTime, qint64 timeUs)
{
    stop(describe(stream, failure),
         failure == SpillFailure::OutOfMemory ? StopCause::Memory : StopCause::Stream, dateTime,
         timeUs);
}

bool LogStore::tryResume(const QString& dateTime, qint64 timeUs)
{
    const SpillStream* failing = nullptr;
    if (streamFailure(&failing) != SpillFailure::None)
        return false;
    switch (stopCause_) {
    case StopCause::Cleared:
        break;
    case StopCause::Memory:
        if (sinceStop_.elapsed() < kMemoryRetryMs || !data_.reserveBuffer() ||
            !index_.stream().reserveBuffer())
            return false;
        break;
    case StopCause::Stream:
        data_.collect();
        index_.stream().collect();
        // Whatever the disk had not taken must have gone out first, or the log would stop again
        // at once; a stream that failed to open is retried after a while.
        if (data_.backlog() || (data_.appendFailure() == SpillFailure::CannotOpen &&
                                sinceStop_.elapsed() < kMemoryRetryMs))
            return false;
        break;
    }
    stopped_ = false;
    addNotice("Log resumed: " + GroupedNumber(lostBytes_) + " bytes in " +
                  GroupedNumber(lostEntries_) +
                  (lostEntries_ == 1 ? " entry were" : " entries were") + " relayed but not logged",
              dateTime, timeUs);
    lostBytes_ = 0;
    lostEntries_ = 0;
    return true;
}

bool LogStore::append(const LogEntry& Entry, const EntryStamp& Stamp)
{
    const std::lock_guard lock(appendMutex_);
    const EntryStamp shown = ShownStamp(Entry, Stamp);
    const bool kept = add(Stamp.dateTime, Entry.title, Entry.color, shown.hexMode, Entry.data,
                          Stamp.timeUs, Entry.streamOrigin(), shown.encoding, Entry.kind);
    publishOnReaderThread();
    return kept;
}

bool LogStore::append(const QString& DateTime, const QByteArray& Title, TColor Color, bool HexMode,
                      QByteArrayView Data, qint64 TimeUs)
{
    const std::lock_guard lock(appendMutex_);
    const bool kept = add(DateTime, Title, Color, HexMode, Data, TimeUs, EntryOrigin{},
                          LogEncoding::Windows1252, EntryKind::Traffic);
    publishOnReaderThread();
    return kept;
}

bool LogStore::add(const QString& dateTime, const QByteArray& title, TColor color, bool hexMode,
                   QByteArrayView data, qint64 timeUs, const EntryOrigin& origin,
                   LogEncoding encoding, EntryKind kind)
{
    if (requestedGeneration_.load(std::memory_order_relaxed) != generation_)
        clearLocked(requestedGeneration_.load(std::memory_order_acquire));
    if (stopped_ && !tryResume(dateTime, timeUs)) {
        lose(data.size());
        return false;
    }
    const SpillStream* failing = nullptr;
    if (const SpillFailure f = streamFailure(&failing); f != SpillFailure::None) {
        stopOnStream(*failing, f, dateTime, timeUs);
        lose(data.size());
        return false;
    }
    if (store(dateTime, title, color, hexMode, data, timeUs, origin, encoding, kind))
        return true;
    lose(data.size());
    return false;
}

void LogStore::lose(qint64 bytes)
{
    lostBytes_ += bytes;
    lostBytesInAll_ += bytes;
    ++lostEntries_;
}

bool LogStore::store(const QString& dateTime, const QByteArray& title, TColor color, bool hexMode,
                     QByteArrayView data, qint64 timeUs, const EntryOrigin& origin,
                     LogEncoding encoding, EntryKind kind)
{
    try {
        if (!folderChosen_)
            chooseFolder(dateTime, timeUs);
        if (data.size() > EntryRecord::kMaxDataSize) {
            // Far beyond any chunk the relay hands on; the entry is reported instead of stored,
            // and the log goes on.
            addNotice("Entry not logged: " + QByteArray::number(qint64(data.size())) +
                          " bytes are more than one entry can hold",
                      dateTime, timeUs);
            return false;
        }
        EntryRecord r;
        r.setHeading(headings_.intern(dateTime, title, timeUs), kind);
        r.dataOffset = data_.size();
        if (!data.isEmpty() && !data_.append(data.data(), data.size())) {
            stopOnStream(data_, data_.appendFailure(), dateTime, timeUs);
            return false;
        }
        r.timeUs = timeUs;
        r.sizeFlags = quint64(data.size()) | (hexMode ? EntryRecord::kHexFlag : 0) |
                      (lastLineEmpty_ ? 0 : EntryRecord::kSeparatorFlag) |
                      EntryRecord::originBits(origin) |
                      (quint64(encoding) << EntryRecord::kEncodingShift);
        r.color = color;
        if (!commit(r)) {
            stopOnStream(index_.stream(), index_.stream().appendFailure(), dateTime, timeUs);
            return false;
        }
        publish();
        return true;
    } catch (const std::bad_alloc&) {
        stop("out of memory", StopCause::Memory, dateTime, timeUs);
    } catch (const std::exception& e) {
        stop(QByteArray(e.what()), StopCause::Memory, dateTime, timeUs);
    }
    return false;
}

bool LogStore::poll(const QString& DateTime, qint64 TimeUs)
{
    const std::lock_guard lock(appendMutex_);
    if (requestedGeneration_.load(std::memory_order_relaxed) != generation_)
        clearLocked(requestedGeneration_.load(std::memory_order_acquire));
    const qsizetype before = index_.size();
    if (stopped_) {
        tryResume(DateTime, TimeUs);
    } else {
        const SpillStream* failing = nullptr;
        if (const SpillFailure f = streamFailure(&failing); f != SpillFailure::None)
            stopOnStream(*failing, f, DateTime, TimeUs);
    }
    data_.collect();
    index_.stream().collect();
    if (!data_.backlog())
        data_.flush();
    publishOnReaderThread();
    return index_.size() != before;
}

void LogStore::publishOnReaderThread()
{
    if (std::this_thread::get_id() == readerThread_)
        catchUp();
}

bool LogStore::catchUp()
{
    const Totals now = published();
    // A snapshot of a generation the reader has cleared is of nothing it shows.
    if (now.generation < visible_.generation)
        return false;
    const bool added = now.entries != visible_.entries;
    visible_ = now;
    index_.setVisible(visible_.entries);
    return added;
}

bool LogStore::behind() const
{
    const Totals now = published();
    return now.generation >= visible_.generation && now.entries != visible_.entries;
}

const IndexedEntry* LogStore::indexBlock(qsizetype B, int* Count) const
{
    // The block that appends still fill is copied, so that what the reader holds stays as it
    // was published.
    const IndexedEntry* entries = index_.block(B, Count);
    *Count = int(std::min<qsizetype>(*Count, visible_.entries - B * EntryIndex::kBlockEntries));
    std::copy(entries, entries + *Count, lastBlock_.begin());
    return lastBlock_.data();
}

void LogStore::newTurn()
{
    // The allowances are the calling thread's own (see SpillStream), so no lock is needed.
    data_.newTurn();
    index_.stream().newTurn();
}

void LogStore::clear()
{
    requestClear();
    applyClear();
}

void LogStore::requestClear()
{
    // The reader's half: from here on it reads nothing of the old generation, so the appending
    // side may let go of all of it whenever it takes the request.
    const quint64 generation = visible_.generation + 1;
    cache_.clear();
    scratch_ = QByteArray();
    readBuffer_ = std::vector<char>();
    index_.resetReader();
    visible_ = Totals{};
    visible_.generation = generation;
    requestedGeneration_.store(generation, std::memory_order_release);
}

bool LogStore::applyClear()
{
    const std::lock_guard lock(appendMutex_);
    const quint64 requested = requestedGeneration_.load(std::memory_order_acquire);
    if (requested == generation_)
        return false;
    clearLocked(requested);
    return true;
}

void LogStore::clearLocked(quint64 generation)
{
    data_.clear();
    index_.clear();
    headings_.clear();
    lineCount_ = 0;
    textLength_ = 0;
    maxLineLength_ = 0;
    lastLineEmpty_ = true;
    generation_ = generation;
    publish();
    // The files are new and empty, so whatever stopped the log may be gone: it resumes with the
    // next entry (or poll), which reports what was lost meanwhile.
    if (stopped_)
        stopCause_ = StopCause::Cleared;
}

bool LogStore::readData(const EntryRecord& r, qint64 from, qint64 count, char* out) const
{
    if (readProbe_)
        readProbe_();
    return cache_.read(data_, visible_.dataBytes, r.dataOffset + from, out, count);
}

bool LogStore::readEntryData(qsizetype I, qint64 From, qint64 Count, char* Out) const
{
    if (Count <= 0)
        return true;
    return readData(index_.at(I).record, From, Count, Out);
}

void LogStore::decodeData(const EntryRecord& r, qint64 from, qint64 count, QChar* out) const
{
    // In UTF-8 a byte's cell depends on the bytes around it, so each piece is read with the few
    // bytes of context on either side that the decoder needs.
    const LogEncoding encoding = LogEncodingFromValue(r.encoding());
    const qint64 context = encoding == LogEncoding::Utf8 ? kEncodingContext : 0;
    const qint64 piece = std::min(count, kReadPiece);
    if (qint64(readBuffer_.size()) < piece + 2 * context)
        readBuffer_.resize(size_t(piece + 2 * context));
    for (qint64 done = 0; done < count;) {
        const qint64 n = std::min(piece, count - done);
        const qint64 first = std::max<qint64>(0, from + done - context);
        const qint64 last = std::min(r.dataSize(), from + done + n + context);
        readData(r, first, last - first, readBuffer_.data());
        DecodeCells(encoding, readBuffer_.data(), qsizetype(last - first),
                    qsizetype(from + done - first), qsizetype(n), out + done);
        done += n;
    }
}

StoredEntry LogStore::entry(qsizetype I) const
{
    const IndexedEntry e = index_.at(I);
    StoredEntry result;
    result.dateTime = headings_.dateTimeOf(e.record.heading(), e.record.timeUs);
    result.title = headings_.at(e.record.heading()).title;
    result.color = e.record.color;
    result.data = QByteArray(qsizetype(e.record.dataSize()), Qt::Uninitialized);
    readData(e.record, 0, e.record.dataSize(), result.data.data());
    result.hexMode = e.record.hexMode();
    result.separator = e.record.separator();
    result.timeUs = e.record.timeUs;
    result.origin = e.record.origin();
    result.encoding = LogEncodingFromValue(e.record.encoding());
    result.kind = e.record.kind();
    return result;
}

QByteArrayView LogStore::entryData(qsizetype I) const
{
    const IndexedEntry e = index_.at(I);
    scratch_ = QByteArray(qsizetype(e.record.dataSize()), Qt::Uninitialized);
    readData(e.record, 0, e.record.dataSize(), scratch_.data());
    return QByteArrayView(scratch_);
}

qint64 LogStore::lineLength(LineIndex Line) const
{
    if (Line.value < 0 || Line.value >= visible_.lines)
        return 0;
    const IndexedEntry e = index_.at(entryOfLine(Line));
    return layoutOf(e.record).lineLength(Line.value - e.firstLine);
}

CharOffset LogStore::lineStart(LineIndex Line) const
{
    if (Line.value >= visible_.lines)
        return CharOffset(visible_.chars);
    if (Line.value <= 0)
        return CharOffset(0);
    const IndexedEntry e = index_.at(entryOfLine(Line));
    return CharOffset(e.firstChar + layoutOf(e.record).lineStart(Line.value - e.firstLine));
}

TColor LogStore::lineColor(LineIndex Line) const
{
    if (Line.value < 0 || Line.value >= visible_.lines)
        return 0;
    return index_.at(entryOfLine(Line)).record.color;
}

LineIndex LogStore::lineAt(CharOffset Offset) const
{
    if (Offset.value >= visible_.chars)
        return LineIndex(visible_.lines);
    if (Offset.value <= 0)
        return LineIndex(0);
    const IndexedEntry e = index_.at(entryOfChar(Offset));
    return LineIndex(e.firstLine + layoutOf(e.record).lineAt(Offset.value - e.firstChar));
}

void LogStore::entryLineChars(const IndexedEntry& e, qint64 localLine, qint64 from, qint64 count,
                              QChar* out) const
{
    const EntryLayout layout = layoutOf(e.record);
    switch (layout.kind(localLine)) {
    case EntryLayout::Kind::Separator:
        return;
    case EntryLayout::Kind::Title: {
        // The title line is the date-time text, a blank and the title; a title byte below 32 is
        // shown as "." like data, so that a title can never break its line in two.
        const QString dateTime = headings_.dateTimeOf(e.record.heading(), e.record.timeUs);
        const QByteArray& title = headings_.at(e.record.heading()).title;
        const qint64 dateLength = dateTime.size();
        qint64 column = from;
        const qint64 end = from + count;
        for (; column < end && column < dateLength; ++column)
            *out++ = dateTime.at(qsizetype(column));
        if (column < end && column == dateLength)
            *out++ = QChar(u' '), ++column;
        if (column < end)
            DisplayChars(title.constData() + (column - dateLength - 1), qsizetype(end - column),
                         out);
        return;
    }
    case EntryLayout::Kind::TextBody:
        decodeData(e.record, from, count, out);
        return;
    case EntryLayout::Kind::HexBody:
        break;
    }
    const qint64 offset = EntryLayout::hexLineDataOffset(localLine - layout.firstBodyLine());
    const qint64 n = std::min<qint64>(kHexDumpBytesPerLine, layout.dataSize - offset);
    char bytes[kHexDumpBytesPerLine];
    readData(e.record, offset, n, bytes);
    char buffer[kHexDumpBufferSize];
    HexDumpLine(bytes, buffer, 0, n);
    // The line was made from a copy of its bytes; its offset column shows their true position.
    static const char kDigits[] = "0123456789ABCDEF";
    for (int i = 0; i < 4; ++i)
        buffer[i] = kDigits[(offset >> (12 - 4 * i)) & 0xF];
    // The offset and hex columns are ASCII; the character column shows the bytes in the entry's
    // character set, decoded with the bytes of the neighbouring dump lines as context.
    const qint64 hexEnd = std::min<qint64>(from + count, kHexDumpCharColumn);
    if (from < hexEnd)
        DisplayChars(buffer + from, qsizetype(hexEnd - from), out);
    const qint64 charFrom = std::max<qint64>(from, kHexDumpCharColumn);
    if (charFrom < from + count)
        decodeData(e.record, offset + charFrom - kHexDumpCharColumn, from + count - charFrom,
                   out + (charFrom - from));
}

void LogStore::lineChars(LineIndex Line, Column From, qint64 Count, QChar* Out) const
{
    if (Count <= 0)
        return;
    const IndexedEntry e = index_.at(entryOfLine(Line));
    entryLineChars(e, Line.value - e.firstLine, From.value, Count, Out);
}

void LogStore::prefetch(LineIndex Line, Column From, qint64 Count) const
{
    if (Count <= 0 || Line.value < 0 || Line.value >= visible_.lines)
        return;
    const IndexedEntry e = index_.at(entryOfLine(Line));
    const EntryLayout layout = layoutOf(e.record);
    const qint64 local = Line.value - e.firstLine;
    switch (layout.kind(local)) {
    case EntryLayout::Kind::Separator:
    case EntryLayout::Kind::Title:
        return;
    case EntryLayout::Kind::TextBody:
        cache_.prefetch(data_, visible_.dataBytes, e.record.dataOffset + From.value, Count);
        return;
    case EntryLayout::Kind::HexBody:
        cache_.prefetch(data_, visible_.dataBytes,
                        e.record.dataOffset +
                            EntryLayout::hexLineDataOffset(local - layout.firstBodyLine()),
                        kHexDumpBytesPerLine);
        return;
    }
}

QString LogStore::line(LineIndex Line) const
{
    const qint64 length = lineLength(Line);
    QString result(qsizetype(length), Qt::Uninitialized);
    lineChars(Line, Column(0), length, result.data());
    return result;
}

QString LogStore::text(CharOffset From, CharOffset To) const
{
    From = std::clamp(From, CharOffset(0), CharOffset(visible_.chars));
    To = std::clamp(To, From, CharOffset(visible_.chars));
    QString result(qsizetype(To - From), Qt::Uninitialized);
    QChar* out = result.data();
    qint64 position = From.value;
    qsizetype entryIndex = position < visible_.chars ? entryOfChar(From) : visible_.entries;
    while (position < To.value) {
        const IndexedEntry e = index_.at(entryIndex);
        const EntryLayout layout = layoutOf(e.record);
        qint64 local = layout.lineAt(position - e.firstChar);
        const qint64 lines = layout.lineCount();
        for (; local < lines && position < To.value; ++local) {
            const qint64 start = e.firstChar + layout.lineStart(local);
            const qint64 length = layout.lineLength(local);
            const qint64 from = position - start;
            const qint64 count = std::min(length - from, To.value - position);
            if (count > 0) {
                entryLineChars(e, local, from, count, out);
                out += count;
                position += count;
            }
            if (position < To.value && position == start + length) {
                *out++ = QChar(u'\n');
                ++position;
            }
        }
        ++entryIndex;
    }
    return result;
}
