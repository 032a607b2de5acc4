// The player's side of the game protocol: one CUDPClient, made at start-up.
//
// The listen thread only receives and decodes; decoded messages wait in a
// queue until the main thread applies them under the frame lock, between
// steps (ProcessMessages) and inside Connect's wait for the query answer.
// Only datagrams from the server's address are taken.
//
//   g_UDPClient->Connect("127.0.0.1", "join", "join", "Name", 1);
//   each step, frame lock held:  g_UDPClient->ProcessMessages();
//   g_UDPClient->SendCode(CODE_READY);
//   g_UDPClient->Disconnect();            // CODE_LEAVE, title level "os"
//
// What the client needs of the client level controller, the demo and the
// result screen goes through g_ClientHooks; a null entry does nothing.
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <thread>

#include "foundation/vecmath.h"
#include "net/packet.h"
#include "net/ratelog.h"
#include "platform/net/udp.h"
#include "platform/sys/clock.h"
#include "platform/sys/sync.h"

struct CUDPClientHooks {
    void (*LoadLevel)(const char* name) = nullptr;  // CODE_MAP; "os" after a disconnect
    void (*RaiseEvent)(int32_t event) = nullptr;    // level events: 0 Opening, 2 Success, 4 Failure
    // CODE_RESULT: [seconds, kills, deaths, best chain, accuracy percent, rank index].
    void (*ShowResult)(const int32_t* values) = nullptr;
    void (*DemoRoundEnd)() = nullptr;                         // the demo player's end of round
    void (*RecordRoundEnd)(const int32_t* values) = nullptr;  // the recorder: six values, null on failure
    void (*RecordShotEffect)(int32_t weaponType, const Vec3& point, const Vec3& surface) = nullptr;
    // Called at each check of Connect's wait (frame lock held), so that the
    // server of this process can answer the query: its queue waits for the
    // main thread too. InstallClientNet points it at CUDPServer::ApplyReceived.
    void (*WaitPump)() = nullptr;
};
extern CUDPClientHooks g_ClientHooks;

class CUDPClient {
public:
    static constexpr int kWaitChecks = 100;
    static constexpr int kWaitSleepMs = 10;
    static constexpr int32_t kSpawnInputLock = 30;   // 60 x 0.5
    static constexpr int32_t kRoundEndInputLock = 60;
    static constexpr size_t kQueueLimit = 4096;      // messages waiting for the main thread
    static constexpr size_t kStepBudget = 256;       // messages one step applies
    static constexpr uint32_t kAllOnes = 0xFFFFFFFFu;
    static constexpr int kSlots = 16;  // the server's player slots
    // Repairs of lost datagrams: the query is asked again within Connect's
    // wait, the join until its answers (id and level) are in, and a server
    // silent for a while is asked whether it is still there; one silent for
    // kSilenceLimitMs, asked or not, is gone (a closing game says nothing).
    static constexpr int kQueryRepeatChecks = 20;
    static constexpr uint32_t kJoinRepeatMs = 1000;
    static constexpr uint32_t kSilenceAskMs = 1000;
    static constexpr uint32_t kSilenceLimitMs = 5000;
    // The server drops a peer it has not heard for a while: a client with
    // nothing else to say asks the server's state this often.
    static constexpr uint32_t kKeepAliveMs = 1000;
    // Requests the server must see (a spawn, a reload, a weapon switch) are
    // sent again this often until their answer comes, up to a deadline.
    static constexpr uint32_t kRequestRepeatMs = 250;
    static constexpr uint32_t kSpawnRequestMs = 10000;
    static constexpr uint32_t kWeaponRequestMs = 3000;
    static constexpr uint32_t kReloadGraceMs = 1000;  // past the weapon's own reload time
    // A copy that no state has named for this long left the server's game.
    static constexpr uint32_t kCopyStaleMs = 2000;

    struct QueryRecord {
        uint32_t players = kAllOnes;
        uint32_t maxPlayers = kAllOnes;
        uint32_t roundTrip = kAllOnes;
        uint32_t sendTime = kAllOnes;  // all ones once answered
    };

    CUDPClient();
    ~CUDPClient();
    CUDPClient(const CUDPClient&) = delete;
    CUDPClient& operator=(const CUDPClient&) = delete;

    void Connect(const char* host, const char* joinWord1, const char* joinWord2, const char* name,
                 int32_t characterType);
    void Disconnect();
    // Drops the connection without CODE_LEAVE and without a level change.
    void IllegalDisconnect();
    bool IsConnected() const { return m_Socket.IsOpen(); }
    // Whether the server knows this client by that address (its socket's own).
    bool SpeaksFrom(const platform::NetAddress& peer) const;
    void ToggleDebug() { m_Verbose = m_Verbose ? 0 : 1; }
    bool IsVerbose() const { return m_Verbose != 0; }

    // Requests that are repeated until the server answers them: the ready
    // request of a waiting player (its spawn), a reload (CODE_RELOADED) and a
    // weapon switch (CODE_SELECTSLOT for that slot).
    void RequestSpawn();
    void RequestReload();
    void RequestWeapon(const char* slot);

    // Senders: nothing is sent while not connected.
    void SendVectors(int32_t code, const Vec3& v1, const Vec3& v2);
    void SendString(int32_t code, const char* text);
    void SendCode(int32_t code);
    void SendVec3x3(int32_t code, const Vec3& v1, const Vec3& v2, const Vec3& v3);
    void SendInt(int32_t code, int32_t value);
    void Say(const char* text);
    bool Send_core(const void* buffer, int length);

