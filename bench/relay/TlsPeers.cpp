#include "TlsPeers.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

namespace {

constexpr int kIoTimeoutS = 60;

// Runs Argv to its end with its output discarded; whether it exited with 0.
bool runQuietly(const std::vector<std::string>& argv)
{
    Process p = startProcess(argv);
    if (p.pid <= 0)
        return false;
    int status = 0;
    const pid_t pid = p.pid;
    p.pid = -1;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void boundWaits(int fd)
{
    timeval bound{kIoTimeoutS, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
}

SSL_CTX* makeContext(bool server)
{
    SSL_CTX* context = SSL_CTX_new(server ? TLS_server_method() : TLS_client_method());
    if (!context)
        return nullptr;
    SSL_CTX_set_min_proto_version(context, TLS1_3_VERSION);
    SSL_CTX_set_ciphersuites(context, "TLS_AES_128_GCM_SHA256");
    SSL_CTX_set_mode(context, SSL_MODE_AUTO_RETRY);
    return context;
}

} // namespace

bool makeTlsFiles(TlsFiles* Files)
{
    std::string folder = temporaryFolder() + "/trafficlens-bench-tls-XXXXXX";
    if (!mkdtemp(folder.data()))
        return false;
    Files->folder = folder;
    Files->authority = folder + "/authority.pem";
    Files->certificate = folder + "/leaf.pem";
    Files->key = folder + "/leaf.key";
    const std::string authorityKey = folder + "/authority.key";
    const std::string request = folder + "/leaf.csr";
    const std::string extensions = folder + "/leaf.ext";
    {
        std::ofstream out(extensions);
        out << "subjectAltName = DNS:localhost, IP:127.0.0.1\n"
               "basicConstraints = CA:FALSE\n"
               "extendedKeyUsage = serverAuth\n";
    }
    return runQuietly({"openssl",
                       "req",
                       "-x509",
                       "-newkey",
                       "ec",
                       "-pkeyopt",
                       "ec_paramgen_curve:prime256v1",
                       "-nodes",
                       "-keyout",
                       authorityKey,
                       "-out",
                       Files->authority,
                       "-days",
                       "2",
                       "-subj",
                       "/CN=Trafficlens bench authority",
                       "-addext",
                       "basicConstraints=critical,CA:TRUE",
                       "-addext",
                       "keyUsage=critical,keyCertSign,cRLSign"}) &&
           runQuietly({"openssl", "req", "-newkey", "ec", "-pkeyopt",
                       "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", Files->key, "-out",
                       request, "-subj", "/CN=localhost"}) &&
           runQuietly({"openssl", "x509", "-req", "-in", request, "-CA", Files->authority, "-CAkey",
                       authorityKey, "-CAcreateserial", "-out", Files->certificate, "-days", "2",
                       "-extfile", extensions});
}

void removeTlsFiles(const TlsFiles& Files)
{
    if (!Files.folder.empty())
        runQuietly({"rm", "-rf", "--", Files.folder});
}

TlsContexts::TlsContexts(const TlsFiles& Files)
{
    server_ = makeContext(true);
    if (server_ &&
        (SSL_CTX_use_certificate_chain_file(server_, Files.certificate.c_str()) != 1 ||
         SSL_CTX_use_PrivateKey_file(server_, Files.key.c_str(), SSL_FILETYPE_PEM) != 1)) {
        SSL_CTX_free(server_);
        server_ = nullptr;
    }
    if (server_) {
        SSL_CTX_set_num_tickets(server_, 0);
        SSL_CTX_set_session_cache_mode(server_, SSL_SESS_CACHE_OFF);
    }
    client_ = makeContext(false);
    if (client_) {
        SSL_CTX_set_verify(client_, SSL_VERIFY_PEER, nullptr);
        if (SSL_CTX_load_verify_locations(client_, Files.authority.c_str(), nullptr) != 1) {
            SSL_CTX_free(client_);
            client_ = nullptr;
        }
    }
    unverifiedClient_ = makeContext(false);
    if (unverifiedClient_)
        SSL_CTX_set_verify(unverifiedClient_, SSL_VERIFY_NONE, nullptr);
}

TlsContexts::~TlsContexts()
{
    SSL_CTX_free(server_);
    SSL_CTX_free(client_);
    SSL_CTX_free(unverifiedClient_);
}

TlsConnection::~TlsConnection()
{
    close();
}

bool TlsConnection::connect(SSL_CTX* Context, quint16 Port, const std::string& ServerName)
{
    fd_ = connectTo(Port, 10000);
    if (fd_ < 0)
        return false;
    boundWaits(fd_);
    ssl_ = SSL_new(Context);
    if (!ssl_)
        return false;
    SSL_set_fd(ssl_, fd_);
    if (!ServerName.empty()) {
        SSL_set_tlsext_host_name(ssl_, ServerName.c_str());
        SSL_set1_host(ssl_, ServerName.c_str());
    }
    return SSL_connect(ssl_) == 1;
}

bool TlsConnection::accept(SSL_CTX* Context, int Fd)
{
    fd_ = Fd;
    boundWaits(fd_);
    ssl_ = SSL_new(Context);
    if (!ssl_)
        return false;
    SSL_set_fd(ssl_, fd_);
    return SSL_accept(ssl_) == 1;
}

bool TlsConnection::writeAll(const char* Data, size_t Size)
{
    while (Size > 0) {
        const int n = SSL_write(ssl_, Data, int(std::min<size_t>(Size, 1 << 20)));
        if (n <= 0)
            return false;
        Data += n;
        Size -= size_t(n);
    }
    return true;
}

ssize_t TlsConnection::readSome(char* Data, size_t Size)
{
    const int n = SSL_read(ssl_, Data, int(std::min<size_t>(Size, 1 << 20)));
    if (n > 0)
        return n;
    return SSL_get_error(ssl_, n) == SSL_ERROR_ZERO_RETURN ? 0 : -1;
}

bool TlsConnection::readExactly(char* Data, size_t Size)
{
    while (Size > 0) {
        const ssize_t n = readSome(Data, Size);
        if (n <= 0)
            return false;
        Data += n;
        Size -= size_t(n);
    }
    return true;
}

void TlsConnection::close()
{
    if (ssl_) {
        SSL_shutdown(ssl_);
        SSL_free(ssl_);
        ssl_ = nullptr;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

TransferOutcome tlsTransfer(const TlsContexts& Contexts, quint16 EntryPort, int SinkListenFd,
                            qint64 Total, const std::vector<char>& Pattern)
{
    TransferOutcome outcome;
    Clock::time_point firstSent;
    Clock::time_point lastReceived;
    std::thread sink([&] {
        const int fd = acceptOne(SinkListenFd, 30000);
        if (fd < 0)
            return;
        TlsConnection in;
        if (!in.accept(Contexts.server(), fd))
            return;
        std::vector<char> buffer(1 << 20);
        bool intact = true;
        qint64 received = 0;
        while (received < Total) {
            const ssize_t n = in.readSome(buffer.data(), buffer.size());
            if (n <= 0)
                break;
            // Compared a stretch of the pattern at a time, so that the check keeps up with a
            // relay faster than a byte-by-byte loop.
            for (ssize_t at = 0; at < n && intact;) {
                const size_t offset = size_t((received + at) % qint64(Pattern.size()));
                const size_t length = std::min(size_t(n - at), Pattern.size() - offset);
                intact = std::memcmp(buffer.data() + at, Pattern.data() + offset, length) == 0;
                at += ssize_t(length);
            }
            received += n;
        }
        lastReceived = Clock::now();
        outcome.received = received;
        outcome.intact = intact && received == Total;
    });
    TlsConnection out;
    if (out.connect(Contexts.client(), EntryPort, "localhost")) {
        firstSent = Clock::now();
        qint64 sent = 0;
        while (sent < Total) {
            const size_t n = size_t(std::min<qint64>(Total - sent, qint64(Pattern.size())));
            if (!out.writeAll(Pattern.data(), n))
                break;
            sent += qint64(n);
        }
    }
    sink.join();
    out.close();
    outcome.seconds = seconds(lastReceived - firstSent);
    return outcome;
}

TlsEchoServer::TlsEchoServer(const TlsContexts& Contexts) : contexts_(Contexts)
{
    listenFd_ = listenOn(0, 4096);
    port = portOf(listenFd_);
    thread_ = std::thread([this] { run(); });
}

TlsEchoServer::~TlsEchoServer()
{
    stop_ = true;
    thread_.join();
    ::close(listenFd_);
    const std::lock_guard lock(mutex_);
    for (std::thread& t : connections_)
        t.join();
}

void TlsEchoServer::run()
{
    while (!stop_) {
        pollfd p{listenFd_, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        const int fd = ::accept(listenFd_, nullptr, nullptr);
        if (fd < 0)
            continue;
        const std::lock_guard lock(mutex_);
        connections_.emplace_back([this, fd] {
            TlsConnection c;
            if (!c.accept(contexts_.server(), fd))
                return;
            ++handshakes;
            char buffer[16384];
            for (;;) {
                const ssize_t n = c.readSome(buffer, sizeof buffer);
                if (n <= 0 || !c.writeAll(buffer, size_t(n)))
                    break;
            }
        });
    }
}

HandshakeOutcome handshakeBurst(SSL_CTX* Context, quint16 Port, int Connections, int Concurrent,
                                const std::string& ServerName)
{
    std::atomic<int> next{0};
    std::atomic<int> completed{0};
    const auto start = Clock::now();
    std::vector<std::thread> clients;
    for (int i = 0; i < Concurrent; ++i) {
        clients.emplace_back([&] {
            while (next.fetch_add(1) < Connections) {
                TlsConnection c;
                char byte = 'x';
                if (c.connect(Context, Port, ServerName) && c.writeAll(&byte, 1) &&
                    c.readExactly(&byte, 1) && byte == 'x')
                    ++completed;
            }
        });
    }
    for (std::thread& t : clients)
        t.join();
    return {completed.load(), seconds(Clock::now() - start)};
}

std::vector<double> tlsPingPong(SSL_CTX* Context, quint16 Port, int Rounds, int WarmUp)
{
    std::vector<double> rtts;
    TlsConnection c;
    if (!c.connect(Context, Port, "localhost"))
        return rtts;
    char message[64];
    std::memset(message, 'p', sizeof message);
    char back[64];
    for (int i = 0; i < WarmUp + Rounds; ++i) {
        const auto t0 = Clock::now();
        if (!c.writeAll(message, sizeof message) || !c.readExactly(back, sizeof back))
            break;
        if (i >= WarmUp)
            rtts.push_back(seconds(Clock::now() - t0) * 1e6);
    }
    return rtts;
}

std::vector<double> handshakesPerName(SSL_CTX* Context, quint16 Port,
                                      const std::vector<std::string>& Names)
{
    std::vector<double> times;
    for (const std::string& name : Names) {
        const auto t0 = Clock::now();
        TlsConnection c;
        char byte = 'x';
        if (c.connect(Context, Port, name) && c.writeAll(&byte, 1) && c.readExactly(&byte, 1))
            times.push_back(seconds(Clock::now() - t0) * 1e6);
    }
    return times;
}

} // namespace bench
