#include "LoopbackListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

LoopbackListener::LoopbackListener(Family family)
{
    const int domain = family == Family::IPv4 ? AF_INET : AF_INET6;
    m_listenFd = ::socket(domain, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        return;
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (family == Family::IPv4) {
        auto* address = reinterpret_cast<sockaddr_in*>(&storage);
        address->sin_family = AF_INET;
        address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof(sockaddr_in);
    } else {
        auto* address = reinterpret_cast<sockaddr_in6*>(&storage);
        address->sin6_family = AF_INET6;
        address->sin6_addr = in6addr_loopback;
        length = sizeof(sockaddr_in6);
    }
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
        ::listen(m_listenFd, 8) != 0 ||
        ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&storage), &length) != 0)
        return;
    m_port = ntohs(family == Family::IPv4 ? reinterpret_cast<sockaddr_in*>(&storage)->sin_port
                                          : reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
}

LoopbackListener::~LoopbackListener()
{
    for (const int fd : m_others)
        ::close(fd);
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}

void LoopbackListener::stopAnswering()
{
    // A queue of length 0 still holds one connection; once that one is made and never accepted,
    // the system drops every further connection request.
    if (!isValid() || ::listen(m_listenFd, 0) != 0)
        return;
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&storage), &length);
    const int filler = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (filler >= 0 && ::connect(filler, reinterpret_cast<sockaddr*>(&storage), length) == 0)
        m_others.append(filler);
    else if (filler >= 0)
        ::close(filler);
}

int LoopbackListener::accept(int waitMs)
{
    pollfd entry{};
    entry.fd = m_listenFd;
    entry.events = POLLIN;
    if (::poll(&entry, 1, waitMs) <= 0)
        return -1;
    const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0)
        m_others.append(fd);
    return fd;
}
