#include "TlsSession.h"

#include "StopSignal.h"

#include <QFile>
#include <QUrl>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cerrno>

namespace {

TlsSession* sessionOf(BIO* bio)
{
    return static_cast<TlsSession*>(BIO_get_data(bio));
}

// The BIO callbacks run inside the library's C code, which an exception must never cross: every
// failure is caught here and kept on the session for its message.
int bioWrite(BIO* bio, const char* data, int size)
{
    BIO_clear_retry_flags(bio);
    TlsSession* session = sessionOf(bio);
    try {
        const qint64 sent = BlockingSocketApi::sendSome(session->handle(), data, size);
        if (sent >= 0)
            return static_cast<int>(sent);
        BIO_set_retry_write(bio);
    } catch (const SocketError& error) {
        session->noteIoError(error.errorCode(), error.failedCall());
    } catch (...) {
        session->noteIoError(EIO, QStringLiteral("send"));
    }
    return -1;
}

int bioRead(BIO* bio, char* buffer, int size)
{
    BIO_clear_retry_flags(bio);
    TlsSession* session = sessionOf(bio);
    try {
        const qint64 received = BlockingSocketApi::receiveSome(session->handle(), buffer, size);
        if (received >= 0)
            return static_cast<int>(received);
        BIO_set_retry_read(bio);
    } catch (const SocketError& error) {
        session->noteIoError(error.errorCode(), error.failedCall());
    } catch (...) {
        session->noteIoError(EIO, QStringLiteral("recv"));
    }
    return -1;
}

long bioControl(BIO*, int command, long, void*)
{
    // Writes go straight to the socket, so there is never anything to flush; every other request
    // is one this BIO does not support.
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int bioCreate(BIO* bio)
{
    BIO_set_init(bio, 1);
    return 1;
}

int bioDestroy(BIO*)
{
    return 1;
}

BIO_METHOD* socketMethod()
{
    // Made once and kept for the run; the library's methods are plain tables without state.
    static BIO_METHOD* const method = [] {
        BIO_METHOD* made =
            BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "blocking client socket");
        if (made) {
            BIO_meth_set_write(made, bioWrite);
            BIO_meth_set_read(made, bioRead);
            BIO_meth_set_ctrl(made, bioControl);
            BIO_meth_set_create(made, bioCreate);
            BIO_meth_set_destroy(made, bioDestroy);
        }
        return made;
    }();
    return method;
}

QString reasonText(unsigned long code)
{
    if (const char* reason = ERR_reason_error_string(code))
        return QString::fromUtf8(reason);
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    return QString::fromUtf8(buffer);
}

SocketError libraryFailure(const QString& what, const QString& call)
{
    const unsigned long code = ERR_peek_last_error();
    const QString reason = code ? QStringLiteral("%1: %2").arg(what, reasonText(code)) : what;
    ERR_clear_error();
    return SocketError::tlsFailure(reason, code, call);
}

QByteArray hostForCertificate(const QString& host)
{
    const QString text = BlockingSocketApi::hostForLookup(host);
    bool ascii = true;
    for (const QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    return ascii ? text.toLatin1() : QUrl::toAce(text);
}

} // namespace

TlsSession::TlsSession(BlockingSocketApi::Handle handle, const StopSignal* stop)
    : m_handle(handle), m_stop(stop)
{
}

TlsSession::~TlsSession()
{
    if (m_ssl) {
        // A failed or half-made session is dropped without a word; a sound one says goodbye
        // once, without waiting for the server's answer.
        if (!m_broken) {
            ERR_clear_error();
            SSL_shutdown(m_ssl);
        }
        ERR_clear_error();
        SSL_free(m_ssl);
    }
    if (m_context)
        SSL_CTX_free(m_context);
}

std::unique_ptr<TlsSession> TlsSession::handshake(BlockingSocketApi::Handle handle,
                                                  const Settings& settings,
                                                  const QDeadlineTimer& deadline,
                                                  const StopSignal* stop)
{
    std::unique_ptr<TlsSession> session(new TlsSession(handle, stop));
    session->m_broken = true;
    session->configure(settings);
    session->runHandshake(deadline, settings.acceptAnyCertificate);
    session->m_broken = false;
    return session;
}

void TlsSession::configure(const Settings& settings)
{
    ERR_clear_error();
    m_context = SSL_CTX_new(TLS_client_method());
    if (!m_context)
        throw libraryFailure(QStringLiteral("TLS could not be set up"), "SSL_CTX_new");
    // A server that closes the connection without the closing alert ends the stream as one that
    // sends it: POP3 frames its replies itself, so a cut-off reply is seen either way.
    SSL_CTX_set_options(m_context, SSL_OP_IGNORE_UNEXPECTED_EOF);
    SSL_CTX_set_mode(m_context,
                     SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (settings.trustedCaFile.isEmpty()) {
        if (SSL_CTX_set_default_verify_paths(m_context) != 1) {
            throw libraryFailure(QStringLiteral("The system's trusted certificates could not be "
                                                "loaded"),
                                 "SSL_CTX_set_default_verify_paths");
        }
    } else if (SSL_CTX_load_verify_locations(m_context,
                                             QFile::encodeName(settings.trustedCaFile).constData(),
                                             nullptr) != 1) {
        throw libraryFailure(QStringLiteral("The trusted certificates in \"%1\" could not be "
                                            "loaded")
                                 .arg(settings.trustedCaFile),
                             "SSL_CTX_load_verify_locations");
    }
    // The chain and the host are checked either way; accepting any certificate only keeps a
    // failed check from failing the handshake.
    SSL_CTX_set_verify(m_context, settings.acceptAnyCertificate ? SSL_VERIFY_NONE : SSL_VERIFY_PEER,
                       nullptr);

    m_ssl = SSL_new(m_context);
    BIO_METHOD* method = socketMethod();
    BIO* bio = (m_ssl && method) ? BIO_new(method) : nullptr;
    if (!bio)
        throw libraryFailure(QStringLiteral("TLS could not be set up"), "SSL_new");
    BIO_set_data(bio, this);
    SSL_set_bio(m_ssl, bio, bio);

    const QByteArray host = hostForCertificate(settings.host);
    X509_VERIFY_PARAM* parameters = SSL_get0_param(m_ssl);
    if (X509_VERIFY_PARAM_set1_ip_asc(parameters, host.constData()) != 1) {
        // Not an address literal: a name, sent for SNI and matched against the certificate's
        // names. An address is never sent as SNI, which only carries names.
        ERR_clear_error();
        SSL_set_hostflags(m_ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        if (host.isEmpty() || SSL_set_tlsext_host_name(m_ssl, host.constData()) != 1 ||
            SSL_set1_host(m_ssl, host.constData()) != 1) {
            throw libraryFailure(QStringLiteral("The host name cannot be used for TLS"),
                                 "SSL_set1_host");
        }
    }
}

void TlsSession::runHandshake(const QDeadlineTimer& deadline, bool acceptAny)
{
    for (;;) {
        ERR_clear_error();
        m_ioErrorCode = 0;
        const int result = SSL_connect(m_ssl);
        if (result == 1)
            return;
        const int error = SSL_get_error(m_ssl, result);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            if (!waitAfter(error, deadline)) {
                throw SocketError::tlsFailure(
                    QStringLiteral("The TLS handshake did not finish within the time-out"), 0,
                    QStringLiteral("SSL_connect"));
            }
            continue;
        }
        const long verify = SSL_get_verify_result(m_ssl);
        if (!acceptAny && verify != X509_V_OK) {
            ERR_clear_error();
            throw SocketError::certificateRefused(
                verify, QString::fromUtf8(X509_verify_cert_error_string(verify)));
        }
        throw failure(error, QStringLiteral("SSL_connect"));
    }
}

bool TlsSession::waitAfter(int sslError, const QDeadlineTimer& deadline)
{
    const BlockingSocketApi::Readiness readiness =
        sslError == SSL_ERROR_WANT_READ
            ? BlockingSocketApi::waitReadable(m_handle, deadline, m_stop)
            : BlockingSocketApi::waitWritable(m_handle, deadline, m_stop);
    return readiness == BlockingSocketApi::Readiness::Ready;
}

SocketError TlsSession::failure(int sslError, const QString& call)
{
    const unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    const QString what = call == QLatin1StringView("SSL_connect")
                             ? QStringLiteral("The TLS handshake failed")
                             : QStringLiteral("The TLS connection failed");
    if (m_ioErrorCode != 0)
        return SocketError::fromErrorCode(m_ioErrorCode, m_ioErrorCall);
    if (code != 0)
        return SocketError::tlsFailure(QStringLiteral("%1: %2").arg(what, reasonText(code)), code,
                                       call);
    if (sslError == SSL_ERROR_SYSCALL || sslError == SSL_ERROR_ZERO_RETURN) {
        return SocketError::tlsFailure(
            QStringLiteral("%1: the server closed the connection").arg(what), 0, call);
    }
    return SocketError::tlsFailure(what, 0, call);
}

void TlsSession::noteIoError(int errorCode, const QString& call)
{
    m_ioErrorCode = errorCode;
    m_ioErrorCall = call;
}

bool TlsSession::waitForData(int timeoutMs)
{
    if (m_pendingError || m_peerClosed || SSL_pending(m_ssl) > 0)
        return true;
    // A readable socket may bring only records without application data (a session ticket, a
    // key update); peeking lets the library take those in and keeps the wait going until a byte
    // of the reply, the end of the stream or an error is really there.
    const QDeadlineTimer deadline(qMax(0, timeoutMs));
    for (;;) {
        ERR_clear_error();
        m_ioErrorCode = 0;
        char byte = 0;
        const int result = SSL_peek(m_ssl, &byte, 1);
        if (result > 0)
            return true;
        const int error = SSL_get_error(m_ssl, result);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            if (!waitAfter(error, deadline))
                return false;
            continue;
        }
        if (error == SSL_ERROR_ZERO_RETURN) {
            m_peerClosed = true;
            return true;
        }
        m_broken = true;
        m_pendingError = failure(error, QStringLiteral("SSL_read"));
        return true;
    }
}

qint64 TlsSession::receiveSome(char* buffer, qint64 capacity, const QDeadlineTimer& deadline)
{
    if (m_pendingError)
        throw *m_pendingError;
    if (m_peerClosed)
        return 0;
    for (;;) {
        ERR_clear_error();
        m_ioErrorCode = 0;
        size_t received = 0;
        if (SSL_read_ex(m_ssl, buffer, static_cast<size_t>(capacity), &received) == 1)
            return static_cast<qint64>(received);
        const int error = SSL_get_error(m_ssl, 0);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            if (!waitAfter(error, deadline))
                return -1;
            continue;
        }
        if (error == SSL_ERROR_ZERO_RETURN) {
            m_peerClosed = true;
            return 0;
        }
        m_broken = true;
        m_pendingError = failure(error, QStringLiteral("SSL_read"));
        throw *m_pendingError;
    }
}

