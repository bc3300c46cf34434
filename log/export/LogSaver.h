#pragma once

#include "LogFileTask.h"
#include "TextPosition.h"

#include <QByteArray>
#include <QStringEncoder>

#include <vector>

class LogStore;

// Saves the log's text as UTF-8, exactly as Copy of the whole log gives it: every line followed
// by a line break. The lines present when the save begins are written; entries that arrive
// meanwhile are left for a later save, so the file is one consistent moment of the log.
//
// Lines are made from the stored bytes in pieces of at most kPieceChars characters and encoded
// into one output buffer, so memory stays the same whatever the size of the log or of its lines.
class LogSaver : public LogFileTask
{
public:
    static constexpr qint64 kPieceChars = 64 * 1024;

    explicit LogSaver(const LogStore& Store);

    bool begin(QIODevice& Out) override;
    bool step(QIODevice& Out, const QDeadlineTimer& Deadline) override;
    bool done() const override { return line_ >= lines_ && buffer_.isEmpty(); }
    double progress() const override;
    QString error() const override { return error_; }

private:
    bool drain(QIODevice& out);

    const LogStore& store_;
    quint64 generation_ = 0;
    qint64 lines_ = 0;
    qint64 line_ = 0;
    qint64 column_ = 0; // within line_, for a line longer than a piece
    std::vector<QChar> chars_;
    QByteArray buffer_;
    QStringEncoder encoder_{QStringEncoder::Utf8};
    QString error_;
};
