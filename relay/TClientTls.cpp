// The TLS steps of a connection pair: each side's TlsSide started or armed at the accept, the
// local handshake held at the ClientHello until the remote one is done, the entries of both
// handshakes, a failure carried across as the end of the other side's stream, and the STARTTLS
// upgrade at the first local ClientHello.

#include "TClient.h"

#include "ClientHelloDetection.h"
#include "EntryOrigin.h"
#include "EntryWriter.h"
#include "LeafCertificates.h"
#include "SocketApi.h"
#include "TlsEntries.h"
#include "TlsError.h"
#include "TlsPipeContext.h"
#include "TlsSetup.h"

#include <arpa/inet.h>
#include <sys/socket.h>

namespace {

// The address of ours that the client reached, as text; empty when it cannot be read.
QString localAddressOf(int descriptor)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (descriptor < 0 ||
        ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return QString();
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw =
        address.ss_family == AF_INET6
            ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(&address)->sin6_addr)
            : static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(&address)->sin_addr);
    if (!::inet_ntop(address.ss_family, raw, text, sizeof text))
        return QString();
    return QString::fromLatin1(text);
}

bool isAddressLiteral(const QString& host)
{
    return host.contains(QLatin1Char(':')) || SocketApi::parseIPv4(host).has_value();
}

} // namespace

void TClient::StartTls()
{
    LocalTls.Bind(this);
    RemoteTls.Bind(RemoteSocket);
    Upstream.BindSinkTls(&RemoteTls);
    Downstream.BindSinkTls(&LocalTls);
    if (!Tls)
        return;
    const TlsSettings& settings = Tls->settings();
    if (settings.upgrade) {
        upgradeArmed_ = true;
        return;
    }
    if (settings.remoteOn())
        RemoteTls.Arm();
    if (settings.localOn())
        startLocalTls();
}

void TClient::startLocalTls()
{
    try {
        LocalTls.StartServer(*Tls->serverContext());
    } catch (const TlsError& e) {
        tlsSetUpFailed(LocalTls, e.reason());
        return;
    }
    tlsProgress(LocalTls);
}

QString TClient::remoteNameToCheck() const
{
    const TlsSettings& settings = Tls->settings();
    if (!settings.remoteServerName.isEmpty())
        return settings.remoteServerName;
    if (!isAddressLiteral(RemoteHost))
        return RemoteHost;
    // For an address, the name the client asked the relay for, if it sent one; otherwise the
    // address itself, checked against the certificate's addresses.
    if (const TlsPipe* local = LocalTls.Pipe(); local && !local->clientHello().serverName.isEmpty())
        return QString::fromUtf8(local->clientHello().serverName);
    return RemoteHost;
}

void TClient::startRemoteTls()
{
    if (RemoteTls.State() != TlsSide::Mode::Armed || localTlsFailed_)
        return;
    TlsPipe::ClientOptions options;
    options.host = remoteNameToCheck();
    remoteNameChecked_ = options.host;
    if (const TlsPipe* local = LocalTls.Pipe())
        options.alpnOffered = local->clientHello().alpnOffered;
    try {
        RemoteTls.StartClient(*Tls->clientContext(), options);
    } catch (const TlsError& e) {
        tlsSetUpFailed(RemoteTls, e.reason());
        return;
    }
    tlsProgress(RemoteTls);
}

void TClient::RemoteConnected()
{
    const bool upgrade = Tls && Tls->settings().upgrade;
    const bool localFirst = LocalTls.Engaged();
    // Without an upgrade the gathered bytes are plaintext for the remote side's TLS, so TLS
    // starts first; after an upgrade that came before the connect, the bytes before the
    // ClientHello are plaintext of the stream and go out before TLS starts.
    if (!upgrade && (!localFirst || LocalTls.HelloSeen))
        startRemoteTls();
    Upstream.SinkConnected();
    if (upgrade && LocalTls.HelloSeen)
        startRemoteTls();
}

void TClient::helloArrived()
{
    if (!Tls->settings().remoteOn()) {
        resumeLocal();
        return;
    }
    if (RemoteSocket && RemoteSocket->State() == wsConnected)
        startRemoteTls();
}

void TClient::resumeLocal()
{
    TlsPipe* local = LocalTls.Pipe();
    if (!local || local->state() != TlsPipe::State::WaitingAtClientHello)
        return;
    TlsPipe::Answer answer;
    OpenSsl::Certificate leaf;
    if (LeafCertificates* leaves = Tls->leaves()) {
        LeafCertificates::Names names;
        names.serverName = local->clientHello().serverName;
        names.localAddress = localAddressOf(Descriptor());
        names.remoteHost = RemoteHost;
        try {
            leaf = leaves->forConnection(names);
        } catch (const TlsError& e) {
            tlsSetUpFailed(LocalTls, e.reason());
            return;
        }
        answer.certificate = leaf.get();
        answer.key = leaves->key();
    }
    if (const TlsPipe* remote = RemoteTls.Pipe();
        remote && remote->state() == TlsPipe::State::Established)
        answer.alpn = remote->alpn();
    local->resume(answer);
    LocalTls.FlushCiphertext();
    tlsProgress(LocalTls);
}

