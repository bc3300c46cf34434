#include "TlsPeer.h"

#include "TlsPipeContext.h"

TlsPeer::TlsPeer(RawPeer* Raw, std::unique_ptr<RawPeer> Owned) : owned_(std::move(Owned)), raw_(Raw)
{
    raw_->onRead = [this](RawPeer*) { pump(); };
    raw_->onEnd = [this](RawPeer*) {
        if (pipe_)
            pipe_->endOfCiphertext();
        pump();
    };
}

TlsPeer::~TlsPeer()
{
    raw_->onRead = nullptr;
    raw_->onEnd = nullptr;
}

std::unique_ptr<TlsPeer> TlsPeer::client(quint16 Port, const TlsPipeContext& Context,
                                         const TlsPipe::ClientOptions& Options,
                                         SocketBuffers Buffers)
{
    std::unique_ptr<TlsPeer> peer = plainClient(Port, Buffers);
    peer->StartClient(Context, Options);
    return peer;
}

std::unique_ptr<TlsPeer> TlsPeer::plainClient(quint16 Port, SocketBuffers Buffers)
{
    std::unique_ptr<RawPeer> raw = RawPeer::connectTo(Port, Buffers);
    RawPeer* at = raw.get();
    return std::unique_ptr<TlsPeer>(new TlsPeer(at, std::move(raw)));
}

std::unique_ptr<TlsPeer> TlsPeer::server(RawPeer* Accepted, const TlsPipeContext& Context,
                                         QList<QByteArray> Alpn)
{
    std::unique_ptr<TlsPeer> peer = plainServer(Accepted);
    peer->StartServer(Context, std::move(Alpn));
    return peer;
}

std::unique_ptr<TlsPeer> TlsPeer::plainServer(RawPeer* Accepted)
{
    std::unique_ptr<TlsPeer> peer(new TlsPeer(Accepted, nullptr));
    peer->pump();
    return peer;
}

void TlsPeer::StartClient(const TlsPipeContext& Context, const TlsPipe::ClientOptions& Options)
{
    pipe_ = std::make_unique<TlsPipe>(Context, Options);
    pump();
}

void TlsPeer::StartServer(const TlsPipeContext& Context, QList<QByteArray> Alpn)
{
    alpn_ = std::move(Alpn);
    pipe_ = std::make_unique<TlsPipe>(Context);
    pump();
}

void TlsPeer::write(const QByteArray& Data)
{
    if (pipe_)
        pipe_->sendPlaintext(Data);
    else
        raw_->write(Data);
    pump();
}

void TlsPeer::close()
{
    if (pipe_)
        pipe_->close();
    pump();
    raw_->shutdownWrite();
}

void TlsPeer::shutdownWrite()
{
    raw_->shutdownWrite();
}

void TlsPeer::pump()
{
    if (!pipe_) {
        received.append(std::exchange(raw_->received, QByteArray()));
        return;
    }
    if (!raw_->received.isEmpty())
        pipe_->receiveCiphertext(std::exchange(raw_->received, QByteArray()));
    if (pipe_->state() == TlsPipe::State::WaitingAtClientHello) {
        TlsPipe::Answer answer;
        for (const QByteArray& wanted : alpn_) {
            if (pipe_->clientHello().alpnOffered.contains(wanted)) {
                answer.alpn = wanted;
                break;
            }
        }
        pipe_->resume(answer);
    }
    received.append(pipe_->takePlaintext());
    const QByteArray out = pipe_->takeCiphertext();
    if (!out.isEmpty() && raw_->isOpen())
        raw_->write(out);
}
