/*
 * Runs one player body, whether human or computer-controlled, in a client copy or a server copy
 * (m_Client). Update is the per-step driver: timers and input decay, weapon frames, server-side
 * regeneration, the landing of a weapon switch, level collision, and finally StepNPC, which
 * receives the collision result. The server copy owns hit points, gauge and special timers and
 * reports them through g_PlayerNet hooks. Client copies play sounds and effects and write
 * demo-frame flags into the local player's twin slot (GetLocalSlot), which CopyToNetworkSlot keeps
 * level with the local body. g_Players and g_LocalPlayer are the shared state every lookup goes
 * through.
 */
#include "world/player.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "audio/sound.h"
#include "engine/frameloop.h"
#include "engine/tasklist.h"
#include "foundation/consolehooks.h"
#include "foundation/random.h"
#include "render/bitmapcontroller.h"
#include "render/mesh.h"
#include "render/texture.h"
#include "render/resourcemanager.h"
#include "world/bomb.h"
#include "world/camera.h"
#include "world/cartridge.h"
#include "world/effect.h"
#include "world/levelmodel.h"
#include "world/spawner.h"
#include "world/weapon.h"

// These hook tables are how this code reaches the network, the level and the screen. Every call in
// this file checks its hook first, so an unset hook makes that step a no-op.
CPlayerNet g_PlayerNet;
CPlayerWorld g_PlayerWorld;
CPlayerScreen g_PlayerScreen;
// When this is above zero, Draw spawns a drifting shell for each gun shot. Zero or less turns the
// shells off.
int32_t g_EmptyCartridgeQuality = 3;
// Player slots indexed by id. Unmade slots stay null, and GetPlayer returns null for any id
// outside 0 to kSlotCount-1.
CPlayer* g_Players[CPlayer::kSlotCount] = {};
// The body this client controls. IsLocal compares against it, and its m_LocalId names the separate
// slot that GetLocalSlot returns.
CPlayer* g_LocalPlayer = nullptr;

namespace {

// Turns atan2 radians into the half-turn units that StepNPC writes into Rotation, so 1.0 is half a
// turn.
constexpr float kPi = 3.14159265358979f;

// The three player bodies and portraits, then the computer-controlled kinds.
constexpr CharacterTableEntry kCharacterTable[] = {
    {0, "fly_okari", 0, "cutin_okari", 0, "Okari", 100, 20, 100, {4, 101, 200}, 0, 0, 0, false},
    {1, "fly_okari", 0, "cutin_okari", 1, "Ilsu", 100, 20, 100, {0, 100, 200}, 0, 0, 0, false},
    {2, "fly_quen", 0, nullptr, 2, "Quen", 100, 20, 100, {3, 101, 200}, 0, 0, 0, false},
    {3, "fly_quen", 0, nullptr, 2, "Quen", 100, 20, 100, {1, 101, 200}, 0, 0, 0, false},
    {250, nullptr, 1, nullptr, -1, "Dav Nomove", 45, 0, 0, {0, 100, 200}, 60, 60, 2, false},
    {251, nullptr, 2, nullptr, -1, "Dav InActive", 45, 0, 0, {0, 0, 200}, 60, 0, 0, false},
    {252, nullptr, 2, nullptr, -1, "Dav Nomove", 45, 0, 0, {0, 0, 200}, 60, 0, 0, false},
    {254, nullptr, 2, nullptr, -1, "Dav", 45, 0, 0, {0, 100, 200}, 60, 60, 2, true},
};
// Table entries with a type at or above this are computer-controlled. SetCharacter gives them the
// aiming fields and copies their display name into m_Name.
constexpr int16_t kFirstNPCType = 250;
// The base scatter for computer-controlled kinds. RandomSpread draws each of its two angles within
// plus or minus half of it.
constexpr float kNPCSpread = 0.01f;
// In StepNPC the pull toward the target is set to this length and added to a facing of length
// kDirectionLength, so a larger weight turns the body faster. The aim weight replaces it while a
// shot is counting down.
constexpr float kIdleTurnWeight = 1000.0f;
constexpr float kAimTurnWeight = 20000.0f;
// Multiplies the base spread while the target's first special timer runs.
constexpr float kFirstMoveSpreadFactor = 5.0f;
// MoveStep sets the summed axis vector to this length, or to the zoomed length while m_Zoom is
// above 1.
constexpr float kMoveSpeed = 0.2f;
constexpr float kZoomedMoveSpeed = 0.1f;
constexpr int kMoveFrames = 6;  // 60 x 0.1
// Only the direction of the axis sum survives Vec3SetLength. The smaller back weight therefore
// tilts a diagonal backward move toward the side: right*10000 - forward*8000 points more sideways
// than a forward diagonal does.
constexpr float kMoveAxis = 10000.0f;
constexpr float kBackAxis = 8000.0f;
// KnockBack gives the body this speed along the hit direction.
constexpr float kKnockBackSpeed = 0.2f;
constexpr float kDeathBlastScale = 5.0f;
// Added to every push-out depth, so the body ends just in front of the face instead of on it,
// where the next step would find the contact again.
constexpr float kCollisionSkin = 0.01f;
// A lying body slower than this (units a step) is at rest.
constexpr float kRestSpeed = 1e-3f;
// Triangles of one flat surface: normals and plane offsets agree this closely.
constexpr float kCoplanarDot = 0.9999f;
constexpr float kCoplanarGap = 1e-3f;
// ApplyInput drops projected movement whose size is at or below this, so small drift gives no
// turn.
constexpr float kInputDeadZone = 0.05f;
// ReleaseCharge picks between its two release sounds by whether m_Charge is above this.
constexpr float kChargeCueThreshold = 0.9f;
constexpr int kSparkFrames = 15;
constexpr int kSpecialEffectFrames = 60;
constexpr int kSwingFrames = 12;
constexpr int kFaceFrames = 60;
// The glow size is base + ratio * growth: 2 at no charge and 6 at a full charge, before any
// flicker.
constexpr float kGlowBaseSize = 2.0f;
constexpr float kGlowGrowth = 4.0f;

// A refused input, on the console (the message came from a peer).
void Report(const char* what, int32_t value) {
    char line[128];
    // snprintf cuts the line to fit 128 bytes. With no console hook the report is silent.
    std::snprintf(line, sizeof line, "CPlayer::%s: %d refused", what, value);
    if (g_ConsolePrint) g_ConsolePrint(line);
}

// Returns null when there is no resource manager, so callers pass PlaySE a null sound in that
// case.
CSound* Cue(const char* name) { return g_ResourceManager ? g_ResourceManager->GetSE(name) : nullptr; }

// Table enemyModel values 1 and 2 pick the two shared NPC meshes. Any other value, including 0 on
// the player rows, gives no mesh.
CMesh* EnemyModel(int32_t which) {
    if (!g_ResourceManager) return nullptr;
    return which == 1 ? g_ResourceManager->m_MeshDav : which == 2 ? g_ResourceManager->m_MeshDavInactive : nullptr;
}

// A zero, NaN or infinite length returns the fallback instead of dividing. For example, (3,0,4)
// has length 5 and becomes (0.6,0,0.8).
Vec3 UnitOr(const Vec3& v, const Vec3& fallback) {
    const float len = platform::Vec3Length(v);
    return len > 0.0f && std::isfinite(len) ? v * (1.0f / len) : fallback;
}

// The right and up axes of a facing direction (left-handed, y up).
void FacingAxes(const Vec3& facing, Vec3* forward, Vec3* right, Vec3* up) {
    *forward = UnitOr(facing, Vec3(0, 0, 1));
    *right = UnitOr(platform::Vec3CrossOf(g_AxisY, *forward), Vec3(1, 0, 0));
    *up = platform::Vec3CrossOf(*forward, *right);
}

// Damage subtracts in 64 bits and clamps here, so a result past the int32 range pins at its limit
// instead of wrapping. For example, INT32_MIN+10 minus 100 gives INT32_MIN.
int32_t ClampToInt32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// The demo record stores int16. An out-of-range type becomes -1 instead of wrapping, so 70000
// gives -1, not 4464.
int16_t ToDemoType(int32_t weaponType) {
    return weaponType >= std::numeric_limits<int16_t>::min() && weaponType <= std::numeric_limits<int16_t>::max()
               ? static_cast<int16_t>(weaponType)
               : int16_t{-1};
}

}  // namespace

