// CUDPServer: the game server. It owns the sixteen authoritative player
// slots, receives the clients' datagrams, decides every shot, hit, kill,
// respawn and the end of the round, and sends every client the state of
// every player. It steps the kernel level controller.
//
// Threads: the receive thread only receives and decodes; decoded messages
// wait in a bounded queue until ApplyReceived runs them on the main thread
// under the frame lock, between steps. Sends go out under the send lock
// from the main thread. CloseGame stops the thread with Shutdown, joins it,
// and only then closes the sockets.
//
//   g_UDPServer = new CUDPServer();     // installs the players' and weapons' server seams
//   g_UDPServer->CreateGame("arena");   // level, sockets on port 7801, receive thread
//   ... each step: g_UDPServer->ApplyReceived(); ... g_UDPServer->Frame();
//   g_UDPServer->CloseGame();
#pragma once
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/task.h"
#include "level/levelkernel.h"
#include "net/packet.h"
#include "net/ratelog.h"
#include "net/shotpacer.h"
#include "platform/net/udp.h"
#include "platform/sys/clock.h"
#include "platform/sys/sync.h"

class CPlayer;
class CWeapon;

// Who a message comes from: a datagram's source address, or one of the
// server's own players (the shots of computer-controlled players).
struct CServerSender {
    platform::NetAddress address;
    CPlayer* player = nullptr;
};

class CUDPServer : public CTask, public ILevelServer {
public:
    static constexpr int kSlotCount = 16;
    static constexpr int32_t kStateInterval = 2;
    static constexpr int32_t kOpeningFrames = 120;  // 60 x 2
    static constexpr int32_t kNPCAppearFrames = 60;
    static constexpr int32_t kMaxPlayers = 8;         // what CODE_QUERYRESULT reports
    // Each joined player has its own share of the receive queue, and senders
    // that have not joined share a small one, so no sender crowds out another.
    static constexpr size_t kPlayerQueueShare = 64;
    static constexpr size_t kStrangerQueueShare = 32;
    static constexpr size_t kMaxQueuedMessages = kSlotCount * kPlayerQueueShare + kStrangerQueueShare;
    static constexpr int kChatLinesPerSecond = 4;  // a sender's chat beyond this is dropped
    static constexpr int kNamesPerSecond = 2;      // and its name changes beyond this
    static constexpr int kMaxRays = 64;                // a bound on a weapon's pellet count
    // How often the play flag and an ended round's result are told again:
    // each goes out once when it changes, and a lost one would leave a
    // player locked out of play or in a round that is over.
    static constexpr int32_t kRepeatFrames = 60;
    // A joined peer heard nothing from for this long has gone (its client
    // crashed or lost its link) and is removed as if it had left; a client
    // tells it is there at least once a second.
    static constexpr int64_t kSilenceLimitNs = 10 * 1000000000LL;
    // Silence is counted only while the server steps: a step later than this
    // (the host loading a level or stalled) counts as this long.
    static constexpr int64_t kMaxCountedStepNs = 250 * 1000000LL;
    static constexpr int kRejoinsPerSecond = 2;  // a slot's repeated joins answered, at most
    // A client that numbers its reload requests has each number served once.
    // One that does not (an older build) is served by the time they come:
    // how long after a reload ends a request may still be a repeat of its
    // own (a client repeats it until it hears the end). A repeat on its way
    // comes alone; a new request is asked again every quarter second, so in
    // that time the request that follows an unanswered one by at least
    // kReloadAgainNs is taken as new and served.
    static constexpr int64_t kReloadEchoNs = 3000 * 1000000LL;
    static constexpr int64_t kReloadAgainNs = 150 * 1000000LL;
    // A client's reload runs from its request, the server's from its
    // arrival, which a lost or late request puts off (by a repeat's quarter
    // second). A shot from the weapon in this last stretch of its reload
    // here means the client's reload has ended: the server's ends with it,
    // and the shot is taken from the full magazine.
    static constexpr int64_t kReloadLeadNs = 500 * 1000000LL;

    CUDPServer();
    ~CUDPServer() override;

    // Slot 14: the level controller, the round's limits, the players, and
    // every second frame every player's state.
    void Update() override;

    bool CreateGame(const char* mapName);
    void CloseGame();
    void ToggleDebugMode();
    bool IsOpen() const { return m_RecvSocket.IsOpen(); }

