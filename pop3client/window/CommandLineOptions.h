#pragma once

#include "LoginMethod.h"
#include "ReplyBounds.h"
#include "TlsMode.h"

#include <QString>
#include <QStringList>

#include <optional>

// Mailsonde's command line: the initial texts of the connection boxes and the three bounds of a
// reply wait.
//   --host HOST            the host box
//   --port PORT            the port box (a number, "pop3" or "pop3s")
//   --login LOGIN          the login box
//   --tls none|implicit|stls   the TLS choice beside the port
//   --auth METHOD          the login method (user, apop, plain, login, cram-md5, scram-sha-256,
//                          xoauth2, oauthbearer or auto)
//   --reply-timeout TIME   no byte from the server for this long ends the wait (default 60s)
//   --reply-total TIME     a reply still arriving after this long ends (default 5m)
//   --reply-limit SIZE     a reply larger than this ends (default 1GiB)
//   --no-settings          the remembered settings are neither read nor saved
// A time is a number with "ms", "s" (the default unit) or "m"; a size a number of bytes with an
// optional "K", "M" or "G" (binary multiples, "KiB" and the like accepted too).
//
// There is deliberately no way to give the password here: the command line of every process is
// readable by every user of the machine (ps, /proc), so a password given this way is as good as
// published. Options that look like one are refused with a message that says why.
namespace CommandLineOptions {

// The boxes that the command line fills; an option not given leaves its box at the window's
// own initial text.
struct ConnectionFields
{
    std::optional<QString> host;
    std::optional<QString> port;
    std::optional<QString> login;
    std::optional<TlsMode> tls;
    std::optional<LoginMethod> method;
};

struct Parsed
{
    ReplyBounds bounds;
    ConnectionFields fields;
    bool helpRequested = false;
    bool versionRequested = false;
    // The remembered settings of the window are neither read nor saved.
    bool noSettings = false;
    // Set when the command line cannot be used; says what is wrong.
    QString error;
};

Parsed parse(const QStringList& arguments);
QString helpText();
// "mailsonde" and the version of this build, as --version prints it.
QString versionText();

std::optional<qint64> durationMs(const QString& text);
std::optional<qint64> sizeInBytes(const QString& text);

} // namespace CommandLineOptions
