/*
 * Exercises the UDP socket wrapper over the loopback interface. It covers address printing and
 * conversion, host resolution, sending and receiving both ways, truncation, timeouts, Shutdown
 * waking a blocked receiver, the closed-socket state, bind conflicts and batched sends.
 * LoopbackSocket opens a socket, binds it to a system-chosen loopback port and records the
 * resulting address, so each test gets its own endpoints. Receive returns a byte count,
 * kNetTimedOut or kNetClosed, and the tests rely on those codes being distinct from every size,
 * zero included.
 */
#include "platform/net/udp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/sys/clock.h"

namespace {

using platform::NetAddress;
using platform::UdpSocket;

// A socket bound to 127.0.0.1 on a port the system picks; `address` is where it listens.
struct LoopbackSocket {
    UdpSocket socket;
    NetAddress address;
    LoopbackSocket() {
        EXPECT_TRUE(socket.Open());
        // Port 0 lets the system choose a free port; LocalAddress then reads back the chosen one,
        // which peers need to reach this socket.
        EXPECT_TRUE(socket.Bind({platform::kLoopbackIp, 0}));
        EXPECT_TRUE(socket.LocalAddress(address));
    }
};

TEST(NetUdp, AddressesPrintAndConvert) {
    NetAddress a{platform::kLoopbackIp, 7801};
    EXPECT_EQ(a.ToString(), "127.0.0.1:7801");
    // The 0xC0A80102 case below shows the address keeps its first octet in the top byte;
    // InAddrNumber returns the same four bytes reversed.
    EXPECT_EQ(a.InAddrNumber(), 0x0100007Fu);
    EXPECT_EQ((NetAddress{0xC0A80102u, 0}).ToString(), "192.168.1.2:0");
}

TEST(NetUdp, ResolvesDottedAddressesAndLocalhost) {
    uint32_t ip = 0;
    ASSERT_TRUE(platform::ResolveHost("127.0.0.1", ip));
    EXPECT_EQ(ip, platform::kLoopbackIp);
    ASSERT_TRUE(platform::ResolveHost("10.1.2.3", ip));
    EXPECT_EQ(ip, 0x0A010203u);
    ip = 0;
    ASSERT_TRUE(platform::ResolveHost("localhost", ip));
    EXPECT_EQ(ip >> 24, 127u);
    ip = 5;
    EXPECT_FALSE(platform::ResolveHost("", ip));
    // A failed lookup must leave the output untouched; the sentinel 5 would reveal a write.
    EXPECT_EQ(ip, 5u);
}

TEST(NetUdp, SendsAndReceivesBothWaysOverLoopback) {
    LoopbackSocket server, client;
    const char hello[] = "hello";
    ASSERT_EQ(client.socket.SendTo(hello, 5, server.address), 5);

    char buf[1024];
    NetAddress from;
    ASSERT_EQ(server.socket.Receive(buf, sizeof buf, &from, 2000), 5);
    EXPECT_EQ(std::memcmp(buf, "hello", 5), 0);
    // from is the sender's bound address, so it works directly as the reply destination, as the
    // next send shows.
    EXPECT_EQ(from, client.address);

    ASSERT_EQ(server.socket.SendTo("ok", 2, from), 2);
    NetAddress back;
    ASSERT_EQ(client.socket.Receive(buf, sizeof buf, &back, 2000), 2);
    EXPECT_EQ(back, server.address);

    // An empty datagram is a datagram, not the end of the socket.
    ASSERT_EQ(client.socket.SendTo(nullptr, 0, server.address), 0);
    EXPECT_EQ(server.socket.Receive(buf, sizeof buf, &from, 2000), 0);
}

TEST(NetUdp, AnUnboundSenderGetsAnAddressToBeAnsweredAt) {
    LoopbackSocket server;
    UdpSocket client;
    ASSERT_TRUE(client.Open());
    // The client was never bound, yet its first SendTo gives it a local port, so the server's
    // reply through from reaches it.
    ASSERT_EQ(client.SendTo("q", 1, server.address), 1);
    char buf[16];
    NetAddress from;
    ASSERT_EQ(server.socket.Receive(buf, sizeof buf, &from, 2000), 1);
    ASSERT_EQ(server.socket.SendTo("a", 1, from), 1);
    // A nullptr source address is accepted when the caller has no use for it.
    EXPECT_EQ(client.Receive(buf, sizeof buf, nullptr, 2000), 1);
}

TEST(NetUdp, AnOversizedDatagramReportsItsFullSize) {
    LoopbackSocket server, client;
    std::vector<uint8_t> big(1500);
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7);
    ASSERT_EQ(client.socket.SendTo(big.data(), int(big.size()), server.address), 1500);
    std::vector<uint8_t> buf(1024 + 16, 0xEE);
    // Receive stores no more than the 1024-byte capacity but returns the datagram's full 1500
    // bytes. A caller can therefore spot truncation by comparing the result with its capacity.
    EXPECT_EQ(server.socket.Receive(buf.data(), 1024, nullptr, 2000), 1500);
    EXPECT_EQ(std::memcmp(buf.data(), big.data(), 1024), 0);
    EXPECT_EQ(buf[1024], 0xEE);  // nothing stored past the capacity
}