    // Runs the messages the receive thread queued (main thread, between steps).
    void ApplyReceived();
    // Messages received and not yet applied.
    size_t QueuedMessages();
    // Datagrams and messages refused or dropped since the server was made.
    uint64_t RefusedCount() const;
    // Decodes one datagram and applies it at once (no socket involved).
    void HandleDatagram(const platform::NetAddress& from, const void* data, int length);
    void ParseMessage(const CServerSender& sender, int32_t code, const PacketStringList& A, const PacketWordList& B,
                      const PacketIntList& C, const PacketVectorList& D);

    // With an address: to it; without: to every network player's peer.
    bool Send_core(const platform::NetAddress* to, const void* buffer, int length);
    void SendInts(const platform::NetAddress* to, int32_t code, int32_t a, int32_t b, int32_t c, int32_t d);
    void SendInt(const platform::NetAddress* to, int32_t code, int32_t value);
    void SendString(const platform::NetAddress* to, int32_t code, const char* text);
    void SendNumberText(const platform::NetAddress* to, int32_t code, int32_t number, const char* text);
    void SendPair(const platform::NetAddress* to, int32_t code, uint32_t w1, uint32_t w2);
    void SendVectors(const platform::NetAddress* to, int32_t code, uint32_t w1, uint32_t w2, const Vec3& v1,
                     const Vec3& v2, const Vec3& v3);
    void SendTriple(const platform::NetAddress* to, int32_t code, uint32_t w1, uint32_t w2, uint32_t w3);
    void SendIntsVector(const platform::NetAddress* to, int32_t code, uint32_t w1, uint32_t w2, uint32_t w3,
                        const Vec3& v);
    void SendCode(const platform::NetAddress* to, int32_t code);
    // The reload of `weapon`, of the player whose peer is `to`, ended:
    // CODE_RELOADED to it (with the number of the request it answers).
    void ReloadEnded(const platform::NetAddress& to, const CWeapon& weapon);
    // CODE_SPAWN of the player's place (to one peer, or without an address to all).
    void SendSpawn(const platform::NetAddress* to, const CPlayer* p);
    // CODE_SPECIALTIMERS of the player, stamped after every one sent before.
    void SendSpecialTimers(const platform::NetAddress* to, const CPlayer* p);

    // ILevelServer.
    void BroadcastPlayFlag(int32_t flag) override;
    void BroadcastLevelEvent(const char* event) override;
    void ResetPlayers() override;
    void ClearNPCs() override;

    void AddNPC(int32_t type);
    // Slot id's player, or null outside 0..15.
    CPlayer* GetPlayer(int32_t id) const;
    // The sender's slot player, or null.
    CPlayer* FindSender(const CServerSender& sender) const;

    // The receive port CreateGame binds (0: one the system picks, for tests).
    uint16_t m_Port = NET_SERVER_PORT;
    // The port actually bound while a game is open (0 otherwise).
    uint16_t GetBoundPort() const;
    // The clock shots are paced and peers' silence is measured by (tests
    // step it by hand).
    int64_t (*m_Clock)() = platform::NowNs;

    int32_t m_StateInterval = kStateInterval;
    CPlayer* m_Players[kSlotCount] = {};
    uint8_t m_Debug = 0;

    // What the steps (Update) cost since the server was made or last reported.
    struct StepCost {
        static constexpr int kBucketNs = 10000;  // the percentiles' resolution
        static constexpr int kBuckets = 500;     // the last also holds every longer step
        uint64_t steps = 0;
        int64_t totalNs = 0;
        int64_t peakNs = 0;
        uint32_t buckets[kBuckets] = {};
        void Add(int64_t ns);
        // The step time that `share` of the steps do not exceed.
        int64_t PercentileNs(double share) const;
    };
    StepCost m_StepCost;
    // Prints the mean, the median, the 99th percentile and the peak step as
    // shares of the 16.67 ms frame and starts over.
    void ReportStepCost();

private:
    struct Received {
        platform::NetAddress from;
        int32_t code = 0;
        PacketArgs args;
    };

