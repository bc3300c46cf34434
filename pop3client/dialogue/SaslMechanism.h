#pragma once

#include "DialogueTexts.h"
#include "LoginMethod.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

// The client's side of one SASL mechanism, without a socket: it makes the initial response, answers
// each challenge the server sends, and at the end says whether the exchange may count as done. All
// bytes are the raw ones, before base64 on the way out and after it on the way in; the dialogue
// does the encoding, the framing of the AUTH lines and the transcript. Keeping the mechanisms apart
// from the wire lets each be checked byte for byte against the examples of its definition.
//
// The secret is copied in at creation and overwritten when the mechanism goes.
class SaslMechanism
{
public:
    struct Credentials
    {
        QByteArray login;
        QByteArray secret;
        // OAUTHBEARER names the server: the host as typed and the port connected to.
        QByteArray host;
        int port = 0;
        // SCRAM's nonce; empty for a fresh random one.
        QByteArray clientNonce;
    };

    // One line for the server. A step that holds a secret (or is made from one) is masked in the
    // transcript. An error ends the exchange: the dialogue cancels it with "*" and says why.
    struct Step
    {
        QByteArray response;
        bool secret = false;
        QString error;
    };

    virtual ~SaslMechanism();

    // The mechanism as AUTH names it.
    virtual QByteArray name() const = 0;
    // The response sent with the AUTH command (or after its empty challenge); nothing when the
    // mechanism starts with the server's challenge.
    virtual std::optional<Step> initialResponse() = 0;
    virtual Step respond(const QByteArray& challenge) = 0;
    // Asked when the server has accepted: an error text when the mechanism had the server prove
    // itself and it has not (SCRAM's server signature), empty otherwise.
    virtual QString acceptedWithoutProof() const { return {}; }

    // The mechanism for the method, or none for user, apop and auto. Its error texts are written
    // in the form that words gives.
    static std::unique_ptr<SaslMechanism>
    create(LoginMethod method, Credentials credentials,
           DialogueTexts::Wording words = DialogueTexts::asWritten);

    // The form of the error texts; as they stand until this is called.
    void setWording(DialogueTexts::Wording words) { m_words = std::move(words); }

    // Abstract: each mechanism takes the credentials through this.
    explicit SaslMechanism(Credentials credentials) : m_credentials(std::move(credentials)) {}

protected:
    SaslMechanism(const SaslMechanism&) = delete;
    SaslMechanism& operator=(const SaslMechanism&) = delete;

    static std::unique_ptr<SaslMechanism> created(LoginMethod method, Credentials credentials);

    // A challenge that the mechanism has no answer for: the exchange is cancelled.
    Step unexpectedChallenge() const;

    Credentials m_credentials;
    DialogueTexts::Wording m_words = DialogueTexts::asWritten;
};

namespace SaslNames {

// A name inside a SASL message, with "=" and "," written as "=3D" and "=2C", so that the name
// cannot end its field early.
QByteArray escaped(const QByteArray& name);

} // namespace SaslNames