void TClient::TlsDataAvailable(TlsSide& Side)
{
    Side.ReadCiphertext();
    tlsProgress(Side);
}

void TClient::TlsStreamEnded(TlsSide& Side)
{
    Direction& from = isLocal(Side) ? Upstream : Downstream;
    if (Side.State() == TlsSide::Mode::Armed) {
        from.SourceEnded();
        return;
    }
    if (Side.State() != TlsSide::Mode::Active)
        return;
    Side.ReadCiphertext();
    Side.CiphertextEnded();
    tlsProgress(Side);
    const TlsPipe* pipe = Side.Pipe();
    // A stream that ended inside the handshake, or at the ClientHello before an answer, ends the
    // direction as well; the pipe's failure, if any, has been reported above.
    if (pipe && pipe->state() != TlsPipe::State::Established && !Side.ReportedFailure &&
        pipe->state() != TlsPipe::State::WaitingAtClientHello)
        from.SourceEnded();
}

void TClient::NoticeTlsFailures()
{
    for (TlsSide* side : {&LocalTls, &RemoteTls}) {
        if (side->Pipe() && side->Pipe()->state() == TlsPipe::State::Failed &&
            !side->ReportedFailure)
            tlsProgress(*side);
    }
}

void TClient::UpgradeChunk()
{
    QByteArray chunk = ReceiveStr();
    if (chunk.isEmpty())
        return;
    if (!upgradeHeld_.isEmpty())
        chunk.prepend(std::exchange(upgradeHeld_, QByteArray()));
    switch (ClientHelloDetection::classify(chunk)) {
    case ClientHelloDetection::Verdict::NotClientHello:
        Upstream.SourceChunk(std::move(chunk));
        return;
    case ClientHelloDetection::Verdict::NeedMoreBytes:
        // Fewer bytes than decide it, all of them agreeing: held for the next chunk.
        upgradeHeld_ = std::move(chunk);
        return;
    case ClientHelloDetection::Verdict::ClientHello:
        break;
    }
    upgradeArmed_ = false;
    WriteLogEntry(LogColor, QByteArrayLiteral("TLS upgrade"),
                  QByteArrayLiteral("The client began TLS: the remote side starts TLS, then "
                                    "the local side."),
                  EntryOrigin{PairNumber});
    if (Tls->settings().remoteOn())
        RemoteTls.Arm();
    try {
        LocalTls.StartServer(*Tls->serverContext());
    } catch (const TlsError& e) {
        tlsSetUpFailed(LocalTls, e.reason());
        return;
    }
    LocalTls.FeedCiphertext(chunk);
    LocalTls.ReadCiphertext();
    tlsProgress(LocalTls);
}