    void ReceiveThread();
    void StopThread();
    void HitScan(CPlayer* shooter, const Vec3& origin);
    void AcceptPlayer(const CServerSender& sender, const PacketStringList& A);
    // The slot's id and the map, to its peer (and the join's name, if it has none).
    void Welcome(CPlayer* slot, const PacketStringList& A);
    // A join from a peer that holds its slot already (its answer was lost):
    // nothing of the slot changes, the answer is given again.
    void AnswerRepeatedJoin(CPlayer* slot, const PacketStringList& A);
    void LeavePlayer(const CServerSender& sender);
    // Frees a network player's slot (a leave, or a peer gone silent; the
    // caller prints why).
    void RemovePlayer(CPlayer* p);
    // The slot whose peer is exactly this address and port, or null.
    CPlayer* SlotOf(const platform::NetAddress& address) const;
    // Notes that the slot whose peer is exactly this address spoke.
    void NoteHeard(const platform::NetAddress& from);
    // Removes the peers silent for kSilenceLimitNs of the server's steps.
    void DropSilentPeers();
    void CheckRoundEnd();
    // What a joiner missed of the round the others are in.
    void SendRoundState(const platform::NetAddress& to, const CPlayer* joiner);
    // Once a second to each seat, on a step of the second of its own so that
    // no step carries every seat's: the play flag, names and scores, every
    // living player's place, weapon in hand and special-move timers, the
    // opening of the running round, and an ended round's end, to those
    // still in it.
    void RepeatRoundState();
    // The step of the second (0 to kRepeatFrames - 1) a slot's seat is told on.
    static int32_t RepeatStepOf(int32_t slot);
    // The ended round's end as this slot's peer is told it (its own result);
    // 0 when no round ended.
    int BuildRoundEnd(PacketBuffer& out, const CPlayer& p) const;
    void SendRoundEnd(const CPlayer* p);
    // ...and every joined client's seat its own.
    void SendRoundEndToSeats();
    // Whether a client of this process has joined this game (it runs the
    // opening whose end opens play).
    bool OwnClientJoined() const;
    void BroadcastStates();
    // A player's special-move timers with the next stamp: a client applies
    // none older than the last it applied, so a late word (a move's start
    // held on the way past its end) cannot undo a newer one.
    int BuildSpecialTimers(PacketBuffer& out, const CPlayer& p);
    uint32_t m_TimersStamp = 0;
    // Sends m_StateBatch's first `count` datagrams, a line for each that fails,
    // within the failure lines' rate (under m_SendLock).
    bool SendBatch(int count, const char* failure = "[Server]: Failure to Send_core.");
    // Logs a refused or dropped message, at most a few lines a second.
    void Refuse(const char* line);
    // A line a peer's message prints, within the player lines' rate.
    template <typename... Args>
    void PlayerLine(const char* format, Args... args);
    // The queue share a datagram from this address draws on: a slot, or
    // kSlotCount for senders that have not joined. Under m_QueueLock.
    int QueueShareOf(const platform::NetAddress& from) const;
    // Copies the players' peer addresses for the receive thread (main thread).
    void PublishPeers();
    // Whether a joined player may fire now, by its weapon's rate.
    bool ShotAllowed(CPlayer* p);
    // Whether a joined player's chat line or name may be relayed now.
    struct RelayBudget {
        uint32_t window = 0;
        int used = 0;
        bool told = false;  // its sender was told of a refusal since the last line that went
        bool Take(int perSecond);
    };
    bool RelayAllowed(RelayBudget (&budgets)[kSlotCount], CPlayer* p, int perSecond);
    // An older peer's CODE_RELOAD (no number): begins a reload unless it is
    // a late repeat of the one that ended.
    void ServeReload(CPlayer* p);
    // CODE_RELOAD [number, slot]: a new number reloads that weapon, a repeat
    // of the last is answered and begins nothing, an earlier one is dropped.
    void ServeNumberedReload(CPlayer* p, const platform::NetAddress& from, uint32_t number, int32_t slot);
    void SendReloaded(const platform::NetAddress& to, uint32_t number);
    // A peer's shot late in a reload its numbered request began ends that reload.
    void EndReloadForShot(CPlayer* p);
    struct ReloadEcho {
        bool repeated = false;  // the request came again while the reload ran
        bool ended = false;
        int64_t endedNs = 0;    // on m_Clock
        int64_t unservedNs = -1;  // the first request left unserved since the end
    };

    std::thread m_Thread;
    platform::UdpSocket m_RecvSocket;
    platform::UdpSocket m_SendSocket;
    platform::RecursiveLock m_SendLock;

    std::mutex m_QueueLock;  // a leaf: nothing else is taken under it
    std::deque<Received> m_Queue;
    uint64_t m_DroppedMessages = 0;
    // Under m_QueueLock: the peers as the main thread last saw them, the
    // addresses with joins queued and not yet applied, and each share's
    // waiting messages.
    struct PendingJoin {
        platform::NetAddress from;
        int joins = 0;
    };
    platform::NetAddress m_QueuePeers[kSlotCount] = {};
    std::vector<PendingJoin> m_PendingJoins;
    size_t m_QueuedPerShare[kSlotCount + 1] = {};

