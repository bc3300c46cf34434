#include "BatchRun.h"

#include "ApplicationError.h"
#include "BatchScript.h"
#include "BatchTranscript.h"
#include "ConnectionOpening.h"
#include "Pop3Dialogue.h"
#include "ReplyFraming.h"
#include "SecretSource.h"
#include "ServicePort.h"
#include "SocketError.h"
#include "TClientSocket.h"

#include <QFile>

#include <exception>
#include <unistd.h>

namespace {

// A script larger than this is no script of commands typed by someone; the bound keeps a wrong
// file from being read into memory without end.
constexpr qint64 MostScriptBytes = qint64(16) << 20;

bool readAll(QIODevice& device, QByteArray* bytes, QString* error)
{
    while (bytes->size() <= MostScriptBytes) {
        const QByteArray piece = device.read(64 * 1024);
        if (piece.isEmpty()) {
            if (device.atEnd() || !device.waitForReadyRead(-1))
                break;
            continue;
        }
        bytes->append(piece);
    }
    if (bytes->size() > MostScriptBytes) {
        *error = QStringLiteral("the script is larger than %1 bytes").arg(MostScriptBytes);
        return false;
    }
    return true;
}

} // namespace

BatchRun::BatchRun(const BatchSettings& settings, QIODevice& output, QIODevice& diagnostics)
    : m_settings(settings), m_output(output), m_diagnostics(diagnostics)
{
}

QString BatchRun::readScript(QByteArray* bytes)
{
    QString error;
    QFile file;
    bool opened = false;
    if (m_settings.scriptFile) {
        file.setFileName(*m_settings.scriptFile);
        opened = file.open(QIODevice::ReadOnly);
    } else if (!m_input) {
        opened = file.open(STDIN_FILENO, QIODevice::ReadOnly);
    }
    QIODevice* source = (m_settings.scriptFile || !m_input) ? &file : m_input;
    if (source == &file && !opened)
        return QStringLiteral("The script %1 cannot be read: %2")
            .arg(m_settings.scriptFile.value_or(QStringLiteral("on standard input")),
                 file.errorString());
    if (!readAll(*source, bytes, &error))
        return QStringLiteral("The script cannot be used: %1").arg(error);
    return {};
}

QString BatchRun::readLogin(LoginSettings* login)
{
    // From the password file, else from standard input when the script is not there.
    SecretSource::Secret secret;
    if (m_settings.passwordFile) {
        secret = SecretSource::fromFile(*m_settings.passwordFile);
    } else if (m_settings.scriptFile && m_input) {
        secret.bytes = m_input->readLine(64 * 1024);
        while (secret.bytes.endsWith('\n') || secret.bytes.endsWith('\r'))
            secret.bytes.chop(1);
    } else if (m_settings.scriptFile) {
        secret = SecretSource::fromStandardInput();
    }
    if (!secret.error.isEmpty())
        return secret.error;
    if (secret.bytes.isEmpty())
        return QStringLiteral("The login needs a password and none was given: use "
                              "--password-file FILE, or --script FILE and the password on "
                              "standard input");

    QString password = QString::fromUtf8(secret.bytes);
    SecretSource::wipe(secret.bytes);
    const EncodedText loginBytes = encodeText(m_settings.charset, m_settings.login);
    EncodedText passwordBytes = encodeText(m_settings.charset, password);
    const qsizetype passwordLength = password.toUcs4().size();
    password.fill(QChar(0));
    if (!loginBytes.ok || !passwordBytes.ok) {
        SecretSource::wipe(passwordBytes.bytes);
        return QStringLiteral("The %1 holds a character that %2 cannot write")
            .arg(loginBytes.ok ? QStringLiteral("password") : QStringLiteral("login"),
                 textCharsetName(m_settings.charset));
    }
    login->logIn = true;
    login->method = m_settings.method;
    login->hostShown = m_settings.host;
    login->loginShown = m_settings.login;
    login->login = loginBytes.bytes;
    login->password = std::move(passwordBytes.bytes);
    login->passwordLength = passwordLength;
    return {};
}

BatchStatus BatchRun::run()
{
    BatchTranscript transcript(m_output, m_diagnostics, m_settings.charset);
    const auto usageError = [&](const QString& text) {
        transcript.note(text);
        return BatchStatus::UsageError;
    };

    // The script first, all of it, so that nothing is sent for a script that cannot run through.
    QByteArray scriptBytes;
    if (const QString error = readScript(&scriptBytes); !error.isEmpty())
        return usageError(error);
    const BatchScript::Parsed script = BatchScript::parse(scriptBytes, m_settings.charset);
    if (!script.error.isEmpty())
        return usageError(script.error);
    LoginSettings login;
    if (const QString error = readLogin(&login); !error.isEmpty())
        return usageError(error);

    TClientSocket socket(nullptr);
    Pop3Dialogue dialogue(transcript, socket);
    socket.OnConnect = [&dialogue](TClientSocket& connected) {
        dialogue.ClientSocket1Connect(connected);
    };
    socket.setClientType(TClientSocket::ctBlocking);
    dialogue.setBounds(m_settings.bounds);
    dialogue.setShowTimes(m_settings.showTimes);
    dialogue.setLogin(std::move(login));

    const auto failed = [&](const QString& text) {
        transcript.note(text);
        transcript.raise(BatchStatus::ConnectionFailed);
    };
    try {
        socket.setHost(m_settings.host);
        socket.setPort(portToConnectTo(m_settings.port));
        socket.setTlsMode(m_settings.tls);
        socket.setAcceptAnyCertificate(m_settings.acceptAnyCertificate);
        socket.setTrustedCaFile(m_settings.caFile);
        socket.setAlsoSystemStore(true);
        OpenConnection(socket, transcript);
    } catch (const SocketError& error) {
        failed(error.text());
    } catch (const ApplicationError& error) {
        failed(error.text());
    }

    const bool loggedIn =
        socket.Active() && dialogue.loginOutcome() == Pop3Dialogue::LoginOutcome::Accepted;
    if (!loggedIn)
        transcript.raise(BatchStatus::ConnectionFailed);
    transcript.flush(false);

    bool quitSent = false;
    try {
        if (loggedIn) {
            qsizetype sent = 0;
            for (const OutgoingCommand& command : std::as_const(script.commands)) {
                if (!socket.Active())
                    break;
                dialogue.btnCmdClick(command);
                transcript.flush(false);
                ++sent;
                quitSent = quitSent || ReplyFraming::endsSession(command.bytes);
            }
            // The connection went under the script (the server closed it, or a bound ended a
            // reply): what was left of the script is not sent, and that is no success.
            if (sent < script.commands.size())
                failed(QStringLiteral("The connection is closed: %1 of the script's %2 commands "
                                      "were not sent")
                           .arg(script.commands.size() - sent)
                           .arg(script.commands.size()));
            else if (!quitSent && !socket.Active())
                failed(QStringLiteral("The connection was closed before QUIT"));
        }
        // A session that stands is ended politely, also after a refused login.
        if (!quitSent && socket.Active())
            dialogue.Disconnect();
    } catch (const SocketError& error) {
        failed(error.text());
    } catch (const std::exception& error) {
        failed(QString::fromUtf8(error.what()));
    }
    socket.Close();
    transcript.flush(true);
    return transcript.status();
}
