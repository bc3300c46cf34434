#pragma once

#include "RawPeer.h"
#include "TlsPipe.h"

#include <QByteArray>
#include <QList>

#include <memory>

class TlsPipeContext;

// A test's TLS endpoint: a RawPeer whose bytes go through a TlsPipe, in the client role (the
// local peer of the relay) or the server role (the remote peer, around a connection a RawListener
// accepted). It shows what a test must check of the relay's TLS: the plaintext received, whether
// the stream ended with close_notify or without one, a reset, and the handshake's failure.
class TlsPeer : public QObject
{
    Q_OBJECT

public:
    static std::unique_ptr<TlsPeer> client(quint16 Port, const TlsPipeContext& Context,
                                           const TlsPipe::ClientOptions& Options,
                                           SocketBuffers Buffers = {});
    // Takes over an accepted peer (owned by its listener, which must outlive this), bytes it
    // holds already included. At the ClientHello it answers with the context's certificate and
    // the first protocol of Alpn that the client offered.
    static std::unique_ptr<TlsPeer> server(RawPeer* Accepted, const TlsPipeContext& Context,
                                           QList<QByteArray> Alpn = {});
    // A client that starts TLS only when told to, on a connection that carries plaintext first.
    static std::unique_ptr<TlsPeer> plainClient(quint16 Port, SocketBuffers Buffers = {});
    // A server that stays plaintext until StartServer.
    static std::unique_ptr<TlsPeer> plainServer(RawPeer* Accepted);
    ~TlsPeer() override;

    void StartClient(const TlsPipeContext& Context, const TlsPipe::ClientOptions& Options);
    void StartServer(const TlsPipeContext& Context, QList<QByteArray> Alpn = {});

    // Plaintext to send (over TLS once it is on).
    void write(const QByteArray& Data);
    // close_notify and then the end of the TCP stream.
    void close();
    // The end of the TCP stream without close_notify.
    void shutdownWrite();

    TlsPipe* pipe() const { return pipe_.get(); }
    RawPeer& raw() const { return *raw_; }
    bool established() const { return pipe_ && pipe_->state() == TlsPipe::State::Established; }
    bool failed() const { return pipe_ && pipe_->state() == TlsPipe::State::Failed; }
    // The end of the peer's TLS stream: close_notify or the end of TCP without one.
    bool closeNotifyReceived() const
    {
        return pipe_ && pipe_->peerEnd() == TlsPipe::PeerEnd::CloseNotify;
    }
    bool tcpEnded() const { return raw_->eof; }

    QByteArray received;

private:
    TlsPeer(RawPeer* Raw, std::unique_ptr<RawPeer> Owned);
    void pump();

    std::unique_ptr<RawPeer> owned_;
    RawPeer* raw_ = nullptr;
    std::unique_ptr<TlsPipe> pipe_;
    QList<QByteArray> alpn_;
};