qint64 TlsSession::sendSome(const char* data, qint64 size, const QDeadlineTimer& deadline)
{
    if (m_pendingError)
        throw *m_pendingError;
    for (;;) {
        ERR_clear_error();
        m_ioErrorCode = 0;
        size_t sent = 0;
        if (SSL_write_ex(m_ssl, data, static_cast<size_t>(size), &sent) == 1)
            return static_cast<qint64>(sent);
        const int error = SSL_get_error(m_ssl, 0);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            // A write given up on may have left half a record on the wire, after which a closing
            // alert would only be garbage to the server.
            m_broken = true;
            if (!waitAfter(error, deadline))
                return -1;
            m_broken = false;
            continue;
        }
        m_broken = true;
        m_pendingError = failure(error, QStringLiteral("SSL_write"));
        throw *m_pendingError;
    }
}

QString TlsSession::summary() const
{
    QString text = QStringLiteral("%1, %2").arg(
        QString::fromUtf8(SSL_get_version(m_ssl)),
        QString::fromUtf8(SSL_CIPHER_get_name(SSL_get_current_cipher(m_ssl))));
    if (X509* certificate = SSL_get1_peer_certificate(m_ssl)) {
        QString subject;
        if (BIO* memory = BIO_new(BIO_s_mem())) {
            // Names in any script come out as UTF-8; control characters stay escaped.
            X509_NAME_print_ex(memory, X509_get_subject_name(certificate), 0,
                               XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
            char* bytes = nullptr;
            const long length = BIO_get_mem_data(memory, &bytes);
            subject = QString::fromUtf8(bytes, length);
            BIO_free(memory);
        }
        X509_free(certificate);
        text += QStringLiteral(", subject %1")
                    .arg(subject.isEmpty() ? QStringLiteral("(empty)") : subject);
    } else {
        text += QStringLiteral(", no certificate");
    }
    const long verify = SSL_get_verify_result(m_ssl);
    if (verify != X509_V_OK) {
        text += QStringLiteral(", certificate not verified: %1")
                    .arg(QString::fromUtf8(X509_verify_cert_error_string(verify)));
    }
    ERR_clear_error();
    return text;
}
