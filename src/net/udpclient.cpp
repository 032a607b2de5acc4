#include "net/udpclient.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

#include "audio/sound.h"
#include "console/chatlog.h"
#include "foundation/consolehooks.h"
#include "engine/frameloop.h"
#include "foundation/keyvalue.h"
#include "foundation/safetext.h"
#include "level/levelcontroller.h"
#include "level/levelkernel.h"
#include "level/script.h"
#include "net/udpserver.h"
#include "platform/sys/clock.h"
#include "platform/sys/options.h"
#include "render/resourcemanager.h"
#include "ui/crosshair.h"
#include "ui/sprite2d.h"
#include "world/camera.h"
#include "world/player.h"
#include "world/spawner.h"
#include "world/weapon.h"

static_assert(CUDPClient::kSlots == CPlayer::kSlotCount);

CUDPClientHooks g_ClientHooks;
CUDPClient* g_UDPClient = nullptr;

namespace {

// The client level the messages act on (every client level is a level
// controller).
CLevelControllerKernel* ClientLevel() {
    CPlayerLevel* level = g_PlayerWorld.GetClientLevel ? g_PlayerWorld.GetClientLevel() : nullptr;
    return static_cast<CLevelControllerKernel*>(level);
}

void Log(const std::string& line) {
    if (g_ConsolePrint) g_ConsolePrint(line.c_str());
}

using platform::MsSince;

int32_t LocalId() { return g_LocalPlayer ? g_LocalPlayer->m_LocalId : -1; }

// The local player when id is its local id (null otherwise).
CPlayer* LocalFor(int32_t id) { return (g_LocalPlayer && id == g_LocalPlayer->m_LocalId) ? g_LocalPlayer : nullptr; }

// The one player an exclusive message addresses: the local player when id is
// its local id, else the copy in slot id (null for a bad id).
CPlayer* TargetFor(int32_t id) {
    if (!GetPlayer(id)) return nullptr;
    CPlayer* local = LocalFor(id);
    return local ? local : GetPlayer(id);
}

int32_t WordInt(const PacketWordList& words, size_t i) { return static_cast<int32_t>(words[i]); }

bool AllFinite(const Vec3& a, const Vec3& b, const Vec3& c) { return IsFiniteVec3(a) && IsFiniteVec3(b) && IsFiniteVec3(c); }

void SetVectors(CPlayer* p, const Vec3& position, const Vec3& direction, const Vec3& velocity) {
    p->SetPosition(position);
    p->SetDirection(direction);
    p->SetVelocity(&velocity);
}

void PlaceAndActivate(CPlayer* p, int32_t type, const Vec3& position, const Vec3& direction, const Vec3& velocity) {
    // A new character starts from no score; a player's score is the server's,
    // told by CODE_SCORE (which may come before the spawn), and stays.
    const int32_t kills = p->m_Kills, deaths = p->m_Deaths;
    p->SetCharacter(CPlayer::kKindNetwork, type);
    p->m_Kills = kills;
    p->m_Deaths = deaths;
    SetVectors(p, position, direction, velocity);
    p->Activate();
}

// Cue names come from the server: a miss must not add to the table.
CSound* FindSE(const std::string& name) { return g_ResourceManager ? g_ResourceManager->LookUpSE(name) : nullptr; }

// The server's players fall at no hit points; a player shown alive with none
// lost its fatal CODE_DAMAGE, and would never ask to spawn again.
void FallIfDown(CPlayer* p) {
    if (p->IsAlive() && p->m_HitPoints <= 0) p->Deactivate();
}

}  // namespace

CUDPClient::CUDPClient() = default;

CUDPClient::~CUDPClient() {
    DisconnectSequence();
    ClearQueue();
}

// ---- connecting ----