// Linear scan of the eight table rows, returning the first row whose type matches, or null when
// none does.
const CharacterTableEntry* FindCharacterTableEntry(int32_t type) {
    for (const CharacterTableEntry& e : kCharacterTable)
        if (e.type == type) return &e;
    return nullptr;
}

// Bounds-checked lookup. Negative or too-large ids give null instead of reading past g_Players.
CPlayer* GetPlayer(int32_t id) { return id >= 0 && id < CPlayer::kSlotCount ? g_Players[id] : nullptr; }

// Returns the local player's twin in the slot table, named by its m_LocalId. It is null when there
// is no local player, when the id is out of range, or when that slot is the local player itself,
// so callers never copy state or demo flags onto the object they read from.
CPlayer* GetLocalSlot() {
    if (!g_LocalPlayer) return nullptr;
    CPlayer* slot = GetPlayer(g_LocalPlayer->m_LocalId);
    return slot == g_LocalPlayer ? nullptr : slot;
}

// ---- life cycle ----

CPlayer::CPlayer(int32_t id, bool client) : m_Client(client ? 1 : 0), m_Id(id) {
    // The special-move record carries the owner's id from birth.
    m_SpecialMove.owner = id;
    // The effect is made and killed at once, so Draw does not step it until a special move or a
    // swing activates it.
    m_Effect = new CPlayerEffect();
    m_Effect->Kill();
    // Each weapon is given the client flag and the address of this player's m_PeerAddress field.
    for (CWeapon*& w : m_Weapons) w = new CWeapon(client, &m_PeerAddress);
    // Init zeroes the body, then Kill leaves the task inactive. Only Respawn activates it, on the
    // server after choosing a spawn point.
    Init();
    CTask::Kill();
    m_Name.clear();
    m_LocalId = -1;
}

CPlayer::~CPlayer() {
    // The camera is told before the weapons and the effect are freed.
    if (g_Camera) g_Camera->ReleaseTarget(this);
    FreeVoice(m_ReloadVoice);
    for (auto& v : m_ChargeVoices) FreeVoice(v);
    // The pointers are nulled after delete as well as freed.
    for (CWeapon*& w : m_Weapons) {
        delete w;
        w = nullptr;
    }
    delete m_Effect;
}

// A player with no character gets no weapon and zeroed vitals. Otherwise Refill restores
// everything from the max values. In both cases place, motion, facing, scores and zoom are reset.
void CPlayer::Init() {
    if (!HasCharacter()) {
        m_CurrentWeapon = nullptr;
        m_HitPoints = m_Armour = 0;
        m_SwitchCountdown = 0;
    } else {
        Refill();
    }
    SetPosition(Vec3());
    Velocity = Vec3();
    // The velocity tween is stopped as well, so a tween still running cannot write velocity back
    // over the zero.
    Tweens[kTweenVelocity].Active = 0;
    SetRotation(Vec3());
    SetDirection(Vec3());
    m_Kills = m_Streak = m_BestChain = m_Deaths = 0;
    SetZoom(1);
    m_Shots = m_Hits = 0;
}

// Restores a fresh life: full vitals and gauge, the first weapon, full magazines, no reload, no
// chain, no charge, no NPC target, no special timers, no motion. Respawn calls it after placing
// the body.
void CPlayer::Refill() {
    m_HitPoints = m_MaxHitPoints;
    m_Armour = m_MaxArmour;
    m_Gauge = m_MaxGauge;
    m_CurrentWeapon = m_Weapons[0];
    m_SwitchCountdown = 0;
    if (g_PlayerScreen.ResetPortrait) g_PlayerScreen.ResetPortrait(this);
    m_Effect->Kill();
    // Every magazine is filled before EndReloads, so a reload cut short here leaves a full weapon,
    // not an empty one.
    for (CWeapon* w : m_Weapons) w->m_Rounds = w->m_MagazineSize;
    EndReloads();
    // The chain counters reset here, but m_Kills and m_Deaths survive, so scores carry across
    // lives.
    m_Streak = m_BestChain = m_ChainShown = m_ChainDisplay = 0;
    m_Charge = m_ChargeRatio = 0.0f;
    for (auto& v : m_ChargeVoices) FreeVoice(v);
    m_Target = nullptr;
    m_RetargetCountdown = m_ShotCountdown = 0;
    SetZoom(1);
    // All three special timers are zeroed, so none from the last life keeps running.
    m_SpecialMove.first = m_SpecialMove.second = m_SpecialMove.third = 0;
    Velocity = Vec3();
    Tweens[kTweenVelocity].Active = 0;
}

// Kills the task and drops any pending shot or cartridge flag, so a later Draw cannot show a stale
// flash or shell. Scores and character stay.
void CPlayer::Clear() {
    CTask::Kill();
    m_ShotFlag = m_CartridgeFlag = 0;
    m_Name.clear();
}

void CPlayer::SetCharacter(int32_t mode, int32_t type) {
    m_Kind = mode;
    // A type outside int16 is reported and replaced. For example, 40000 becomes kNoCharacter
    // instead of wrapping to -25536.
    if (type < std::numeric_limits<int16_t>::min() || type > std::numeric_limits<int16_t>::max()) {
        Report("SetCharacter", type);
        type = kNoCharacter;
    }
    m_CharacterType = static_cast<int16_t>(type);
    // A computer-controlled body starts with no target and no timers. Walk direction -1 means none
    // is chosen, so StepNPC draws one.
    if (mode == kKindNPC) {
        m_Target = nullptr;
        m_RetargetCountdown = m_ShotCountdown = 0;
        m_WalkDirection = -1;
    }
    // A type missing from the table leaves the previous mesh, stats and weapons in place. Only
    // m_Kind and m_CharacterType change.
    if (const CharacterTableEntry* e = FindCharacterTableEntry(type)) {
        // A named mesh comes from the resource manager. Otherwise the row's enemyModel picks one
        // of the shared NPC meshes.
        m_Mesh = e->mesh ? (g_ResourceManager ? g_ResourceManager->GetMesh(e->mesh) : nullptr) : EnemyModel(e->enemyModel);
        m_CutIn = e->cutIn && g_ResourceManager ? g_ResourceManager->GetTexture(e->cutIn) : nullptr;
        m_Face = e->face;
        m_DisplayName = e->displayName;
        m_HitPoints = m_MaxHitPoints = e->hitPoints;
        m_Armour = m_MaxArmour = e->armour;
        m_Gauge = m_MaxGauge = e->gauge;
        // The three weapons are initialised from the row's three weapon entries, in slot order.
        for (int i = 0; i < 3; ++i) m_Weapons[i]->Init(e->weapons[i]);
        if (e->type >= kFirstNPCType) {
            m_RetargetDelay = e->retargetDelay;
            m_ReactionTime = e->reactionTime;
            m_BurstSize = e->burstSize;
            m_Spread = m_BaseSpread = kNPCSpread;
            m_IdleTurnWeight = kIdleTurnWeight;
            m_AimTurnWeight = kAimTurnWeight;
            // Computer-controlled bodies take their display name as their name.
            m_Name = m_DisplayName;
        } else {
            // Player kinds get no scatter, so RandomSpread leaves their aim untouched apart from
            // the weapon's own Aim.
            m_Spread = m_BaseSpread = 0.0f;
        }
    }
    // Init runs last. When HasCharacter holds, Init calls Refill, which refills vitals from the
    // max values just set.
    m_CurrentWeapon = m_Weapons[0];
    Init();
}

