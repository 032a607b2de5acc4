#include "net/udpserver.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "foundation/consolehooks.h"
#include "engine/frameloop.h"
#include "foundation/safetext.h"
#include "foundation/vecmath.h"
#include "level/scriptcommands.h"
#include "net/udpclient.h"
#include "platform/sys/clock.h"
#include "render/mesh.h"
#include "world/levelmodel.h"
#include "world/player.h"
#include "world/weapon.h"

CUDPServer* g_UDPServer = nullptr;

namespace {

// The server whose senders the players' and weapons' seams use.
CUDPServer* s_Installed = nullptr;

void Print(const char* line) {
    if (g_ConsolePrint) g_ConsolePrint(line);
}

template <typename... Args>
void Printf(const char* format, Args... args) {
    char line[512];
    std::snprintf(line, sizeof line, format, args...);
    Print(line);
}

// A vector from a peer: finite, and small enough that a step's integration
// (position += velocity) cannot overflow to infinity.
constexpr float kMaxCoordinate = 1.0e6f;
bool IsPlausible(const Vec3& v) {
    return IsFiniteVec3(v) && std::fabs(v.x) <= kMaxCoordinate && std::fabs(v.y) <= kMaxCoordinate &&
           std::fabs(v.z) <= kMaxCoordinate;
}

int AddressNumber(const platform::NetAddress& a) { return static_cast<int>(a.InAddrNumber()); }

// Decimal text from a peer, as atoi reads it but without overflow.
int32_t ParseDecimal(const std::string& text) {
    errno = 0;
    long long v = std::strtoll(text.c_str(), nullptr, 10);
    return static_cast<int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

uint32_t FloatBits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, sizeof w);
    return w;
}

int32_t SaturatedDouble(int32_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{v} * 2, INT32_MIN, INT32_MAX));
}

// The rotation angles (units of pi) whose turn of +z is the facing direction.
Vec3 RotationOfFacing(const Vec3& facing) {
    constexpr float kPi = 3.14159265358979f;
    const float horizontal = std::sqrt(facing.x * facing.x + facing.z * facing.z);
    return Vec3(std::atan2(-facing.y, horizontal) / kPi, std::atan2(facing.x, facing.z) / kPi, 0.0f);
}

// What a round counts of a player, which a new character (Init) zeroes.
struct KeptScore {
    int32_t kills, deaths, streak, bestChain, shots, hits;
    static KeptScore Of(const CPlayer& p) {
        return {p.m_Kills, p.m_Deaths, p.m_Streak, p.m_BestChain, p.m_Shots, p.m_Hits};
    }
    void RestoreTo(CPlayer& p) const {
        p.m_Kills = kills;
        p.m_Deaths = deaths;
        p.m_Streak = streak;
        p.m_BestChain = bestChain;
        p.m_Shots = shots;
        p.m_Hits = hits;
    }
};

// A player's accuracy in whole percent; 0 before any counted shot.
int32_t AccuracyOf(const CPlayer& p) {
    if (p.m_Shots <= 0) return 0;
    const double percent = std::trunc(static_cast<double>(p.m_Hits) / p.m_Shots * 100.0);
    return static_cast<int32_t>(std::clamp(percent, 0.0, 100.0));
}

// A seat a datagram reaches: a joined client's player.
bool IsGuestSeat(const CPlayer& p) { return p.HasPeer() && p.m_Kind == CPlayer::kKindNetwork; }

// Whether `seat`'s peer is the one that plays `player`: a peer is its
// address and port, so two behind one address are each told the other in full.
bool PlaysFrom(const CPlayer& player, const CPlayer& seat) {
    return player.HasPeer() && player.m_PeerAddress == seat.m_PeerAddress;
}

// A player's place as CODE_SPAWN tells it.
int BuildSpawn(PacketBuffer& out, const CPlayer& p) {
    return Packet_BuildWordsVectors(out, CODE_SPAWN, static_cast<uint32_t>(p.m_Id),
                                    static_cast<uint32_t>(p.m_CharacterType), p.Position, p.Direction, p.Velocity);
}

int BuildNumberText(PacketBuffer& out, int32_t code, int32_t number, const char* text) {
    return Packet_BuildStrings(out, code, std::to_string(number), text ? text : "");
}

// ---- the seams the players and weapons send through ----

CUDPServer* Server() { return s_Installed; }

void NetBroadcastScore(CPlayer* p) {
    if (Server()) Server()->SendTriple(nullptr, CODE_SCORE, p->m_Id, p->m_Kills, p->m_Deaths);
}
void NetBroadcastSetName(CPlayer* p) {
    if (Server()) Server()->SendNumberText(nullptr, CODE_SETNAME, p->m_Id, p->m_Name.c_str());
}
void NetBroadcastSpawn(CPlayer* p) {
    if (Server()) Server()->SendSpawn(nullptr, p);
}
void NetBroadcastSound(const char* cue) {
    if (Server()) Server()->SendString(nullptr, CODE_SOUND, cue);
}
void NetSendSound(const platform::NetAddress& to, const char* cue) {
    if (Server()) Server()->SendString(&to, CODE_SOUND, cue);
}
void NetBroadcastSpecialTimers(CPlayer* p) {
    if (Server()) Server()->SendSpecialTimers(nullptr, p);
}
void NetSendSelectSlot(const platform::NetAddress& to, int32_t id, int32_t slot) {
    if (Server()) Server()->SendPair(&to, CODE_SELECTSLOT, id, slot);
}
void NetBroadcastVitals(CPlayer* p) {
    if (Server()) Server()->SendTriple(nullptr, CODE_VITALS, p->m_Id, p->m_HitPoints, p->m_Gauge);
}
void NetBroadcastDamage(CPlayer* p, int32_t amount, int32_t weaponType, const Vec3& direction) {
    if (Server()) Server()->SendIntsVector(nullptr, CODE_DAMAGE, p->m_Id, amount, weaponType, direction);
}
void NetServerShot(CPlayer* shooter, const Vec3& origin, const Vec3& direction) {
    if (!Server() || !shooter) return;
    PacketWordList words;
    for (const Vec3& v : {origin, direction})
        for (float f : {v.x, v.y, v.z}) words.push_back(FloatBits(f));
    CServerSender sender;
    sender.player = shooter;
    Server()->ParseMessage(sender, CODE_SHOT, PacketStringList(), words, PacketIntList(), PacketVectorList());
}
void NetBroadcastDryFire(CPlayer* shooter) {
    if (Server() && shooter) Server()->SendInt(nullptr, CODE_DRYFIRE, shooter->m_Id);
}
void NetSendReloaded(const platform::NetAddress& to, const CWeapon& weapon) {
    if (Server()) Server()->ReloadEnded(to, weapon);
}
void NetAddNPC(int32_t type) {
    if (Server()) Server()->AddNPC(type);
}
CPlayer* NetGetServerPlayer(int32_t id) { return Server() ? Server()->GetPlayer(id) : nullptr; }
CPlayerLevel* NetGetServerLevel() { return g_KernelLevelController; }

