#include "PairChecks.h"

#include <algorithm>

#include "ByteStream.h"

QString PairCheckResult::text() const
{
    return QStringLiteral("%1 pairs failed:\n").arg(failures) + first.join(u'\n');
}

QString SourceAddress(int Index)
{
    return QStringLiteral("127.1.%1.%2").arg((Index + 1) >> 8).arg((Index + 1) & 255);
}

bool IsStreamPrefix(uint64_t Seed, const PeerOutcome& Receiver)
{
    return StreamPrefixSha256(Seed, Receiver.Received) == Receiver.ReceivedSha256;
}

std::vector<const PairTracker::PairLog*> PairLogsFrom(const PairTracker& Tracker, size_t From)
{
    const std::vector<const PairTracker::PairLog*> all = Tracker.pairs();
    return std::vector<const PairTracker::PairLog*>(
        all.begin() + qsizetype(std::min(From, all.size())), all.end());
}

namespace {

QString peerText(const PeerOutcome& o)
{
    return QStringLiteral("sent %1 received %2 eof %3 reset %4 error %5")
        .arg(o.Sent)
        .arg(o.Received)
        .arg(o.Eof)
        .arg(o.Reset)
        .arg(o.Error);
}

} // namespace

PairCheckResult CheckWholePairs(const std::vector<PairScript>& Plan,
                                const std::vector<PairOutcome>& Outcomes,
                                const std::vector<const PairTracker::PairLog*>& Logs,
                                bool DistinctSources)
{
    PairCheckResult result;
    auto fail = [&](size_t i, const QString& what) {
        if (++result.failures <= 10)
            result.first << QStringLiteral("pair %1: %2").arg(i).arg(what);
    };
    if (Logs.size() != Plan.size()) {
        fail(0, QStringLiteral("the relay accepted %1 pairs, not %2")
                    .arg(Logs.size())
                    .arg(Plan.size()));
        return result;
    }
    for (size_t i = 0; i < Plan.size(); ++i) {
        const PairScript& s = Plan[i];
        const PairOutcome& o = Outcomes[i];
        const PairTracker::PairLog& log = *Logs[i];
        if (DistinctSources && log.peerAddr != SourceAddress(int(i))) {
            fail(i, QStringLiteral("accepted out of order (%1)").arg(log.peerAddr));
            continue;
        }
        if (!o.HasRemote) {
            fail(i, QStringLiteral("the remote end was never reached"));
            continue;
        }
        const QByteArray up = StreamPrefixSha256(s.Local.Seed, s.Local.SendSize);
        const QByteArray down = StreamPrefixSha256(s.Remote.Seed, s.Remote.SendSize);
        if (o.Local.Sent != s.Local.SendSize || o.Remote.Received != s.Local.SendSize ||
            o.Remote.ReceivedSha256 != up)
            fail(i, QStringLiteral("local to remote: local %1; remote %2")
                        .arg(peerText(o.Local), peerText(o.Remote)));
        if (o.Remote.Sent != s.Remote.SendSize || o.Local.Received != s.Remote.SendSize ||
            o.Local.ReceivedSha256 != down)
            fail(i, QStringLiteral("remote to local: remote %1; local %2")
                        .arg(peerText(o.Remote), peerText(o.Local)));
        if (o.Local.Reset || o.Remote.Reset || o.Local.TooMuch || o.Remote.TooMuch)
            fail(i, QStringLiteral("reset or surplus: local %1; remote %2")
                        .arg(peerText(o.Local), peerText(o.Remote)));
        if (log.fromLocalBytes != s.Local.SendSize || log.fromLocal.hex() != up)
            fail(i, QStringLiteral("\"From Local\" holds %1 of %2 bytes")
                        .arg(log.fromLocalBytes)
                        .arg(s.Local.SendSize));
        if (log.fromRemoteBytes != s.Remote.SendSize || log.fromRemote.hex() != down)
            fail(i, QStringLiteral("\"From Remote\" holds %1 of %2 bytes")
                        .arg(log.fromRemoteBytes)
                        .arg(s.Remote.SendSize));
        if (log.otherTitles != QList<QByteArray>{"Connection Opened"})
            fail(i, QStringLiteral("entries besides the data: %1")
                        .arg(QString::fromLatin1(log.otherTitles.join(", "))));
    }
    return result;
}