    // Per slot (main thread): each weapon's shots' pace (a client cools its
    // weapons apart, so a shot right after a switch is honest), and the
    // current second's chat lines and names.
    static constexpr int kWeaponsPerPlayer = 3;
    CShotPacer m_ShotPacers[kSlotCount][kWeaponsPerPlayer];
    // Per slot, a numbering peer's reload requests: the last number served
    // and its weapon slot, and for each weapon the request its running
    // reload answers and when that began (on m_Clock).
    struct ReloadRequests {
        bool numbered = false;
        uint32_t last = 0;
        int32_t lastSlot = -1;
        uint32_t asked[kWeaponsPerPlayer] = {};
        int64_t beganNs[kWeaponsPerPlayer] = {};
    };
    ReloadRequests m_Reloads[kSlotCount];
    RelayBudget m_ChatBudget[kSlotCount];
    RelayBudget m_NameBudget[kSlotCount];
    RelayBudget m_RejoinBudget[kSlotCount];
    ReloadEcho m_ReloadEchoes[kSlotCount];

    // Silence: a clock that runs with the server's steps (a stalled step
    // counts kMaxCountedStepNs at most), and when each slot's peer last spoke
    // on it (main thread).
    bool m_Stepped = false;
    int64_t m_LastStepNs = 0;
    int64_t m_SteppedNs = 0;
    int64_t m_HeardNs[kSlotCount] = {};

    // Whether this round's opening went out (a later joiner is given it, and
    // everyone again once a second), and how the ended round ended with each
    // slot's own result as it stood then (kept to be told again).
    bool m_OpeningGiven = false;
    int32_t m_OpeningAge = -1;  // the step it went out on (not repeated on that one)
    enum class RoundEnd { None, Result, Failure };
    RoundEnd m_RoundEnd = RoundEnd::None;
    int32_t m_RoundEndAge = -1;  // the step it was told on (not repeated on that one)
    static constexpr int kResultValues = 6;  // seconds, kills, deaths, best chain, accuracy, rank
    int32_t m_Results[kSlotCount][kResultValues] = {};

    // A broadcast's packets and datagrams, kept to spare a step the building
    // and the allocation (main thread, under m_SendLock while sent).
    struct StateForms {
        PacketBuffer brief;
        PacketBuffer full;
        int briefLength = 0;
        int fullLength = 0;
    };
    StateForms m_StateForms[kSlotCount];
    // The repeats' packets of a step, each slot's at its index (length 0: none).
    struct RepeatForms {
        PacketBuffer flag, opening, end;
        int flagLength = 0, openingLength = 0;
        PacketBuffer name[kSlotCount], score[kSlotCount], spawn[kSlotCount], timers[kSlotCount], slot[kSlotCount];
        int nameLength[kSlotCount] = {}, scoreLength[kSlotCount] = {}, spawnLength[kSlotCount] = {};
        int timersLength[kSlotCount] = {}, slotLength[kSlotCount] = {};
    };
    RepeatForms m_RepeatForms;
    platform::UdpSocket::Datagram m_StateBatch[kSlotCount * kSlotCount];

    CRateLimitedLog m_RefuseLog{"CUDPServer", "refused datagrams", 2};
    // Senders without a slot (a guest of a game this host closed, a joiner of
    // a full one) may talk for as long as they run: their lines are few over
    // a long window. Joined peers' queries (their sign of life) print nothing.
    static constexpr uint32_t kStrangerLogWindowMs = 10000;
    CRateLimitedLog m_StrangerLog{"CUDPServer", "datagrams from senders without a slot", 1, kStrangerLogWindowMs};
    CRateLimitedLog m_QueryLog{"CUDPServer", "queries", 1, kStrangerLogWindowMs};
    CRateLimitedLog m_FullLog{"CUDPServer", "joins refused for want of a slot", 1, kStrangerLogWindowMs};
    // Joins, leaves, names and readies: one line each, as often as a peer sends them.
    CRateLimitedLog m_PlayerLog{"CUDPServer", "player lines", 10};
    // Sends that fail: a peer whose address vanished fails every datagram.
    CRateLimitedLog m_SendFailLog{"CUDPServer", "failed sends", 2};
};

// The game server, made by engine start-up.
extern CUDPServer* g_UDPServer;