// The server copy and the client copy each reach their own level through a hook. An unset hook
// gives null.
CPlayerLevel* CPlayer::GetLevel() const {
    if (!m_Client) return g_PlayerWorld.GetServerLevel ? g_PlayerWorld.GetServerLevel() : nullptr;
    return g_PlayerWorld.GetClientLevel ? g_PlayerWorld.GetClientLevel() : nullptr;
}

bool CPlayer::IsLocal() const { return this == g_LocalPlayer; }

// Returns the current weapon's slot, 0 to 2, or -1 when there is no current weapon or it is not
// one of this player's.
int32_t CPlayer::GetCurrentSlot() const {
    for (int i = 0; i < 3; ++i)
        if (m_Weapons[i] == m_CurrentWeapon) return i;
    return -1;
}

// A client copy only wakes up, and its place comes from elsewhere.
void CPlayer::Respawn() {
    if (m_Client) {
        CTask::Activate();
        return;
    }
    // Only computer-controlled and network kinds have a side. Any other kind gets -1 and stays
    // inactive.
    const int32_t side = m_Kind == kKindNPC       ? CPlayerLevel::kSideNPC
                         : m_Kind == kKindNetwork ? CPlayerLevel::kSidePlayer
                                                  : -1;
    CPlayerLevel* level = GetLevel();
    if (side < 0 || !level) return;
    Vec3* spawn = level->GetRandomSpawnPoint(side);
    // Without a spawn point the body stays inactive and unrefilled.
    if (!spawn) return;
    CTask::Activate();
    SetPosition(*spawn);
    Refill();
    // The broadcasts come after Refill, so peers receive the refilled values and the new place.
    if (g_PlayerNet.BroadcastScore) g_PlayerNet.BroadcastScore(this);
    if (g_PlayerNet.BroadcastSetName) g_PlayerNet.BroadcastSetName(this);
    if (g_PlayerNet.BroadcastSpawn) g_PlayerNet.BroadcastSpawn(this);
}

// ---- the step ----

void CPlayer::Update() {
    // The base step runs first, and Age, which the interval checks below use, comes from it.
    CTask::Update();
    // The chain counter shown on screen lasts m_ChainDisplay steps after the last kill, then the
    // shown chain resets.
    if (m_ChainDisplay > 0) --m_ChainDisplay;
    if (m_ChainDisplay == 0) m_ChainShown = 0;
    if (m_InputLock > 0) --m_InputLock;

    // Rotation is kept in half-turns, so 2.0 is one full turn. Each axis is wrapped by at most one
    // turn per step: 2.3 becomes 0.3 and -2.5 becomes -0.5.
    for (float* a : {&Rotation.x, &Rotation.y, &Rotation.z}) {
        if (*a > 2.0f) *a -= 2.0f;
        else if (*a < -2.0f) *a += 2.0f;
    }

    if (m_Client) {
        // While a demo plays, its record drives the special timers and the twin slot, so neither
        // is stepped here.
        const bool demo = g_PlayerWorld.IsDemoPlaying && g_PlayerWorld.IsDemoPlaying();
        // The timers run down here too (a demo's record sets its own): the
        // server's word of a move's end may be lost on the way.
        if (!demo) StepSpecialMoves();
        if (!demo && IsLocal()) CopyToNetworkSlot();
        // The faces are shared by every copy of a character: only the local
        // player steps its own, so the expression timers run at one frame a step.
        if (IsLocal() && g_PlayerScreen.StepFace) g_PlayerScreen.StepFace(m_Face);
        // The upward aim kick settles back.
        if (AuxC.x < 0.0f) AuxC.x = std::min(0.0f, AuxC.x + kAimRecovery);
        // Turn momentum decays by kTurnDecay each step and snaps to zero below 0.001, so it ends
        // instead of shrinking forever.
        for (float* m : {&m_TurnMomentum.x, &m_TurnMomentum.y, &m_TurnMomentum.z}) {
            *m *= kTurnDecay;
            if (std::fabs(*m) < 0.001f) *m = 0.0f;
        }
        // The standing turn impulse is fed in through AddVelocity's finite check and clamp on
        // every client step.
        AddVelocity(m_TurnImpulse);
    }

    // Stepped between lives too (the local player, the server's slots): a
    // death ends the reload, which would otherwise hold the next life's fire.
    if (!IsAlive()) EndReloads();
    // Every weapon is stepped and carried along with the body, the unselected ones included.
    for (CWeapon* w : m_Weapons) {
        w->Frame();
        w->SetPosition(Position);
    }

    if (!m_Client) {
        StepSpecialMoves();
        // While the third special timer runs, every kRegenerateFrames steps adds
        // kRegenerateAmount, capped at the maximum. The sound goes only to this player's peer.
        if (m_SpecialMove.third > 0 && Age % kRegenerateFrames == 0 && m_HitPoints < m_MaxHitPoints) {
            m_HitPoints = std::min(m_HitPoints + kRegenerateAmount, m_MaxHitPoints);
            if (g_PlayerNet.SendSound) g_PlayerNet.SendSound(m_PeerAddress, "regenerate");
        }
        if (IsAlive()) {
            // The gauge and hit points creep up by one at their own intervals, and only for a
            // living body.
            if (m_Gauge < m_MaxGauge && Age % kGaugeFrames == 0) ++m_Gauge;
            if (m_HitPoints < m_MaxHitPoints && Age % kHealFrames == 0) ++m_HitPoints;
        }
    }

    // Only a body in play is reported: the place of one between lives (at
    // (0, 0, 0) after a join) reaching the server after its spawn would move
    // the new body there.
    if (m_Client && IsLocal() && IsAlive() && m_StateSendInterval > 0 && Age % m_StateSendInterval == 0 &&
        g_PlayerNet.SendPlayerState)
        g_PlayerNet.SendPlayerState(Position, Direction, Velocity);

    // The switch lands once, when the countdown runs out.
    if (m_SwitchCountdown > 0 && --m_SwitchCountdown == 0) {
        m_CurrentWeapon = m_Weapons[m_PendingSlot];
        // The server tells the owner's peer that the switch has landed. This is the answer that
        // ends the peer's repeated requests in SelectWeapon.
        if (!m_Client && g_PlayerNet.SendSelectSlot) g_PlayerNet.SendSelectSlot(m_PeerAddress, m_Id, m_PendingSlot);
    }

    // A reload sound that has finished is released, so m_ReloadVoice is non-null only while the
    // sound plays.
    if (m_ReloadVoice && !m_ReloadVoice->IsPlaying()) FreeVoice(m_ReloadVoice);

    // Collision runs before the NPC step. A collision this step makes StepNPC drop its walk
    // direction next step.
    const bool collided = CollideWithLevel();
    if (!m_Client && m_Kind == kKindNPC && IsAlive()) StepNPC(collided);
}

// Clears every weapon's reload, not only the current weapon's, and stops the reload sound.
void CPlayer::EndReloads() {
    for (CWeapon* w : m_Weapons) w->ClearReload();
    if (m_ReloadVoice) FreeVoice(m_ReloadVoice);
}

// Each of the three timers counts down to zero. `ended` is set when any of them reaches zero on
// this step.
void CPlayer::StepSpecialMoves() {
    bool ended = false;
    for (int32_t* t : {&m_SpecialMove.first, &m_SpecialMove.second, &m_SpecialMove.third})
        if (*t > 0 && --*t == 0) ended = true;
    // The server's end is told to everyone; a client's is its own.
    if (!ended || m_Client) return;
    // The server announces the end and sends the new timers, so clients whose own countdown
    // drifted are corrected.
    if (g_PlayerNet.BroadcastSound) g_PlayerNet.BroadcastSound("quitspecialmove");
    if (g_PlayerNet.BroadcastSpecialTimers) g_PlayerNet.BroadcastSpecialTimers(this);
}

