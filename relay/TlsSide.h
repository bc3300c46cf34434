#pragma once

#include "LineAssembler.h"
#include "TlsPipe.h"

#include <QByteArray>

#include <deque>
#include <memory>

class TWSocket;
class TlsPipeContext;

// One side of a connection pair when it speaks TLS: its socket carries ciphertext, and the pair's
// directions see plaintext only. The side feeds what the socket read into its TlsPipe and writes
// what the pipe has to send, hands the plaintext received to the direction it feeds (in raw
// chunks or, in line mode, CR LF lines cut here, since the socket's own line mode would cut the
// ciphertext), and takes the plaintext the other direction sends. The side is plain (no TLS: the
// socket is used as it is), armed (TLS will start once the pair knows what to offer: what the
// socket reads meanwhile is held), active, or failed.
//
// Nothing here calls the pair back: after each call the pair looks at the pipe's state and acts
// (the handshake done, the ClientHello to answer, a failure, the peer's end), as the pipe itself
// asks of its owner. Flow control stays the pair's: the plaintext this side holds for the peer
// counts with the socket's queue, so that a direction pauses its source as it does for a plain
// socket, and a read of the socket is decrypted and handed on whole, so that what is held here is
// bounded by the socket's read budget.
//
// A side that is a socket of its own, putting the pipe between the descriptor and the socket's
// buffers, was rejected: the socket's flow control, its close rules and its loss counts would all
// have to be written again for a second kind of socket, and a STARTTLS upgrade, which changes a
// running connection, would have to swap the socket under the pair.
class TlsSide
{
public:
    enum class Mode
    {
        Plain,
        Armed,
        Active,
        Failed,
    };

    void Bind(TWSocket* Socket) { socket_ = Socket; }
    TWSocket* Socket() const { return socket_; }
    Mode State() const { return mode_; }
    // The socket carries ciphertext (or will): its bytes go through this side.
    bool Engaged() const { return mode_ != Mode::Plain; }
    // Plaintext sent goes into the pipe.
    bool Active() const { return mode_ == Mode::Active; }
    TlsPipe* Pipe() const { return pipe_.get(); }

    // TLS will start on this side: what the socket reads is held until Start.
    void Arm();
    // The server role (the local side) and the client role (the remote side). Throw a TlsError.
    void StartServer(const TlsPipeContext& Context);
    void StartClient(const TlsPipeContext& Context, const TlsPipe::ClientOptions& Options);
    // After a failure the side carries nothing more; the pipe stays for its failure's details.
    void MarkFailed() { mode_ = Mode::Failed; }

    // What the socket has read: held, or decrypted.
    void ReadCiphertext();
    // Feeds bytes the pair read from the socket itself (the chunk that began a ClientHello).
    void FeedCiphertext(const QByteArray& Bytes);
    // The socket's stream has ended.
    void CiphertextEnded();

    // The next chunk of plaintext for the direction this side feeds; empty when none.
    QByteArray TakePlaintext();
    bool HasPlaintext() const;
    // Plaintext held at the end of the stream that is not a complete line yet.
    QByteArray TakeHeldRest();
    void SetLineMode(bool On);

    // Plaintext from the other side for this side's peer.
    void SendPlaintext(const QByteArray& Data);
    // What waits for this side's peer: the socket's queue and the plaintext not yet encrypted.
    qint64 BufferedSendBytes() const;
    // Ends this side's sending: close_notify after what was given, then the end of the TCP
    // stream. A side whose handshake is still on its way closes once it is done; a side that
    // never got past the ClientHello gets the end of the TCP stream alone.
    void Close();
    bool CloseWanted() const { return closeWanted_; }
    // Called by the pair when the handshake is done, so that a close asked for meanwhile goes out.
    void HandshakeDone();

    // Writes what the pipe has to send to the socket.
    void FlushCiphertext();

    // The plaintext that cannot have reached the peer, given the ciphertext the socket lost: what
    // was handed to TLS minus the plaintext of the records the peer acknowledged whole.
    qint64 PlaintextLost(qint64 CiphertextLost) const;

    // The first bytes the peer sent over this side, enough to tell a ClientHello.
    const QByteArray& FirstBytes() const { return first_; }

    // The pair's reporting flags, kept here since they belong to one side's handshake.
    bool ReportedEstablished = false;
    bool ReportedFailure = false;
    bool ReportedEnd = false;
    bool HelloSeen = false;

private:
    void collectPlaintext();

    TWSocket* socket_ = nullptr;
    std::unique_ptr<TlsPipe> pipe_;
    Mode mode_ = Mode::Plain;
    QByteArray held_;
    QByteArray first_;
    bool closeWanted_ = false;
    bool closeDone_ = false;
    bool lineMode_ = false;
    QByteArray plaintext_;
    LineAssembler lines_;

    // For the loss count: the plaintext handed to the pipe and the ciphertext written, in all,
    // and after each hand-over the pair of totals, so that acknowledged ciphertext maps back to
    // the plaintext it carried whole.
    qint64 plainIn_ = 0;
    qint64 cipherOut_ = 0;
    struct Mark
    {
        qint64 cipherEnd;
        qint64 plainEnd;
    };
    static constexpr size_t kMarks = 4096;
    std::deque<Mark> marks_;
    bool trimmed_ = false;
};
