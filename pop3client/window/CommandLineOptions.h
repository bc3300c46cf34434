#pragma once

#include "BatchSettings.h"
#include "LoginMethod.h"
#include "ReplyBounds.h"
#include "TextCharset.h"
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
//   --charset SET          the transcript's character set (utf-8, windows-1251, koi8-r,
//                          windows-1252, iso-8859-1)
//   --times                each command's end line is followed by its times
//   --batch                no window: run a script and print the transcript (BatchRun), with
//   --script FILE          the commands (else standard input)
//   --password-file FILE   the secret in its first line (else standard input, with --script)
//   --ca-file FILE         the authorities TLS trusts instead of the system's
//   --accept-any-certificate   take a certificate that fails the check
// The last four belong to batch mode only; the window has its own boxes for them.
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

// What the command line sets besides the boxes and the bounds, for the window and batch mode.
struct RunOptions
{
    std::optional<TextCharset> charset;
    bool showTimes = false;
    bool batch = false;
    std::optional<QString> scriptFile;
    std::optional<QString> passwordFile;
    std::optional<QString> caFile;
    bool acceptAnyCertificate = false;
};

struct Parsed
{
    ReplyBounds bounds;
    ConnectionFields fields;
    RunOptions run;
    bool helpRequested = false;
    bool versionRequested = false;
    // The remembered settings of the window are neither read nor saved.
    bool noSettings = false;
    // Set when the command line cannot be used; says what is wrong.
    QString error;
};

Parsed parse(const QStringList& arguments);
// The settings of a batch run from a command line that asked for one: the boxes' options, with
// the window's initial host and the POP3 port of the TLS choice where they were not given.
BatchSettings batchSettings(const Parsed& parsed);
QString helpText();
// "mailsonde" and the version of this build, as --version prints it.
QString versionText();

std::optional<qint64> durationMs(const QString& text);
std::optional<qint64> sizeInBytes(const QString& text);

} // namespace CommandLineOptions