// Fills the seams with the server's senders, or (null) empties them.
void InstallSeams(CUDPServer* server) {
    s_Installed = server;
    auto pick = [server](auto fn) { return server ? fn : nullptr; };
    g_PlayerNet.BroadcastScore = pick(NetBroadcastScore);
    g_PlayerNet.BroadcastSetName = pick(NetBroadcastSetName);
    g_PlayerNet.BroadcastSpawn = pick(NetBroadcastSpawn);
    g_PlayerNet.BroadcastSound = pick(NetBroadcastSound);
    g_PlayerNet.SendSound = pick(NetSendSound);
    g_PlayerNet.BroadcastSpecialTimers = pick(NetBroadcastSpecialTimers);
    g_PlayerNet.SendSelectSlot = pick(NetSendSelectSlot);
    g_PlayerNet.BroadcastVitals = pick(NetBroadcastVitals);
    g_PlayerNet.BroadcastDamage = pick(NetBroadcastDamage);
    g_PlayerWorld.GetServerPlayer = pick(NetGetServerPlayer);
    g_PlayerWorld.GetServerLevel = pick(NetGetServerLevel);
    g_WeaponNet.ServerShot = pick(NetServerShot);
    g_WeaponNet.BroadcastDryFire = pick(NetBroadcastDryFire);
    g_WeaponNet.SendReloaded = pick(NetSendReloaded);
    g_ScriptCommandHooks.AddNPC = pick(NetAddNPC);
    g_LevelServer = server;
}

}  // namespace

// ---- life cycle ----

CUDPServer::CUDPServer() {
    for (int i = 0; i < kSlotCount; ++i) {
        m_Players[i] = new CPlayer(i, false);
        m_Players[i]->Clear();
    }
    InstallSeams(this);
}

CUDPServer::~CUDPServer() {
    CloseGame();
    if (s_Installed == this) InstallSeams(nullptr);
    for (CPlayer*& p : m_Players) {
        delete p;
        p = nullptr;
    }
}

bool CUDPServer::CreateGame(const char* mapName) {
    if (m_RecvSocket.IsOpen() || m_SendSocket.IsOpen()) CloseGame();
    // The port first: a game that cannot receive would only look open, and
    // the level is left as it was when there is no game to play it.
    platform::NetAddress local;
    local.port = m_Port;
    bool inUse = false;
    if (!m_RecvSocket.Open() || !m_SendSocket.Open() || !m_RecvSocket.Bind(local, &inUse)) {
        if (inUse)
            Printf(" -> Server: Port %d is in use (another game running on this machine?); no game created.",
                   static_cast<int>(m_Port));
        else
            Printf(" -> Server: Can't open port %d.", static_cast<int>(m_Port));
        m_RecvSocket.Close();
        m_SendSocket.Close();
        return false;
    }
    if (!mapName || !g_KernelLevelController || !g_KernelLevelController->ChangeLevel(mapName)) {
        Print(" -> Invalid Mapname.");
        m_RecvSocket.Close();
        m_SendSocket.Close();
        return false;
    }
    m_OpeningGiven = false;
    m_RoundEnd = RoundEnd::None;
    m_Thread = std::thread(&CUDPServer::ReceiveThread, this);
    Printf(" -> Created Game - %s", mapName);
    return true;
}

void CUDPServer::StopThread() {
    m_RecvSocket.Shutdown();
    if (m_Thread.joinable()) m_Thread.join();
}

void CUDPServer::CloseGame() {
    Print(" -> Server: Closing.");
    // Each seat is told it has no place here any more, twice as one may be
    // lost, so that it leaves now instead of after its silence limit: this
    // process's own client too, whose screen would hold the closed game.
    // (One that joins the next game at once drops the word with its old
    // connection.)
    if (m_SendSocket.IsOpen())
        for (const CPlayer* p : m_Players)
            if (IsGuestSeat(*p))
                for (int i = 0; i < 2; ++i) SendInt(&p->m_PeerAddress, CODE_LOCALSTATE, 2);
    StopThread();
    m_RecvSocket.Close();
    m_SendSocket.Close();
    {
        std::lock_guard<std::mutex> lock(m_QueueLock);
        m_Queue.clear();
        for (size_t& n : m_QueuedPerShare) n = 0;
        m_PendingJoins.clear();
    }
    // The closed game's players are gone with it: their slots are free for the next game.
    for (CPlayer* p : m_Players) {
        if (!p->HasPeer()) continue;
        p->m_PeerAddress = platform::NetAddress();
        p->Clear();
    }
    PublishPeers();
    Print(" -> Server: Closen.");
}

void CUDPServer::ToggleDebugMode() {
    m_Debug = m_Debug ? 0 : 1;
    Print(m_Debug ? " -> Server: Enter Debug Mode." : " -> Server: Leave Debug Mode.");
}

uint16_t CUDPServer::GetBoundPort() const {
    platform::NetAddress a;
    return m_RecvSocket.IsOpen() && m_RecvSocket.LocalAddress(a) ? a.port : 0;
}

CPlayer* CUDPServer::GetPlayer(int32_t id) const { return id >= 0 && id < kSlotCount ? m_Players[id] : nullptr; }

// ---- receiving ----

void CUDPServer::ReceiveThread() {
    PacketBuffer buffer;
    for (;;) {
        std::memset(buffer, 0, sizeof buffer);
        platform::NetAddress from;
        const int n = m_RecvSocket.Receive(buffer, sizeof buffer, &from);
        if (n == platform::kNetTimedOut) continue;
        if (n < 0) break;
        Received message;
        message.from = from;
        const char* reason = nullptr;
        message.code = Packet_DecodeQuiet(buffer, n, message.args.A, message.args.B, message.args.C, message.args.D,
                                          &reason);
        if (message.code == PACKET_INVALID) {
            char line[160];
            std::snprintf(line, sizeof line, "CUDPServer: dropped a datagram from %s (%s).", from.ToString().c_str(),
                          reason ? reason : "malformed");
            Refuse(line);
            continue;
        }
        const char* dropped = nullptr;
        bool fromStranger = false;
        {
            std::lock_guard<std::mutex> lock(m_QueueLock);
            const int share = QueueShareOf(from);
            const bool stranger = share == kSlotCount;
            const bool joining = message.code == CODE_JOIN || message.code == CODE_QUERYSTATE;
            auto pending = std::find_if(m_PendingJoins.begin(), m_PendingJoins.end(),
                                        [&from](const PendingJoin& j) { return j.from == from; });
            // A join's own follow-ups (name, character) come before it is applied.
            const bool followUp = pending != m_PendingJoins.end() &&
                                  (message.code == CODE_SETNAME || message.code == CODE_SETCHARACTER);
            if (stranger && !joining && !followUp) {
                dropped = "CUDPServer: a datagram from a sender that has not joined dropped.";
                fromStranger = true;
            } else if (m_QueuedPerShare[share] >= (stranger ? kStrangerQueueShare : kPlayerQueueShare)) {
                dropped = "CUDPServer: receive queue full, datagram dropped.";
            } else {
                if (stranger && message.code == CODE_JOIN) {
                    if (pending != m_PendingJoins.end()) {
                        ++pending->joins;
                    } else {
                        if (m_PendingJoins.size() >= kSlotCount) m_PendingJoins.erase(m_PendingJoins.begin());
                        m_PendingJoins.push_back({from, 1});
                    }
                }
                ++m_QueuedPerShare[share];
                m_Queue.push_back(std::move(message));
            }
            if (dropped) ++m_DroppedMessages;
        }
        if (dropped) (fromStranger ? m_StrangerLog : m_RefuseLog).Print(dropped);
    }
    Print("CUDPServer: Failure to Recv.");
}

void CUDPServer::Refuse(const char* line) { m_RefuseLog.Print(line); }

template <typename... Args>
void CUDPServer::PlayerLine(const char* format, Args... args) {
    if (m_PlayerLog.Allow()) Printf(format, args...);
}

int CUDPServer::QueueShareOf(const platform::NetAddress& from) const {
    for (int i = 0; i < kSlotCount; ++i)
        if ((m_QueuePeers[i].ip != 0 || m_QueuePeers[i].port != 0) && m_QueuePeers[i].ip == from.ip) return i;
    return kSlotCount;
}

