#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <chrono>

// What the relay knows when one side of a pair can no longer take bytes: which side it was, how
// many bytes meant for it did not arrive (exactly, or at least), and why.
struct LossFacts
{
    enum class Side
    {
        Local,
        Remote,
    };
    enum class Cause
    {
        // The side reset its connection while it was still sending.
        Reset,
        // The side had ended its stream and then could take no more: it had closed its socket.
        Closed,
        // The side took nothing for Stall, and the relay reset it.
        Stalled,
        // The connection failed otherwise; Detail is the system's description.
        Failed,
        // The relay closed the connection itself (Cancel, or a failing handler).
        Aborted,
    };

    // The side that did not get the bytes; they came from the other one.
    Side Sink = Side::Local;
    qint64 Bytes = 0;
    // The count may fall short of the truth.
    bool AtLeast = false;
    Cause Why = Cause::Reset;
    QString Detail;
    std::chrono::milliseconds Stall{0};
};

// The data of "Error: Local has closed" and "Error: Remote has closed": one sentence, such as
// "8 bytes from the remote were not delivered: the local side reset the connection". Counts are
// written with a comma between groups of three digits, whatever the locale, so that the log reads
// the same everywhere.
QByteArray LossSentence(const LossFacts& Facts);

// The data of "Error: Remote not reached": "Remote not reached: " and the system's reason.
QByteArray NotReachedSentence(const QString& Why);
