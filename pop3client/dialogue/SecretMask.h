#pragma once

#include <QString>

// How a command line appears in the transcript. Whatever carries a credential is replaced by one
// "*" per character: the argument of PASS, the initial response of AUTH (its second argument on),
// the digest of APOP, and the whole of a line sent as the answer to a "+ " challenge. The command
// word is found as a server finds it: after any blanks or tabs, in any letter case, ended by a
// blank or a tab.
namespace SecretMask {

struct Shown
{
    QString text;
    // Whether anything was masked: such a line is kept out of the command history too.
    bool secret = false;
};

Shown commandAsShown(const QString& command, bool answersChallenge);

// One "*" per character, counting a character outside the basic plane once.
QString maskFor(const QString& secret);

} // namespace SecretMask