void CUDPClient::Connect(const char* host, const char* joinWord1, const char* joinWord2, const char* name,
                         int32_t characterType) {
    Log("CUDPClient::Connect(...) {");
    if (!host || !*host || !joinWord1 || !*joinWord1 || !joinWord2 || !*joinWord2 || !name || !*name) return;
    if (IsConnected()) DisconnectSequence();
    if (m_ListenThread.joinable()) CloseConnection(false);

    Log(std::string(" -> Connect to ") + host + ".");
    Log(" -> socket()");
    if (!m_Socket.Open()) {
        Log(" -> Failure.");
        Log("}");
        return;
    }
    const std::string& bind = platform::Options().bindAddress;
    if (!bind.empty()) {
        uint32_t ip = 0;
        if (!platform::ResolveHost(bind, ip) || !m_Socket.Bind(platform::NetAddress{ip, 0})) {
            Log(" -> Failure. (bind " + bind + ")");
            m_Socket.Close();
            Log("}");
            return;
        }
    }
    m_Host = host;
    Log(" -> gethostbyname(),inet_addr(),gethostbyaddr()");
    uint32_t ip = 0;
    if (!platform::ResolveHost(m_Host, ip)) {
        // A socket that reaches no server is not a connection.
        m_Socket.Close();
        Log(" -> Failure.");
        Log("}");
        return;
    }
    m_Server = platform::NetAddress{ip, m_ServerPort};

    Log(" -> QueryState(),WairForQueryResult()");
    ClearQueue();
    m_Query = QueryRecord();
    // All ones marks the answer: a reading of all ones counts as one less.
    m_Query.sendTime = std::min(m_Clock(), kAllOnes - 1);
    SendCode(CODE_QUERYSTATE);

    Log(" -> CreateThread()");
    m_ListenThread = std::thread([this] { ListenThread(); });

    // The answer is applied here, on this thread, like every message.
    for (int i = 0; i < kWaitChecks && m_Query.sendTime != kAllOnes; ++i) {
        if (i > 0 && i % kQueryRepeatChecks == 0) SendCode(CODE_QUERYSTATE);  // the first may be lost
        if (g_FrameLock) g_FrameLock->Lock();
        if (g_ClientHooks.WaitPump) g_ClientHooks.WaitPump();
        ProcessMessages();
        if (g_FrameLock) g_FrameLock->Unlock();
        if (m_Query.sendTime == kAllOnes) break;
        platform::SleepNs(int64_t(kWaitSleepMs) * 1000000);
    }
    if (m_Query.sendTime != kAllOnes) {
        Log(" -> Connection Failed.");
        DisconnectSequence();
        return;
    }
    Log(" -> Connected.");
    m_Join = JoinRecord();
    m_Join.word = joinWord2;
    m_Join.name = name;
    m_Join.characterType = characterType;
    m_LastHeardMs = m_Clock();
    m_LastAnswerMs = 0;
    m_LastAskedMs = m_LastHeardMs;
    m_LastCopyCheckMs = m_LastHeardMs;
    for (uint32_t& t : m_LastStateMs) t = m_LastHeardMs;
    m_SpawnRequest = m_ReloadRequest = m_WeaponRequest = Request();
    for (TimersStamp& t : m_TimersStamps) t = TimersStamp();
    if (g_LocalPlayer) {
        // Nothing of a game left before (a round's end leaves its body in
        // play) is this one's: no id until the server gives one, and no body
        // in play until its spawn.
        g_LocalPlayer->m_LocalId = -1;
        g_LocalPlayer->Deactivate();
    }
    SendJoin();
    if (g_LocalPlayer) g_LocalPlayer->SetCharacter(CPlayer::kKindNetwork, characterType);
    Log("}");
}

void CUDPClient::SendJoin() {
    PacketBuffer buf;
    Send_core(buf, Packet_BuildStrings(buf, CODE_JOIN, m_Join.word, m_Join.name));
    Send_core(buf, Packet_BuildString(buf, CODE_SETNAME, m_Join.name.c_str()));
    SendInt(CODE_SETCHARACTER, m_Join.characterType);
    m_Join.sentMs = m_Clock();
}

