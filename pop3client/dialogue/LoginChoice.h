#pragma once

#include "DialogueTexts.h"
#include "LoginMethod.h"
#include "Pop3Capabilities.h"

#include <QString>

#include <optional>

// Which login method runs on this connection, and whether the chosen one may run here at all. The
// rules keep a secret from going out unprotected by accident: a method that sends the password in
// clear (user, plain, login) runs without TLS whose certificate passed its check only when the user
// chose it by name (user, the default, counts as chosen); auto never takes one there; a token goes
// only over verified TLS or to a loopback address, where nobody else can read it. TLS taken with a
// certificate that failed its check counts as no TLS, since anyone on the way may be its other end.
// The rules are kept apart from the dialogue so that every case can be checked without a server.
namespace LoginChoice {

struct Connection
{
    bool verifiedTls = false;
    bool loopback = false;
    bool greetingHasTimestamp = false;
    // Nothing when CAPA was not asked or failed.
    std::optional<Pop3Capabilities> capabilities;
};

struct Choice
{
    std::optional<LoginMethod> method;
    // Set when there is no method to run: says why, for the transcript and the status line.
    QString refusal;
};

// The refusal is written in the form that words gives, which the window's host makes the user's
// language.
Choice choose(LoginMethod selected, const Connection& connection,
              const DialogueTexts::Wording& words = DialogueTexts::asWritten);

} // namespace LoginChoice