void CUDPServer::PublishPeers() {
    std::lock_guard<std::mutex> lock(m_QueueLock);
    for (int i = 0; i < kSlotCount; ++i)
        m_QueuePeers[i] = m_Players[i]->HasPeer() ? m_Players[i]->m_PeerAddress : platform::NetAddress();
    std::erase_if(m_PendingJoins, [this](const PendingJoin& j) { return QueueShareOf(j.from) != kSlotCount; });
}

uint64_t CUDPServer::RefusedCount() const { return m_RefuseLog.Total() + m_StrangerLog.Total() + m_FullLog.Total(); }

void CUDPServer::ApplyReceived() {
    std::deque<Received> batch;
    {
        std::lock_guard<std::mutex> lock(m_QueueLock);
        batch.swap(m_Queue);
        for (size_t& n : m_QueuedPerShare) n = 0;
    }
    if (batch.empty()) return;
    platform::RecursiveLock* frameLock = g_FrameLock;
    if (frameLock) frameLock->Lock();
    for (const Received& m : batch) {
        CServerSender sender;
        sender.address = m.from;
        ParseMessage(sender, m.code, m.args.A, m.args.B, m.args.C, m.args.D);
    }
    {
        // A join that was applied and refused (no free slot) leaves its
        // sender a stranger again, with no follow-ups to let through.
        std::lock_guard<std::mutex> lock(m_QueueLock);
        for (const Received& m : batch) {
            if (m.code != CODE_JOIN) continue;
            auto j = std::find_if(m_PendingJoins.begin(), m_PendingJoins.end(),
                                  [&m](const PendingJoin& p) { return p.from == m.from; });
            if (j != m_PendingJoins.end() && --j->joins <= 0) m_PendingJoins.erase(j);
        }
    }
    PublishPeers();
    if (frameLock) frameLock->Unlock();
}

size_t CUDPServer::QueuedMessages() {
    std::lock_guard<std::mutex> lock(m_QueueLock);
    return m_Queue.size();
}

void CUDPServer::HandleDatagram(const platform::NetAddress& from, const void* data, int length) {
    PacketArgs args;
    const int32_t code = Packet_DecodeQuiet(data, length, args.A, args.B, args.C, args.D);
    if (code == PACKET_INVALID) {
        Refuse("CUDPServer: dropped a malformed datagram.");
        return;
    }
    CServerSender sender;
    sender.address = from;
    ParseMessage(sender, code, args.A, args.B, args.C, args.D);
    PublishPeers();
}

CPlayer* CUDPServer::FindSender(const CServerSender& sender) const {
    // A peer is its address and port: two clients behind one address (one
    // router, or a client restarted before its old slot was freed) each speak
    // for their own slot, and one that has not joined for none.
    for (CPlayer* p : m_Players) {
        if (sender.player) {
            if (p == sender.player) return p;
        } else if (p->HasPeer() && p->m_PeerAddress == sender.address) {
            return p;
        }
    }
    return nullptr;
}

// ---- messages ----

void CUDPServer::ParseMessage(const CServerSender& sender, int32_t code, const PacketStringList& A,
                              const PacketWordList& B, const PacketIntList& C, const PacketVectorList& D) {
    const platform::NetAddress& from = sender.address;
    char line[512];
    auto refuseIn = [&](CRateLimitedLog& log, const char* why) {
        std::snprintf(line, sizeof line, "CUDPServer::ParseMessage: code %d from %s refused (%s).", code,
                      sender.player ? "a server player" : from.ToString().c_str(), why);
        log.Print(line);
    };
    auto refuse = [&](const char* why) { refuseIn(m_RefuseLog, why); };

    // Any datagram from a joined peer's own socket shows it is still there.
    if (!sender.player) NoteHeard(from);

    if (code == CODE_QUERYSTATE) {
        // A joined peer's query is its sign of life, sent every second: it
        // prints nothing. Others' are answered but printed only now and then.
        const bool joined = !sender.player && SlotOf(from);
        const bool log = !joined && m_QueryLog.Allow();
        if (log) Print("CUDPServer::ParseMessage(CODE_QUERYSTATE) {");
        uint32_t count = 0;
        for (CPlayer* p : m_Players)
            if (p->HasPeer()) ++count;
        if (!sender.player) SendPair(&from, CODE_QUERYRESULT, count, kMaxPlayers);
        if (log) {
            Print(" -> Returned.");
            Print("}");
        }
        return;
    }
    if (code == CODE_JOIN) {
        if (sender.player) return refuse("not a peer");
        AcceptPlayer(sender, A);
        return;
    }
    if (code == CODE_LEAVE) {
        LeavePlayer(sender);
        return;
    }
    // Every other message belongs to a slot.
    switch (code) {
        case CODE_SAY: case CODE_SETNAME: case CODE_RELOAD: case CODE_SELECTWEAPON: case CODE_READY:
        case CODE_SHOT: case CODE_SPECIALMOVE: case CODE_SETCHARACTER: case CODE_PLAYERSTATE: break;
        default: return;  // unknown codes and the server's own are ignored
    }
    CPlayer* p = FindSender(sender);
    if (!p) return refuseIn(m_StrangerLog, "no slot");

    switch (code) {
        case CODE_SAY: {
            if (A.empty()) return refuse("no text");
            if (p->m_Name.empty()) {
                PlayerLine(" -> Server: Can't say.");
                return;
            }
            if (!sender.player && !RelayAllowed(m_ChatBudget, p, kChatLinesPerSecond)) {
                // Its sender alone hears why, once for a burst of lines.
                if (RelayBudget& budget = m_ChatBudget[p->m_Id]; !budget.told) {
                    budget.told = true;
                    char why[96];
                    std::snprintf(why, sizeof why, "Chat line not sent: at most %d lines a second are passed on.",
                                  kChatLinesPerSecond);
                    PacketBuffer out;
                    Send_core(&from, out, Packet_BuildStrings(out, CODE_SAY, kServerSpeaker, why));
                }
                return refuse("chat faster than relayed");
            }
            // Printed by every peer: no control byte may reach a terminal or a log.
            const std::string text = CleanChatText(A[0]);
            if (m_Debug) {
                Printf(" -> Server: Received Say Packet - %d '%s'.", AddressNumber(from), text.c_str());
                Print(" -> Server: Broadcast.");
            }
            PacketBuffer out;
            Send_core(nullptr, out, Packet_BuildStrings(out, CODE_SAY, p->m_Name, text));
            return;
        }
        case CODE_SETNAME:
            if (A.empty()) return refuse("no name");
            // Every name is relayed to every peer, like a chat line.
            if (!sender.player && !RelayAllowed(m_NameBudget, p, kNamesPerSecond))
                return refuse("names faster than relayed");
            p->m_Name = CleanName(A[0]);
            PlayerLine(" -> Setname %d as '%s'.", AddressNumber(from), p->m_Name.c_str());
            SendNumberText(nullptr, CODE_SETNAME, p->m_Id, p->m_Name.c_str());
            return;
        case CODE_RELOAD: {
            if (A.empty()) {
                ServeReload(p);
                return;
            }
            uint32_t number = 0, slot = 0;
            if (!Packet_TextNumber(A[0], number)) return refuse("reload request number not a number");
            if (A.size() < 2)
                slot = uint32_t(std::max(p->GetCurrentSlot(), 0));
            else if (!Packet_TextNumber(A[1], slot) || slot > 2)
                return refuse("no such weapon slot");
            ServeNumberedReload(p, from, number, int32_t(slot));
            return;
        }
        case CODE_SELECTWEAPON:
            if (A.empty()) return refuse("no slot number");
            // A switch ends the reload of the weapon it leaves; a repeat for
            // the weapon in hand leaves its reload running, as on the client.
            p->SelectWeapon(ParseDecimal(A[0]));
            return;
        case CODE_READY:
            // A living player's ready would refill and move it at will; it
            // only means its spawn was lost, so the spawn is told again.
            if (p->IsAlive()) {
                SendSpawn(&from, p);
                return;
            }
            PlayerLine("UDPServerThread::CODE_READY");
            p->Respawn();
            if (g_KernelLevelController && g_KernelLevelController->m_StartTime == 0)
                g_KernelLevelController->StartTimer();
            return;
        case CODE_SHOT: {
            if (B.size() < 3) return refuse("no origin");
            const Vec3 origin = PacketWordVec3(B, 0);
            if (!IsPlausible(origin)) return refuse("origin not finite or out of range");
            if (!p->IsAlive()) return refuse("shooter not alive");
            // Clients fire only while play is open; a round that ended, or has
            // not begun, takes no peer's shot.
            if (!sender.player && g_KernelLevelController && g_KernelLevelController->m_PlayLock)
                return refuse("play locked");
            if (!sender.player && !ShotAllowed(p)) return refuse("faster than the weapon fires");
            if (!sender.player) EndReloadForShot(p);
            HitScan(p, origin);
            return;
        }
        case CODE_SPECIALMOVE: {
            if (C.empty()) return refuse("no move");
            bool started = false;
            switch (C[0]) {
                case 0: started = p->StartSpecialMove1(); break;
                case 1: started = p->StartSpecialMove2(); break;
                case 2: started = p->StartSpecialMove3(); break;
                default: return refuse("unknown move");
            }
            if (started) SendSpecialTimers(nullptr, p);
            return;
        }
        case CODE_SETCHARACTER: {
            if (C.empty()) return refuse("no character");
            // A body in play keeps its character: setting it again would
            // refill its hit points, armour, gauge and magazines. Its peer is
            // told the weapon it holds.
            if (p->IsAlive()) {
                if (const int32_t slot = p->GetCurrentSlot(); slot >= 0 && !sender.player)
                    SendPair(&from, CODE_SELECTSLOT, p->m_Id, static_cast<uint32_t>(slot));
                return;
            }
            int32_t type = C[0];
            if (type < 0 || type > 2) type = 1;
            // Waiting between lives, the slot's score stands (a new character
            // starts from nothing, which would wipe a near death limit).
            const KeptScore score = KeptScore::Of(*p);
            p->SetCharacter(CPlayer::kKindNetwork, type);
            score.RestoreTo(*p);
            p->SetActiveWeapon(p->GetWeapon(0));
            if (!sender.player) SendPair(&from, CODE_SELECTSLOT, p->m_Id, 0);
            return;
        }
        case CODE_PLAYERSTATE: {
            if (D.size() < 3) return refuse("no state");
            if (!IsPlausible(D[0]) || !IsPlausible(D[1]) || !IsPlausible(D[2]))
                return refuse("vector not finite or out of range");
            p->SetPosition(D[0]);
            p->SetDirection(D[1]);
            p->SetVelocity(&D[2]);
            // Shots are aimed by the rotation: it follows the facing the client reports.
            p->SetRotation(RotationOfFacing(D[1]));
            return;
        }
        default:
            return;
    }
}

