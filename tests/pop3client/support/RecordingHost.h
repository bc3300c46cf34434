#pragma once

#include "DialogueHost.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// A window stand-in that records what the dialogue writes, as the transcript shows it: its own
// lines close an open server row, and a line end in the server's bytes ends a row. Header only,
// since only the tests that link the dialogue use it.
class RecordingHost : public DialogueHost
{
public:
    void appendTranscriptLine(const QString& line) override
    {
        if (!raw.isEmpty() && !raw.endsWith('\n'))
            raw += '\n';
        raw += line.toUtf8() + '\n';
    }
    void appendServerBytes(QByteArrayView bytes) override
    {
        raw += bytes;
        serverBytes += bytes;
    }
    void clearTranscript() override { raw.clear(); }
    void setStatusText(const QString& text) override { status = text; }
    void setReplyTime(qint64 ms) override { replyTimes.append(ms); }

    QStringList rows() const
    {
        QString text = QString::fromUtf8(raw).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        if (text.endsWith(u'\n'))
            text.chop(1);
        return text.isEmpty() ? QStringList() : text.split(u'\n');
    }

    QByteArray raw;
    QByteArray serverBytes;
    QString status;
    QList<qint64> replyTimes;
};
