#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

// What a server said it can do in its reply to CAPA: one capability a line, a name and its
// arguments, between the "+OK" line and the final ".". Names are compared without regard to letter
// case, as RFC 2449 has them. Only what the login needs is read out: the SASL mechanisms, USER,
// STLS and the LOGIN-DELAY in seconds. The lines are kept as they came, split into words, rather
// than parsed into a fixed set of flags up front: a list is a few lines long, a look-up by name is
// cheap, and a capability that a later method needs is there already.
class Pop3Capabilities
{
public:
    // Parses a complete "+OK" reply; lines beyond a bound of the kept bytes are not there.
    static Pop3Capabilities fromReply(QByteArrayView reply);

    bool has(QByteArrayView name) const;
    // The arguments of SASL, upper-cased.
    QList<QByteArray> saslMechanisms() const;
    bool offersSasl(QByteArrayView mechanism) const;
    std::optional<int> loginDelaySeconds() const;
    bool isEmpty() const { return m_lines.isEmpty(); }

private:
    // Each capability split at blanks, the name upper-cased.
    QList<QList<QByteArray>> m_lines;
    const QList<QByteArray>* find(QByteArrayView name) const;
};