void CUDPServer::AcceptPlayer(const CServerSender& sender, const PacketStringList& A) {
    const platform::NetAddress& from = sender.address;
    // A repeated join from the same address and port keeps its slot as it is.
    if (CPlayer* own = SlotOf(from)) {
        AnswerRepeatedJoin(own, A);
        return;
    }
    int active = 0;
    for (CPlayer* p : m_Players)
        if (p->m_Kind == CPlayer::kKindNetwork && !p->IsDead()) ++active;
    // A computer-controlled player in play is not a free slot.
    CPlayer* slot = nullptr;
    for (CPlayer* p : m_Players)
        if (!p->HasPeer() && !(p->m_Kind == CPlayer::kKindNPC && !p->IsDead())) {
            slot = p;
            break;
        }
    if (!slot) {
        // Told, so that its client stops asking; a joiner that goes on asking
        // is answered but hardly printed.
        if (m_FullLog.Allow()) Printf(" -> Server: Can't Accept - %d", AddressNumber(from));
        SendInt(&from, CODE_LOCALSTATE, 2);
        return;
    }
    for (CShotPacer& pacer : m_ShotPacers[slot->m_Id]) pacer.Reset();
    m_ChatBudget[slot->m_Id] = RelayBudget();
    m_ReloadEchoes[slot->m_Id] = ReloadEcho();
    m_Reloads[slot->m_Id] = ReloadRequests();
    m_NameBudget[slot->m_Id] = RelayBudget();
    m_RejoinBudget[slot->m_Id] = RelayBudget();
    m_HeardNs[slot->m_Id] = m_SteppedNs;
    slot->m_PeerAddress = from;
    slot->m_Kind = CPlayer::kKindNetwork;
    slot->Init();
    // Joined and waiting for its first ready request, as the client is told.
    slot->Deactivate();
    Welcome(slot, A);
    SendInt(&from, CODE_LOCALSTATE, -1);
    // Players who stayed after a round ended (their leave lost, or a second
    // client behind their address) must not hold a newcomer in that ended
    // round; a countdown already running is the fresh round on its way.
    CLevelControllerKernel* level = g_KernelLevelController;
    const bool roundOver = level && level->m_EndTime != 0 && level->m_OpeningCountdown == 0;
    if (level && (active == 0 || roundOver)) level->SetOpeningCountdown(kOpeningFrames);
    SendRoundState(from, slot);
}

void CUDPServer::Welcome(CPlayer* slot, const PacketStringList& A) {
    // The join carries the name too: a lost CODE_SETNAME leaves no player mute.
    if (A.size() > 1 && slot->m_Name.empty()) slot->m_Name = CleanName(A[1]);
    const platform::NetAddress& to = slot->m_PeerAddress;
    PacketBuffer out;
    Send_core(&to, out, Packet_BuildWord(out, CODE_YOURID, static_cast<uint32_t>(slot->m_Id)));
    PlayerLine(" -> Server: Accept - %d %s %s.", AddressNumber(to), CleanName(A[0]).c_str(), CleanName(A[1]).c_str());
    const std::string map = g_KernelLevelController ? g_KernelLevelController->m_LevelName : std::string();
    Send_core(&to, out, Packet_BuildString(out, CODE_MAP, map));
}

void CUDPServer::AnswerRepeatedJoin(CPlayer* slot, const PacketStringList& A) {
    // Each answer is a score of datagrams: a peer repeating its join faster
    // than a client does is not answered every time.
    if (!RelayAllowed(m_RejoinBudget, slot, kRejoinsPerSecond)) {
        Refuse("CUDPServer: a repeated join answered already this second.");
        return;
    }
    const platform::NetAddress to = slot->m_PeerAddress;
    Welcome(slot, A);
    // The body stays as it is: one in play is placed again where it stands.
    if (slot->IsAlive())
        SendSpawn(&to, slot);
    else
        SendInt(&to, CODE_LOCALSTATE, -1);
    SendTriple(&to, CODE_SCORE, slot->m_Id, slot->m_Kills, slot->m_Deaths);
    SendRoundState(to, slot);
}

