#include "platform/net/udp.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/sys/clock.h"

namespace platform {

namespace {

sockaddr_in ToSockaddr(const NetAddress& a) {
    sockaddr_in s{};
    s.sin_family = AF_INET;
    s.sin_addr.s_addr = htonl(a.ip);
    s.sin_port = htons(a.port);
    return s;
}

NetAddress FromSockaddr(const sockaddr_in& s) {
    NetAddress a;
    a.ip = ntohl(s.sin_addr.s_addr);
    a.port = ntohs(s.sin_port);
    return a;
}

}  // namespace

uint32_t NetAddress::InAddrNumber() const {
    return ((ip >> 24) & 0xFFu) | ((ip >> 8) & 0xFF00u) | ((ip << 8) & 0xFF0000u) | ((ip << 24) & 0xFF000000u);
}

std::string NetAddress::ToString() const {
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u:%u", (ip >> 24) & 0xFFu, (ip >> 16) & 0xFFu, (ip >> 8) & 0xFFu,
                  ip & 0xFFu, static_cast<unsigned>(port));
    return text;
}

bool ResolveHost(const std::string& host, uint32_t& ip) {
    if (host.empty()) return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || !list) return false;
    bool found = false;
    for (addrinfo* p = list; p; p = p->ai_next) {
        if (p->ai_family == AF_INET && p->ai_addr && p->ai_addrlen >= sizeof(sockaddr_in)) {
            sockaddr_in s;
            std::memcpy(&s, p->ai_addr, sizeof s);
            ip = ntohl(s.sin_addr.s_addr);
            found = true;
            break;
        }
    }
    freeaddrinfo(list);
    return found;
}

UdpSocket::~UdpSocket() { Close(); }

bool UdpSocket::Open() {
    if (fd_ != kNoSocket) return false;
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    fd_ = fd;
    shutdown_.store(false);
    return true;
}

bool UdpSocket::Bind(const NetAddress& local, bool* inUse) {
    if (inUse) *inUse = false;
    if (fd_ == kNoSocket) return false;
    sockaddr_in s = ToSockaddr(local);
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&s), sizeof s) == 0) return true;
    if (inUse) *inUse = errno == EADDRINUSE;
    return false;
}

bool UdpSocket::LocalAddress(NetAddress& out) const {
    if (fd_ == kNoSocket) return false;
    sockaddr_in s{};
    socklen_t len = sizeof s;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&s), &len) != 0 || s.sin_family != AF_INET) return false;
    out = FromSockaddr(s);
    return true;
}

int UdpSocket::SendTo(const void* data, int size, const NetAddress& to) {
    if (fd_ == kNoSocket || size < 0 || (size > 0 && !data)) return -1;
    sockaddr_in s = ToSockaddr(to);
    for (;;) {
        ssize_t n = ::sendto(fd_, data, static_cast<size_t>(size), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&s),
                             sizeof s);
        if (n >= 0) return static_cast<int>(n);
        if (errno != EINTR) return -1;
    }
}

int UdpSocket::Receive(void* buffer, int capacity, NetAddress* from, int timeoutMs) {
    if (fd_ == kNoSocket || capacity < 0 || (capacity > 0 && !buffer)) return kNetClosed;
    const int64_t deadline = timeoutMs >= 0 ? NowNs() + int64_t(timeoutMs) * 1000000 : 0;
    for (;;) {
        if (shutdown_.load()) return kNetClosed;
        int wait = -1;
        if (timeoutMs >= 0) {
            const int64_t left = deadline - NowNs();
            wait = left > 0 ? static_cast<int>((left + 999999) / 1000000) : 0;  // 0 still looks once
        }
        pollfd p{fd_, POLLIN, 0};
        int r = ::poll(&p, 1, wait);
        if (r < 0) {
            if (errno == EINTR) continue;
            return kNetClosed;
        }
        if (r == 0) {
            if (timeoutMs >= 0 && NowNs() >= deadline) return kNetTimedOut;
            continue;
        }
        if (p.revents & POLLNVAL) return kNetClosed;
        // A shut-down socket polls readable; the flag tells it from a datagram.
        if (shutdown_.load()) return kNetClosed;
        sockaddr_in s{};
        socklen_t len = sizeof s;
        ssize_t n = ::recvfrom(fd_, buffer, static_cast<size_t>(capacity), MSG_DONTWAIT | MSG_TRUNC,
                               reinterpret_cast<sockaddr*>(&s), &len);
        if (n < 0) {
            // Refusals of earlier sends (ICMP) and races with other readers are not fatal.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNREFUSED ||
                errno == EHOSTUNREACH || errno == ENETUNREACH)
                continue;
            return kNetClosed;
        }
        if (shutdown_.load()) return kNetClosed;
        if (from) *from = FromSockaddr(s);
        return n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(n);
    }
}

void UdpSocket::Shutdown() {
    if (fd_ == kNoSocket) return;
    shutdown_.store(true);
    // On an unconnected datagram socket this reports ENOTCONN but still marks
    // the socket shut for reading and wakes every thread polling it.
    ::shutdown(fd_, SHUT_RD);
}

void UdpSocket::Close() {
    if (fd_ == kNoSocket) return;
    ::close(fd_);
    fd_ = kNoSocket;
}

}  // namespace platform