void CUDPClient::Tick() {
    if (!IsConnected()) return;
    const uint32_t now = m_Clock();
    // The server answers a repeated join from this socket in the same slot.
    if ((!m_Join.gotId || !m_Join.gotMap) && MsSince(now, m_Join.sentMs) >= kJoinRepeatMs) SendJoin();
    LeaveSilentServer(now);
    if (!IsConnected()) return;
    // A silent server is asked whether it is still there; a client with
    // nothing to say says so, or the server would drop it.
    if ((MsSince(now, m_LastHeardMs) >= kSilenceAskMs || MsSince(now, m_LastSentMs) >= kKeepAliveMs) &&
        MsSince(now, m_LastAskedMs) >= kSilenceAskMs) {
        m_LastAskedMs = now;
        SendCode(CODE_QUERYSTATE);
    }
    RepeatRequests(now);
    DropStaleCopies(now);
}

void CUDPClient::LeaveSilentServer(uint32_t now) {
    if (MsSince(now, m_LastHeardMs) < kSilenceLimitMs) return;
    // A server that answers queries but sends no game is not this game's: its
    // host closed it and opened another on the same port.
    const uint32_t answer = m_LastAnswerMs;
    const bool answering = answer != 0 && MsSince(now, answer) < kSilenceLimitMs;
    LeaveSaying(answering ? "Lost the connection: " + m_Host + " no longer plays this game."
                          : "Lost the connection: no answer from " + m_Host + " for " +
                                std::to_string(kSilenceLimitMs / 1000) + " seconds.");
}

void CUDPClient::LeaveSaying(const std::string& line) {
    Log(" -> " + line);
    if (g_ConsoleLog) g_ConsoleLog->AddLine(line.c_str());
    DisconnectSequence();
}

void CUDPClient::StartRequest(Request& r, uint32_t deadlineMs) {
    const uint32_t now = m_Clock();
    r.pending = true;
    r.firstMs = r.lastMs = now;
    r.deadlineMs = deadlineMs;
}

void CUDPClient::RequestSpawn() {
    SendCode(CODE_READY);
    if (IsConnected()) StartRequest(m_SpawnRequest, kSpawnRequestMs);
}

void CUDPClient::RequestReload() {
    if (++m_ReloadNumber == 0) ++m_ReloadNumber;
    m_ReloadRequest.number = m_ReloadNumber;
    m_ReloadRequest.slot = g_LocalPlayer ? g_LocalPlayer->GetCurrentSlot() : -1;
    SendReload();
    if (!IsConnected()) return;
    // The server's reload takes the weapon's time as the local one does.
    const CWeapon* w = g_LocalPlayer ? g_LocalPlayer->GetCurrentWeapon() : nullptr;
    const uint32_t reloadMs = w ? uint32_t(std::clamp(w->m_ReloadTime, 0, 60 * 60)) * 1000u / 60u : 0;
    StartRequest(m_ReloadRequest, reloadMs + kReloadGraceMs);
}

void CUDPClient::SendReload() {
    PacketBuffer buf;
    const std::string number = std::to_string(m_ReloadRequest.number);
    // Without a weapon in hand (no character yet) the server takes the one it holds.
    Send_core(buf, m_ReloadRequest.slot < 0
                       ? Packet_BuildString(buf, CODE_RELOAD, number)
                       : Packet_BuildStrings(buf, CODE_RELOAD, number, std::to_string(m_ReloadRequest.slot)));
}

void CUDPClient::RequestWeapon(const char* slot) {
    SendString(CODE_SELECTWEAPON, slot);
    if (!IsConnected() || !slot) return;
    // The switch clears the reload on the server.
    m_ReloadRequest.pending = false;
    StartRequest(m_WeaponRequest, kWeaponRequestMs);
    m_WeaponRequest.slot = std::atoi(slot);
}

void CUDPClient::RepeatRequests(uint32_t now) {
    // A player in play, or one that may not ask (play locked), wants no spawn.
    const CLevelControllerKernel* level = ClientLevel();
    if (m_SpawnRequest.pending && (!g_LocalPlayer || !g_LocalPlayer->IsWaiting() || (level && level->m_PlayLock)))
        m_SpawnRequest.pending = false;
    // A death ends the reload, here and on the server.
    if (m_ReloadRequest.pending && (!g_LocalPlayer || !g_LocalPlayer->IsAlive())) m_ReloadRequest.pending = false;
    auto due = [now](Request& r) {
        if (!r.pending) return false;
        if (MsSince(now, r.firstMs) >= r.deadlineMs) {
            r.pending = false;
            return false;
        }
        if (MsSince(now, r.lastMs) < kRequestRepeatMs) return false;
        r.lastMs = now;
        return true;
    };
    if (due(m_SpawnRequest)) SendCode(CODE_READY);
    if (due(m_ReloadRequest)) SendReload();
    if (due(m_WeaponRequest)) SendString(CODE_SELECTWEAPON, std::to_string(m_WeaponRequest.slot).c_str());
}

