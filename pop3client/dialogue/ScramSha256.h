#pragma once

#include "SaslMechanism.h"

// SCRAM-SHA-256 without channel binding: the client's first message with a fresh nonce, the final
// message with the proof derived from the password, and the check of the server's signature, by
// which the server proves that it knows the password's key too. The key derivation runs as many
// rounds as the server asks for, within a bound, so that a hostile server cannot keep the client
// busy for hours.
class ScramSha256 : public SaslMechanism
{
public:
    // The most PBKDF2 rounds taken from a server; common servers ask for 4096 to some 100 000.
    static constexpr int MostIterations = 1000000;

    // The nonce is made from the system's random source unless one is given (tests).
    ScramSha256(Credentials credentials, QByteArray clientNonce = {});
    ~ScramSha256() override;

    QByteArray name() const override { return "SCRAM-SHA-256"; }
    std::optional<Step> initialResponse() override;
    Step respond(const QByteArray& challenge) override;
    QString acceptedWithoutProof() const override;

private:
    Step clientFinal(const QByteArray& serverFirst);
    Step checkServerFinal(const QByteArray& serverFinal);

    QByteArray m_clientNonce;
    QByteArray m_clientFirstBare;
    QByteArray m_serverSignature;
    enum class Stage
    {
        Start,
        SentFirst,
        SentFinal,
        Verified,
        Failed
    };
    Stage m_stage = Stage::Start;
};
