#include "FreePort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Binds a new socket to a port of the system's choice on 127.0.0.1; -1 when that fails.
int boundSocket(quint16* port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

} // namespace

quint16 freeLoopbackPort()
{
    quint16 port = 0;
    const int fd = boundSocket(&port);
    if (fd < 0)
        return 0;
    ::close(fd);
    return port;
}

quint16 refusingLoopbackPort()
{
    // The descriptor is left open on purpose: the bound socket holds the port for the process.
    quint16 port = 0;
    return boundSocket(&port) < 0 ? 0 : port;
}
