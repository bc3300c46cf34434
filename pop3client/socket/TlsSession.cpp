#include "TlsSession.h"

#include "StopSignal.h"
#include "TlsError.h"
#include "TlsSummary.h"
#include "TlsVerification.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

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

SocketError socketErrorOf(const TlsError& error)
{
    return SocketError::tlsFailure(error.reason(), error.libraryCode(), error.failedCall());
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
            SSL_shutdown(m_ssl.get());
        }
        ERR_clear_error();
    }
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
    try {
        // The connection keeps the context alive, so the context goes at the end of this block.
        const TlsContext context = TlsContext::forClient(
            {settings.acceptAnyCertificate, settings.trustedCaFile, settings.alsoSystemStore});
        m_ssl = context.newConnection(BlockingSocketApi::hostForLookup(settings.host));
    } catch (const TlsError& error) {
        throw socketErrorOf(error);
    }
    // A server that closes the connection without the closing alert ends the stream as one that
    // sends it: POP3 frames its replies itself, so a cut-off reply is seen either way. Writes may
    // take part of the bytes and be retried with the rest from another place in the buffer, as
    // sendSome promises its callers.
    SSL_set_options(m_ssl.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
    SSL_set_mode(m_ssl.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);

    BIO_METHOD* method = socketMethod();
    BIO* bio = method ? BIO_new(method) : nullptr;
    if (!bio)
        throw socketErrorOf(TlsError::fromLibrary(QStringLiteral("TLS could not be set up"),
                                                  QStringLiteral("SSL_new")));
    BIO_set_data(bio, this);
    SSL_set_bio(m_ssl.get(), bio, bio);
}

void TlsSession::runHandshake(const QDeadlineTimer& deadline, bool acceptAny)
{
    for (;;) {
        ERR_clear_error();
        m_ioErrorCode = 0;
        const int result = SSL_connect(m_ssl.get());
        if (result == 1) {
            m_verified = TlsVerification::resultOf(m_ssl.get()).passed();
            return;
        }
        const int error = SSL_get_error(m_ssl.get(), result);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            if (!waitAfter(error, deadline)) {
                throw SocketError::tlsFailure(
                    SocketError::marked(
                        QT_TRANSLATE_NOOP("ApplicationError",
                                          "The TLS handshake did not finish within the time-out")),
                    0, QStringLiteral("SSL_connect"));
            }
            continue;
        }
        const TlsVerification::Result verification = TlsVerification::resultOf(m_ssl.get());
        if (!acceptAny && !verification.passed()) {
            ERR_clear_error();
            throw SocketError::certificateRefused(verification.code, verification.reason);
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
    // The system's error number of a failed send or receive says more than the library's reason.
    if (m_ioErrorCode != 0) {
        ERR_clear_error();
        return SocketError::fromErrorCode(m_ioErrorCode, m_ioErrorCall);
    }
    return socketErrorOf(call == QLatin1StringView("SSL_connect")
                             ? TlsError::handshakeFailed(sslError, call)
                             : TlsError::connectionFailed(sslError, call));
}

void TlsSession::noteIoError(int errorCode, const QString& call)
{
    m_ioErrorCode = errorCode;
    m_ioErrorCall = call;
}

bool TlsSession::waitForData(int timeoutMs)
{
    if (m_pendingError || m_peerClosed || SSL_pending(m_ssl.get()) > 0)
        return true;
    // A readable socket may bring only records without application data (a session ticket, a
    // key update); peeking lets the library take those in and keeps the wait going until a byte
    // of the reply, the end of the stream or an error is really there.
    const QDeadlineTimer deadline(qMax(0, timeoutMs));
    for (;;) {
        ERR_clear_error();
        m_ioErrorCode = 0;
        char byte = 0;
        const int result = SSL_peek(m_ssl.get(), &byte, 1);
        if (result > 0)
            return true;
        const int error = SSL_get_error(m_ssl.get(), result);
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
        if (SSL_read_ex(m_ssl.get(), buffer, static_cast<size_t>(capacity), &received) == 1)
            return static_cast<qint64>(received);
        const int error = SSL_get_error(m_ssl.get(), 0);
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
        if (SSL_write_ex(m_ssl.get(), data, static_cast<size_t>(size), &sent) == 1)
            return static_cast<qint64>(sent);
        const int error = SSL_get_error(m_ssl.get(), 0);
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
    return TlsSummary::of(m_ssl.get());
}