TEST(NetUdp, ReceiveTimesOutWhenNothingArrives) {
    LoopbackSocket server;
    char buf[16];
    const int64_t start = platform::NowNs();
    EXPECT_EQ(server.socket.Receive(buf, sizeof buf, nullptr, 60), platform::kNetTimedOut);
    // Allowing 55 rather than 60 ms leaves room for clock granularity; the point is that the wait
    // was not cut short.
    EXPECT_GE(platform::NowNs() - start, 55 * 1000000LL);
    EXPECT_EQ(server.socket.Receive(buf, sizeof buf, nullptr, 0), platform::kNetTimedOut);
    // A zero timeout still takes a datagram that is waiting.
    LoopbackSocket client;
    ASSERT_EQ(client.socket.SendTo("now", 3, server.address), 3);
    // The pause lets the loopback delivery finish, so the zero-timeout receive finds the datagram
    // already queued.
    platform::SleepMs(20);
    EXPECT_EQ(server.socket.Receive(buf, sizeof buf, nullptr, 0), 3);
}

TEST(NetUdp, ARefusedSendDoesNotEndTheWait) {
    LoopbackSocket client;
    NetAddress gone;
    {
        LoopbackSocket closed;
        // closed is destroyed at the end of the block, so gone names a loopback port with no
        // socket behind it.
        gone = closed.address;
    }
    ASSERT_EQ(client.socket.SendTo("x", 1, gone), 1);
    char buf[16];
    // The send itself reports success. The later Receive must still wait its full 100 ms and
    // report kNetTimedOut, rather than return early with an error left by that send.
    EXPECT_EQ(client.socket.Receive(buf, sizeof buf, nullptr, 100), platform::kNetTimedOut);
}

TEST(NetUdp, ShutdownWakesABlockedReceive) {
    LoopbackSocket server;
    std::atomic<int> result{1234};
    std::atomic<bool> entered{false};
    std::thread receiver([&] {
        char buf[1024];
        entered = true;
        result = server.socket.Receive(buf, sizeof buf, nullptr, platform::kNetWaitForever);
    });
    while (!entered) platform::SleepMs(1);
    // entered only shows the thread reached the call. The 50 ms sleep makes it likely that Receive
    // is already blocking, and the unchanged sentinel 1234 confirms it has not returned.
    platform::SleepMs(50);  // let it block
    EXPECT_EQ(result.load(), 1234);
    server.socket.Shutdown();
    receiver.join();
    // The join makes the thread's store to result visible here.
    EXPECT_EQ(result.load(), platform::kNetClosed);
    // Later receives end at once; sending still works until the close.
    char buf[8];
    // Even with a 5000 ms timeout, a receive after Shutdown returns at once.
    EXPECT_EQ(server.socket.Receive(buf, sizeof buf, nullptr, 5000), platform::kNetClosed);
    LoopbackSocket peer;
    EXPECT_EQ(server.socket.SendTo("s", 1, peer.address), 1);
    EXPECT_EQ(peer.socket.Receive(buf, sizeof buf, nullptr, 2000), 1);
    server.socket.Close();
    EXPECT_FALSE(server.socket.IsOpen());
}

