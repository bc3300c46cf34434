#pragma once

#include "LoginMethod.h"
#include "ReplyBounds.h"
#include "TextCharset.h"
#include "TlsMode.h"

#include <QString>

#include <optional>

// Everything a batch run is told on the command line. The secret is not here: it is read from
// the password file or from standard input when the run starts, never from the command line.
struct BatchSettings
{
    QString host;
    QString port;
    TlsMode tls = TlsMode::None;
    // A PEM file of authorities to trust beside the system's store (empty: the system's alone),
    // and whether a certificate that fails the check is taken anyway (the summary line then says
    // why it failed).
    QString caFile;
    bool acceptAnyCertificate = false;
    // The set in which the server's bytes are read and the commands are written.
    TextCharset charset = TextCharset::Utf8;
    ReplyBounds bounds;
    QString login;
    LoginMethod method = LoginMethod::User;
    // Read from standard input when not given.
    std::optional<QString> scriptFile;
    std::optional<QString> passwordFile;
    bool showTimes = false;
};
