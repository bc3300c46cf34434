#include "TlsPipe.h"

#include "TlsError.h"
#include "TlsPipeContext.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/tls1.h>

#include <climits>

namespace {

// The connection's slot that points back to its pipe, taken once for the process.
int pipeSlot()
{
    static const int slot = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return slot;
}

TlsPipe* pipeOf(const SSL* connection)
{
    return static_cast<TlsPipe*>(SSL_get_ex_data(connection, pipeSlot()));
}

// The host name of a server_name extension (RFC 6066: a list of typed names), empty when none.
QByteArray serverNameIn(const unsigned char* data, size_t size)
{
    if (size < 2)
        return QByteArray();
    size_t listEnd = 2 + (size_t(data[0]) << 8 | data[1]);
    if (listEnd > size)
        return QByteArray();
    for (size_t at = 2; at + 3 <= listEnd;) {
        const unsigned type = data[at];
        const size_t length = size_t(data[at + 1]) << 8 | data[at + 2];
        at += 3;
        if (at + length > listEnd)
            return QByteArray();
        if (type == TLSEXT_NAMETYPE_host_name)
            return QByteArray(reinterpret_cast<const char*>(data + at), qsizetype(length));
        at += length;
    }
    return QByteArray();
}

// The protocols of an ALPN extension or of the library's wire form (length-prefixed names).
QList<QByteArray> protocolsIn(const unsigned char* data, size_t size)
{
    QList<QByteArray> protocols;
    for (size_t at = 0; at < size;) {
        const size_t length = data[at++];
        if (length == 0 || at + length > size)
            break;
        protocols.append(QByteArray(reinterpret_cast<const char*>(data + at), qsizetype(length)));
        at += length;
    }
    return protocols;
}

QList<QByteArray> alpnExtensionIn(const unsigned char* data, size_t size)
{
    if (size < 2)
        return {};
    const size_t listSize = size_t(data[0]) << 8 | data[1];
    return protocolsIn(data + 2, std::min(listSize, size - 2));
}

QByteArray wireFormOf(const QList<QByteArray>& protocols)
{
    QByteArray wire;
    for (const QByteArray& protocol : protocols) {
        if (protocol.isEmpty() || protocol.size() > 255)
            continue;
        wire.append(char(protocol.size()));
        wire.append(protocol);
    }
    return wire;
}

} // namespace