void CUDPClient::DropStaleCopies(uint32_t now) {
    if (MsSince(now, m_LastCopyCheckMs) < kSilenceAskMs) return;
    m_LastCopyCheckMs = now;
    // The server names every player it has in every state round; one it no
    // longer names left (a crash, a lost leave) and must not stay drawn.
    for (int id = 0; id < CPlayer::kSlotCount; ++id) {
        CPlayer* copy = GetPlayer(id);
        if (!copy || copy->IsDead() || id == LocalId()) continue;
        if (MsSince(now, m_LastStateMs[id]) >= kCopyStaleMs) copy->Clear();
    }
}

bool CUDPClient::SpeaksFrom(const platform::NetAddress& peer) const {
    platform::NetAddress local;
    if (!IsConnected() || !m_Socket.LocalAddress(local)) return false;
    return local.port == peer.port && (local.ip == 0 || local.ip == peer.ip);
}

void CUDPClient::DisconnectSequence() {
    Log("CUDPClient::Disconnect() {");
    if (!IsConnected() && !m_ListenThread.joinable()) {
        Log(" -> Not Connected.");
    } else {
        Log(" -> Close Socket & Terminate Thread.");
        CloseConnection(true);
        Log(" -> Disconnected.");
    }
    Log("}");
    if (g_ClientHooks.LoadLevel) g_ClientHooks.LoadLevel("os");
}

void CUDPClient::Disconnect() { DisconnectSequence(); }

void CUDPClient::IllegalDisconnect() {
    Log("CUDPClient::IllegalDisconnect()");
    CloseConnection(false);
}

void CUDPClient::CloseConnection(bool sendLeave) {
    // Twice: a lost leave would hold the slot, and the server ignores the second.
    if (sendLeave && IsConnected())
        for (int i = 0; i < 2; ++i) SendCode(CODE_LEAVE);
    m_Socket.Shutdown();
    if (m_ListenThread.joinable()) m_ListenThread.join();
    {
        platform::LockGuard guard(m_SendLock);
        m_Socket.Close();
    }
    ClearQueue();
}

void CUDPClient::ClearQueue() {
    platform::LockGuard guard(m_QueueLock);
    m_Queue.clear();
    ++m_Generation;
}

// ---- sending ----

bool CUDPClient::Send_core(const void* buffer, int length) {
    platform::LockGuard guard(m_SendLock);
    if (!IsConnected()) return false;
    m_LastSentMs = m_Clock();
    if (m_Socket.SendTo(buffer, length, m_Server) < 0) {
        // A route that vanished fails every send of every step.
        if (m_SendFailLog.Allow()) {
            Log("CUDPClient::Send_core(...) - Failed!");
            Log(" -> sendto Failure.");
        }
        return false;
    }
    return true;
}

void CUDPClient::SendVectors(int32_t code, const Vec3& v1, const Vec3& v2) {
    PacketBuffer buf;
    Send_core(buf, Packet_BuildVectors(buf, code, v1, v2));
}

void CUDPClient::SendString(int32_t code, const char* text) {
    PacketBuffer buf;
    Send_core(buf, Packet_BuildString(buf, code, text ? text : ""));
}

void CUDPClient::SendCode(int32_t code) {
    PacketBuffer buf;
    Send_core(buf, Packet_BuildCode(buf, code));
}

void CUDPClient::SendVec3x3(int32_t code, const Vec3& v1, const Vec3& v2, const Vec3& v3) {
    PacketBuffer buf;
    Send_core(buf, Packet_BuildTaggedVectors(buf, code, v1, v2, v3));
}

