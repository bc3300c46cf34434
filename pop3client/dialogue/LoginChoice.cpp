#include "LoginChoice.h"

namespace LoginChoice {

namespace {

Choice chooseAutomatically(const Connection& connection, const DialogueTexts::Wording& words)
{
    if (!connection.capabilities) {
        if (connection.greetingHasTimestamp)
            return {LoginMethod::Apop, {}};
        if (connection.verifiedTls)
            return {LoginMethod::User, {}};
        return {std::nullopt,
                words(DialogueTexts::marked(QT_TRANSLATE_NOOP(
                    "DialogueTexts",
                    "auto found no login method to use: the server answered no "
                    "capability list, its greeting has no APOP timestamp, and the "
                    "password goes in clear only over TLS with a verified certificate")))};
    }
    const Pop3Capabilities& capabilities = *connection.capabilities;
    if (capabilities.offersSasl("SCRAM-SHA-256"))
        return {LoginMethod::ScramSha256, {}};
    if (capabilities.offersSasl("CRAM-MD5"))
        return {LoginMethod::CramMd5, {}};
    if (connection.greetingHasTimestamp)
        return {LoginMethod::Apop, {}};
    if (connection.verifiedTls) {
        if (capabilities.offersSasl("PLAIN"))
            return {LoginMethod::Plain, {}};
        if (capabilities.offersSasl("LOGIN"))
            return {LoginMethod::Login, {}};
        if (capabilities.has("USER"))
            return {LoginMethod::User, {}};
        return {std::nullopt,
                words(DialogueTexts::marked(QT_TRANSLATE_NOOP(
                    "DialogueTexts", "auto found no login method that the server offers")))};
    }
    return {std::nullopt, words(DialogueTexts::marked(QT_TRANSLATE_NOOP(
                              "DialogueTexts",
                              "auto found no login method to use without TLS: the server offers "
                              "neither SCRAM-SHA-256, CRAM-MD5 nor APOP, and the password goes in "
                              "clear only over TLS with a verified certificate")))};
}

} // namespace

Choice choose(LoginMethod selected, const Connection& connection,
              const DialogueTexts::Wording& words)
{
    switch (selected) {
    case LoginMethod::Auto:
        return chooseAutomatically(connection, words);
    case LoginMethod::Apop:
        if (!connection.greetingHasTimestamp)
            return {std::nullopt,
                    words(DialogueTexts::marked(QT_TRANSLATE_NOOP(
                        "DialogueTexts", "apop cannot be used: the server's greeting "
                                         "holds no timestamp to make the digest of")))};
        return {selected, {}};
    case LoginMethod::XOAuth2:
    case LoginMethod::OAuthBearer:
        if (!connection.verifiedTls && !connection.loopback)
            return {std::nullopt,
                    words(DialogueTexts::marked(QT_TRANSLATE_NOOP(
                              "DialogueTexts",
                              "%1 sends the access token only over TLS with a verified "
                              "certificate, or to this machine itself: choose TLS, or "
                              "clear \"Accept any certificate\"")))
                        .arg(LoginMethods::name(selected))};
        return {selected, {}};
    default:
        return {selected, {}};
    }
}

} // namespace LoginChoice
