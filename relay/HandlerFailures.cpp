#include "HandlerFailures.h"

#include "EntryOrigin.h"
#include "EntryWriter.h"

#include <QStringList>

#include <algorithm>
#include <utility>

HandlerFailures::HandlerFailures(const TColor& Color, const quint32& Pair)
    : color_(Color), pair_(Pair)
{
    spacing_.setSingleShot(true);
    spacing_.setInterval(kSpacing);
    // A coarse timer may fire a little early, which would bring two entries closer than the
    // spacing promises.
    spacing_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&spacing_, &QTimer::timeout, &spacing_, [this] {
        try {
            writeHeld();
        } catch (...) {
            // Only a failed allocation gets here; the count is lost, forwarding is not.
            held_.clear();
            otherTexts_ = 0;
        }
    });
}

void HandlerFailures::Failed(const QString& What) noexcept
{
    try {
        QString text = What.simplified();
        if (text.isEmpty())
            text = QStringLiteral("an exception without text");
        else if (text.size() > kMaxTextLength)
            text = text.left(kMaxTextLength) + QStringLiteral("...");
        auto it = std::find_if(held_.begin(), held_.end(),
                               [&](const Held& held) { return held.text == text; });
        if (it != held_.end())
            ++it->count;
        else if (held_.size() < kMaxTexts)
            held_.append(Held{text, 1});
        else
            ++otherTexts_;
        if (!spacing_.isActive())
            writeHeld();
    } catch (...) {
        // Only a failed allocation gets here; this failure goes unlogged, and the handler's own
        // caller carries on.
    }
}

void HandlerFailures::Flush() noexcept
{
    spacing_.stop();
    try {
        writeHeld();
    } catch (...) {
        // Only a failed allocation gets here; the pair ends without the count.
    }
    spacing_.stop();
    held_.clear();
    otherTexts_ = 0;
}

QString HandlerFailures::describe(const Held& held)
{
    if (logged_.contains(held.text)) {
        return held.count == 1 ? held.text + QStringLiteral(" (1 more time)")
                               : held.text + QStringLiteral(" (%1 more times)").arg(held.count);
    }
    if (logged_.size() < kMaxRemembered)
        logged_.insert(held.text);
    return held.count == 1 ? held.text : held.text + QStringLiteral(" (%1 times)").arg(held.count);
}

void HandlerFailures::writeHeld()
{
    if (held_.isEmpty() && otherTexts_ == 0)
        return;
    QStringList parts;
    for (const Held& held : std::as_const(held_))
        parts.append(describe(held));
    if (otherTexts_ == 1)
        parts.append(QStringLiteral("1 more failure with another text"));
    else if (otherTexts_ > 1)
        parts.append(QStringLiteral("%1 more failures with other texts").arg(otherTexts_));
    held_.clear();
    otherTexts_ = 0;
    WriteLogEntry(color_, "Error: handler failed: " + parts.join(QStringLiteral("; ")).toUtf8(),
                  QByteArray(), EntryOrigin{pair_});
    spacing_.start();
}