// Mirrors the local body onto its slot twin. Because the twin has its own CWeapon objects, the
// weapon is matched by slot index, and only the current weapon's rounds are copied.
void CPlayer::CopyToNetworkSlot() {
    CPlayer* slot = GetLocalSlot();
    if (!slot) return;
    slot->State = State;
    slot->Position = Position;
    slot->Velocity = Velocity;
    slot->Rotation = Rotation;
    slot->Direction = Direction;
    slot->m_HitPoints = m_HitPoints;
    slot->m_Gauge = m_Gauge;
    const int32_t current = GetCurrentSlot();
    if (current >= 0) {
        slot->m_CurrentWeapon = slot->m_Weapons[current];
        slot->m_CurrentWeapon->m_Rounds = m_CurrentWeapon->m_Rounds;
    } else {
        slot->m_CurrentWeapon = nullptr;
    }
    slot->m_Charge = m_Charge;
    slot->m_ChargeRatio = m_ChargeRatio;
    slot->m_SpecialMove.first = m_SpecialMove.first;
    slot->m_SpecialMove.second = m_SpecialMove.second;
    slot->m_SpecialMove.third = m_SpecialMove.third;
    slot->m_Zoom = m_Zoom;
}

// Stops the sound before dropping this reference to the voice.
void CPlayer::FreeVoice(std::shared_ptr<CSoundVoice>& voice) {
    StopSound(voice.get());
    voice.reset();
}

// ---- combat ----

void CPlayer::Damage(int32_t amount, const Vec3& direction, int32_t weaponType) {
    // A non-finite direction is refused before anything changes, on either copy.
    if (!IsFiniteVec3(direction)) {
        Report("Damage (direction not finite)", amount);
        return;
    }
    if (!m_Client) {
        int32_t applied = amount;
        // A guard needs at least kGuardCost of gauge and a weapon that is not reloading. A player
        // with no weapon can still guard.
        if (m_Gauge >= kGuardCost && !(m_CurrentWeapon && m_CurrentWeapon->IsReloading())) {
            uint8_t flags[kRelFlagCount];
            CalcRelativeDirectionFlags(flags, Direction, direction);
            // A guarded hit always spends the gauge, but it cancels only hits no larger than
            // m_MaxArmour. With max armour 20, a hit of 15 does 0 and a hit of 25 does the full
            // 25.
            if (flags[kRelRightBehind]) {  // the shot comes at the player's front
                m_Gauge -= kGuardCost;
                if (amount <= m_MaxArmour) applied = 0;
            }
        }
        // A negative amount heals, and the min caps the result at the maximum hit points.
        m_HitPoints = std::min(ClampToInt32(int64_t{m_HitPoints} - applied), m_MaxHitPoints);
        if (m_HitPoints <= 0) {
            // A computer-controlled body is sent back through Appear with its respawn delay. Any
            // other kind is deactivated and waits for Respawn.
            if (m_Kind == kKindNPC) Appear(kNPCRespawnFrames);
            else Deactivate();
        }
        if (g_PlayerNet.BroadcastVitals) g_PlayerNet.BroadcastVitals(this);
        // Peers are sent the applied amount, after any guard, and vitals go out before the damage.
        if (g_PlayerNet.BroadcastDamage) g_PlayerNet.BroadcastDamage(this, applied, weaponType, direction);
        return;
    }

    // The local player records into its twin slot. Any other client copy records into itself.
    CPlayer* record = IsLocal() ? GetLocalSlot() : this;
    // Three cases. A positive hit on a body with hit points left shows the hit. A positive hit
    // when hit points are already at or below zero is the death: deactivate, show, knock back,
    // flag it. Zero or negative shows the deflection effect.
    if (amount > 0 && m_HitPoints > 0) {
        ShowHitEffect(direction, weaponType);
    } else if (amount > 0) {
        Deactivate();
        ShowHitEffect(direction, weaponType);
        KnockBack(direction, m_HitPoints);
        if (record) record->m_DemoFrame.m_Death = 1;
    } else {
        ShowZeroDamageEffect(direction);
    }
    if (record) {
        record->m_DemoFrame.m_Hit = 1;
        record->m_DemoFrame.m_Direction = direction;
        record->m_DemoFrame.m_HitWeaponType = ToDemoType(weaponType);
        // The amount is clamped into int16 for the record, so 40000 is stored as 32767.
        record->m_DemoFrame.m_HitAmount = static_cast<int16_t>(std::clamp<int32_t>(amount, -32768, 32767));
    }
}

// The best chain follows the streak upward and never drops here.
void CPlayer::AddKill() {
    ++m_Kills;
    ++m_Streak;
    m_BestChain = std::max(m_BestChain, m_Streak);
    ++m_ChainShown;
    m_ChainDisplay = kChainDisplayFrames;
}

// A death breaks the streak but keeps m_BestChain.
void CPlayer::AddDeath() {
    ++m_Deaths;
    m_Streak = 0;
    m_ChainShown = 0;
}

int CPlayer::Fire() {
    // A locked input, no weapon, or a level locked against play all report an empty weapon without
    // touching it.
    if (m_InputLock > 0 || !m_CurrentWeapon) return CWeapon::kEmpty;
    if (CPlayerLevel* level = GetLevel(); level && level->IsPlayLocked()) return CWeapon::kEmpty;
    Vec3 direction = Direction;
    // The local player aims at the camera's point ahead instead of along its own facing. If that
    // point is at the body, the facing is kept.
    if (IsLocal() && g_Camera) {
        Vec3 ahead;
        g_Camera->GetPointAhead(&ahead);
        const Vec3 toAhead = ahead - Position;
        if (platform::Vec3LengthSq(toAhead) > 0.0f) direction = toAhead;
    }
    const int result = m_CurrentWeapon->Fire(Position, direction, this);
    if (result == CWeapon::kEmpty) {
        PlayDryFireSound();
    } else if (result == CWeapon::kFired) {
        SetZoom(1);
        ShowFireEffect();
        // A weapon with a lunge speed throws the body along its facing at that speed, replacing
        // the current velocity.
        if (m_CurrentWeapon->m_LungeSpeed > 0.0f)
            Velocity = UnitOr(Direction, Vec3(0, 0, 1)) * m_CurrentWeapon->m_LungeSpeed;
    }
    return result;
}

void CPlayer::Reload() {
    if (!m_CurrentWeapon) return;
    // The server starts the reload and ignores the result. The client goes on only when
    // BeginReload accepts it, so a refused reload plays no sound and sends no request.
    if (!m_Client) {
        m_CurrentWeapon->BeginReload();
        return;
    }
    if (!m_CurrentWeapon->BeginReload()) return;
    SetZoom(1);
    // Any earlier reload sound is stopped before the new one starts.
    FreeVoice(m_ReloadVoice);
    m_ReloadVoice = PlaySE(m_CurrentWeapon->m_ReloadSE, &Position, false, false);
    if (IsLocal()) {
        if (CPlayer* slot = GetLocalSlot()) slot->m_DemoFrame.m_ReloadStarted = 1;
        if (g_PlayerNet.SendReload) g_PlayerNet.SendReload();
    }
}