void CUDPServer::SendRoundState(const platform::NetAddress& to, const CPlayer* joiner) {
    CLevelControllerKernel* level = g_KernelLevelController;
    if (!level) return;
    // Loading the level locked play on the joiner's side; the flag only goes
    // out when it changes, so a joiner of a running round is told it here.
    SendInt(&to, CODE_PLAYFLAG, level->m_PlayLock ? 1 : 0);
    for (const CPlayer* p : m_Players) {
        if (p == joiner || p->IsDead()) continue;
        if (!p->m_Name.empty()) SendNumberText(&to, CODE_SETNAME, p->m_Id, p->m_Name.c_str());
        SendTriple(&to, CODE_SCORE, p->m_Id, p->m_Kills, p->m_Deaths);
        if (!p->IsAlive()) continue;
        SendSpawn(&to, p);
        if (const int32_t slot = p->GetCurrentSlot(); slot >= 0) SendPair(&to, CODE_SELECTSLOT, p->m_Id, slot);
        if (p->m_SpecialMove.Running()) SendSpecialTimers(&to, p);
    }
    // The opening starts the level's scenes (a told level shows nothing
    // without it); one that went out before this player came is given now.
    if (m_OpeningGiven && level->m_OpeningCountdown == 0) SendString(&to, CODE_LEVELEVENT, "opening");
}

bool CUDPServer::OwnClientJoined() const {
    for (const CPlayer* p : m_Players)
        if (p->HasPeer() && g_UDPClient && g_UDPClient->SpeaksFrom(p->m_PeerAddress)) return true;
    return false;
}

void CUDPServer::LeavePlayer(const CServerSender& sender) {
    if (sender.player) return;
    CPlayer* p = FindSender(sender);
    // A client leaves twice (one may be lost): the second finds no slot.
    if (!p) return;
    PlayerLine("CUDPServer::DeletePlayer(...)");
    // Only the player's own socket may give its slot away.
    if (p->m_PeerAddress.port != sender.address.port) {
        char line[160];
        std::snprintf(line, sizeof line, "CUDPServer: a leave for slot %d from another port (%s) refused.",
                      static_cast<int>(p->m_Id), sender.address.ToString().c_str());
        Refuse(line);
        return;
    }
    PlayerLine(" -> %d as '%s' Left. ", AddressNumber(p->m_PeerAddress), p->m_Name.c_str());
    RemovePlayer(p);
}

void CUDPServer::RemovePlayer(CPlayer* p) {
    p->m_PeerAddress = platform::NetAddress();
    p->Clear();
}

CPlayer* CUDPServer::SlotOf(const platform::NetAddress& address) const {
    for (CPlayer* p : m_Players)
        if (p->HasPeer() && p->m_PeerAddress == address) return p;
    return nullptr;
}

void CUDPServer::NoteHeard(const platform::NetAddress& from) {
    if (CPlayer* p = SlotOf(from); p && p->m_Id >= 0 && p->m_Id < kSlotCount) m_HeardNs[p->m_Id] = m_SteppedNs;
}

void CUDPServer::DropSilentPeers() {
    bool removed = false;
    for (CPlayer* p : m_Players) {
        if (!p->HasPeer() || p->m_Id < 0 || p->m_Id >= kSlotCount) continue;
        if (m_SteppedNs - m_HeardNs[p->m_Id] < kSilenceLimitNs) continue;
        // A slot goes silent once per join, and joins are few: every one is told.
        Printf(" -> Server: nothing heard from %d as '%s' for %d seconds.", AddressNumber(p->m_PeerAddress),
               p->m_Name.c_str(), static_cast<int>(kSilenceLimitNs / 1000000000LL));
        Printf(" -> %d as '%s' Left. ", AddressNumber(p->m_PeerAddress), p->m_Name.c_str());
        RemovePlayer(p);
        removed = true;
    }
    // The receive thread counts the gone peer's datagrams as a stranger's from now on.
    if (removed) PublishPeers();
}

// ---- shots ----

bool CUDPServer::ShotAllowed(CPlayer* p) {
    const CWeapon* weapon = p->GetCurrentWeapon();
    if (!weapon || p->m_Id < 0 || p->m_Id >= kSlotCount) return true;
    int held = 0;
    while (held < kWeaponsPerPlayer && p->GetWeapon(held) != weapon) ++held;
    if (held == kWeaponsPerPlayer) held = 0;
    // This server's clock, not its steps (it may step below 60 a second) nor
    // the sender's word.
    return m_ShotPacers[p->m_Id][held].Allow(m_Clock(), weapon->m_ShotInterval);
}

bool CUDPServer::RelayBudget::Take(int perSecond) {
    const uint32_t now = platform::NowMs();
    if (now - window >= 1000 || used == 0) {
        window = now;
        used = 0;
    }
    if (used >= perSecond) return false;
    ++used;
    told = false;
    return true;
}

bool CUDPServer::RelayAllowed(RelayBudget (&budgets)[kSlotCount], CPlayer* p, int perSecond) {
    if (p->m_Id < 0 || p->m_Id >= kSlotCount) return true;
    return budgets[p->m_Id].Take(perSecond);
}

void CUDPServer::ServeReload(CPlayer* p) {
    CWeapon* weapon = p->GetCurrentWeapon();
    if (!weapon || p->m_Id < 0 || p->m_Id >= kSlotCount) {
        p->Reload();
        return;
    }
    ReloadEcho& echo = m_ReloadEchoes[p->m_Id];
    if (weapon->IsReloading()) {
        echo.repeated = true;  // this client repeats: more may come after the end
        return;
    }
    // A repeat of the reload that ended, on its way while it ended, would
    // start one the player does not see, however late it comes. An empty
    // magazine wants one anyway.
    const int64_t now = m_Clock();
    if (echo.ended && echo.repeated && weapon->m_Rounds != 0 && now - echo.endedNs < kReloadEchoNs) {
        if (echo.unservedNs < 0) echo.unservedNs = now;
        if (now - echo.unservedNs < kReloadAgainNs) return;
    }
    p->Reload();
    if (weapon->IsReloading()) echo = ReloadEcho();
}

void CUDPServer::ServeNumberedReload(CPlayer* p, const platform::NetAddress& from, uint32_t number, int32_t slot) {
    if (p->m_Id < 0 || p->m_Id >= kSlotCount || slot < 0 || slot >= kWeaponsPerPlayer) return;
    ReloadRequests& r = m_Reloads[p->m_Id];
    if (r.numbered && number == r.last) {
        // A repeat: its client has not heard the end yet, or the reload
        // never began. Told again, unless it still runs.
        const CWeapon* running = p->GetWeapon(r.lastSlot);
        if (!(running && running->IsReloading() && r.asked[r.lastSlot] == number)) SendReloaded(from, number);
        return;
    }
    // A repeat of an earlier request, overtaken by a later one on its way.
    if (r.numbered && int32_t(number - r.last) < 0) return;
    r.numbered = true;
    r.last = number;
    r.lastSlot = slot;
    // The weapon the client reloads, whether or not its switch to it has
    // landed here yet.
    CWeapon* weapon = p->GetWeapon(slot);
    if (weapon && p->IsAlive()) {
        const bool running = weapon->IsReloading();
        if (running || weapon->BeginReload()) {
            if (!running || r.asked[slot] == 0) r.beganNs[slot] = m_Clock();
            r.asked[slot] = number;
            return;
        }
    }
    // Nothing to wait for (a full magazine, a player between lives): its
    // client stops asking.
    SendReloaded(from, number);
}

void CUDPServer::SendReloaded(const platform::NetAddress& to, uint32_t number) {
    PacketBuffer out;
    Send_core(&to, out, Packet_BuildString(out, CODE_RELOADED, std::to_string(number)));
}

