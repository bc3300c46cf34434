#include "SaslMechanism.h"

#include "CryptoDigest.h"
#include "ScramSha256.h"

namespace {

void wipe(QByteArray& bytes)
{
    bytes.fill('\0');
    bytes.clear();
}

// RFC 4616: the authorisation identity (left empty, so that the server takes the login's own),
// the login and the password, each after a NUL.
class PlainMechanism : public SaslMechanism
{
public:
    using SaslMechanism::SaslMechanism;
    QByteArray name() const override { return "PLAIN"; }
    std::optional<Step> initialResponse() override
    {
        return Step{'\0' + m_credentials.login + '\0' + m_credentials.secret, true, {}};
    }
    Step respond(const QByteArray&) override { return unexpectedChallenge(); }
};

// The LOGIN mechanism: the server prompts twice, for the login and then for the password. The
// prompts' texts differ from server to server, so the answers go by their order.
class LoginMechanism : public SaslMechanism
{
public:
    using SaslMechanism::SaslMechanism;
    QByteArray name() const override { return "LOGIN"; }
    std::optional<Step> initialResponse() override { return std::nullopt; }
    Step respond(const QByteArray&) override
    {
        switch (m_prompts++) {
        case 0:
            return {m_credentials.login, false, {}};
        case 1:
            return {m_credentials.secret, true, {}};
        default:
            return unexpectedChallenge();
        }
    }

private:
    int m_prompts = 0;
};

// RFC 2195: the login and the hex HMAC-MD5 of the server's challenge keyed with the password.
class CramMd5Mechanism : public SaslMechanism
{
public:
    using SaslMechanism::SaslMechanism;
    QByteArray name() const override { return "CRAM-MD5"; }
    std::optional<Step> initialResponse() override { return std::nullopt; }
    Step respond(const QByteArray& challenge) override
    {
        if (m_answered)
            return unexpectedChallenge();
        m_answered = true;
        return {m_credentials.login + ' ' +
                    CryptoDigest::hex(CryptoDigest::hmacMd5(m_credentials.secret, challenge)),
                true,
                {}};
    }

private:
    bool m_answered = false;
};

// The access token in the form the large providers defined before OAUTHBEARER. A failed token is
// told in a challenge holding a JSON error, which the client answers with an empty line so that
// the server can send its final "-ERR".
class XOAuth2Mechanism : public SaslMechanism
{
public:
    using SaslMechanism::SaslMechanism;
    QByteArray name() const override { return "XOAUTH2"; }
    std::optional<Step> initialResponse() override
    {
        return Step{"user=" + m_credentials.login +
                        "\x01"
                        "auth=Bearer " +
                        m_credentials.secret + "\x01\x01",
                    true,
                    {}};
    }
    Step respond(const QByteArray&) override
    {
        if (m_errorAnswered)
            return unexpectedChallenge();
        m_errorAnswered = true;
        return {};
    }

private:
    bool m_errorAnswered = false;
};

// RFC 7628: a GS2 header naming the login, then the host, the port and the token as key-value
// pairs between ^A bytes. A failure comes as a challenge with a JSON error, answered by a lone ^A.
class OAuthBearerMechanism : public SaslMechanism
{
public:
    using SaslMechanism::SaslMechanism;
    QByteArray name() const override { return "OAUTHBEARER"; }
    std::optional<Step> initialResponse() override
    {
        return Step{"n,a=" + SaslNames::escaped(m_credentials.login) +
                        ",\x01"
                        "host=" +
                        m_credentials.host +
                        "\x01"
                        "port=" +
                        QByteArray::number(m_credentials.port) +
                        "\x01"
                        "auth=Bearer " +
                        m_credentials.secret + "\x01\x01",
                    true,
                    {}};
    }
    Step respond(const QByteArray&) override
    {
        if (m_errorAnswered)
            return unexpectedChallenge();
        m_errorAnswered = true;
        return {"\x01", false, {}};
    }

private:
    bool m_errorAnswered = false;
};

} // namespace

SaslMechanism::~SaslMechanism()
{
    wipe(m_credentials.secret);
}

SaslMechanism::Step SaslMechanism::unexpectedChallenge() const
{
    return {{},
            false,
            m_words(DialogueTexts::marked(QT_TRANSLATE_NOOP(
                        "DialogueTexts", "the server sent a challenge that %1 has no answer for")))
                .arg(QString::fromLatin1(name()))};
}

std::unique_ptr<SaslMechanism> SaslMechanism::create(LoginMethod method, Credentials credentials,
                                                     DialogueTexts::Wording words)
{
    std::unique_ptr<SaslMechanism> mechanism = created(method, std::move(credentials));
    if (mechanism)
        mechanism->setWording(std::move(words));
    return mechanism;
}

std::unique_ptr<SaslMechanism> SaslMechanism::created(LoginMethod method, Credentials credentials)
{
    switch (method) {
    case LoginMethod::Plain:
        return std::make_unique<PlainMechanism>(std::move(credentials));
    case LoginMethod::Login:
        return std::make_unique<LoginMechanism>(std::move(credentials));
    case LoginMethod::CramMd5:
        return std::make_unique<CramMd5Mechanism>(std::move(credentials));
    case LoginMethod::ScramSha256:
        return std::make_unique<ScramSha256>(credentials, credentials.clientNonce);
    case LoginMethod::XOAuth2:
        return std::make_unique<XOAuth2Mechanism>(std::move(credentials));
    case LoginMethod::OAuthBearer:
        return std::make_unique<OAuthBearerMechanism>(std::move(credentials));
    case LoginMethod::User:
    case LoginMethod::Apop:
    case LoginMethod::Auto:
        break;
    }
    wipe(credentials.secret);
    return nullptr;
}

namespace SaslNames {

QByteArray escaped(const QByteArray& name)
{
    QByteArray result;
    result.reserve(name.size());
    for (const char c : name) {
        if (c == '=')
            result += "=3D";
        else if (c == ',')
            result += "=2C";
        else
            result += c;
    }
    return result;
}

} // namespace SaslNames