void CPlayer::SelectWeapon(int32_t slot) {
    // Only slots 0 to 2 exist. Anything else is reported and ignored.
    if (slot < 0 || slot > 2) {
        Report("SelectWeapon", slot);
        return;
    }
    CWeapon* weapon = m_Weapons[slot];
    // A peer repeats its request until it hears the switch landed: a repeat
    // neither restarts a switch on its way nor goes unanswered once it landed.
    if (!m_Client && m_SwitchCountdown > 0 && m_PendingSlot == slot) return;
    // Choosing the current weapon starts nothing. The server answers again only when no switch is
    // pending.
    if (weapon == m_CurrentWeapon) {
        if (!m_Client && m_SwitchCountdown == 0 && g_PlayerNet.SendSelectSlot)
            g_PlayerNet.SendSelectSlot(m_PeerAddress, m_Id, slot);
        return;
    }
    SetZoom(1);
    // Only a client copy shows the newly selected weapon.
    if (m_Client) {
        weapon->SetPosition(Position);
        weapon->Select();
    }
    // Switching cancels the old weapon's reload. The switch then lands in Update after
    // kSwitchFrames steps.
    if (m_CurrentWeapon) m_CurrentWeapon->ClearReload();
    FreeVoice(m_ReloadVoice);
    m_SwitchCountdown = kSwitchFrames;
    m_PendingSlot = slot;
    if (IsLocal()) {
        char text[16];
        // The slot goes out as decimal text, and one digit fits the 16 bytes.
        std::snprintf(text, sizeof text, "%d", slot);
        if (g_PlayerNet.SendSelectWeapon) g_PlayerNet.SendSelectWeapon(text);
        if (CPlayer* s = GetLocalSlot()) {
            s->m_DemoFrame.m_WeaponSelected = 1;
            s->m_DemoFrame.m_SelectedSlot = static_cast<uint8_t>(slot);
        }
    }
}

void CPlayer::SetActiveWeapon(CWeapon* weapon) {
    // A weapon this player does not own is ignored, as is null. The twin slot takes the same slot
    // index.
    if (!weapon || std::find(std::begin(m_Weapons), std::end(m_Weapons), weapon) == std::end(m_Weapons)) return;
    m_CurrentWeapon = weapon;
    if (IsLocal())
        if (CPlayer* slot = GetLocalSlot()) {
            const int32_t i = GetCurrentSlot();
            slot->m_CurrentWeapon = i >= 0 ? slot->m_Weapons[i] : nullptr;
        }
}

namespace {

struct SpecialMoveRow {
    int32_t cost;
    // Names the special timer that this move's row sets.
    int32_t CPlayer::SpecialMove::*timer;
    int32_t frames;
    int32_t code;  // what CODE_SPECIALMOVE carries
};
// Moves 1, 2 and 3 set the second, third and first timers. Update regenerates hit points while the
// third runs, and the first widens NPC aim at its owner and changes how the body is drawn.
constexpr SpecialMoveRow kSpecialMoves[3] = {
    {10, &CPlayer::SpecialMove::second, 120, 0},
    {20, &CPlayer::SpecialMove::third, 120, 1},
    {20, &CPlayer::SpecialMove::first, 240, 2},
};

}  // namespace

// A move is refused when the gauge is short or when any special move is running. The server spends
// the gauge and starts the timer. The client changes neither, shows the cut-in and the effect, and
// sends the move's code.
static bool StartSpecialMove(CPlayer* p, const SpecialMoveRow& row) {
    if (p->m_Gauge < row.cost || p->m_SpecialMove.Running()) return false;
    if (!p->m_Client) {
        p->m_Gauge -= row.cost;
        p->m_SpecialMove.*row.timer = row.frames;
        return true;
    }
    if (g_PlayerScreen.OpenCutIn) g_PlayerScreen.OpenCutIn(p->m_CutIn);
    p->m_Effect->SetPosition(p->Position);
    p->m_Effect->SetDirection(p->Direction);
    p->m_Effect->Activate();
    p->m_Effect->FadeOut(kSpecialEffectFrames);
    if (g_PlayerNet.SendSpecialMove) g_PlayerNet.SendSpecialMove(row.code);
    return true;
}

bool CPlayer::StartSpecialMove1() { return StartSpecialMove(this, kSpecialMoves[0]); }
bool CPlayer::StartSpecialMove2() { return StartSpecialMove(this, kSpecialMoves[1]); }
bool CPlayer::StartSpecialMove3() { return StartSpecialMove(this, kSpecialMoves[2]); }

// Draws two angles uniformly in plus or minus half the spread (with 0.01, within ±0.005) from the
// level's random stream, turns the direction by them, then applies the weapon's own Aim. No draw
// happens when the spread is zero.
Vec3 CPlayer::RandomSpread(const Vec3& direction) const {
    Vec3 out = direction;
    if (m_Spread > 0.0f) {
        const float a = static_cast<float>(g_LevelRandom.NextReal()) * m_Spread - m_Spread / 2;
        const float b = static_cast<float>(g_LevelRandom.NextReal()) * m_Spread - m_Spread / 2;
        Vec3RotateByAngles(&out, direction, a, b, 0.0f);
    }
    return m_CurrentWeapon ? m_CurrentWeapon->Aim(out) : out;
}

// ---- moving ----

void CPlayer::MoveStep(float x, float y, float z) {
    Vec3 forward, right, up;
    FacingAxes(Direction, &forward, &right, &up);
    Vec3 sum;
    if (x > 0) sum += right * kMoveAxis;
    if (x < 0) sum -= right * kMoveAxis;
    if (z > 0) sum += forward * kMoveAxis;
    if (z < 0) sum -= forward * kBackAxis;
    if (y > 0) sum += up * kMoveAxis;
    if (y < 0) sum -= up * kMoveAxis;
    Vec3SetLength(&sum, m_Zoom > 1 ? kZoomedMoveSpeed : kMoveSpeed);
    m_MoveVector = sum;
    VelocityTo(sum, kMoveFrames);
}

// Sign-only turn input: x turns about the y axis and y about the x axis. It goes into turn
// momentum through AddVelocity, not into Velocity.
void CPlayer::Turn(float x, float y) {
    Vec3 turn;
    if (x > 0) turn.y += kTurnStep;
    if (x < 0) turn.y -= kTurnStep;
    if (y > 0) turn.x += kTurnStep;
    if (y < 0) turn.x -= kTurnStep;
    AddVelocity(turn);
}

// Turns slot 0's movement since the last call into turn input. The movement is projected onto the
// camera's right and forward axes, then gated by the dead zone.
void CPlayer::ApplyInput() {
    CPlayer* watched = g_Players[0];
    if (!watched) return;
    const Vec3 moved = watched->Position - m_LastSlotPosition;
    m_LastSlotPosition = watched->Position;
    Vec3 forward, right, up;
    FacingAxes(g_Camera ? g_Camera->Direction : Direction, &forward, &right, &up);
    const float x = platform::Vec3Dot(moved, right);
    const float z = platform::Vec3Dot(moved, forward);
    Turn(std::fabs(x) > kInputDeadZone ? x : 0.0f, std::fabs(z) > kInputDeadZone ? z : 0.0f);
}

void CPlayer::AddVelocity(const Vec3& v) {
    // A non-finite push is dropped. Each axis of the sum is clamped to plus or minus kTurnLimit.
    if (!IsFiniteVec3(v)) return;
    m_TurnMomentum += v;
    for (float* a : {&m_TurnMomentum.x, &m_TurnMomentum.y, &m_TurnMomentum.z}) *a = std::clamp(*a, -kTurnLimit, kTurnLimit);
}

// Releases the dash. The input picks a direction on the body's axes, with no input meaning
// forward, and the charge becomes the speed. The velocity tween is stopped so it cannot overwrite
// the dash.
void CPlayer::ChargeStart(float x, float y) {
    m_ChargeSide = 0;
    if (m_Charge <= 0.0f) return;
    Vec3 forward, right, up;
    FacingAxes(Direction, &forward, &right, &up);
    Vec3 dash = right * x + forward * y;
    if (platform::Vec3LengthSq(dash) == 0.0f) dash = forward;
    Vec3SetLength(&dash, m_Charge);
    Tweens[kTweenVelocity].Active = 0;
    Velocity = dash;
    ReleaseCharge();
}

