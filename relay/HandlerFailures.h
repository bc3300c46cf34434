#pragma once

#include "TColor.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QTimer>

#include <chrono>

// The log entries of one connection pair's failed data handlers. A handler that fails on every
// chunk of a fast peer would otherwise write an entry per chunk and bury the traffic, so each
// text is told once as it stands, entries of the pair are at least kSpacing apart, and the
// failures in between are counted and told in the next entry: one kSpacing after the last, or
// at the pair's end, whichever comes first. "Error: handler failed: boom" is followed by, say,
// "Error: handler failed: boom (3 more times)".
//
// A failure outside the spacing is written at once. Within it the failures wait in a short list
// of texts with their counts (at most kMaxTexts texts; the rest are only counted), and the timer
// writes them all in one entry when the spacing is over, the texts joined by "; ". Writing each
// held text in an entry of its own was rejected, since the entries of the backlog would then trail
// the failures by many seconds. The timer belongs to this object, which the pair holds, so it
// cannot fire into a pair that has gone.
class HandlerFailures
{
public:
    static constexpr std::chrono::milliseconds kSpacing{1000};
    static constexpr int kMaxTexts = 8;
    // Texts longer than this are cut, so that one entry's title stays readable.
    static constexpr int kMaxTextLength = 200;
    // The texts remembered as already logged; past this, a repeated text reads as new.
    static constexpr int kMaxRemembered = 256;

    // Color and Pair are the pair's colour and number, read at each entry; both must outlive this
    // object.
    HandlerFailures(const TColor& Color, const quint32& Pair);
    HandlerFailures(const HandlerFailures&) = delete;
    HandlerFailures& operator=(const HandlerFailures&) = delete;

    // A data handler of the pair failed with What. Never throws.
    void Failed(const QString& What) noexcept;
    // The pair ends: failures still held get their entry now. Never throws.
    void Flush() noexcept;

private:
    struct Held
    {
        QString text;
        qint64 count = 0;
    };

    void writeHeld();
    QString describe(const Held& held);

    const TColor& color_;
    const quint32& pair_;
    QTimer spacing_;
    QList<Held> held_;
    // Failures held whose text did not fit in held_.
    qint64 otherTexts_ = 0;
    QSet<QString> logged_;
};
