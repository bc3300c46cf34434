#include "Pop3Capabilities.h"

Pop3Capabilities Pop3Capabilities::fromReply(QByteArrayView reply)
{
    Pop3Capabilities capabilities;
    const QList<QByteArray> lines = reply.toByteArray().split('\n');
    // The first line is the status; the list ends at the line with the lone ".".
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        if (line == ".")
            break;
        QList<QByteArray> words = line.simplified().split(' ');
        if (words.isEmpty() || words.first().isEmpty())
            continue;
        words.first() = words.first().toUpper();
        capabilities.m_lines.append(words);
    }
    return capabilities;
}

const QList<QByteArray>* Pop3Capabilities::find(QByteArrayView name) const
{
    const QByteArray wanted = name.toByteArray().toUpper();
    for (const QList<QByteArray>& line : m_lines) {
        if (line.first() == wanted)
            return &line;
    }
    return nullptr;
}

bool Pop3Capabilities::has(QByteArrayView name) const
{
    return find(name) != nullptr;
}

QList<QByteArray> Pop3Capabilities::saslMechanisms() const
{
    QList<QByteArray> mechanisms;
    if (const QList<QByteArray>* line = find("SASL")) {
        for (qsizetype i = 1; i < line->size(); ++i)
            mechanisms.append(line->at(i).toUpper());
    }
    return mechanisms;
}

bool Pop3Capabilities::offersSasl(QByteArrayView mechanism) const
{
    return saslMechanisms().contains(mechanism.toByteArray().toUpper());
}

std::optional<int> Pop3Capabilities::loginDelaySeconds() const
{
    const QList<QByteArray>* line = find("LOGIN-DELAY");
    if (!line || line->size() < 2)
        return std::nullopt;
    bool ok = false;
    const int seconds = line->at(1).toInt(&ok);
    if (!ok || seconds < 0)
        return std::nullopt;
    return seconds;
}
