#pragma once

#include "BatchSettings.h"
#include "BatchStatus.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

struct LoginSettings;

// One batch run: read the script and the secret, connect and log in as the window's Connect
// does, send the script's commands one by one as its command button does, and end with QUIT
// unless the script did. It needs no event loop, no display and no application object: the
// dialogue runs on the calling thread over the blocking socket, with the reply bounds of the
// settings bounding every wait.
//
// The run goes on after a "-ERR" to a command; it stops at a failed connection, TLS handshake or
// login (after a QUIT where the connection still stands), at a lost connection and at a bound
// reached, since the dialogue cannot be brought back in step after those. Script and secret
// errors end it before anything is sent.
class BatchRun
{
public:
    // Output gets the transcript (UTF-8), Diagnostics the status line and the errors.
    BatchRun(const BatchSettings& settings, QIODevice& output, QIODevice& diagnostics);

    // Standard input, when neither the script nor the secret comes from it; tests set a buffer.
    void setInput(QIODevice* input) { m_input = input; }

    BatchStatus run();

private:
    // Each returns the usage error, empty when it went well.
    QString readScript(QByteArray* bytes);
    // The secret, and the login settings made with it in the chosen set.
    QString readLogin(LoginSettings* login);

    BatchSettings m_settings;
    QIODevice& m_output;
    QIODevice& m_diagnostics;
    QIODevice* m_input = nullptr;
};
