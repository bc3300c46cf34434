#pragma once

// The TLS peers of the TLS benchmark: a client, a sink that checks every byte and an echo
// server, all with blocking sockets on 127.0.0.1 in threads of the driver, over OpenSSL. Both
// ends speak TLS 1.3 with TLS_AES_128_GCM_SHA256 only and the server hands out no session
// tickets, so that every relay between them negotiates the same suite and every handshake is a
// full one. The certificates are made once per run with the openssl tool: an authority and a
// P-256 leaf for "localhost" and 127.0.0.1 that the sink, the echo server and the relays under
// measurement all present.

#include "LoopbackTools.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace bench {

struct TlsFiles
{
    std::string folder;
    std::string authority;   // PEM certificate
    std::string certificate; // the leaf, PEM
    std::string key;         // the leaf's key, PEM, unencrypted
};

// Makes the files in a new folder under the temporary folder; false when openssl failed.
bool makeTlsFiles(TlsFiles* Files);
// Removes the folder again.
void removeTlsFiles(const TlsFiles& Files);

// One context per role, shared by the threads of a run.
class TlsContexts
{
public:
    explicit TlsContexts(const TlsFiles& Files);
    ~TlsContexts();
    bool ok() const { return server_ && client_ && unverifiedClient_; }
    SSL_CTX* server() const { return server_; }
    // Verifies the peer's certificate against the authority, for "localhost".
    SSL_CTX* client() const { return client_; }
    // Accepts any certificate (the relay's generated ones, whose authority is the relay's own).
    SSL_CTX* unverifiedClient() const { return unverifiedClient_; }

private:
    SSL_CTX* server_ = nullptr;
    SSL_CTX* client_ = nullptr;
    SSL_CTX* unverifiedClient_ = nullptr;
};

// A TLS connection on a blocking socket whose reads and writes wait at most a minute.
class TlsConnection
{
public:
    TlsConnection() = default;
    ~TlsConnection();
    TlsConnection(const TlsConnection&) = delete;
    TlsConnection& operator=(const TlsConnection&) = delete;

    // Connects to Port and shakes hands, sending ServerName; false on failure.
    bool connect(SSL_CTX* Context, quint16 Port, const std::string& ServerName);
    // Takes an accepted socket and shakes hands as the server.
    bool accept(SSL_CTX* Context, int Fd);
    bool writeAll(const char* Data, size_t Size);
    // Reads exactly Size bytes; false on the end of the stream, an error or a time-out.
    bool readExactly(char* Data, size_t Size);
    // Reads what comes, at most Size: the bytes, 0 at the end of the stream, -1 on failure.
    ssize_t readSome(char* Data, size_t Size);
    // Sends close_notify and closes the socket.
    void close();

private:
    SSL* ssl_ = nullptr;
    int fd_ = -1;
};

// Total bytes of Pattern (repeated) sent through the relay at EntryPort over TLS, received by a
// TLS sink on SinkListenFd and checked byte for byte; the time from the first byte sent to the
// last one received.
TransferOutcome tlsTransfer(const TlsContexts& Contexts, quint16 EntryPort, int SinkListenFd,
                            qint64 Total, const std::vector<char>& Pattern);

// A TLS echo server, a thread per connection, on a free port of 127.0.0.1.
class TlsEchoServer
{
public:
    explicit TlsEchoServer(const TlsContexts& Contexts);
    ~TlsEchoServer();
    quint16 port = 0;
    std::atomic<int> handshakes{0};

private:
    void run();

    const TlsContexts& contexts_;
    int listenFd_ = -1;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::thread> connections_;
    std::thread thread_;
};

// Clients connections from Concurrent threads at once, each a full handshake (with ServerName),
// one byte echoed and a close_notify; the connections that completed and the seconds it took.
struct HandshakeOutcome
{
    int completed = 0;
    double seconds = 0;
};
HandshakeOutcome handshakeBurst(SSL_CTX* Context, quint16 Port, int Connections, int Concurrent,
                                const std::string& ServerName);

// A 64-byte ping-pong over one TLS connection: WarmUp rounds, then Rounds measured, each round
// trip in microseconds.
std::vector<double> tlsPingPong(SSL_CTX* Context, quint16 Port, int Rounds, int WarmUp);

// One handshake and one byte echoed per name, one after the other; the time of each in
// microseconds (empty entries for the names that failed are left out).
std::vector<double> handshakesPerName(SSL_CTX* Context, quint16 Port,
                                      const std::vector<std::string>& Names);

} // namespace bench
