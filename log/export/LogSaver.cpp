#include "LogSaver.h"

#include "LogStore.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QIODevice>

namespace {

constexpr qsizetype kBufferBytes = qsizetype(1) << 20;
// The clock is read once every so many short lines, and whenever the buffer has gone to the
// file, so that neither many short lines nor a few long ones run far past the deadline.
constexpr int kLinesPerClockRead = 64;

} // namespace

LogSaver::LogSaver(const LogStore& Store, quint32 Pair) : store_(Store), pair_(Pair) {}

bool LogSaver::begin(QIODevice&)
{
    generation_ = store_.generation();
    lines_ = store_.lineCount().value;
    line_ = 0;
    column_ = 0;
    entries_ = store_.entryCount();
    entry_ = 0;
    entryEndLine_ = 0;
    chars_.resize(size_t(kPieceChars));
    buffer_.reserve(kBufferBytes + 3 * kPieceChars + 1);
    return true;
}

bool LogSaver::drain(QIODevice& out)
{
    const char* data = buffer_.constData();
    qint64 left = buffer_.size();
    while (left > 0) {
        const qint64 written = out.write(data, left);
        if (written <= 0) {
            error_ = out.errorString();
            return false;
        }
        data += written;
        left -= written;
    }
    buffer_.resize(0);
    return true;
}

bool LogSaver::nextEntryOfPair(const QDeadlineTimer& deadline)
{
    int sinceClock = 0;
    while (entry_ < entries_) {
        const qsizetype entry = entry_++;
        if (store_.entryOrigin(entry).pair == pair_) {
            line_ = store_.entryFirstLine(entry).value;
            entryEndLine_ = line_ + store_.entryLayout(entry).lineCount();
            return true;
        }
        if (++sinceClock >= 4096) {
            sinceClock = 0;
            if (deadline.hasExpired())
                return false;
        }
    }
    line_ = lines_;
    return true;
}

bool LogSaver::step(QIODevice& Out, const QDeadlineTimer& Deadline)
{
    if (store_.generation() != generation_) {
        error_ = QCoreApplication::translate("LogFileJob",
                                             "The log was cleared while it was being saved.");
        return false;
    }
    int sinceClock = 0;
    while (line_ < lines_) {
        if (pair_ != 0 && line_ >= entryEndLine_ && column_ == 0) {
            if (!nextEntryOfPair(Deadline))
                break;
            if (line_ >= lines_)
                break;
        }
        const LineIndex line(line_);
        const qint64 length = store_.lineLength(line);
        const qint64 count = qMin(kPieceChars, length - column_);
        if (count > 0)
            store_.lineChars(line, Column(column_), count, chars_.data());
        // UTF-8 takes at most three bytes for each UTF-16 unit.
        const qsizetype old = buffer_.size();
        buffer_.resize(old + 3 * count + 1);
        char* end = encoder_.appendToBuffer(buffer_.data() + old,
                                            QStringView(chars_.data(), qsizetype(count)));
        column_ += count;
        if (column_ >= length) {
            *end++ = '\n';
            column_ = 0;
            ++line_;
        }
        buffer_.resize(end - buffer_.constData());
        bool drained = false;
        if (buffer_.size() >= kBufferBytes) {
            if (!drain(Out))
                return false;
            drained = true;
        }
        if (++sinceClock >= kLinesPerClockRead || drained) {
            sinceClock = 0;
            if (Deadline.hasExpired())
                break;
        }
    }
    if (line_ >= lines_ && !drain(Out))
        return false;
    return true;
}

double LogSaver::progress() const
{
    if (pair_ != 0)
        return entries_ > 0 ? double(entry_) / double(entries_) : 1.0;
    return lines_ > 0 ? double(line_) / double(lines_) : 1.0;
}