    // Main thread, frame lock held: applies queued messages in order, at
    // most kStepBudget of them; the rest wait for the next call.
    void ProcessMessages();
    // Main thread, once a step after ProcessMessages: repeats an unanswered
    // join, asks a silent server, and leaves one that stays silent.
    void Tick();
    // Decodes one datagram and applies it at once (tests and the fuzzer; the
    // game goes through the listen thread's queue).
    void HandleDatagram(const void* data, int length);
    // Datagrams and messages dropped since the client was made.
    uint64_t DroppedCount() const { return m_DropLog.Total(); }
    // Messages received and waiting for the main thread.
    size_t QueuedCount() {
        platform::LockGuard guard(m_QueueLock);
        return m_Queue.size();
    }
    // Applies one decoded message.
    void HandleMessage(int32_t code, const PacketArgs& args);

    const QueryRecord& GetQuery() const { return m_Query; }
    const std::string& GetHost() const { return m_Host; }
    // Tests talk to a fake server on another port.
    void SetServerPort(uint16_t port) { m_ServerPort = port; }
    // The clock every time of the client is read on, the listen thread's
    // too (tests set one of their own). Times another thread stores may be
    // later than a reading taken before: differences go through MsSince.
    uint32_t (*m_Clock)() = platform::NowMs;

    // The listen thread's body; returns 0.
    uint32_t ListenThread();

private:
    struct Message {
        int32_t code;
        PacketArgs args;
    };

    void DisconnectSequence();
    // Sends CODE_LEAVE when asked, ends the listen thread and closes the socket.
    void CloseConnection(bool sendLeave);
    void ClearQueue();
    void RoundEnd(const int32_t* values);

    // What the join sends, kept to send it again; which of its answers came,
    // and what this connection has seen of its level.
    struct JoinRecord {
        std::string word;
        std::string name;
        int32_t characterType = 0;
        bool gotId = false;
        bool gotMap = false;
        std::string map;             // the level CODE_MAP loaded
        uint32_t sentMs = 0;
        bool openingHeld = false;    // the opening came before the level it opens
        bool openingRaised = false;  // raised once: the server repeats it
        bool playOpened = false;     // play opened while joined: a result may rank
    };
    void SendJoin();
    void RaiseOpening();
    void RepeatRequests(uint32_t now);
    // CODE_RELOAD [number, slot] of the reload asked last.
    void SendReload();
    void DropStaleCopies(uint32_t now);
    void LeaveSilentServer(uint32_t now);
    // Says why in the console and the chat window, and disconnects.
    void LeaveSaying(const std::string& line);

    struct Request {
        bool pending = false;
        uint32_t firstMs = 0;
        uint32_t lastMs = 0;
        uint32_t deadlineMs = 0;  // from firstMs
        int32_t slot = -1;        // the weapon slot asked for (a switch), or reloaded
        uint32_t number = 0;      // a reload's request number
    };
    // Marks a request just sent pending, to be repeated until its deadline.
    void StartRequest(Request& r, uint32_t deadlineMs);

    JoinRecord m_Join;
    // The listen thread's last datagram from the server that belongs to a
    // game (anything but a query answer, which a server gives anyone), and
    // its last query answer.
    std::atomic<uint32_t> m_LastHeardMs{0};
    std::atomic<uint32_t> m_LastAnswerMs{0};
    uint32_t m_LastAskedMs = 0;
    std::atomic<uint32_t> m_LastSentMs{0};
    uint32_t m_LastCopyCheckMs = 0;
    uint32_t m_LastStateMs[kSlots] = {};  // each slot's last CODE_PLAYERSTATE
    // Each slot's special-move timers as last told, by the server's stamp:
    // an older word (a datagram overtaken on the way) does not undo a newer.
    struct TimersStamp {
        bool known = false;
        uint32_t stamp = 0;
    };
    TimersStamp m_TimersStamps[kSlots];
    Request m_SpawnRequest, m_ReloadRequest, m_WeaponRequest;
    // Each reload asked has a number of its own, which its repeats carry: the
    // server serves a number once. They go on across connections and start
    // from the clock, so that a server still holding this address's slot
    // from an earlier run takes the next one as new.
    uint32_t m_ReloadNumber = platform::NowMs();

    std::thread m_ListenThread;
    std::atomic<uint8_t> m_Verbose{0};
    QueryRecord m_Query;
    std::string m_Host;

    platform::UdpSocket m_Socket;
    platform::NetAddress m_Server;
    uint16_t m_ServerPort = NET_SERVER_PORT;
    platform::RecursiveLock m_SendLock;

    platform::RecursiveLock m_QueueLock;  // leaf
    std::deque<Message> m_Queue;
    CRateLimitedLog m_DropLog{"CUDPClient", "dropped datagrams", 1};
    CRateLimitedLog m_SendFailLog{"CUDPClient", "failed sends", 1};
    uint32_t m_Generation = 0;  // bumped at each close: queued messages of an old connection are not applied
};

extern CUDPClient* g_UDPClient;

// Fills the player's and the weapon's client-side send entries with
// g_UDPClient's senders, and Connect's wait pump (start-up calls it after
// making the client).
void InstallClientNet();