void TlsPipe::prepareContext(SSL_CTX* context, bool server)
{
    SSL_CTX_set_info_callback(context, onInfo);
    if (server) {
        SSL_CTX_set_client_hello_cb(context, onClientHello, nullptr);
        SSL_CTX_set_alpn_select_cb(context, onAlpnSelect, nullptr);
    }
    // A memory BIO takes all it is given, so a write never stops half-way; the mode only keeps a
    // retried write from having to pass the same buffer again.
    SSL_CTX_set_mode(context, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // A stream that ends without close_notify is not fatal to the connection: the peer may only
    // have stopped sending, and what the other side still sends it must be able to go out (a
    // half-close). Whether a close_notify came is told by the alert itself (see onInfo).
    SSL_CTX_set_options(context, SSL_OP_IGNORE_UNEXPECTED_EOF);
}

TlsPipe::TlsPipe(const TlsPipeContext& context, bool server) : m_server(server)
{
    ERR_clear_error();
    m_connection.reset(SSL_new(context.handle()));
    m_incoming = BIO_new(BIO_s_mem());
    m_outgoing = BIO_new(BIO_s_mem());
    if (!m_connection || !m_incoming || !m_outgoing) {
        BIO_free(m_incoming);
        BIO_free(m_outgoing);
        throw TlsError::fromLibrary(QStringLiteral("TLS could not be set up"),
                                    QStringLiteral("SSL_new"));
    }
    // An empty incoming BIO means "more to come" until the socket's stream ends.
    BIO_set_mem_eof_return(m_incoming, -1);
    SSL_set_bio(m_connection.get(), m_incoming, m_outgoing);
    SSL_set_ex_data(m_connection.get(), pipeSlot(), this);
    if (server)
        SSL_set_accept_state(m_connection.get());
    else
        SSL_set_connect_state(m_connection.get());
}

TlsPipe::TlsPipe(const TlsPipeContext& context) : TlsPipe(context, true) {}

TlsPipe::TlsPipe(const TlsPipeContext& context, const ClientOptions& options)
    : TlsPipe(context, false)
{
    TlsVerification::expectHost(m_connection.get(), options.host);
    const QByteArray wire = wireFormOf(options.alpnOffered);
    // The library's call returns 0 on success here.
    if (!wire.isEmpty() &&
        SSL_set_alpn_protos(m_connection.get(), reinterpret_cast<const unsigned char*>(wire.data()),
                            unsigned(wire.size())) != 0)
        throw TlsError::fromLibrary(QStringLiteral("The ALPN list cannot be used"),
                                    QStringLiteral("SSL_set_alpn_protos"));
    advance();
}

TlsPipe::~TlsPipe() = default;

void TlsPipe::receiveCiphertext(QByteArrayView bytes)
{
    if (m_state == State::Failed || m_endReceived)
        return;
    for (qsizetype done = 0; done < bytes.size();) {
        const int chunk = int(std::min<qsizetype>(bytes.size() - done, INT_MAX));
        const int written = BIO_write(m_incoming, bytes.data() + done, chunk);
        if (written <= 0)
            break;
        done += written;
    }
    advance();
}

void TlsPipe::endOfCiphertext()
{
    if (m_endReceived)
        return;
    m_endReceived = true;
    BIO_set_mem_eof_return(m_incoming, 0);
    advance();
}

void TlsPipe::sendPlaintext(QByteArrayView bytes)
{
    if (m_state == State::Failed || m_closeAsked || bytes.isEmpty())
        return;
    m_toSend.append(bytes.data(), bytes.size());
    advance();
}

void TlsPipe::close()
{
    m_closeAsked = true;
    advance();
}

void TlsPipe::resume(const Answer& answer)
{
    if (m_state != State::WaitingAtClientHello)
        return;
    m_resumed = true;
    if (answer.certificate && answer.key) {
        m_answerCertificate = OpenSsl::sharedCertificate(answer.certificate);
        m_answerKey = OpenSsl::sharedKey(answer.key);
    }
    m_answerAlpn = answer.alpn;
    m_state = State::Handshaking;
    advance();
}

QByteArray TlsPipe::takeCiphertext()
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(m_outgoing, &data);
    QByteArray bytes(data, size);
    (void)BIO_reset(m_outgoing);
    return bytes;
}

QByteArray TlsPipe::takePlaintext()
{
    return std::exchange(m_received, QByteArray());
}

qsizetype TlsPipe::ciphertextPending() const
{
    return qsizetype(BIO_ctrl_pending(m_outgoing));
}

