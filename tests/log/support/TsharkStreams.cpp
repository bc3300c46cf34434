#include "TsharkStreams.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

namespace {

constexpr int kTsharkTimeoutMs = 60000;

bool runTshark(const QStringList& arguments, QByteArray* output, QString* error)
{
    QProcess tshark;
    tshark.start(TsharkPath(), arguments);
    if (!tshark.waitForStarted(kTsharkTimeoutMs)) {
        *error = QStringLiteral("tshark did not start: ") + tshark.errorString();
        return false;
    }
    tshark.closeWriteChannel();
    if (!tshark.waitForFinished(kTsharkTimeoutMs)) {
        tshark.kill();
        tshark.waitForFinished(5000);
        *error = QStringLiteral("tshark did not finish");
        return false;
    }
    *output = tshark.readAllStandardOutput();
    if (tshark.exitStatus() != QProcess::NormalExit || tshark.exitCode() != 0) {
        *error = QStringLiteral("tshark failed: ") +
                 QString::fromLocal8Bit(tshark.readAllStandardError());
        return false;
    }
    return true;
}

} // namespace

QString TsharkPath()
{
    return QStandardPaths::findExecutable(QStringLiteral("tshark"));
}

bool FollowTcpStream(const QString& Capture, int Index, FollowedStream* Out, QString* Error)
{
    QByteArray output;
    if (!runTshark({QStringLiteral("-n"), QStringLiteral("-r"), Capture, QStringLiteral("-q"),
                    QStringLiteral("-z"), QStringLiteral("follow,tcp,raw,%1").arg(Index)},
                   &output, Error))
        return false;
    *Out = FollowedStream();
    Out->output = output;
    bool inBody = false;
    for (const QByteArray& raw : output.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith("=====")) {
            inBody = false;
            continue;
        }
        if (line.startsWith("Node 0: ")) {
            Out->node0 = QString::fromLatin1(line.mid(8));
            continue;
        }
        if (line.startsWith("Node 1: ")) {
            Out->node1 = QString::fromLatin1(line.mid(8));
            inBody = true;
            continue;
        }
        if (!inBody || line.isEmpty())
            continue;
        const QByteArray bytes = QByteArray::fromHex(line);
        // The analyser reports a hole in a stream as a line of text in place of the bytes.
        static const QRegularExpression hole(
            QStringLiteral("^\\[\\d+ bytes missing in capture file\\]"));
        if (hole.match(QString::fromLatin1(bytes)).hasMatch()) {
            Out->missing += bytes;
            continue;
        }
        if (raw.startsWith('\t'))
            Out->fromNode1 += bytes;
        else
            Out->fromNode0 += bytes;
    }
    return true;
}

int CountTcpStreams(const QString& Capture, QString* Error)
{
    QByteArray output;
    if (!runTshark({QStringLiteral("-n"), QStringLiteral("-r"), Capture, QStringLiteral("-T"),
                    QStringLiteral("fields"), QStringLiteral("-e"), QStringLiteral("tcp.stream")},
                   &output, Error))
        return -1;
    QSet<QByteArray> streams;
    for (const QByteArray& line : output.split('\n'))
        if (!line.trimmed().isEmpty())
            streams.insert(line.trimmed());
    return int(streams.size());
}

int CountPackets(const QString& Capture, const QString& Filter, QString* Error)
{
    QByteArray output;
    if (!runTshark({QStringLiteral("-n"), QStringLiteral("-o"),
                    QStringLiteral("ip.check_checksum:TRUE"), QStringLiteral("-o"),
                    QStringLiteral("tcp.check_checksum:TRUE"), QStringLiteral("-r"), Capture,
                    QStringLiteral("-Y"), Filter, QStringLiteral("-T"), QStringLiteral("fields"),
                    QStringLiteral("-e"), QStringLiteral("frame.number")},
                   &output, Error))
        return -1;
    int count = 0;
    for (const QByteArray& line : output.split('\n'))
        if (!line.trimmed().isEmpty())
            ++count;
    return count;
}
