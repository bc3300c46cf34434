#include "LossSentence.h"

#include "GroupedNumber.h"

namespace {

QByteArray sideName(LossFacts::Side side)
{
    return side == LossFacts::Side::Local ? QByteArrayLiteral("the local side")
                                          : QByteArrayLiteral("the remote side");
}

QByteArray duration(std::chrono::milliseconds t)
{
    if (t.count() % 1000 != 0)
        return GroupedNumber(t.count()) + " ms";
    const qint64 seconds = t.count() / 1000;
    return GroupedNumber(seconds) + (seconds == 1 ? " second" : " seconds");
}

QByteArray cause(const LossFacts& f)
{
    const QByteArray side = sideName(f.Sink);
    switch (f.Why) {
    case LossFacts::Cause::Reset:
        return side + " reset the connection";
    case LossFacts::Cause::Closed:
        return side + " closed the connection";
    case LossFacts::Cause::Stalled:
        return side + " took nothing for " + duration(f.Stall);
    case LossFacts::Cause::Failed:
        return "the connection to " + side + " failed" +
               (f.Detail.isEmpty() ? QByteArray() : ": " + f.Detail.toUtf8());
    case LossFacts::Cause::Aborted:
        break;
    }
    return "the relay closed the connection to " + side;
}

} // namespace

QByteArray LossSentence(const LossFacts& Facts)
{
    // The bytes came from the other side; the remote's are named as the log's entries name them.
    const QByteArray from = Facts.Sink == LossFacts::Side::Local
                                ? QByteArrayLiteral("the remote")
                                : QByteArrayLiteral("the local side");
    QByteArray what;
    if (Facts.Bytes <= 0) {
        what = "no bytes from " + from + (Facts.AtLeast ? " are known to be lost" : " were lost");
    } else {
        const bool one = Facts.Bytes == 1;
        what = (Facts.AtLeast ? "at least " : "") + GroupedNumber(Facts.Bytes) +
               (one ? " byte from " : " bytes from ") + from +
               (one ? " was not delivered" : " were not delivered");
    }
    return what + ": " + cause(Facts);
}

QByteArray NotReachedSentence(const QString& Why)
{
    return "Remote not reached: " + Why.toUtf8();
}