void CUDPClient::SendInt(int32_t code, int32_t value) {
    PacketBuffer buf;
    Send_core(buf, Packet_BuildInts(buf, code, &value, 1));
}

void CUDPClient::Say(const char* text) { SendString(CODE_SAY, text); }

// ---- receiving ----

uint32_t CUDPClient::ListenThread() {
    PacketBuffer buf;
    platform::NetAddress from;
    for (;;) {
        std::memset(buf, 0, sizeof buf);
        int n = m_Socket.Receive(buf, PACKET_BUFFER_SIZE, &from);
        if (n == platform::kNetTimedOut) continue;
        if (n < 0) break;
        // Only the server speaks to us. Whatever is dropped is counted; the
        // log hears of it at most once a second, however fast it comes.
        if (from.ip != m_Server.ip) {
            m_DropLog.Print("CUDPClient::ListenThread - a datagram from another address dropped.");
            continue;
        }
        Message msg;
        msg.code = Packet_DecodeQuiet(buf, n, msg.args.A, msg.args.B, msg.args.C, msg.args.D);
        if (msg.code == PACKET_INVALID) {
            m_DropLog.Print("CUDPClient::ListenThread - a malformed datagram dropped.");
            continue;
        }
        (msg.code == CODE_QUERYRESULT ? m_LastAnswerMs : m_LastHeardMs) = m_Clock();
        bool full = false;
        {
            platform::LockGuard guard(m_QueueLock);
            full = m_Queue.size() >= kQueueLimit;
            if (!full) m_Queue.push_back(std::move(msg));
        }
        if (full) m_DropLog.Print("CUDPClient::ListenThread - queue full, messages dropped.");
    }
    Log("CUDPClient::ListenThread::Failure to Recv.");
    return 0;
}

void CUDPClient::ProcessMessages() {
    std::deque<Message> batch;
    uint32_t generation;
    {
        // A step applies at most its budget; the rest waits for the next
        // step, so a burst cannot hold the frame.
        platform::LockGuard guard(m_QueueLock);
        const size_t n = std::min(m_Queue.size(), kStepBudget);
        batch.assign(std::make_move_iterator(m_Queue.begin()), std::make_move_iterator(m_Queue.begin() + long(n)));
        m_Queue.erase(m_Queue.begin(), m_Queue.begin() + long(n));
        generation = m_Generation;
    }
    for (Message& msg : batch) {
        // A handler that ended the connection drops the rest of its messages.
        {
            platform::LockGuard guard(m_QueueLock);
            if (generation != m_Generation) return;
        }
        HandleMessage(msg.code, msg.args);
    }
}

void CUDPClient::HandleDatagram(const void* data, int length) {
    PacketArgs args;
    int32_t code = Packet_DecodeQuiet(data, length, args.A, args.B, args.C, args.D);
    if (code == PACKET_INVALID) return;
    HandleMessage(code, args);
}

void CUDPClient::RaiseOpening() {
    m_Join.openingHeld = false;
    if (m_Join.openingRaised) return;
    m_Join.openingRaised = true;
    if (g_ClientHooks.RaiseEvent) g_ClientHooks.RaiseEvent(0);
}

void CUDPClient::RoundEnd(const int32_t* values) {
    if (g_ClientHooks.DemoRoundEnd) g_ClientHooks.DemoRoundEnd();
    if (g_ClientHooks.RecordRoundEnd) g_ClientHooks.RecordRoundEnd(values);
    if (g_LocalPlayer) g_LocalPlayer->m_InputLock = kRoundEndInputLock;
}