void CUDPServer::EndReloadForShot(CPlayer* p) {
    CWeapon* weapon = p->GetCurrentWeapon();
    const int32_t slot = p->GetCurrentSlot();
    if (!weapon || !weapon->IsReloading() || slot < 0 || p->m_Id < 0 || p->m_Id >= kSlotCount) return;
    const ReloadRequests& r = m_Reloads[p->m_Id];
    // An older client's reloads run their time here.
    if (r.asked[slot] == 0) return;
    const int64_t reloadNs = int64_t{weapon->m_ReloadTime} * CShotPacer::kStepNs;
    if (m_Clock() - r.beganNs[slot] >= reloadNs - kReloadLeadNs) weapon->FinishReload();
}

void CUDPServer::ReloadEnded(const platform::NetAddress& to, const CWeapon& weapon) {
    if (CPlayer* p = SlotOf(to); p && p->m_Id >= 0 && p->m_Id < kSlotCount) {
        m_ReloadEchoes[p->m_Id].ended = true;
        m_ReloadEchoes[p->m_Id].endedNs = m_Clock();
        ReloadRequests& r = m_Reloads[p->m_Id];
        for (int i = 0; i < kWeaponsPerPlayer; ++i) {
            if (p->GetWeapon(i) != &weapon || r.asked[i] == 0) continue;
            SendReloaded(to, r.asked[i]);
            r.asked[i] = 0;
            return;
        }
    }
    SendCode(&to, CODE_RELOADED);
}

void CUDPServer::HitScan(CPlayer* shooter, const Vec3& origin) {
    if (!shooter->IsAlive()) return;
    CWeapon* weapon = shooter->GetCurrentWeapon();
    if (!weapon || weapon->m_Rounds == 0) return;
    if (weapon->m_Rounds > std::numeric_limits<int32_t>::min() + 1) --weapon->m_Rounds;

    CLevelModel* level = g_KernelLevelController ? g_KernelLevelController->m_LevelModel.get() : nullptr;
    const float range = weapon->m_Range;
    struct HitRecord {
        int32_t damage;
        Vec3 direction;
        int32_t weaponType;
        CPlayer* target;
    };
    std::vector<HitRecord> hits;

    const int rays = static_cast<int>(std::clamp(std::ceil(weapon->m_Pellets), 0.0f, static_cast<float>(kMaxRays)));
    for (int ray = 0; ray < rays; ++ray) {
        Vec3 direction;
        Vec3RotateByAngles(&direction, Vec3(0, 0, kDirectionLength), shooter->Rotation.x, shooter->Rotation.y,
                           shooter->Rotation.z);
        Vec3SetLength(&direction, 1.0f);
        direction = shooter->RandomSpread(direction);
        Vec3SetLength(&direction, 1.0f);
        weapon->AddRecoil();
        SendInt(nullptr, CODE_FIRED, shooter->m_Id);

        Vec3 impact, surface;
        bool struck = false;
        float wall = 0.0f;
        if (level && platform::Vec3LengthSq(direction) > 0.0f &&
            level->RayTest(&impact, &surface, origin, direction, range)) {
            struck = true;
            wall = Vec3Distance(origin, impact);
        }
        ++shooter->m_Shots;

        bool hitPlayer = false;
        for (CPlayer* target : m_Players) {
            if (target == shooter || !target->IsAlive() || !target->HasCharacter() || !target->m_Mesh) continue;
            Matrix frame;
            target->GetDirectionMatrix(&frame);
            float distance = 0.0f;
            if (!RayIntersectMesh(target->m_Mesh, target->Position, &frame, origin, direction, &distance)) continue;
            if (!(wall == 0.0f || distance <= wall) || !(distance <= range)) continue;
            int32_t damage = weapon->CalcDamage(Vec3Distance(shooter->Position, target->Position));
            if (shooter->m_SpecialMove.second > 0) damage = SaturatedDouble(damage);
            auto it = std::find_if(hits.begin(), hits.end(), [&](const HitRecord& h) { return h.target == target; });
            if (it != hits.end()) {
                it->damage = static_cast<int32_t>(std::min<int64_t>(int64_t{it->damage} + damage, INT32_MAX));
            } else {
                hits.push_back({damage, direction, weapon->m_Type, target});
            }
            ++shooter->m_Hits;
            hitPlayer = true;
            break;
        }
        if (!hitPlayer && struck) {
            PacketBuffer out;
            Send_core(nullptr, out, Packet_BuildWordVectors(out, CODE_SHOTEFFECT, static_cast<uint32_t>(weapon->m_Type),
                                                            impact, surface));
        }
    }

    for (const HitRecord& h : hits) {
        h.target->Damage(h.damage, h.direction, h.weaponType);
        if (!h.target->IsWaiting()) continue;
        shooter->AddKill();
        h.target->AddDeath();
        SendTriple(nullptr, CODE_SCORE, shooter->m_Id, shooter->m_Kills, shooter->m_Deaths);
        SendTriple(nullptr, CODE_SCORE, h.target->m_Id, h.target->m_Kills, h.target->m_Deaths);
    }
    if (!hits.empty() && shooter->HasPeer()) {
        PacketBuffer out;
        Send_core(&shooter->m_PeerAddress, out, Packet_BuildZeroCount(out, CODE_HITNOTIFY));
    }
}

// ---- the step ----

void CUDPServer::Update() {
    const int64_t start = platform::NowNs();
    const int64_t now = m_Clock();
    if (m_Stepped) m_SteppedNs += std::clamp<int64_t>(now - m_LastStepNs, 0, kMaxCountedStepNs);
    m_Stepped = true;
    m_LastStepNs = now;
    CTask::Update();
    if (g_KernelLevelController) g_KernelLevelController->Frame();
    DropSilentPeers();
    CheckRoundEnd();
    RepeatRoundState();
    for (CPlayer* p : m_Players) p->Update();
    if (m_StateInterval > 0 && Age % m_StateInterval == 0) BroadcastStates();
    const int64_t spent = platform::NowNs() - start;
    m_StepCost.Add(spent);
}

void CUDPServer::StepCost::Add(int64_t ns) {
    ++steps;
    totalNs += ns;
    peakNs = std::max(peakNs, ns);
    ++buckets[std::clamp<int64_t>(ns / kBucketNs, 0, kBuckets - 1)];
}

// The top of the bucket that holds that step. A mean alone hides whether a
// few stalled steps or every step cost the time.
int64_t CUDPServer::StepCost::PercentileNs(double share) const {
    uint64_t seen = 0;
    for (int i = 0; i < kBuckets; ++i) {
        seen += buckets[i];
        if (steps > 0 && double(seen) >= share * double(steps))
            return i == kBuckets - 1 ? peakNs : std::min(int64_t{i + 1} * kBucketNs, peakNs);
    }
    return peakNs;
}

void CUDPServer::ReportStepCost() {
    constexpr double kFrameNs = 1e9 / 60.0;
    const StepCost c = m_StepCost;
    m_StepCost = StepCost();
    const double mean = c.steps ? double(c.totalNs) / double(c.steps) : 0.0;
    const double median = double(c.PercentileNs(0.5)), p99 = double(c.PercentileNs(0.99));
    char line[256];
    std::snprintf(line, sizeof line,
                  " -> Server: %llu steps, mean %.4f ms (%.3f%% of a frame), median %.2f ms (%.2f%%), "
                  "99th percentile %.2f ms (%.2f%%), peak %.4f ms (%.3f%%).",
                  static_cast<unsigned long long>(c.steps), mean / 1e6, mean / kFrameNs * 100.0, median / 1e6,
                  median / kFrameNs * 100.0, p99 / 1e6, p99 / kFrameNs * 100.0, double(c.peakNs) / 1e6,
                  double(c.peakNs) / kFrameNs * 100.0);
    Print(line);
}

