#include "ScramSha256.h"

#include "CryptoDigest.h"

#include <QList>

namespace {

constexpr int NonceBytes = 24;
// "n,," as base64: no channel binding and no authorisation identity, repeated in the final message.
const QByteArray ChannelBinding = "c=biws";

void wipe(QByteArray& bytes)
{
    bytes.fill('\0');
    bytes.clear();
}

// The value of the attribute "name=" in a SCRAM message, or nothing when it is missing.
std::optional<QByteArray> attribute(const QByteArray& message, char name)
{
    for (const QByteArray& part : message.split(',')) {
        if (part.size() >= 2 && part.at(0) == name && part.at(1) == '=')
            return part.mid(2);
    }
    return std::nullopt;
}

QByteArray exclusiveOr(const QByteArray& a, const QByteArray& b)
{
    QByteArray result(a.size(), '\0');
    for (qsizetype i = 0; i < a.size() && i < b.size(); ++i)
        result[i] = char(a.at(i) ^ b.at(i));
    return result;
}

bool sameBytes(const QByteArray& a, const QByteArray& b)
{
    // Compared in full whatever the first difference, as a signature check should be.
    if (a.size() != b.size())
        return false;
    char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= char(a.at(i) ^ b.at(i));
    return difference == 0;
}

} // namespace

ScramSha256::ScramSha256(Credentials credentials, QByteArray clientNonce)
    : SaslMechanism(std::move(credentials)), m_clientNonce(std::move(clientNonce))
{
    if (m_clientNonce.isEmpty())
        m_clientNonce = CryptoDigest::randomBytes(NonceBytes).toBase64();
}

ScramSha256::~ScramSha256()
{
    wipe(m_serverSignature);
}

std::optional<SaslMechanism::Step> ScramSha256::initialResponse()
{
    m_clientFirstBare = "n=" + SaslNames::escaped(m_credentials.login) + ",r=" + m_clientNonce;
    m_stage = Stage::SentFirst;
    return Step{"n,," + m_clientFirstBare, false, {}};
}

SaslMechanism::Step ScramSha256::respond(const QByteArray& challenge)
{
    switch (m_stage) {
    case Stage::SentFirst:
        return clientFinal(challenge);
    case Stage::SentFinal:
        return checkServerFinal(challenge);
    default:
        m_stage = Stage::Failed;
        return unexpectedChallenge();
    }
}

SaslMechanism::Step ScramSha256::clientFinal(const QByteArray& serverFirst)
{
    m_stage = Stage::Failed;
    // An attribute the client must understand and does not: RFC 5802 has the exchange end.
    if (serverFirst.startsWith("m="))
        return {{},
                false,
                m_words(DialogueTexts::marked(QT_TRANSLATE_NOOP(
                    "DialogueTexts", "the server asks for a SCRAM extension Mailsonde lacks")))};
    const std::optional<QByteArray> nonce = attribute(serverFirst, 'r');
    const std::optional<QByteArray> salt = attribute(serverFirst, 's');
    const std::optional<QByteArray> rounds = attribute(serverFirst, 'i');
    if (!nonce || !salt || !rounds)
        return {{},
                false,
                m_words(DialogueTexts::marked(QT_TRANSLATE_NOOP(
                    "DialogueTexts", "the server's first SCRAM message lacks its nonce, "
                                     "salt or round count")))};
    // The server's nonce must extend the client's, or a recorded exchange could be played back.
    if (!nonce->startsWith(m_clientNonce) || nonce->size() == m_clientNonce.size())
        return {{},
                false,
                m_words(DialogueTexts::marked(QT_TRANSLATE_NOOP(
                    "DialogueTexts", "the server's SCRAM nonce does not extend the client's")))};
    bool roundsOk = false;
    const int iterations = rounds->toInt(&roundsOk);
    if (!roundsOk || iterations < 1 || iterations > MostIterations)
        return {{},
                false,
                m_words(DialogueTexts::marked(QT_TRANSLATE_NOOP(
                            "DialogueTexts",
                            "the server asks for %1 SCRAM rounds; Mailsonde takes 1 to %2")))
                    .arg(QString::fromLatin1(*rounds), QString::number(MostIterations))};
    const auto saltBytes =
        QByteArray::fromBase64Encoding(*salt, QByteArray::AbortOnBase64DecodingErrors);
    if (!saltBytes || saltBytes.decoded.isEmpty())
        return {{},
                false,
                m_words(DialogueTexts::marked(
                    QT_TRANSLATE_NOOP("DialogueTexts", "the server's SCRAM salt is not base64")))};

    const QByteArray withoutProof = ChannelBinding + ",r=" + *nonce;
    const QByteArray authMessage = m_clientFirstBare + ',' + serverFirst + ',' + withoutProof;
    QByteArray salted = CryptoDigest::pbkdf2Sha256(m_credentials.secret, *saltBytes, iterations);
    wipe(m_credentials.secret);
    QByteArray clientKey = CryptoDigest::hmacSha256(salted, "Client Key");
    QByteArray storedKey = CryptoDigest::sha256(clientKey);
    QByteArray serverKey = CryptoDigest::hmacSha256(salted, "Server Key");
    const QByteArray proof =
        exclusiveOr(clientKey, CryptoDigest::hmacSha256(storedKey, authMessage));
    m_serverSignature = CryptoDigest::hmacSha256(serverKey, authMessage);
    for (QByteArray* key : {&salted, &clientKey, &storedKey, &serverKey})
        wipe(*key);

    m_stage = Stage::SentFinal;
    return {withoutProof + ",p=" + proof.toBase64(), true, {}};
}

SaslMechanism::Step ScramSha256::checkServerFinal(const QByteArray& serverFinal)
{
    m_stage = Stage::Failed;
    if (const std::optional<QByteArray> error = attribute(serverFinal, 'e'))
        return {{},
                false,
                m_words(DialogueTexts::marked(QT_TRANSLATE_NOOP(
                            "DialogueTexts", "the server ended SCRAM with the error \"%1\"")))
                    .arg(QString::fromUtf8(*error))};
    const QByteArray signature = attribute(serverFinal, 'v').value_or(QByteArray());
    const auto signatureBytes =
        QByteArray::fromBase64Encoding(signature, QByteArray::AbortOnBase64DecodingErrors);
    if (signature.isEmpty() || !signatureBytes || !sameBytes(*signatureBytes, m_serverSignature))
        return {
            {},
            false,
            m_words(DialogueTexts::marked(QT_TRANSLATE_NOOP(
                "DialogueTexts", "the server's SCRAM signature is wrong: it does not know the "
                                 "password's key, so it may not be the server it claims to be")))};
    m_stage = Stage::Verified;
    return {};
}

QString ScramSha256::acceptedWithoutProof() const
{
    if (m_stage == Stage::Verified)
        return {};
    return m_words(DialogueTexts::marked(QT_TRANSLATE_NOOP(
        "DialogueTexts", "the server accepted the SCRAM login without proving with its "
                         "signature that it knows the password's key")));
}