QByteArray TlsPipe::alpn() const
{
    const unsigned char* data = nullptr;
    unsigned int size = 0;
    SSL_get0_alpn_selected(m_connection.get(), &data, &size);
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

TlsVerification::Result TlsPipe::verification() const
{
    return TlsVerification::resultOf(m_connection.get());
}

void TlsPipe::advance()
{
    if (m_state == State::Handshaking)
        handshake();
    if (m_state != State::Established)
        return;
    readAvailable();
    if (m_state != State::Established)
        return;
    writePending();
    if (m_state == State::Established && m_closeAsked && m_toSend.isEmpty() && !m_closeSent) {
        m_closeSent = true;
        ERR_clear_error();
        SSL_shutdown(m_connection.get());
        ERR_clear_error();
    }
}

void TlsPipe::handshake()
{
    ERR_clear_error();
    const int result = SSL_do_handshake(m_connection.get());
    if (result == 1) {
        m_state = State::Established;
        return;
    }
    const int error = SSL_get_error(m_connection.get(), result);
    if (error == SSL_ERROR_WANT_CLIENT_HELLO_CB) {
        m_state = State::WaitingAtClientHello;
        return;
    }
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
        return;
    fail(QStringLiteral("The TLS handshake failed"), error);
}

void TlsPipe::readAvailable()
{
    char buffer[16384];
    m_received.reserve(m_received.size() + qsizetype(BIO_ctrl_pending(m_incoming)));
    for (;;) {
        ERR_clear_error();
        const int got = SSL_read(m_connection.get(), buffer, sizeof buffer);
        if (got > 0) {
            m_received.append(buffer, got);
            continue;
        }
        const int error = SSL_get_error(m_connection.get(), got);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
            return;
        if (error == SSL_ERROR_ZERO_RETURN) {
            m_peerEnd = m_closeNotifyReceived ? PeerEnd::CloseNotify : PeerEnd::WithoutCloseNotify;
            return;
        }
        const unsigned long code = ERR_peek_last_error();
        const bool unexpectedEnd =
            m_endReceived &&
            (code == 0 || ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING);
        if (unexpectedEnd) {
            ERR_clear_error();
            if (m_peerEnd == PeerEnd::Open)
                m_peerEnd = PeerEnd::WithoutCloseNotify;
            return;
        }
        fail(QStringLiteral("The TLS connection failed"), error);
        return;
    }
}

void TlsPipe::writePending()
{
    // After the peer's close_notify the connection may still send (a half-close): the library
    // allows it until this side's own close_notify.
    while (!m_toSend.isEmpty()) {
        ERR_clear_error();
        const int chunk = int(std::min<qsizetype>(m_toSend.size(), INT_MAX));
        const int written = SSL_write(m_connection.get(), m_toSend.constData(), chunk);
        if (written > 0) {
            m_toSend.remove(0, written);
            continue;
        }
        const int error = SSL_get_error(m_connection.get(), written);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
            return;
        fail(QStringLiteral("The TLS connection failed"), error);
        return;
    }
}

void TlsPipe::fail(const QString& what, int sslError)
{
    const unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    QString reason = what;
    if (code != 0)
        reason += QStringLiteral(": ") + TlsError::reasonText(code);
    else if (sslError == SSL_ERROR_SYSCALL || m_endReceived)
        reason += QStringLiteral(": the peer ended the stream");
    if (!m_server && ERR_GET_REASON(code) == SSL_R_CERTIFICATE_VERIFY_FAILED) {
        const TlsVerification::Result check = verification();
        if (!check.passed())
            reason += QStringLiteral(" (%1)").arg(check.reason);
    }
    m_failure.reason = reason;
    m_failure.libraryCode = code;
    m_state = State::Failed;
    m_toSend.clear();
}

int TlsPipe::onClientHello(SSL* connection, int* alert, void*)
{
    TlsPipe* pipe = pipeOf(connection);
    if (!pipe)
        return SSL_CLIENT_HELLO_SUCCESS;
    if (!pipe->m_resumed) {
        const unsigned char* data = nullptr;
        size_t size = 0;
        if (SSL_client_hello_get0_ext(connection, TLSEXT_TYPE_server_name, &data, &size))
            pipe->m_clientHello.serverName = serverNameIn(data, size);
        if (SSL_client_hello_get0_ext(
                connection, TLSEXT_TYPE_application_layer_protocol_negotiation, &data, &size))
            pipe->m_clientHello.alpnOffered = alpnExtensionIn(data, size);
        return SSL_CLIENT_HELLO_RETRY;
    }
    if (pipe->m_answerCertificate &&
        (SSL_use_certificate(connection, pipe->m_answerCertificate.get()) != 1 ||
         SSL_use_PrivateKey(connection, pipe->m_answerKey.get()) != 1)) {
        *alert = SSL_AD_INTERNAL_ERROR;
        return SSL_CLIENT_HELLO_ERROR;
    }
    return SSL_CLIENT_HELLO_SUCCESS;
}

int TlsPipe::onAlpnSelect(SSL* connection, const unsigned char** out, unsigned char* outLength,
                          const unsigned char* in, unsigned int inLength, void*)
{
    const TlsPipe* pipe = pipeOf(connection);
    if (!pipe || pipe->m_answerAlpn.isEmpty())
        return SSL_TLSEXT_ERR_NOACK;
    for (unsigned int at = 0; at < inLength;) {
        const unsigned int length = in[at];
        if (length == 0 || at + 1 + length > inLength)
            break;
        if (QByteArrayView(reinterpret_cast<const char*>(in + at + 1), length) ==
            pipe->m_answerAlpn) {
            *out = in + at + 1;
            *outLength = static_cast<unsigned char>(length);
            return SSL_TLSEXT_ERR_OK;
        }
        at += 1 + length;
    }
    return SSL_TLSEXT_ERR_NOACK;
}

void TlsPipe::onInfo(const SSL* connection, int where, int value)
{
    if (!(where & SSL_CB_ALERT))
        return;
    TlsPipe* pipe = pipeOf(connection);
    if (!pipe)
        return;
    if ((value & 0xFF) == SSL_AD_CLOSE_NOTIFY) {
        if (where & SSL_CB_READ)
            pipe->m_closeNotifyReceived = true;
        return;
    }
    const QString words = QString::fromUtf8(SSL_alert_desc_string_long(value));
    if (where & SSL_CB_READ)
        pipe->m_failure.alertReceived = words;
    else
        pipe->m_failure.alertSent = words;
}