void CUDPServer::CheckRoundEnd() {
    CLevelControllerKernel* level = g_KernelLevelController;
    if (!level || level->m_EndTime != 0) return;
    for (CPlayer* p : m_Players) {
        // A player who left no longer ends rounds.
        if (p->m_Kind != CPlayer::kKindNetwork || p->IsDead()) continue;
        if (p->m_Kills >= level->m_KillLimit) {
            // The winner's move ends with the round, here as on every client.
            p->m_SpecialMove.first = p->m_SpecialMove.second = p->m_SpecialMove.third = 0;
            SendSpecialTimers(nullptr, p);
            level->EndPlay();
            // The round's time and rank are everyone's; the rest is each seat's own.
            const int32_t seconds = level->GetRoundSeconds();
            const int32_t rank = level->GetScoreRank(seconds);
            for (CPlayer* seat : m_Players) {
                if (seat->m_Id < 0 || seat->m_Id >= kSlotCount) continue;
                int32_t* r = m_Results[seat->m_Id];
                r[0] = seconds;
                r[1] = seat->m_Kills;
                r[2] = seat->m_Deaths;
                r[3] = seat->m_BestChain;
                r[4] = AccuracyOf(*seat);
                r[5] = rank;
            }
            m_RoundEnd = RoundEnd::Result;
        } else if (p->m_Deaths >= level->m_DeathLimit) {
            // A failed round is over as a won one is: told once, play locked,
            // and the next join starts a fresh round.
            level->EndPlay();
            m_RoundEnd = RoundEnd::Failure;
        } else {
            continue;
        }
        m_RoundEndAge = Age;
        SendRoundEndToSeats();
        return;
    }
}

void CUDPServer::SendRoundEndToSeats() {
    for (const CPlayer* seat : m_Players)
        if (IsGuestSeat(*seat)) SendRoundEnd(seat);
}

int CUDPServer::BuildRoundEnd(PacketBuffer& out, const CPlayer& p) const {
    if (m_RoundEnd == RoundEnd::Result && p.m_Id >= 0 && p.m_Id < kSlotCount)
        return Packet_BuildInts(out, CODE_RESULT, m_Results[p.m_Id], kResultValues);
    if (m_RoundEnd == RoundEnd::Failure) return Packet_BuildZeroCount(out, CODE_MISSIONFAILURE);
    return 0;
}

void CUDPServer::SendRoundEnd(const CPlayer* p) {
    PacketBuffer out;
    if (const int length = BuildRoundEnd(out, *p)) Send_core(&p->m_PeerAddress, out, length);
}

int32_t CUDPServer::RepeatStepOf(int32_t slot) {
    // Evenly over the second, and on odd steps: the states go out on the even ones.
    return (slot * kRepeatFrames / kSlotCount) | 1;
}

void CUDPServer::RepeatRoundState() {
    CLevelControllerKernel* level = g_KernelLevelController;
    if (!level || !IsOpen() || !m_SendSocket.IsOpen()) return;
    const int32_t step = Age % kRepeatFrames;
    bool due = false;
    for (const CPlayer* j : m_Players) due = due || (IsGuestSeat(*j) && RepeatStepOf(j->m_Id) == step);
    if (!due) return;

    // What every seat is told alike is built once.
    RepeatForms& f = m_RepeatForms;
    const int32_t flag = level->m_PlayLock ? 1 : 0;
    f.flagLength = Packet_BuildInts(f.flag, CODE_PLAYFLAG, &flag, 1);
    for (const CPlayer* i : m_Players) {
        const int32_t id = i->m_Id;
        if (id < 0 || id >= kSlotCount) continue;
        // Names and scores, told once each, are told again: one lost would
        // leave a blank or stale row on a peer's players panel.
        f.nameLength[id] = !i->IsDead() && !i->m_Name.empty()
                               ? BuildNumberText(f.name[id], CODE_SETNAME, id, i->m_Name.c_str())
                               : 0;
        f.scoreLength[id] = !i->IsDead() ? Packet_BuildWords(f.score[id], CODE_SCORE, static_cast<uint32_t>(id),
                                                             static_cast<uint32_t>(i->m_Kills),
                                                             static_cast<uint32_t>(i->m_Deaths))
                                         : 0;
        // Every living player's place, to all but its own peer: a joiner, or
        // anyone whose spawn was lost, sees it within a second or two.
        f.spawnLength[id] = i->IsAlive() ? BuildSpawn(f.spawn[id], *i) : 0;
        // Its special-move timers, to everyone (a move's start and end are
        // told once each), and the weapon in its hand, to all but its own
        // peer (whose switch is its own request, answered).
        f.timersLength[id] = i->IsAlive() ? BuildSpecialTimers(f.timers[id], *i) : 0;
        const int32_t held = i->GetCurrentSlot();
        f.slotLength[id] = i->IsAlive() && held >= 0 ? Packet_BuildWords(f.slot[id], CODE_SELECTSLOT,
                                                                          static_cast<uint32_t>(id),
                                                                          static_cast<uint32_t>(held))
                                                     : 0;
    }
    const bool roundRuns = level->m_EndTime == 0 && level->m_OpeningCountdown == 0;
    // The opening starts each client's scenes: one lost, or applied before
    // its map, would leave a client at the title's camera.
    f.openingLength = m_OpeningGiven && m_OpeningAge != Age && roundRuns
                          ? Packet_BuildTaggedString(f.opening, CODE_LEVELEVENT, "opening")
                          : 0;
    // Every client leaves when told the round ended: one still here missed it.
    const bool roundEnded = m_RoundEnd != RoundEnd::None && m_RoundEndAge != Age && level->m_EndTime != 0 &&
                            level->m_OpeningCountdown == 0;

    // Each seat's repeats go out in one batch, alike ones in a row (the
    // scores, then the places), which the socket layer sends as one
    // segmented datagram each.
    platform::LockGuard guard(m_SendLock);
    for (const CPlayer* j : m_Players) {
        if (!IsGuestSeat(*j) || RepeatStepOf(j->m_Id) != step) continue;
        int count = 0;
        auto add = [&](const PacketBuffer& data, int length) {
            if (length <= 0) return;
            platform::UdpSocket::Datagram& d = m_StateBatch[count++];
            d.data = data;
            d.size = length;
            d.to = j->m_PeerAddress;
        };
        add(f.flag, f.flagLength);
        for (int i = 0; i < kSlotCount; ++i) add(f.name[i], f.nameLength[i]);
        for (int i = 0; i < kSlotCount; ++i) add(f.score[i], f.scoreLength[i]);
        auto others = [&](const PacketBuffer* forms, const int* lengths) {
            for (const CPlayer* i : m_Players)
                if (i != j && !PlaysFrom(*i, *j) && i->m_Id >= 0 && i->m_Id < kSlotCount)
                    add(forms[i->m_Id], lengths[i->m_Id]);
        };
        others(f.spawn, f.spawnLength);
        others(f.slot, f.slotLength);
        for (int i = 0; i < kSlotCount; ++i) add(f.timers[i], f.timersLength[i]);
        add(f.opening, f.openingLength);
        if (roundEnded) add(f.end, BuildRoundEnd(f.end, *j));
        SendBatch(count);
    }
}

