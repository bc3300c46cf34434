#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Whether this machine has the IPv6 loopback address: tests of IPv6 skip themselves without it,
// as containers and some build machines run with IPv6 switched off.
inline bool HasIPv6Loopback()
{
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in6 sa{};
    sa.sin6_family = AF_INET6;
    sa.sin6_addr = in6addr_loopback;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    ::close(fd);
    return bound;
}

inline constexpr char kNoIPv6Loopback[] = "this machine has no IPv6 loopback address (::1)";
