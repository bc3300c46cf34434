// The connection pair's record for the Connections window (its state, addresses and TLS, written
// on the pair's thread) and the user's Close and Reset of one pair from that window.

#include "TClient.h"

#include "EntryOrigin.h"
#include "EntryWriter.h"
#include "TlsSetup.h"

#include <QHostAddress>
#include <QStringList>

#include <openssl/ssl.h>

namespace {

QString endpointText(const TWSocket& Socket)
{
    QHostAddress address;
    quint16 port = 0;
    if (!Socket.PeerEndpoint(&address, &port))
        return QString();
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        bool mapped = false;
        const quint32 v4 = address.toIPv4Address(&mapped);
        if (!mapped)
            return QStringLiteral("[%1]:%2").arg(address.toString()).arg(port);
        address = QHostAddress(v4);
    }
    return QStringLiteral("%1:%2").arg(address.toString()).arg(port);
}

bool failedWay(Direction::End End)
{
    return End == Direction::End::SourceFailed || End == Direction::End::Failed;
}

} // namespace

void TClient::PublishOpened(const QString& LocalAddress)
{
    if (!States || record_)
        return;
    record_ = States->Open(PairNumber);
    record_->SetLocalAddress(LocalAddress.isEmpty() ? endpointText(*this) : LocalAddress);
    const bool bracket = RemoteHost.contains(QLatin1Char(':'));
    record_->SetRemoteAddress(bracket ? QStringLiteral("[%1]:%2").arg(RemoteHost, RemotePortText)
                                      : QStringLiteral("%1:%2").arg(RemoteHost, RemotePortText));
    Upstream.CountInto(&record_->ToRemote);
    Downstream.CountInto(&record_->ToLocal);
    PublishState();
}

void TClient::PublishRemote()
{
    if (!record_ || !RemoteSocket)
        return;
    if (const QString text = endpointText(*RemoteSocket); !text.isEmpty())
        record_->SetRemoteAddress(text);
    PublishState();
}

void TClient::PublishState()
{
    if (!record_)
        return;
    if (record_->Color() != LogColor)
        record_->SetColor(LogColor);
    record_->SetState(liveState());
    const auto pipeState = [](const TlsSide& Side) {
        return Side.Pipe() ? int(Side.Pipe()->state()) + 1 : 0;
    };
    const int tls = pipeState(LocalTls) * 16 + pipeState(RemoteTls);
    if (tls != tlsShown_) {
        tlsShown_ = tls;
        record_->SetTlsText(tlsText());
    }
}

PairRecord::State TClient::liveState() const
{
    using S = PairRecord::State;
    if (userEnd_ == UserEnd::Close)
        return S::Closing;
    if (failedWay(Upstream.State()) || failedWay(Downstream.State()) || localTlsFailed_ ||
        remoteTlsFailed_)
        return S::Failed;
    if (!Upstream.SinkReached())
        return S::Connecting;
    const bool localEnded = Upstream.State() == Direction::End::Finished;
    const bool remoteEnded = Downstream.State() == Direction::End::Finished;
    if (localEnded && remoteEnded)
        return S::Closed;
    if (localEnded)
        return S::HalfClosedLocal;
    if (remoteEnded)
        return S::HalfClosedRemote;
    return S::Open;
}

PairRecord::State TClient::finalState() const
{
    using S = PairRecord::State;
    if (userEnd_ == UserEnd::Reset)
        return S::ResetByUser;
    if (userEnd_ == UserEnd::Close)
        return S::ClosedByUser;
    // Cancel resets every pair: that end is the user's too.
    if (aborted_)
        return S::ResetByUser;
    return liveState() == S::Failed ? S::Failed : S::Closed;
}

QString TClient::tlsText() const
{
    QStringList parts;
    const auto describe = [this](const TlsSide& Side, bool Local) {
        const TlsPipe* pipe = Side.Pipe();
        const QString who = Local ? QStringLiteral("local") : QStringLiteral("remote");
        switch (pipe->state()) {
        case TlsPipe::State::Established: {
            QString text =
                who + QLatin1Char(' ') + QString::fromLatin1(SSL_get_version(pipe->handle()));
            if (!Local) {
                const bool verified = Tls && Tls->settings().remote != TlsSettings::Remote::Any &&
                                      pipe->verification().passed();
                text += verified ? QStringLiteral(", verified") : QStringLiteral(", not verified");
            }
            return text;
        }
        case TlsPipe::State::Failed:
            return who + QStringLiteral(" failed");
        default:
            return who + QStringLiteral(" handshaking");
        }
    };
    if (LocalTls.Pipe())
        parts << describe(LocalTls, true);
    if (RemoteTls.Pipe())
        parts << describe(RemoteTls, false);
    return parts.join(QStringLiteral("; "));
}

void TClient::CloseByUser()
{
    if (userEnd_ != UserEnd::None || State() != wsConnected)
        return;
    const bool remoteUp = RemoteSocket && RemoteSocket->State() == wsConnected;
    WriteLogEntry(
        LogColor, QByteArrayLiteral("Closed by user"),
        remoteUp ? QByteArrayLiteral("Nothing more is read; what the relay holds goes out both "
                                     "ways, then each side's stream is ended and the pair ends "
                                     "once both peers have taken everything. A side whose peer "
                                     "takes nothing for 10 s is reset.")
                 : QByteArrayLiteral("The remote side was not connected: the pair ends "
                                     "at once."),
        EntryOrigin{PairNumber});
    userEnd_ = UserEnd::Close;
    if (!remoteUp) {
        Close();
        return;
    }
    // What was read already is handed on; each side then gets the end of its stream after its
    // queue, and closes once its peer has acknowledged everything.
    Upstream.EndByUser();
    Downstream.EndByUser();
    PublishState();
}

void TClient::ResetByUser()
{
    const bool localUp = State() == wsConnected;
    const bool remoteUp = RemoteSocket && RemoteSocket->State() != wsClosed;
    if (userEnd_ == UserEnd::Reset || (!localUp && !remoteUp))
        return;
    WriteLogEntry(LogColor, QByteArrayLiteral("Reset by user"),
                  QByteArrayLiteral("Both sides are reset; what was on its way is dropped."),
                  EntryOrigin{PairNumber});
    userEnd_ = UserEnd::Reset;
    if (localUp) {
        Close();
        return;
    }
    // The local side has gone already (a Close whose drain is still waiting for the remote
    // peer): the remote side is reset on its own, and the pair ends with it.
    aborted_ = true;
    HoldDeparture(false);
    RemoteSocket->Close();
}
