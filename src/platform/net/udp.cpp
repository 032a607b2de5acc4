#include "platform/net/udp.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/udp.h>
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

namespace {

#if defined(__linux__)
// Whether the system cuts one segmented send into its datagrams: it must know
// the option, and a run of two sent over loopback must arrive as two. A system
// that took the option and ignored it would send the run as one datagram,
// which every peer's decoder drops. Asked once a process.
bool SystemSegments() {
    int tx = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int rx = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    bool ok = false;
    sockaddr_in at = ToSockaddr({kLoopbackIp, 0});
    socklen_t len = sizeof at;
    int option = 0;
    socklen_t optionLen = sizeof option;
    if (tx >= 0 && rx >= 0 && ::getsockopt(tx, SOL_UDP, UDP_SEGMENT, &option, &optionLen) == 0 &&
        ::bind(rx, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0 &&
        ::getsockname(rx, reinterpret_cast<sockaddr*>(&at), &len) == 0) {
        char run[3] = {'a', 'b', 'c'};
        iovec part{run, sizeof run};
        union {
            cmsghdr header;
            char bytes[CMSG_SPACE(sizeof(uint16_t))];
        } control{};
        msghdr m{};
        m.msg_name = &at;
        m.msg_namelen = sizeof at;
        m.msg_iov = &part;
        m.msg_iovlen = 1;
        m.msg_control = control.bytes;
        m.msg_controllen = sizeof control.bytes;
        cmsghdr* c = CMSG_FIRSTHDR(&m);
        c->cmsg_level = SOL_UDP;
        c->cmsg_type = UDP_SEGMENT;
        c->cmsg_len = CMSG_LEN(sizeof(uint16_t));
        const uint16_t size = 2;
        std::memcpy(CMSG_DATA(c), &size, sizeof size);
        if (::sendmsg(tx, &m, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof run)) {
            char got[8];
            pollfd p{rx, POLLIN, 0};
            ok = ::poll(&p, 1, 200) == 1 && ::recv(rx, got, sizeof got, MSG_DONTWAIT) == 2 &&
                 ::recv(rx, got, sizeof got, MSG_DONTWAIT) == 1;
        }
    }
    if (tx >= 0) ::close(tx);
    if (rx >= 0) ::close(rx);
    return ok;
}
#endif

}  // namespace

UdpSocket::~UdpSocket() { Close(); }

bool UdpSocket::Open() {
    if (fd_ != kNoSocket) return false;
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    fd_ = fd;
    shutdown_.store(false);
#if defined(__linux__)
    static const bool systemSegments = SystemSegments();
    int option = 0;
    socklen_t len = sizeof option;
    segmented_.store(systemSegments && ::getsockopt(fd, SOL_UDP, UDP_SEGMENT, &option, &len) == 0);
#else
    segmented_.store(false);
#endif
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

namespace {

bool IsWellFormed(const UdpSocket::Datagram& d) { return d.size >= 0 && (d.size == 0 || d.data); }

#if defined(__linux__)
constexpr int kMaxSegments = 64;       // what every kernel with UDP_SEGMENT takes
constexpr int kMaxSegmentedBytes = 60000;  // under the largest IPv4 UDP payload

// How many datagrams from `first` on may go as one segmented send: a run to
// the same address of the same size, of which only the last may be shorter.
int SegmentRun(const UdpSocket::Datagram* d, int first, int count) {
    const UdpSocket::Datagram& head = d[first];
    if (head.size <= 0 || !IsWellFormed(head)) return 1;
    int n = 1;
    int bytes = head.size;
    while (first + n < count && n < kMaxSegments) {
        const UdpSocket::Datagram& next = d[first + n];
        if (next.to != head.to || !IsWellFormed(next) || next.size <= 0 || next.size > head.size ||
            bytes + next.size > kMaxSegmentedBytes)
            break;
        bytes += next.size;
        ++n;
        if (next.size < head.size) break;
    }
    return n;
}
#endif

}  // namespace

int UdpSocket::SendBatch(Datagram* datagrams, int count) {
    if (count <= 0 || !datagrams) return 0;
    int sent = 0;
#if defined(__linux__)
    // Datagrams go out in runs of one call each. Where the system segments,
    // a run to one address is handed down as one buffer the kernel cuts into
    // the same datagrams, so the stack is passed once per run, not per datagram.
    constexpr int kMessages = 64;
    constexpr int kParts = 256;
    mmsghdr headers[kMessages];
    iovec parts[kParts];
    sockaddr_in targets[kMessages];
    int firstOf[kMessages + 1];
    union Control {
        cmsghdr header;
        char bytes[CMSG_SPACE(sizeof(uint16_t))];
    } controls[kMessages];
    int next = 0;
    while (next < count) {
        if (fd_ == kNoSocket || !IsWellFormed(datagrams[next])) {
            datagrams[next].result = -1;
            ++next;
            continue;
        }
        const bool segment = segmented_.load(std::memory_order_relaxed);
        int messages = 0, used = 0, at = next;
        while (messages < kMessages && at < count && IsWellFormed(datagrams[at])) {
            const int run = segment ? SegmentRun(datagrams, at, count) : 1;
            if (used + run > kParts) break;
            mmsghdr& h = headers[messages];
            h = mmsghdr{};
            targets[messages] = ToSockaddr(datagrams[at].to);
            for (int i = 0; i < run; ++i) {
                parts[used + i].iov_base = const_cast<void*>(datagrams[at + i].data);
                parts[used + i].iov_len = static_cast<size_t>(datagrams[at + i].size);
            }
            h.msg_hdr.msg_name = &targets[messages];
            h.msg_hdr.msg_namelen = sizeof targets[messages];
            h.msg_hdr.msg_iov = &parts[used];
            h.msg_hdr.msg_iovlen = static_cast<size_t>(run);
            if (run > 1) {
                h.msg_hdr.msg_control = controls[messages].bytes;
                h.msg_hdr.msg_controllen = sizeof controls[messages].bytes;
                cmsghdr* c = CMSG_FIRSTHDR(&h.msg_hdr);
                c->cmsg_level = SOL_UDP;
                c->cmsg_type = UDP_SEGMENT;
                c->cmsg_len = CMSG_LEN(sizeof(uint16_t));
                const uint16_t size = static_cast<uint16_t>(datagrams[at].size);
                std::memcpy(CMSG_DATA(c), &size, sizeof size);
            }
            firstOf[messages++] = at;
            used += run;
            at += run;
        }
        firstOf[messages] = at;
        const int done = ::sendmmsg(fd_, headers, static_cast<unsigned>(messages), MSG_NOSIGNAL);
        if (done < 0 && errno == EINTR) continue;
        const int ok = done > 0 ? done : 0;
        for (int m = 0; m < ok; ++m)
            for (int i = firstOf[m]; i < firstOf[m + 1]; ++i) {
                datagrams[i].result = datagrams[i].size;
                ++sent;
            }
        next = firstOf[ok];
        if (ok == messages) continue;
        // The message at `next` failed (a short count stops there; the next
        // call would report it). One datagram: it failed. A segmented run:
        // each of its datagrams on its own, and when they all go, it was the
        // segmenting that failed, which this socket then does without.
        const int end = firstOf[ok + 1];
        if (end - next == 1) {
            datagrams[next].result = SendTo(datagrams[next].data, datagrams[next].size, datagrams[next].to);
            if (datagrams[next].result >= 0) ++sent;
            ++next;
            continue;
        }
        bool allSent = true;
        for (; next < end; ++next) {
            datagrams[next].result = SendTo(datagrams[next].data, datagrams[next].size, datagrams[next].to);
            if (datagrams[next].result >= 0)
                ++sent;
            else
                allSent = false;
        }
        if (allSent) segmented_.store(false, std::memory_order_relaxed);
    }
#else
    for (int i = 0; i < count; ++i) {
        datagrams[i].result = IsWellFormed(datagrams[i]) ? SendTo(datagrams[i].data, datagrams[i].size, datagrams[i].to)
                                                         : -1;
        if (datagrams[i].result >= 0) ++sent;
    }
#endif
    return sent;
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
