#pragma once

#include <QString>

class QDeadlineTimer;
class QIODevice;

// A piece of work that writes the log, or part of it, to a file in steps, so that it can run on
// the window's thread between events: each step does what fits before its deadline and returns.
class LogFileTask
{
public:
    virtual ~LogFileTask() = default;

    // Writes the beginning (headers) to Out; false with error() set on failure.
    virtual bool begin(QIODevice& Out) = 0;
    // Writes more until Deadline. False means failure, and error() says why; once everything is
    // written, done() is true.
    virtual bool step(QIODevice& Out, const QDeadlineTimer& Deadline) = 0;
    virtual bool done() const = 0;
    // How far the work is, from 0 to 1.
    virtual double progress() const = 0;
    virtual QString error() const = 0;
};
