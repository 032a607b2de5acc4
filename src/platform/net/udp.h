// IPv4 UDP datagram sockets and host name look-up.
//
// A socket is used by at most one receiving thread. To end that thread, the
// owner calls Shutdown() (which wakes a Receive blocked in another thread),
// joins the thread, and only then calls Close(): closing a descriptor that
// another thread still waits on could hand the number to a new socket.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

namespace platform {

// An IPv4 address and port, both in host byte order (127.0.0.1 is 0x7F000001).
struct NetAddress {
    uint32_t ip = 0;  // 0: any local address (for Bind)
    uint16_t port = 0;

    // The address as Winsock's in_addr reads it as a number on a
    // little-endian machine (the first octet in the low byte); server logs
    // print it this way.
    uint32_t InAddrNumber() const;
    std::string ToString() const;  // "a.b.c.d:port"
    friend bool operator==(const NetAddress& a, const NetAddress& b) { return a.ip == b.ip && a.port == b.port; }
    friend bool operator!=(const NetAddress& a, const NetAddress& b) { return !(a == b); }
};

constexpr uint32_t kLoopbackIp = 0x7F000001u;

// Resolves a host name or dotted IPv4 address to its first IPv4 address.
// False (ip untouched) when neither works.
bool ResolveHost(const std::string& host, uint32_t& ip);

constexpr int kNoSocket = -1;
constexpr int kNetWaitForever = -1;  // Receive timeout: wait until a datagram or Shutdown
constexpr int kNetTimedOut = -2;     // Receive: nothing arrived within the timeout
constexpr int kNetClosed = -1;       // Receive: shut down, not open, or a hard socket error

class UdpSocket {
public:
    UdpSocket() = default;
    ~UdpSocket();  // closes; the receiving thread must already be joined
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // Creates the socket. False when it is already open or creation fails.
    bool Open();
    // Binds to a local address (ip 0: any) and port (0: one the system picks).
    // On failure *inUse (when given) says whether another socket holds the port.
    bool Bind(const NetAddress& local, bool* inUse = nullptr);
    // The bound local address (after Bind, or after the first send).
    bool LocalAddress(NetAddress& out) const;

    // Sends one datagram; the bytes sent, or -1 on failure.
    int SendTo(const void* data, int size, const NetAddress& to);

    // Sends the datagrams in order, with as few system calls as the system
    // allows. Each one's `result` is what SendTo would return for it; one
    // that fails does not stop those after it. Returns how many were sent.
    struct Datagram {
        const void* data = nullptr;
        int size = 0;
        NetAddress to;
        int result = 0;
    };
    int SendBatch(Datagram* datagrams, int count);
    // Whether SendBatch hands a run to one address down as one segmented
    // send. Open asks the system; a system that cannot, or that would send
    // the run as one large datagram, gets each datagram on its own.
    bool Segments() const { return segmented_.load(std::memory_order_relaxed); }
    // Each datagram on its own from now on (the path a system without
    // segmenting takes).
    void DisableSegmentation() { segmented_.store(false, std::memory_order_relaxed); }

    // Waits for one datagram (timeoutMs milliseconds, or kNetWaitForever) and
    // stores at most `capacity` bytes of it. Returns the datagram's full size,
    // which is over `capacity` when it did not fit (only `capacity` bytes were
    // stored: the caller must treat it as cut), kNetTimedOut, or kNetClosed
    // once Shutdown was called (also while blocked) or the socket failed.
    // Transient errors (an ICMP refusal of an earlier send, interrupts) do
    // not end the wait.
    int Receive(void* buffer, int capacity, NetAddress* from, int timeoutMs = kNetWaitForever);

    // Wakes a Receive blocked in another thread and makes every later Receive
    // return kNetClosed. Sending still works until Close.
    void Shutdown();
    // Closes the descriptor (after the receiving thread was joined).
    void Close();

    bool IsOpen() const { return fd_ != kNoSocket; }
    int Handle() const { return fd_; }  // kNoSocket when closed

private:
    int fd_ = kNoSocket;
    std::atomic<bool> shutdown_{false};
    std::atomic<bool> segmented_{false};  // set by Open's probe; false once the system refused a segmented send
};

}  // namespace platform