TEST(NetUdp, AReceivingThreadGetsEveryDatagramUntilShutdown) {
    LoopbackSocket server, client;
    std::vector<int> got;
    std::atomic<int> count{0};
    std::thread receiver([&] {
        char buf[64];
        for (;;) {
            // No timeout is passed here; the loop depends on Shutdown ending the wait with
            // kNetClosed.
            int n = server.socket.Receive(buf, sizeof buf, nullptr);
            if (n == platform::kNetClosed) break;
            if (n == 4) {
                int v;
                std::memcpy(&v, buf, 4);
                // got is written only by this thread and read after join, which orders the
                // accesses. count is atomic because the main thread polls it meanwhile.
                got.push_back(v);
                ++count;
            }
        }
    });
    for (int i = 0; i < 20; ++i) ASSERT_EQ(client.socket.SendTo(&i, 4, server.address), 4);
    // Loopback keeps order and drops nothing this small.
    const int64_t deadline = platform::NowNs() + 2000 * 1000000LL;
    while (count.load() < 20 && platform::NowNs() < deadline) platform::SleepMs(2);
    // Shutdown comes only after all 20 datagrams arrived or 2 s passed, so slow delivery is not
    // cut off.
    server.socket.Shutdown();
    receiver.join();
    ASSERT_EQ(got.size(), 20u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(got[size_t(i)], i);
}

TEST(NetUdp, ClosedSocketsRefuseWork) {
    UdpSocket s;
    EXPECT_FALSE(s.IsOpen());
    EXPECT_EQ(s.Handle(), platform::kNoSocket);
    char buf[8];
    EXPECT_EQ(s.Receive(buf, sizeof buf, nullptr, 0), platform::kNetClosed);
    // On a never-opened socket SendTo returns -1 while Receive reports kNetClosed, and Shutdown
    // and Close do nothing harmful.
    EXPECT_EQ(s.SendTo("x", 1, {platform::kLoopbackIp, 9}), -1);
    EXPECT_FALSE(s.Bind({platform::kLoopbackIp, 0}));
    s.Shutdown();  // harmless
    s.Close();
    ASSERT_TRUE(s.Open());
    EXPECT_FALSE(s.Open());  // already open
    EXPECT_GE(s.Handle(), 0);
    s.Close();
    EXPECT_EQ(s.Handle(), platform::kNoSocket);
    // A socket reopened after a shutdown receives again.
    ASSERT_TRUE(s.Open());
    s.Shutdown();
    s.Close();
    ASSERT_TRUE(s.Open());
    ASSERT_TRUE(s.Bind({platform::kLoopbackIp, 0}));
    // Timing out instead of returning kNetClosed shows that Close and Open cleared the earlier
    // shutdown.
    EXPECT_EQ(s.Receive(buf, sizeof buf, nullptr, 10), platform::kNetTimedOut);
}

TEST(NetUdp, BindingAPortInUseFails) {
    LoopbackSocket first;
    UdpSocket second;
    ASSERT_TRUE(second.Open());
    EXPECT_FALSE(second.Bind(first.address));
    bool inUse = false;
    // The optional flag tells a port-in-use failure apart from other failures. The closed-socket
    // case below shows Bind resets it to false when the cause differs.
    EXPECT_FALSE(second.Bind(first.address, &inUse));
    EXPECT_TRUE(inUse);
    UdpSocket closed;
    EXPECT_FALSE(closed.Bind({platform::kLoopbackIp, 0}, &inUse));
    EXPECT_FALSE(inUse) << "another failure is not a port in use";
}

// Segmented where the system cuts runs itself, each datagram on its own
// where it cannot: the peer sees the same datagrams either way.
TEST(NetUdp, ABatchArrivesAsTheSameDatagramsInOrder) {
    for (const bool segmented : {true, false}) {
        SCOPED_TRACE(segmented ? "segmented" : "one datagram a call");
        LoopbackSocket sender, first, second;
        // DisableSegmentation comes before Segments() is read, so the fallback path reports false.
        if (!segmented) sender.socket.DisableSegmentation();
        // Where the system cannot segment, only the fallback is there to test.
        if (segmented && !sender.socket.Segments()) continue;
        EXPECT_EQ(sender.socket.Segments(), segmented);
        using Datagram = UdpSocket::Datagram;
        const NetAddress nowhere{platform::kLoopbackIp, 0};  // port 0: every send there fails
        // A run to one address of equal sizes ending in a shorter one, one to
        // another address, a run that cannot be sent, one with no bytes to send,
        // and a run after them.
        Datagram batch[] = {
            {"aaaa", 4, first.address},   {"bbbb", 4, first.address}, {"cccc", 4, first.address},
            {"dd", 2, first.address},     {"eeee", 4, second.address}, {"xxxx", 4, nowhere},
            {"yyyy", 4, nowhere},         {nullptr, 4, first.address}, {"ffff", 4, first.address},
            {"gggggg", 6, first.address},
        };
        constexpr int kCount = sizeof batch / sizeof batch[0];
        // Seven of ten succeed: entries 5 and 6 go to port 0 and entry 7 has no data. Each entry's
        // result field records its own size or -1.
        EXPECT_EQ(sender.socket.SendBatch(batch, kCount), kCount - 3);
        for (int i = 0; i < kCount; ++i) {
            const bool fails = i == 5 || i == 6 || i == 7;
            EXPECT_EQ(batch[i].result, fails ? -1 : batch[i].size) << i;
        }
        auto receiveAll = [](UdpSocket& s) {
            std::vector<std::string> got;
            char buf[64];
            int n;
            while ((n = s.Receive(buf, sizeof buf, nullptr, 200)) >= 0) got.emplace_back(buf, n);
            return got;
        };
        EXPECT_EQ(receiveAll(first.socket), (std::vector<std::string>{"aaaa", "bbbb", "cccc", "dd", "ffff", "gggggg"}));
        // The failed entries between runs neither dropped nor reordered their neighbours: ffff and
        // gggggg arrive right after dd.
        EXPECT_EQ(receiveAll(second.socket), (std::vector<std::string>{"eeee"}));
        // The failed run did not cost the socket its batching: the next batch goes out whole.
        Datagram again[] = {{"hhhh", 4, first.address}, {"iiii", 4, first.address}};
        EXPECT_EQ(sender.socket.SendBatch(again, 2), 2);
        EXPECT_EQ(sender.socket.Segments(), segmented);
        EXPECT_EQ(receiveAll(first.socket), (std::vector<std::string>{"hhhh", "iiii"}));
    }
}

}  // namespace