void CPlayer::ChargeUp() {
    // The charge sound starts only on the first charging step, when nothing is charged yet.
    if (m_Charge <= 0.0f && m_Client && g_ResourceManager)
        m_ChargeVoices[0] = PlaySE(g_ResourceManager->m_SE164, &Position, false, false);
    // The charge grows by kChargeStep up to kChargeLimit, and the ratio runs from 0 to 1 for the
    // glow and the display. Each step also nudges the body forward by 1% of the step.
    m_Charge = std::min(m_Charge + kChargeStep, kChargeLimit);
    m_ChargeRatio = m_Charge / kChargeLimit;
    Velocity += UnitOr(Direction, Vec3(0, 0, 1)) * (kChargeStep * 0.01f);
    if (IsLocal())
        if (CPlayer* slot = GetLocalSlot()) slot->m_DemoFrame.m_Charging = 1;
}

void CPlayer::ReleaseCharge() {
    // The release sound is chosen by the charge level, then the charge sounds are freed and the
    // charge is emptied.
    if (m_Client && g_ResourceManager && m_Charge > 0.0f)
        PlaySE(m_Charge > kChargeCueThreshold ? g_ResourceManager->m_SE165 : g_ResourceManager->m_SE166, &Position,
               false, true);
    for (auto& v : m_ChargeVoices) FreeVoice(v);
    m_Charge = m_ChargeRatio = 0.0f;
}

void CPlayer::KnockBack(const Vec3& direction, int32_t /*value*/) {
    Tweens[kTweenVelocity].Active = 0;
    // The body is thrown at a fixed speed along the hit direction. A zero direction falls back to
    // no motion.
    Velocity = UnitOr(direction, Vec3()) * kKnockBackSpeed;
    if (g_BombManager) g_BombManager->Spawn(Position, kDeathBlastScale);
    if (g_ResourceManager) PlaySE(g_ResourceManager->GetSE(kExplosionSound), &Position, false, true);
}

void CPlayer::SetZoom(uint8_t level) {
    // The zoom sound plays only on a client when the zoom returns to 1 from another level.
    if (level == 1 && m_Zoom != 1 && m_Client) PlaySE(Cue("zoom"), &Position, false, true);
    m_Zoom = level;
}

void CPlayer::ClearEffects() {
    if (g_PlayerScreen.CloseCutIns) g_PlayerScreen.CloseCutIns();
    m_Effect->Kill();
}

// ---- collision ----

bool CPlayer::CollideWithLevel() {
    // The living move by themselves where their moves are made: the local
    // player on its client, the computer-controlled ones on the server. A
    // body lying between lives drifts on its knock-back wherever it is
    // stepped (the server too, which passes its place on to every peer).
    const bool moves = IsAlive() ? (m_Client ? IsLocal() : m_Kind == kKindNPC)
                                 : IsWaiting() && (Velocity != Vec3() || PrevVelocity != Vec3());
    // A body that neither moves itself nor drifts is left where it is, so other copies keep the
    // places they were given.
    if (!moves) return false;
    CPlayerLevel* level = GetLevel();
    CLevelModel* model = level ? level->GetCollisionModel() : nullptr;
    // The level test needs this body's mesh with box edge lines and a level model with its octree.
    if (!m_Mesh || !model || !model->HasOctTree() || m_Mesh->m_BoxEdgeLines.empty()) return false;
    // The sweep runs first, bringing a fast body back in front of a face it passed through, and
    // then the push-out passes settle any overlap.
    bool touched = StopBodyAtFaces(model);
    for (int pass = 0; pass < kCollisionPasses; ++pass) {
        CObjectLists lists;
        // Gathers level meshes near the body's box, and then each of the body's edge lines is
        // tested against them.
        model->CollectMeshesInBox(&lists, Position, m_Mesh->m_Size);
        bool hit = false;
        for (CMesh* sector : lists.m_Meshes)
            if (CollideSegmentsWithMesh(&lists, sector, m_Mesh->m_BoxEdgeLines, Position)) hit = true;
        if (!hit || lists.FaceCount() == 0) break;
        touched = true;
        // The face that the velocity points most into is taken. With velocity (0,0,1), a face with
        // normal (0,0,-1) (dot -1) wins over a side face (1,0,0) (dot 0).
        size_t best = 0;
        float bestDot = std::numeric_limits<float>::max();
        for (size_t i = 0; i < lists.FaceCount(); ++i) {
            const float d = platform::Vec3Dot(Velocity, lists.m_Normals[i]);
            if (d < bestDot) {
                bestDot = d;
                best = i;
            }
        }
        const Vec3 n = lists.m_Normals[best];
        // The plane offset of the chosen face, used to find the other recorded triangles of the
        // same surface.
        const float plane = platform::Vec3Dot(n, lists.m_Vertices[3 * best]);
        // How deep the body went behind the face's surface. A flat wall is
        // many triangles, and the one taken may be one that no body point
        // lies behind (a segment between two edges crossed it), so every
        // recorded triangle of the same plane counts; the recorded contact
        // is often where a segment crossed it (depth 0), so every body point
        // under the surface is measured the same way and the deepest wins.
        float depth = 0.0f;
        for (size_t i = 0; i < lists.FaceCount(); ++i) {
            const Vec3* tri = &lists.m_Vertices[3 * i];
            if (platform::Vec3Dot(lists.m_Normals[i], n) < kCoplanarDot ||
                std::fabs(platform::Vec3Dot(n, tri[0]) - plane) > kCoplanarGap)
                continue;
            // A ray from a point along the face normal meets the face at distance t when the point
            // lies behind it. That t is the depth.
            auto measure = [&](const Vec3& from) {
                float u = 0, v = 0, t = 0;
                if (platform::IntersectTriangle(tri[0], tri[1], tri[2], from, n, &u, &v, &t) && std::isfinite(t))
                    depth = std::max(depth, t);
            };
            measure(lists.m_Contacts[i]);
            for (const Vec3* point : m_Mesh->m_BoxEdgeLines) measure(*point + Position);
        }
        // The body is moved out along the chosen normal by the deepest depth. A body already in
        // front gets only the skin.
        MoveOutOf(n, depth + kCollisionSkin);
    }
    // A lying body whose drift is spent lies still.
    if (!IsAlive() && platform::Vec3Length(Velocity) < kRestSpeed) Velocity = Vec3();
    return touched;
}

// A living body is only moved. A lying body also loses the part of its velocity heading into the
// face: v=(0,-0.1,0.05) with n=(0,1,0) becomes (0,0,0.05).
void CPlayer::MoveOutOf(const Vec3& n, float by) {
    Position += n * by;
    if (IsAlive()) return;
    Tweens[kTweenVelocity].Active = 0;
    Velocity -= n * std::min(0.0f, platform::Vec3Dot(Velocity, n));
}

