#include "TlsSide.h"

#include "ClientHelloDetection.h"
#include "TClient.h"
#include "TWSocket.h"

#include <algorithm>
#include <exception>

void TlsSide::Arm()
{
    if (mode_ == Mode::Plain)
        mode_ = Mode::Armed;
    // The pair's line mode moves from the socket, which now carries ciphertext, to this side.
    if (socket_ && socket_->LineMode()) {
        lineMode_ = true;
        socket_->SetLineMode(false);
    }
}

void TlsSide::StartServer(const TlsPipeContext& Context)
{
    Arm();
    pipe_ = std::make_unique<TlsPipe>(Context);
    mode_ = Mode::Active;
    if (!held_.isEmpty())
        pipe_->receiveCiphertext(std::exchange(held_, QByteArray()));
    FlushCiphertext();
}

void TlsSide::StartClient(const TlsPipeContext& Context, const TlsPipe::ClientOptions& Options)
{
    Arm();
    pipe_ = std::make_unique<TlsPipe>(Context, Options);
    mode_ = Mode::Active;
    if (!held_.isEmpty())
        pipe_->receiveCiphertext(std::exchange(held_, QByteArray()));
    FlushCiphertext();
}

void TlsSide::ReadCiphertext()
{
    for (;;) {
        const QByteArray chunk = socket_->ReceiveStr();
        if (chunk.isEmpty())
            break;
        FeedCiphertext(chunk);
    }
}

void TlsSide::FeedCiphertext(const QByteArray& Bytes)
{
    if (first_.size() < ClientHelloDetection::kDecidingBytes && mode_ != Mode::Plain)
        first_.append(Bytes.left(ClientHelloDetection::kDecidingBytes - first_.size()));
    switch (mode_) {
    case Mode::Plain:
    case Mode::Failed:
        return;
    case Mode::Armed:
        held_.append(Bytes);
        // A peer that talks before the pair can start TLS is pushed back by the system.
        if (held_.size() >= TClient::kQueueBound)
            socket_->PauseReading();
        return;
    case Mode::Active:
        pipe_->receiveCiphertext(Bytes);
        FlushCiphertext();
        collectPlaintext();
        return;
    }
}

void TlsSide::CiphertextEnded()
{
    if (mode_ != Mode::Active)
        return;
    pipe_->endOfCiphertext();
    FlushCiphertext();
    collectPlaintext();
}

void TlsSide::collectPlaintext()
{
    if (!pipe_ || pipe_->plaintextPending() == 0)
        return;
    QByteArray bytes = pipe_->takePlaintext();
    if (lineMode_)
        lines_.feed(bytes, bytes);
    else if (plaintext_.isEmpty())
        plaintext_ = std::move(bytes);
    else
        plaintext_.append(bytes);
}

QByteArray TlsSide::TakePlaintext()
{
    collectPlaintext();
    if (lineMode_)
        return lines_.takeLine();
    return std::exchange(plaintext_, QByteArray());
}

bool TlsSide::HasPlaintext() const
{
    return !plaintext_.isEmpty() || lines_.hasLine() || (pipe_ && pipe_->plaintextPending() > 0);
}

QByteArray TlsSide::TakeHeldRest()
{
    collectPlaintext();
    QByteArray rest = std::exchange(plaintext_, QByteArray());
    rest.append(lines_.takeAll());
    return rest;
}

void TlsSide::SetLineMode(bool On)
{
    if (lineMode_ == On)
        return;
    collectPlaintext();
    lineMode_ = On;
    // The bytes not yet taken are framed anew, in stream order.
    if (On) {
        const QByteArray raw = std::exchange(plaintext_, QByteArray());
        if (!raw.isEmpty())
            lines_.feed(raw, raw);
    } else {
        QByteArray all = lines_.takeAll();
        all.append(plaintext_);
        plaintext_ = std::move(all);
    }
}

void TlsSide::SendPlaintext(const QByteArray& Data)
{
    if (mode_ != Mode::Active || Data.isEmpty())
        return;
    plainIn_ += Data.size();
    pipe_->sendPlaintext(Data);
    FlushCiphertext();
}

qint64 TlsSide::BufferedSendBytes() const
{
    qint64 waiting = 0;
    if (pipe_)
        waiting += pipe_->plaintextWaiting() + pipe_->ciphertextPending();
    return waiting + (socket_ ? socket_->BufferedSendBytes() : 0);
}

void TlsSide::Close()
{
    closeWanted_ = true;
    if (closeDone_ || !socket_ || socket_->State() != wsConnected)
        return;
    if (mode_ == Mode::Active && pipe_->state() == TlsPipe::State::Handshaking)
        return;
    closeDone_ = true;
    if (mode_ == Mode::Active && pipe_->state() == TlsPipe::State::Established) {
        pipe_->close();
        FlushCiphertext();
    }
    socket_->ShutDown(1);
}

void TlsSide::HandshakeDone()
{
    if (closeWanted_)
        Close();
}

void TlsSide::FlushCiphertext()
{
    if (!pipe_ || !socket_ || pipe_->ciphertextPending() == 0)
        return;
    const QByteArray bytes = pipe_->takeCiphertext();
    try {
        socket_->SendStr(bytes);
    } catch (const std::exception&) {
        // The socket's sending direction is gone (it failed or was shut down): the bytes are lost
        // with it, and the socket's own close reports that.
        return;
    }
    cipherOut_ += bytes.size();
    // Ciphertext that carries no new plaintext (a handshake message, a ticket, the close) marks
    // nothing: the plaintext before it was whole at the earlier mark already.
    const qint64 encrypted = plainIn_ - pipe_->plaintextWaiting();
    if (marks_.empty() || marks_.back().plainEnd != encrypted) {
        marks_.push_back({cipherOut_, encrypted});
        // The marks are needed only as far back as the socket may still lose bytes; dropping the
        // oldest can only make the count smaller, which "at least" allows.
        if (marks_.size() > kMarks) {
            marks_.pop_front();
            trimmed_ = true;
        }
    }
}

qint64 TlsSide::PlaintextLost(qint64 CiphertextLost) const
{
    const qint64 acknowledged = cipherOut_ - std::max<qint64>(CiphertextLost, 0);
    // The plaintext of the last hand-over whose ciphertext the peer acknowledged whole. When the
    // marks no longer reach back that far, the oldest one kept stands in: it claims more as
    // delivered than may have been, never less.
    qint64 delivered = 0;
    for (auto it = marks_.rbegin(); it != marks_.rend(); ++it) {
        if (it->cipherEnd <= acknowledged) {
            delivered = it->plainEnd;
            break;
        }
    }
    if (delivered == 0 && trimmed_ && !marks_.empty())
        delivered = marks_.front().plainEnd;
    return std::max<qint64>(plainIn_ - delivered, 0);
}