void CUDPServer::BroadcastStates() {
    if (!m_SendSocket.IsOpen()) return;
    platform::LockGuard guard(m_SendLock);
    // Each player's state is built once in both forms (a peer is told its own
    // player's brief form, everyone else's in full), and all of them go out in
    // one batch, peer by peer: the full forms in slot order, then the brief
    // ones, so that each peer's states are one run of equal sizes but the
    // last, which the socket layer sends as one segmented datagram.
    int live[kSlotCount];
    int liveCount = 0;
    for (CPlayer* i : m_Players) {
        if (i->IsDead()) continue;
        StateForms& f = m_StateForms[liveCount];
        const int32_t v[3] = {i->m_Id, i->m_HitPoints, i->m_Gauge};
        f.briefLength = Packet_BuildInts(f.brief, CODE_PLAYERSTATE, v, 3);
        f.fullLength = Packet_BuildTaggedIntsVectors(f.full, CODE_PLAYERSTATE, i->m_Id, i->m_HitPoints, i->m_Gauge,
                                                     i->Position, i->Direction, i->Velocity);
        live[liveCount++] = i->m_Id;
    }
    int count = 0;
    for (CPlayer* j : m_Players) {
        if (!j->HasPeer()) continue;
        for (const bool own : {false, true})
            for (int k = 0; k < liveCount; ++k) {
                if (PlaysFrom(*m_Players[live[k]], *j) != own) continue;
                const StateForms& f = m_StateForms[k];
                platform::UdpSocket::Datagram& d = m_StateBatch[count++];
                d.data = own ? f.brief : f.full;
                d.size = own ? f.briefLength : f.fullLength;
                d.to = j->m_PeerAddress;
            }
    }
    SendBatch(count);
}

// ---- rules the level controller and scripts call ----

void CUDPServer::ResetPlayers() {
    for (CPlayer* p : m_Players) {
        if (p->IsDead()) continue;
        p->Init();
        p->Deactivate();
    }
    // A fresh round: its opening is still to come and nothing has ended.
    m_OpeningGiven = false;
    m_RoundEnd = RoundEnd::None;
    PacketBuffer out;
    Send_core(nullptr, out, Packet_BuildZeroCount(out, CODE_RESETPLAYERS));
}

void CUDPServer::ClearNPCs() {
    for (CPlayer* p : m_Players)
        if (p->m_Kind == CPlayer::kKindNPC) p->Clear();
}

void CUDPServer::AddNPC(int32_t type) {
    for (CPlayer* p : m_Players) {
        if (!p->IsDead() || p->HasPeer()) continue;
        p->Init();
        p->SetCharacter(CPlayer::kKindNPC, type);
        p->Appear(kNPCAppearFrames);
        return;
    }
}

void CUDPServer::BroadcastPlayFlag(int32_t flag) { SendInt(nullptr, CODE_PLAYFLAG, flag); }

void CUDPServer::BroadcastLevelEvent(const char* event) {
    SendString(nullptr, CODE_LEVELEVENT, event);
    if (!event || std::strcmp(event, "opening") != 0) return;
    m_OpeningGiven = true;
    m_OpeningAge = Age;
    // The opening's end on this process's own client opens play; with none
    // of its clients in the game (the host left after the last round) no
    // one would, and the guests could never spawn.
    if (!OwnClientJoined()) CLevelControllerKernel::ClearPlayLock();
}

// ---- sending ----

bool CUDPServer::Send_core(const platform::NetAddress* to, const void* buffer, int length) {
    if (length <= 0 || !m_SendSocket.IsOpen()) return false;
    if (to) {
        // A player without a peer (a computer-controlled one) has nowhere to be told.
        if (to->ip == 0 && to->port == 0) return false;
        platform::LockGuard guard(m_SendLock);
        if (m_SendSocket.SendTo(buffer, length, *to) < 0) {
            m_SendFailLog.Print("[Server]: Failure to Send_core.");
            return false;
        }
        return true;
    }
    platform::LockGuard guard(m_SendLock);
    int count = 0;
    for (CPlayer* p : m_Players) {
        if (!IsGuestSeat(*p)) continue;
        platform::UdpSocket::Datagram& d = m_StateBatch[count++];
        d.data = buffer;
        d.size = length;
        d.to = p->m_PeerAddress;
    }
    return SendBatch(count, "[Client]: Failure to Send_core Broadcast.");
}

bool CUDPServer::SendBatch(int count, const char* failure) {
    if (count == 0) return true;
    if (m_SendSocket.SendBatch(m_StateBatch, count) == count) return true;
    for (int i = 0; i < count; ++i)
        if (m_StateBatch[i].result < 0) m_SendFailLog.Print(failure);
    return false;
}

void CUDPServer::SendInts(const platform::NetAddress* to, int32_t code, int32_t a, int32_t b, int32_t c, int32_t d) {
    PacketBuffer out;
    const int32_t v[4] = {a, b, c, d};
    Send_core(to, out, Packet_BuildInts(out, code, v, 4));
}

void CUDPServer::SendInt(const platform::NetAddress* to, int32_t code, int32_t value) {
    PacketBuffer out;
    Send_core(to, out, Packet_BuildInts(out, code, &value, 1));
}

void CUDPServer::SendString(const platform::NetAddress* to, int32_t code, const char* text) {
    PacketBuffer out;
    Send_core(to, out, Packet_BuildTaggedString(out, code, text ? text : ""));
}

void CUDPServer::SendNumberText(const platform::NetAddress* to, int32_t code, int32_t number, const char* text) {
    PacketBuffer out;
    Send_core(to, out, BuildNumberText(out, code, number, text));
}

void CUDPServer::SendPair(const platform::NetAddress* to, int32_t code, uint32_t w1, uint32_t w2) {
    PacketBuffer out;
    Send_core(to, out, Packet_BuildWords(out, code, w1, w2));
}

void CUDPServer::SendVectors(const platform::NetAddress* to, int32_t code, uint32_t w1, uint32_t w2, const Vec3& v1,
                             const Vec3& v2, const Vec3& v3) {
    PacketBuffer out;
    Send_core(to, out, Packet_BuildWordsVectors(out, code, w1, w2, v1, v2, v3));
}

void CUDPServer::SendTriple(const platform::NetAddress* to, int32_t code, uint32_t w1, uint32_t w2, uint32_t w3) {
    PacketBuffer out;
    Send_core(to, out, Packet_BuildWords(out, code, w1, w2, w3));
}

void CUDPServer::SendIntsVector(const platform::NetAddress* to, int32_t code, uint32_t w1, uint32_t w2, uint32_t w3,
                                const Vec3& v) {
    PacketBuffer out;
    Send_core(to, out, Packet_BuildWordsVector(out, code, w1, w2, w3, v));
}

void CUDPServer::SendCode(const platform::NetAddress* to, int32_t code) {
    PacketBuffer out;
    Send_core(to, out, Packet_BuildCode(out, code));
}

int CUDPServer::BuildSpecialTimers(PacketBuffer& out, const CPlayer& p) {
    const CPlayer::SpecialMove& t = p.m_SpecialMove;
    const int32_t v[4] = {p.m_Id, t.second, t.third, t.first};
    return Packet_BuildStampedInts(out, CODE_SPECIALTIMERS, v, 4, ++m_TimersStamp);
}

void CUDPServer::SendSpecialTimers(const platform::NetAddress* to, const CPlayer* p) {
    PacketBuffer out;
    Send_core(to, out, BuildSpecialTimers(out, *p));
}

void CUDPServer::SendSpawn(const platform::NetAddress* to, const CPlayer* p) {
    PacketBuffer out;
    Send_core(to, out, BuildSpawn(out, *p));
}