bool CPlayer::StopBodyAtFaces(CLevelModel* model) {
    // A fast body (a dash) crosses a wall within one step and leaves no edge
    // across it for the push-out to find; the paths of its centre and of its
    // box's corners this step show it (the centre alone misses a wall's top
    // edge that the lower half of the body went through). Only the move by
    // velocity counts: a placement is no move.
    if (NoIntegrate || Tweens[kTweenPosition].Active) return false;
    // The step's start is the current place minus the last velocity step.
    const Vec3 start = Position - PrevVelocity;
    // The box the push-out knows the body by: that of its edge lines.
    Vec3 lo = *m_Mesh->m_BoxEdgeLines.front(), hi = lo;
    for (const Vec3* p : m_Mesh->m_BoxEdgeLines) {
        lo = Vec3(std::fmin(lo.x, p->x), std::fmin(lo.y, p->y), std::fmin(lo.z, p->z));
        hi = Vec3(std::fmax(hi.x, p->x), std::fmax(hi.y, p->y), std::fmax(hi.z, p->z));
    }
    // The centre and the eight corners of the edge-line box, relative to the body's place.
    const Vec3 points[9] = {Vec3(),
                            Vec3(lo.x, lo.y, lo.z),
                            Vec3(hi.x, lo.y, lo.z),
                            Vec3(lo.x, hi.y, lo.z),
                            Vec3(hi.x, hi.y, lo.z),
                            Vec3(lo.x, lo.y, hi.z),
                            Vec3(hi.x, lo.y, hi.z),
                            Vec3(lo.x, hi.y, hi.z),
                            Vec3(hi.x, hi.y, hi.z)};
    bool stopped = false;
    for (int pass = 0; pass < kCollisionPasses; ++pass) {
        // The path is measured again on every pass, because MoveOutOf shifted Position on the last
        // pass.
        const Vec3 path = Position - start;
        const float length = platform::Vec3Length(path);
        // A zero, NaN or infinite path ends the sweep.
        if (!(length > 0.0f) || !std::isfinite(length)) break;
        CObjectLists lists;
        // The box is grown by the path's length so that it covers the whole move.
        model->CollectMeshesInBox(&lists, start, m_Mesh->m_Size + Vec3(length, length, length));
        // The first face that one of the paths went into from its front.
        size_t first = 0;
        Vec3 firstPoint;
        float nearest = std::numeric_limits<float>::max();
        for (const Vec3& point : points) {
            // Only faces that this point's segment adds are examined for this point.
            const size_t from = lists.FaceCount();
            const Vec3 segment[2] = {start + point, Position + point};
            for (CMesh* sector : lists.m_Meshes) CollideSegmentsWithMesh(&lists, sector, segment, 2, Vec3());
            for (size_t i = from; i < lists.FaceCount(); ++i) {
                // Faces whose normal does not oppose the path were entered from behind or along
                // them, so they are skipped.
                if (platform::Vec3Dot(path, lists.m_Normals[i]) >= 0.0f) continue;
                // The contact's distance along the path. The path is not normalised, but it is the
                // same for every point, so the order of contacts holds.
                const float along = platform::Vec3Dot(lists.m_Contacts[i] - segment[0], path);
                if (along < nearest) {
                    nearest = along;
                    first = i;
                    firstPoint = point;
                }
            }
        }
        if (nearest == std::numeric_limits<float>::max()) break;
        // That point back in front of the face, keeping the move along it.
        const Vec3& n = lists.m_Normals[first];
        // n·(contact − end point) is how far the end point lies behind the face. That plus the
        // skin brings the point back in front.
        MoveOutOf(n, platform::Vec3Dot(n, lists.m_Contacts[first] - (Position + firstPoint)) + kCollisionSkin);
        stopped = true;
    }
    return stopped;
}

// ---- computer-controlled behaviour ----

bool CPlayer::LevelBlocks(const Vec3& from, const Vec3& to) const {
    CPlayerLevel* level = GetLevel();
    CLevelModel* model = level ? level->GetCollisionModel() : nullptr;
    if (!model) return false;
    // A zero-length segment, or a level with no model, never blocks.
    const Vec3 d = to - from;
    const float dist = platform::Vec3Length(d);
    if (dist <= 0.0f) return false;
    Vec3 hit, bounce;
    return model->RayTest(&hit, &bounce, from, d, dist);
}

bool CPlayer::TargetOnFacingRay() const {
    // No target, a target with no mesh, or a zero facing gives false without a ray test.
    if (!m_Target || !m_Target->m_Mesh || platform::Vec3LengthSq(Direction) == 0.0f) return false;
    return RayIntersectMesh(m_Target->m_Mesh, m_Target->Position, nullptr, Position, Direction);
}

// Picks the nearest living player that has a peer, other than this body. Squared distances are
// compared, and a tie keeps the lower slot.
CPlayer* CPlayer::FindNearestTarget() const {
    if (!g_PlayerWorld.GetServerPlayer) return nullptr;
    CPlayer* nearest = nullptr;
    float best = std::numeric_limits<float>::max();
    for (int32_t i = 0; i < kSlotCount; ++i) {
        CPlayer* p = g_PlayerWorld.GetServerPlayer(i);
        if (!p || p == this || !p->HasPeer() || !p->IsAlive()) continue;
        const float d = platform::Vec3LengthSq(p->Position - Position);
        if (d < best) {
            best = d;
            nearest = p;
        }
    }
    return nearest;
}

void CPlayer::StepNPC(bool collided) {
    const CharacterTableEntry* e = FindCharacterTableEntry(m_CharacterType);
    if (e && e->sideWalks) {
        // A walk direction from 0 to 3 is drawn when none is chosen and no timer runs.
        if (m_WalkDirection == -1 && m_WalkTimer == 0) m_WalkDirection = g_LevelRandom.NextInt(4);
        if (m_WalkTimer > 0 && --m_WalkTimer == 0) m_WalkDirection = -1;
        // A collision sets the timer to 1, so the direction is dropped on the next step and a new
        // one is drawn on the step after.
        if (collided) m_WalkTimer = 1;
        if (m_Target && m_Target->m_Mesh) {
            const float dist = platform::Vec3Length(m_Target->Position - Position);
            // When the level blocks the line along the facing out to the target's distance, the
            // body backs away instead of walking sideways.
            if (LevelBlocks(Position, Position + UnitOr(Direction, Vec3(0, 0, 1)) * dist)) {
                MoveStep(0, 0, -1);
            } else {
                // Walk directions 0 to 3 are left, right, down and up on the body's own axes.
                switch (m_WalkDirection) {
                    case 0: MoveStep(-1, 0, 0); break;
                    case 1: MoveStep(1, 0, 0); break;
                    case 2: MoveStep(0, -1, 0); break;
                    case 3: MoveStep(0, 1, 0); break;
                    default: break;
                }
            }
        } else {
            MoveStep(0, 0, -1);
        }
    }

    if (m_RetargetCountdown > 0) --m_RetargetCountdown;
    // A new target is sought only when there is none and the retarget delay has run out.
    if (!m_Target && m_RetargetCountdown == 0) m_Target = FindNearestTarget();

    if (m_Target) {
        // The facing is bent toward the target: the pull set to the turn weight is added to the
        // facing set to kDirectionLength, and the sum is renormalised.
        Vec3 toward = m_Target->Position - Position;
        Vec3SetLength(&toward, m_ShotCountdown > 0 ? m_AimTurnWeight : m_IdleTurnWeight);
        Vec3 facing = Direction;
        Vec3SetLength(&facing, kDirectionLength);
        facing += toward;
        Vec3SetLength(&facing, kDirectionLength);
        if (platform::Vec3LengthSq(facing) > 0.0f && IsFiniteVec3(facing)) {
            SetDirection(facing);
            // The rotation follows the facing: the server aims shots by rotation.
            const float horizontal = std::sqrt(facing.x * facing.x + facing.z * facing.z);
            // Pitch and yaw in half-turns. Facing (1,0,0) gives yaw atan2(1,0)/π = 0.5 and pitch
            // 0.
            SetRotation(Vec3(std::atan2(-facing.y, horizontal) / kPi, std::atan2(facing.x, facing.z) / kPi, 0));
        }
        if (m_ShotCountdown <= 0 && m_Target->HasPeer() && m_Target->IsAlive() && TargetOnFacingRay()) {
            const double u = g_LevelRandom.NextReal();
            // The reaction delay is 0.8 to 1.2 times m_ReactionTime. With 60 it is 48 to 72 steps,
            // after which a burst of m_BurstSize shots follows.
            m_ShotCountdown = static_cast<int32_t>((u * 0.4 + 0.8) * m_ReactionTime);
            m_ShotsLeft = m_BurstSize;
        }
    }

    // The countdown runs only while the weapon is cooled and shots are left, so a cooling weapon
    // holds the shot.
    if (m_ShotCountdown >= 1 && m_CurrentWeapon && m_CurrentWeapon->m_Cooldown == 0 && m_ShotsLeft >= 1 &&
        --m_ShotCountdown == 0) {
        // The shot is fired only when the level leaves a clear line to a living target that has a
        // peer.
        if (m_Target && !LevelBlocks(Position, m_Target->Position) && m_Target->HasPeer() && m_Target->IsAlive()) {
            m_Spread = m_Target->m_SpecialMove.first > 0 ? m_BaseSpread * kFirstMoveSpreadFactor : m_BaseSpread;
            Fire();
            --m_ShotsLeft;
            if (m_ShotsLeft > 0) {
                // The rest of the burst fires one step apart, each still subject to the cooldown
                // test above.
                m_ShotCountdown = 1;
            } else {
                // After the burst the target is dropped, and a new one is sought after
                // m_RetargetDelay steps.
                m_Target = nullptr;
                m_RetargetCountdown = m_RetargetDelay;
            }
        }
    }
}