void CUDPClient::HandleMessage(int32_t code, const PacketArgs& args) {
    const PacketStringList& A = args.A;
    const PacketWordList& B = args.B;
    const PacketIntList& C = args.C;
    const PacketVectorList& D = args.D;
    switch (code) {
    case CODE_SAY: {
        if (A.size() < 2) return;
        // The terminal, "log\console.txt" and the chat window get no control byte.
        const std::string name = CleanName(A[0]), text = CleanChatText(A[1]);
        if (m_Verbose) Log(" -> Client: Received Say Packet - " + name + ": " + text);
        // The server's own word is a line of its own, like the client's.
        const std::string line = A[0] == kServerSpeaker ? text : name + " : " + text;
        if (g_ConsoleLog) g_ConsoleLog->AddLine(line.c_str());
        Log(line);
        return;
    }
    case CODE_SETNAME: {
        if (A.size() < 2) return;
        if (CPlayer* p = GetPlayer(std::atoi(A[0].c_str()))) p->m_Name = CleanName(A[1]);
        return;
    }
    case CODE_LOADOUT: {
        if (A.size() < 3) return;
        for (CPlayer* p : {g_LocalPlayer, GetLocalSlot()}) {
            if (!p) continue;
            for (int i = 0; i < 3; ++i)
                if (CWeapon* w = p->GetWeapon(i)) w->Init(std::atoi(A[i].c_str()));
        }
        return;
    }
    case CODE_MAP:
        if (A.size() < 1) return;
        // A game's level does not change under a connection: the same word
        // again (a repeated join's answer, or a late one) would only load it
        // anew under a player in play.
        if (m_Join.gotMap && A[0] == m_Join.map) return;
        m_Join.gotMap = true;
        m_Join.map = A[0];
        if (g_ClientHooks.LoadLevel) g_ClientHooks.LoadLevel(A[0].c_str());
        // An opening that overtook its level opens it now that it is here.
        if (m_Join.openingHeld) RaiseOpening();
        return;
    case CODE_SELECTSLOT: {
        if (B.size() < 2) return;
        const int32_t id = WordInt(B, 0), slot = WordInt(B, 1);
        if (slot < 0 || slot > 2) return;
        if (id == LocalId() && slot == m_WeaponRequest.slot) m_WeaponRequest.pending = false;
        for (CPlayer* p : {GetPlayer(id), LocalFor(id)})
            if (p && GetPlayer(id) && p->GetWeapon(slot)) p->SetActiveWeapon(p->GetWeapon(slot));
        return;
    }
    case CODE_SPAWN: {
        if (B.size() < 11) return;
        const int32_t id = WordInt(B, 0), type = WordInt(B, 1);
        CPlayer* copy = GetPlayer(id);
        const Vec3 pos = PacketWordVec3(B, 2), dir = PacketWordVec3(B, 5), vel = PacketWordVec3(B, 8);
        if (!copy || !AllFinite(pos, dir, vel)) return;
        // The server tells living players' spawns again (to a joiner, and in
        // case one was lost): a player already in play is only placed, and the
        // local player, whose position is its own, not even that.
        if (CPlayer* local = LocalFor(id)) {
            if (!local->IsAlive()) {
                PlaceAndActivate(local, type, pos, dir, vel);
                local->m_InputLock = kSpawnInputLock;
                if (g_Camera) g_Camera->LockModel(CCamera::kFirstPerson, local, 0);
                m_ReloadRequest.pending = false;  // the last life's
            }
            m_SpawnRequest.pending = false;
        }
        if (copy->IsAlive() && copy->m_CharacterType == type) {
            SetVectors(copy, pos, dir, vel);
            return;
        }
        PlaceAndActivate(copy, type, pos, dir, vel);
        PlaySE(FindSE("spawn"), &copy->Position, false, true);
        return;
    }
    case CODE_QUERYRESULT:
        if (B.size() < 2) return;
        m_Query.players = B[0];
        m_Query.maxPlayers = B[1];
        m_Query.roundTrip = MsSince(m_Clock(), m_Query.sendTime);
        m_Query.sendTime = kAllOnes;
        return;
    case CODE_DAMAGE: {
        if (B.size() < 6) return;
        const Vec3 dir = PacketWordVec3(B, 3);
        CPlayer* p = TargetFor(WordInt(B, 0));
        if (p && IsFiniteVec3(dir)) p->Damage(WordInt(B, 1), dir, WordInt(B, 2));
        return;
    }
    case CODE_YOURID:
        if (B.size() < 1 || !GetPlayer(WordInt(B, 0))) return;
        if (g_LocalPlayer) g_LocalPlayer->m_LocalId = WordInt(B, 0);
        // The slot exists now: its character again, in case the first was lost
        // (a slot without one can be neither hit nor drawn).
        if (!m_Join.gotId) SendInt(CODE_SETCHARACTER, m_Join.characterType);
        m_Join.gotId = true;
        return;
    case CODE_RESETPLAYERS:
        for (CPlayer* p : g_Players)
            if (p && p->m_Kind == CPlayer::kKindNPC) p->Clear();
        return;
    case CODE_SHOOTINGDOWN: {
        if (B.size() < 2) return;
        CPlayer* a = GetPlayer(WordInt(B, 0));
        CPlayer* b = GetPlayer(WordInt(B, 1));
        if (a && b && g_EventScript) g_EventScript->Run("ShootingDown", a->m_Name.c_str(), b->m_Name.c_str());
        return;
    }
    case CODE_SCORE: {
        if (B.size() < 3) return;
        if (CPlayer* p = GetPlayer(WordInt(B, 0))) {
            p->m_Kills = WordInt(B, 1);
            p->m_Deaths = WordInt(B, 2);
        }
        return;
    }
    case CODE_SHOTEFFECT: {
        if (B.size() < 7) return;
        const int32_t type = WordInt(B, 0);
        const Vec3 point = PacketWordVec3(B, 1), surface = PacketWordVec3(B, 4);
        if (!IsFiniteVec3(point) || !IsFiniteVec3(surface)) return;
        SpawnExplosion(point, surface, type);
        if (g_ClientHooks.RecordShotEffect) g_ClientHooks.RecordShotEffect(type, point, surface);
        return;
    }
    case CODE_VITALS: {
        if (B.size() < 3) return;
        const int32_t id = WordInt(B, 0);
        if (!GetPlayer(id)) return;
        for (CPlayer* p : {GetPlayer(id), LocalFor(id)}) {
            if (!p) continue;
            p->m_HitPoints = WordInt(B, 1);
            p->m_Gauge = WordInt(B, 2);
            FallIfDown(p);
        }
        return;
    }
    case CODE_SOUND:
        if (A.size() < 1) return;
        PlaySE(FindSE(A[0]), nullptr, false, true);
        return;
    case CODE_FIRED:
    case CODE_DRYFIRE: {
        if (C.size() < 1 || C[0] == LocalId()) return;
        CPlayer* p = GetPlayer(C[0]);
        if (!p) return;
        if (code == CODE_FIRED)
            p->ShowFireEffect();
        else
            p->PlayDryFireSound();
        return;
    }
    case CODE_PLAYFLAG: {
        if (C.size() < 1 || (C[0] != 0 && C[0] != 1)) return;
        CLevelControllerKernel* level = ClientLevel();
        if (level) level->m_PlayLock = static_cast<uint8_t>(C[0]);
        if (C[0] == 0 && m_Join.gotMap) m_Join.playOpened = true;
        return;
    }
    case CODE_RESULT: {
        CloseConnection(true);
        if (C.size() < 6) return;
        const int32_t values[6] = {C[0], C[1], C[2], C[3], C[4], C[5]};
        // Ranked under the profile's character, as the map list reads it back
        // (a rank outside 0..4 is refused there); only a battle this player
        // was in when its play opened earns one, whatever a server claims.
        if (CLevelControllerKernel* level = ClientLevel(); level && m_Join.playOpened) {
            if (IsRankedLevel(level->m_LevelName))
                KeepBestRank(g_CharacterID, level->m_LevelName, values[5]);
            else
                Log("CUDPClient: no rank for \"" + CleanChatText(level->m_LevelName) + "\" (not a battle).");
        }
        if (g_ClientHooks.ShowResult) g_ClientHooks.ShowResult(values);
        if (g_ClientHooks.RaiseEvent) g_ClientHooks.RaiseEvent(2);
        RoundEnd(values);
        return;
    }
    case CODE_LEVELEVENT:
        if (A.size() < 1 || A[0] != "opening") return;
        // Held until the level it opens has loaded.
        if (!m_Join.gotMap) {
            m_Join.openingHeld = true;
            return;
        }
        RaiseOpening();
        return;
    case CODE_LOCALSTATE:
        if (C.size() < 1 || !g_LocalPlayer) return;
        // Removed: before it was given a slot, the server has none free;
        // after, its host closed the game. Either way there is nothing to play.
        if (C[0] == 2) {
            g_LocalPlayer->Clear();
            LeaveSaying(m_Join.gotId ? "The host at " + m_Host + " closed the game."
                                     : "Can't join " + m_Host + ": the game is full.");
            return;
        }
        if (C[0] == -1) g_LocalPlayer->Deactivate();
        else if (C[0] == 0) g_LocalPlayer->Respawn();
        return;
    case CODE_MISSIONFAILURE:
        CloseConnection(true);
        if (g_ClientHooks.RaiseEvent) g_ClientHooks.RaiseEvent(4);
        if (g_Sprite2DGroup && g_ResourceManager) {
            if (CTexture* t = g_ResourceManager->GetTexture("missionfailure"))
                g_Sprite2DGroup->AddSimpleSprite(Vec3(16, 16, 0), t, -1);
        }
        RoundEnd(nullptr);
        return;
    case CODE_SPECIALTIMERS: {
        if (C.size() < 4) return;
        CPlayer* p = TargetFor(C[0]);
        if (!p) return;
        // A word stamped (a tag-0 word the server counts up with each one it
        // sends) older than the last one applied was overtaken: a late start
        // must not restart a move that ended. An older server stamps nothing.
        if (!B.empty()) {
            TimersStamp& last = m_TimersStamps[C[0]];
            if (last.known && static_cast<int32_t>(B[0] - last.stamp) < 0) return;
            last.known = true;
            last.stamp = B[0];
        }
        p->m_SpecialMove.second = C[1];
        p->m_SpecialMove.third = C[2];
        p->m_SpecialMove.first = C[3];
        return;
    }
    case CODE_HITNOTIFY:
        if (g_Crosshair) g_Crosshair->ShowHitMarker();
        return;
    case CODE_PLAYERSTATE: {
        if (C.size() < 3) return;
        CPlayer* p = TargetFor(C[0]);
        if (!p) return;
        m_LastStateMs[C[0]] = m_Clock();
        p->m_HitPoints = C[1];
        p->m_Gauge = C[2];
        FallIfDown(p);
        if (D.size() >= 3 && AllFinite(D[0], D[1], D[2])) SetVectors(p, D[0], D[1], D[2]);
        return;
    }
    case CODE_RELOADED: {
        // The answer names the request it ends: a late one of an earlier
        // reload leaves this one asked. An older server names none.
        uint32_t number = 0;
        if (A.empty() || (Packet_TextNumber(A[0], number) && number == m_ReloadRequest.number))
            m_ReloadRequest.pending = false;
        return;
    }
    default:
        return;  // anything unknown
    }
}

// ---- the seams of the player and the weapon ----

void InstallClientNet() {
    // The server of this process waits for the main thread too: a connect
    // to it must let it answer the query.
    g_ClientHooks.WaitPump = [] {
        if (g_UDPServer) g_UDPServer->ApplyReceived();
    };
    g_PlayerNet.SendPlayerState = [](const Vec3& p, const Vec3& d, const Vec3& v) {
        if (g_UDPClient) g_UDPClient->SendVec3x3(CODE_PLAYERSTATE, p, d, v);
    };
    g_PlayerNet.SendSpecialMove = [](int32_t move) {
        if (g_UDPClient) g_UDPClient->SendInt(CODE_SPECIALMOVE, move);
    };
    g_PlayerNet.SendReload = [] {
        if (g_UDPClient) g_UDPClient->RequestReload();
    };
    g_PlayerNet.SendSelectWeapon = [](const char* slot) {
        if (g_UDPClient) g_UDPClient->RequestWeapon(slot);
    };
    g_WeaponNet.SendShot = [](const Vec3& origin, const Vec3& direction) {
        if (g_UDPClient) g_UDPClient->SendVectors(CODE_SHOT, origin, direction);
    };
}
