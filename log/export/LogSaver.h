#pragma once

#include "LogFileTask.h"
#include "TextPosition.h"

#include <QByteArray>
#include <QStringEncoder>

#include <vector>

class LogStore;

// Saves the log's text as UTF-8, exactly as Copy of the whole log gives it: every line followed
// by a line break; or, for one pair, the lines of that pair's entries alone, as the view shows
// them under its filter. A pair's entries are found on the way by their origin (a few bits of each
// record), so the save needs no index of its own and does not change while the view's filter is
// still being filled. The lines present when the save begins are written; entries that arrive
// meanwhile are left for a later save, so the file is one consistent moment of the log.
//
// Lines are made from the stored bytes in pieces of at most kPieceChars characters and encoded
// into one output buffer, so memory stays the same whatever the size of the log or of its lines.
class LogSaver : public LogFileTask
{
public:
    static constexpr qint64 kPieceChars = 64 * 1024;

    // Pair 0 saves the whole log.
    explicit LogSaver(const LogStore& Store, quint32 Pair = 0);

    bool begin(QIODevice& Out) override;
    bool step(QIODevice& Out, const QDeadlineTimer& Deadline) override;
    bool done() const override { return line_ >= lines_ && buffer_.isEmpty(); }
    double progress() const override;
    QString error() const override { return error_; }

private:
    bool drain(QIODevice& out);
    // Moves line_ to the next entry of the pair at or after entry_, within the deadline; false
    // when the deadline came first.
    bool nextEntryOfPair(const QDeadlineTimer& deadline);

    const LogStore& store_;
    quint64 generation_ = 0;
    qint64 lines_ = 0;
    qint64 line_ = 0;
    qint64 column_ = 0; // within line_, for a line longer than a piece
    quint32 pair_ = 0;
    qsizetype entries_ = 0;
    qsizetype entry_ = 0;     // the next entry to look at, for a pair
    qint64 entryEndLine_ = 0; // the line after the entry being written, for a pair
    std::vector<QChar> chars_;
    QByteArray buffer_;
    QStringEncoder encoder_{QStringEncoder::Utf8};
    QString error_;
};