void TClient::tlsProgress(TlsSide& Side)
{
    if (inTlsProgress_) {
        tlsProgressAgain_ = true;
        return;
    }
    inTlsProgress_ = true;
    TlsSide* next = &Side;
    for (int round = 0; next && round < 8; ++round) {
        TlsSide& side = *next;
        next = nullptr;
        tlsProgressAgain_ = false;
        TlsPipe* pipe = side.Pipe();
        if (!pipe || side.ReportedFailure)
            break;
        const bool local = isLocal(side);
        if (pipe->state() == TlsPipe::State::Failed) {
            tlsFailed(side);
            next = local ? &RemoteTls : &LocalTls;
            continue;
        }
        if (local && pipe->state() == TlsPipe::State::WaitingAtClientHello && !side.HelloSeen) {
            side.HelloSeen = true;
            helloArrived();
        }
        if (pipe->state() == TlsPipe::State::Established && !side.ReportedEstablished) {
            side.ReportedEstablished = true;
            QByteArray text;
            if (local) {
                text = TlsEntries::localDone(
                    *pipe,
                    Tls->leaves()
                        ? QStringLiteral("made by the local authority")
                        : QStringLiteral("from %1").arg(Tls->settings().localCertificateFile),
                    Tls->settings().legacyVersions);
            } else {
                TlsEntries::RemoteFacts facts;
                facts.checkedName = remoteNameChecked_;
                facts.acceptAny = Tls->settings().remote == TlsSettings::Remote::Any;
                facts.legacyVersions = Tls->settings().legacyVersions;
                facts.clientCertificateFile = Tls->settings().remoteCertificateFile;
                text = TlsEntries::remoteDone(*pipe, facts);
            }
            WriteLogEntry(LogColor,
                          local ? QByteArrayLiteral("TLS Local") : QByteArrayLiteral("TLS Remote"),
                          text, EntryOrigin{PairNumber});
            side.HandshakeDone();
            if (!local) {
                inTlsProgress_ = false;
                resumeLocal();
                inTlsProgress_ = true;
            }
        }
        Direction& from = local ? Upstream : Downstream;
        while (side.HasPlaintext()) {
            QByteArray chunk = side.TakePlaintext();
            if (chunk.isEmpty())
                break;
            from.SourceChunk(std::move(chunk));
        }
        if (pipe->peerEnd() != TlsPipe::PeerEnd::Open && !side.ReportedEnd) {
            side.ReportedEnd = true;
            if (QByteArray rest = side.TakeHeldRest(); !rest.isEmpty())
                from.SourceChunk(std::move(rest));
            if (pipe->peerEnd() == TlsPipe::PeerEnd::WithoutCloseNotify)
                WriteLogEntry(LogColor,
                              local ? QByteArrayLiteral("TLS Local: ended without close_notify")
                                    : QByteArrayLiteral("TLS Remote: ended without close_notify"),
                              QByteArrayLiteral("The peer ended the stream without a TLS "
                                                "close_notify, which an attacker could also "
                                                "cause; the other side is given the end."),
                              EntryOrigin{PairNumber});
            from.SourceEnded();
        }
        // An end asked for while the handshake was on its way goes out now that it can: after
        // the handshake, or at the ClientHello that will never be answered.
        if (side.CloseWanted() && pipe->state() != TlsPipe::State::Handshaking)
            side.Close();
        // What this side handed on may have changed the other side's pipe (a failure on a
        // write); it is looked at once this side is done.
        TlsSide& other = local ? RemoteTls : LocalTls;
        if (tlsProgressAgain_ || (other.Pipe() && other.Pipe()->state() == TlsPipe::State::Failed &&
                                  !other.ReportedFailure))
            next = tlsProgressAgain_ ? &side : &other;
    }
    inTlsProgress_ = false;
}

void TClient::tlsSetUpFailed(TlsSide& Side, const QString& Why)
{
    TlsPipe::Failure failure;
    failure.reason = Why;
    Side.ReportedFailure = true;
    WriteLogEntry(LogColor,
                  isLocal(Side) ? QByteArrayLiteral("Error: TLS Local")
                                : QByteArrayLiteral("Error: TLS Remote"),
                  TlsEntries::failure(failure), EntryOrigin{PairNumber});
    Side.MarkFailed();
    tlsFailed(Side);
}

void TClient::tlsFailed(TlsSide& Side)
{
    const bool local = isLocal(Side);
    if (local ? localTlsFailed_ : remoteTlsFailed_)
        return;
    (local ? localTlsFailed_ : remoteTlsFailed_) = true;
    if (!Side.ReportedFailure) {
        Side.ReportedFailure = true;
        QByteArray text = TlsEntries::failure(Side.Pipe()->failure());
        // The library's words for bytes that are no TLS at all ("wrong version number", "http
        // request") say little to someone who pointed a plaintext client at the relay.
        if (local && !Side.ReportedEstablished &&
            ClientHelloDetection::classify(Side.FirstBytes()) ==
                ClientHelloDetection::Verdict::NotClientHello)
            text.prepend("The client did not begin with a TLS ClientHello. ");
        WriteLogEntry(LogColor,
                      local ? QByteArrayLiteral("Error: TLS Local")
                            : QByteArrayLiteral("Error: TLS Remote"),
                      text, EntryOrigin{PairNumber});
    }
    // The alert the library sent goes out before the reset.
    Side.FlushCiphertext();
    Side.MarkFailed();
    upgradeArmed_ = false;
    Direction& from = local ? Upstream : Downstream;
    Direction& to = local ? Downstream : Upstream;
    LossFacts loss;
    loss.Sink = local ? LossFacts::Side::Local : LossFacts::Side::Remote;
    loss.Bytes = Side.PlaintextLost(0);
    loss.AtLeast = true;
    loss.Why = LossFacts::Cause::Failed;
    loss.Detail = QStringLiteral("TLS failed");
    to.SinkFailed(loss, Direction::Report::Quiet);
    from.SourceEnded();
    TWSocket* socket = Side.Socket();
    if (socket && socket->State() == wsConnected)
        socket->ResetAfterDrain();
    else if (!local && State() != wsConnected)
        HoldDeparture(false);
}
