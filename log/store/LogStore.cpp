#include "LogStore.h"
#include "SystemErrorText.h"

#include "GroupedNumber.h"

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
      }),
      text_(index_, headings_, data_, totals_.visible())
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
    text_.dropCache();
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
               SystemErrorText::ofErrno(stream.failureErrno()).toUtf8() + ")";
    case SpillFailure::DiskFull:
        return "the disk is full";
    case SpillFailure::DiskReserve:
        return "the disk is nearly full (" + sizeText(std::max(settings_.reserveBytes, qint64(0))) +
               " or " + QByteArray::number(settings_.reservePercent) + " % of it must stay free)";
    case SpillFailure::SizeLimit:
        return "the log file has reached its size limit";
    case SpillFailure::WriteFailed:
        return "the log file cannot be written (" +
               SystemErrorText::ofErrno(stream.failureErrno()).toUtf8() + ")";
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
    totals_.publish({index_.size(), lineCount_, textLength_, maxLineLength_, lastLineEmpty_,
                     data_.size(), generation_});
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
    if (totals_.clearRequested(generation_))
        clearLocked(totals_.requestedGeneration());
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
    if (totals_.clearRequested(generation_))
        clearLocked(totals_.requestedGeneration());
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
    const qsizetype before = totals_.visible().entries;
    if (!totals_.catchUp())
        return false;
    index_.setVisible(totals_.visible().entries);
    return totals_.visible().entries != before;
}

const IndexedEntry* LogStore::indexBlock(qsizetype B, int* Count) const
{
    // The block that appends still fill is copied, so that what the reader holds stays as it
    // was published.
    const IndexedEntry* entries = index_.block(B, Count);
    *Count =
        int(std::min<qsizetype>(*Count, totals_.visible().entries - B * EntryIndex::kBlockEntries));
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
    text_.clear();
    scratch_ = QByteArray();
    index_.resetReader();
    totals_.requestClear();
}

bool LogStore::applyClear()
{
    const std::lock_guard lock(appendMutex_);
    const quint64 requested = totals_.requestedGeneration();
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

bool LogStore::readEntryData(qsizetype I, qint64 From, qint64 Count, char* Out) const
{
    if (Count <= 0)
        return true;
    return text_.readData(index_.at(I).record, From, Count, Out);
}

StoredEntry LogStore::entry(qsizetype I) const
{
    const IndexedEntry e = index_.at(I);
    StoredEntry result;
    result.dateTime = headings_.dateTimeOf(e.record.heading(), e.record.timeUs);
    result.title = headings_.at(e.record.heading()).title;
    result.color = e.record.color;
    result.data = QByteArray(qsizetype(e.record.dataSize()), Qt::Uninitialized);
    text_.readData(e.record, 0, e.record.dataSize(), result.data.data());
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
    text_.readData(e.record, 0, e.record.dataSize(), scratch_.data());
    return QByteArrayView(scratch_);
}