// ---- effects and drawing ----

void CPlayer::PlayDryFireSound() {
    if (m_Client && m_CurrentWeapon) PlaySE(m_CurrentWeapon->m_DryFireSE, &Position, false, true);
}

void CPlayer::ShowFireEffect() {
    if (!m_Client || !m_CurrentWeapon) return;
    PlaySE(m_CurrentWeapon->m_FireSE, &Position, false, true);
    // Weapons with no lunge count as guns, and only guns drop a shell.
    const bool gun = m_CurrentWeapon->m_LungeSpeed <= 0.0f;
    m_ShotFlag = 1;
    m_CartridgeFlag = gun ? 1 : 0;
    // The local player's flags are copied to its twin slot as well, so the twin's Draw shows the
    // shot.
    CPlayer* record = IsLocal() ? GetLocalSlot() : this;
    if (record) {
        record->m_DemoFrame.m_Fired = 1;
        if (record != this) {
            record->m_ShotFlag = m_ShotFlag;
            record->m_CartridgeFlag = m_CartridgeFlag;
        }
    }
    if (IsLocal()) {
        // Shooting kicks the aim upward, and Update lets it settle back by kAimRecovery each step.
        AuxC.x -= m_CurrentWeapon->m_AimKick;
        if (g_PlayerScreen.ShowFace) g_PlayerScreen.ShowFace(m_Face, kFaceFire, kFaceFrames);
    }
}

void CPlayer::ShowHitEffect(const Vec3& direction, int32_t /*weaponType*/) {
    if (!m_Client) return;
    PlaySE(Cue(kHitSound), &Position, false, true);
    CEffectSpawner::SpawnHitSparks(Position, kSparkFrames);
    if (IsLocal()) {
        // The screen is given the facing and the way back toward the shooter.
        const Vec3 toAttacker = -direction;
        if (g_PlayerScreen.ShowHit) g_PlayerScreen.ShowHit(Direction, toAttacker);
        if (g_PlayerScreen.ShowFace) g_PlayerScreen.ShowFace(m_Face, kFaceDamage, kFaceFrames);
    }
}

void CPlayer::ShowZeroDamageEffect(const Vec3& /*direction*/) {
    if (!m_Client) return;
    if (g_ResourceManager) PlaySE(g_ResourceManager->m_SERicMetal0, &Position, false, true);
    CEffectSpawner::SpawnHitSparks(Position, kSparkFrames);
}

// The dash charge: the flash sprite round the body, growing with the
// charge and flickering once it is past a quarter.
void CPlayer::DrawChargeGlow() {
    // Nothing is drawn without the flash texture, the bitmap controller and a renderer device.
    CTexture* texture = FindTextureByName(kFlashTexture);
    if (!texture || !g_BitmapController || !GetRendererDevice()) return;
    float size = kGlowBaseSize + m_ChargeRatio * kGlowGrowth;
    // Past a quarter charge the size flickers between 0.8 and 1.2 times its value. At ratio 0.5 it
    // ranges from 3.2 to 4.8. It draws from g_Random, so drawing leaves g_LevelRandom alone.
    if (m_ChargeRatio > 0.25f) size *= 0.8f + 0.4f * static_cast<float>(g_Random.NextReal());
    g_BitmapController->SetCullFill(0, 2, 0, 0, 2, 0);
    SetBillboardTransform();
    // The charge ratio is also the quad's alpha, so the glow fades in as it grows.
    texture->DrawQuadAlpha(size, m_ChargeRatio);
}

void CPlayer::Draw() {
    if (!m_Client || !IsAlive()) return;
    SetWorldTransform();
    // A first-person eye with no room round the body looks from inside it.
    const bool seen = !(g_Camera && g_Camera->HidesTarget(this));
    if (m_Mesh && seen) {
        // The body is drawn with a different render setup while the first special timer runs.
        if (m_SpecialMove.first > 0) m_Mesh->Render(0, 3, 1, 1, 1, 0, nullptr, 0.5f);
        else m_Mesh->Render(0, 1, 1, 0, 1, 0, nullptr, 1.0f);
    }
    if (m_ChargeRatio > 0.0f && seen) DrawChargeGlow();
    // A live effect follows the body and is stepped here, once per draw.
    if (!m_Effect->IsDead()) {
        m_Effect->SetPosition(Position);
        m_Effect->SetDirection(Direction);
        m_Effect->Frame();
    }
    const Vec3 forward = UnitOr(Direction, Vec3(0, 0, 1));
    if (m_ShotFlag && m_CurrentWeapon) {
        if (m_CurrentWeapon->m_LungeSpeed <= 0.0f) {
            CEffectSpawner::SpawnFlash(Position + forward);
        } else {
            // The swing alternates with the rounds left.
            const Vec3 angles(0.0f, 0.0f, (m_CurrentWeapon->m_Rounds & 1) ? 0.25f : -0.25f);
            // In first person the swing is played on the player's own effect. Other views get a
            // separate arc effect.
            const bool firstPerson = IsLocal() && g_Camera && g_Camera->m_Mode == CCamera::kFirstPerson;
            if (firstPerson) {
                m_Effect->m_Angles = angles;
                m_Effect->Activate();
                m_Effect->FadeOut(kSwingFrames);
            } else {
                CEffectSpawner::SpawnArc(Position, Direction, angles, kSwingFrames);
            }
        }
    }
    // The shot flag is consumed here, so each shot shows one flash.
    m_ShotFlag = 0;
    if (m_CartridgeFlag && g_EmptyCartridgeQuality > 0 && g_ResourceManager) {
        if (CMesh* shell = g_ResourceManager->GetMesh("cartridge")) {
            // A new drifting shell effect is made for each gun shot and handed to g_EffectTasks.
            auto* effect = new CDriftModelEffect(shell);
            effect->SetPosition(Position);
            effect->SetDirection(Direction);
            TaskListAdd(g_EffectTasks, effect);
        }
    }
    // The cartridge flag is consumed on every draw, including when no shell was made.
    m_CartridgeFlag = 0;
}

// Slots not made yet (before start-up, after shut-down) are passed over.
void ClearAllPlayers() {
    for (CPlayer* p : g_Players)
        if (p) p->Clear();
}

// Clears only the computer-controlled bodies and leaves the human slots running.
void ClearAllNPCs() {
    for (CPlayer* p : g_Players)
        if (p && p->m_Kind == CPlayer::kKindNPC) p->Clear();
}
