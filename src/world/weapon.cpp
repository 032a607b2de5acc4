/*
 * Gives each weapon its type's fixed parameters from a table and then tracks its magazine, shot
 * cooldown, reload countdown and recoil frame by frame. Init copies one table row into the
 * weapon's fields. Update, called once per task step, runs the countdowns down and ends a reload.
 * Fire spends a round and passes the shot to whichever g_WeaponNet hook fits the client or server
 * side. Aim and CalcDamage read the same fields, plus draws from g_LevelRandom, to turn and score
 * a shot. The weapon owns at most one effect task and deletes it on reset, on switching, once it
 * is dead, and on destruction.
 */
#include "world/weapon.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "audio/sound.h"
#include "foundation/random.h"
#include "render/resourcemanager.h"

// Every hook starts null, and each send below tests its entry first, so a side that never fills
// one in sends nothing for it.
CWeaponNet g_WeaponNet;

namespace {

// Marks a row whose spareMagazines must not be copied: Init then leaves both spare counters as
// they were. Only the blade row uses it.
constexpr int32_t kKeepSpare = -1;

// The guns hold one round more than the magazine at Init (one in the chamber).
// Frame counts at 60 per second; intervals are 60 x seconds, truncated.
constexpr WeaponTableEntry kWeaponTable[] = {
    {0, "RAR-47", "SharpTooth", 31, 30, 2, 180, 6, 1, 0, "m4a1_fire", "m4a1_reload", "m4a1_shift", 0.015f, 0.0125f,
     200.0f, 17, 5, 0.1f, 1.0f, 0.0f, 0.0f},
    {1, "RSG-03", "MasterKey", 9, 8, 2, 180, 60, 0, 0, "m3_fire", "m3_reload", "m3_shift", 0.0f, 0.025f, 200.0f, 15,
     2, 0.1f, 8.0f, 0.02f, 0.0f},
    {3, "RMP-90", "WindWalker", 51, 50, 2, 120, 4, 1, 0, "p90_fire", "p90_reload", "p90_shift", 0.01f, 0.005f, 200.0f,
     10, 5, 0.1f, 1.0f, 0.0f, 0.0f},
    {4, "RSR-01", "Disruptor", 6, 5, 2, 120, 90, 0, 1, "awp_fire", "awp_reload", "awp_shift", 0.04f, 0.05f, 200.0f,
     100, 10, 0.01f, 1.0f, 0.0f, 0.0f},
    {100, "RSP-57", "FiveSeven", 13, 12, 2, 180, 7, 0, 0, "usp_fire", "usp_reload", "usp_shift", 0.005f, 0.0125f,
     200.0f, 10, 10, 0.2f, 1.0f, 0.0f, 0.0f},
    {101, "RSP-50AE", "Claw", 8, 7, 2, 120, 12, 0, 0, "de_fire", "de_reload", "de_shift", 0.02f, 0.025f, 200.0f, 17,
     5, 0.2f, 1.0f, 0.0f, 0.0f},
    // The blade: fire and switch cues are preloaded handles (null names).
    {200, "RB-00", "Radiant", 4, 4, kKeepSpare, 60, 12, 0, 0, nullptr, "bladereload", nullptr, 0.0f, 0.0125f, 10.0f,
     50, 0, 0.0f, 1.0f, 0.0f, 0.5f},
};

// Null when no resource manager exists yet.
CSound* FindCue(const char* name) { return g_ResourceManager ? g_ResourceManager->GetSE(name) : nullptr; }

// The blade row has null fire and switch names, so Init takes those two cues from fixed
// resource-manager handles instead of a name lookup.
CSound* BladeFireCue() { return g_ResourceManager ? g_ResourceManager->m_SE116 : nullptr; }
CSound* BladeSwitchCue() { return g_ResourceManager ? g_ResourceManager->m_SE117 : nullptr; }

}  // namespace

// Linear search in table order: with duplicate types the first row wins, and an unknown type gives
// null.
const WeaponTableEntry* FindWeaponTableEntry(int32_t type) {
    for (const WeaponTableEntry& e : kWeaponTable)
        if (e.type == type) return &e;
    return nullptr;
}

CWeapon::CWeapon(bool client, const platform::NetAddress* ownerAddress)
    : m_Client(client ? 1 : 0), m_OwnerAddress(ownerAddress) {}

CWeapon::~CWeapon() { DeleteEffect(); }

// The common values are set before the lookup, so an unknown type keeps them, along with whatever
// type-specific fields (rounds, damage, cues) the weapon already had.
void CWeapon::Init(int32_t type) {
    m_Type = type;
    m_LungeSpeed = 0.0f;
    m_DryFireSE = FindCue("dryfire");
    m_Pellets = 1.0f;
    m_PelletSpread = 0.0f;
    m_Range = 200.0f;
    m_AimKick = 0.0125f;
    m_Scope = 0;
    m_Cooldown = 0;

    const WeaponTableEntry* e = FindWeaponTableEntry(type);
    if (!e) return;
    m_ModelCode = e->modelCode;
    m_Name = e->name;
    m_Rounds = e->rounds;
    m_MagazineSize = e->magazineSize;
    // Both counters get the row's value so that Reset can later restore it. With kKeepSpare, the
    // blade keeps the spare count it had.
    if (e->spareMagazines != kKeepSpare) m_SpareMagazines = m_InitialSpareMagazines = e->spareMagazines;
    m_ReloadTime = e->reloadTime;
    m_ShotInterval = e->shotInterval;
    m_Automatic = e->automatic;
    m_Scope = e->scope;
    // For example, row 0 looks up "m4a1_fire", while the blade's null name falls through to
    // BladeFireCue.
    m_FireSE = e->fireCue ? FindCue(e->fireCue) : BladeFireCue();
    m_ReloadSE = FindCue(e->reloadCue);
    m_SwitchSE = e->switchCue ? FindCue(e->switchCue) : BladeSwitchCue();
    m_RecoilPerShot = e->recoilPerShot;
    m_AimKick = e->aimKick;
    m_Range = e->range;
    m_Damage = e->damage;
    m_ExtraDamage = e->extraDamage;
    m_Falloff = e->falloff;
    m_Pellets = e->pellets;
    m_PelletSpread = e->pelletSpread;
    m_LungeSpeed = e->lungeSpeed;
}

// This refills to the magazine size, not to the row's rounds. An RAR-47 starts at 31 rounds after
// Init but holds 30 after Reset.
void CWeapon::Reset() {
    m_Rounds = m_MagazineSize;
    m_SpareMagazines = m_InitialSpareMagazines;
    m_ReloadCountdown = 0;
    m_Recoil = 0.0f;
    // The weapon is the effect's only owner: letting go of it would leak it.
    DeleteEffect();
}

void CWeapon::Update() {
    CTask::Update();
    // At 0.002 per update, recoil at the 0.05 limit fades to zero in 25 updates.
    if (m_Recoil > 0.0f) m_Recoil = std::max(0.0f, m_Recoil - kRecoilDecay);
    if (m_Cooldown > 0) --m_Cooldown;
    // The pre-decrement means the update that takes the countdown from 1 to 0 finishes the reload.
    // A countdown already zeroed by ClearReload never calls FinishReload.
    if (m_ReloadCountdown > 0 && --m_ReloadCountdown == 0) FinishReload();
    if (m_Effect && m_Effect->IsDead()) DeleteEffect();
}

int CWeapon::Fire(const Vec3& origin, const Vec3& direction, CPlayer* shooter) {
    // Cooldown is tested before the empty check, so a dry fire can only happen once cooling is
    // over. The dry fire then sets its own 15-frame cooldown, which spaces its broadcasts at most
    // four per second at 60 frames.
    if (m_Cooldown > 0) return kCoolingDown;
    if (m_Rounds == 0) {
        m_Cooldown = kDryFireCooldown;
        // Only the local player fires a client-side weapon; the server tells the others.
        if (!m_Client && g_WeaponNet.BroadcastDryFire) g_WeaponNet.BroadcastDryFire(shooter);
        return kEmpty;
    }
    m_Cooldown = m_ShotInterval;
    // A negative count is never decreased and is not 0, so such a weapon fires without running
    // dry.
    if (m_Rounds > 0) --m_Rounds;
    // Recoil builds only on the client side. The server resolves its own players' shots at once
    // through ServerShot instead of receiving a CODE_SHOT.
    if (m_Client) {
        AddRecoil();
        if (g_WeaponNet.SendShot) g_WeaponNet.SendShot(origin, direction);
    } else if (g_WeaponNet.ServerShot) {
        g_WeaponNet.ServerShot(shooter, origin, direction);
    }
    return kFired;
}

void CWeapon::FinishReload() {
    m_ReloadCountdown = 0;
    m_Rounds = m_MagazineSize;
    // Only the server side reports the end of a reload, and only to an owner with an address.
    if (!m_Client && m_OwnerAddress && g_WeaponNet.SendReloaded) g_WeaponNet.SendReloaded(*m_OwnerAddress, *this);
}

bool CWeapon::BeginReload() {
    // Refused when the magazine is full, a reload is already running, or a shot is cooling down.
    // For example, an RSR-01 with 3 of 5 rounds and no cooldown gets a countdown of 120 frames.
    if (m_MagazineSize <= m_Rounds || m_ReloadCountdown > 0 || m_Cooldown > 0) return false;
    m_ReloadCountdown = m_ReloadTime;
    return true;
}

void CWeapon::Select() {
    DeleteEffect();
    PlaySE(m_SwitchSE, &Position, false, true);
}

// An RAR-47 adds 0.015 per shot: 0.045 after three shots, then the fourth would give 0.06 and is
// capped at 0.05.
void CWeapon::AddRecoil() { m_Recoil = std::min(m_Recoil + m_RecoilPerShot, kRecoilLimit); }

Vec3 CWeapon::Aim(const Vec3& direction) const {
    // Recoil stays between 0 and kRecoilLimit, so k runs from 0 to 1. The pitch turns by
    // -kRecoilKick·k, and the yaw is a random offset centred on zero. All three draws come from
    // the shared g_LevelRandom in a fixed order, so reordering them changes every later draw.
    const float k = m_Recoil / kRecoilLimit;
    const float u = static_cast<float>(g_LevelRandom.NextReal());
    Vec3 kicked;
    Vec3RotateByAngles(&kicked, direction, -kRecoilKick * k, kRecoilKick * k * (u - 0.5f), 0.0f);
    const float s = m_PelletSpread;
    const float u1 = static_cast<float>(g_LevelRandom.NextReal());
    const float u2 = static_cast<float>(g_LevelRandom.NextReal());
    Vec3 out;
    // Each spread angle is centred on zero with a width of s. With the RSG-03's 0.02, each angle
    // lies within ±0.01 for draws between 0 and 1.
    Vec3RotateByAngles(&out, kicked, s * u1 - s / 2, s * u2 - s / 2, 0.0f);
    // The result is rescaled to the caller's length.
    Vec3SetLength(&out, platform::Vec3Length(direction));
    return out;
}

int32_t CWeapon::CalcDamage(float distance) const {
    // The draw comes before every other check, so each call advances g_LevelRandom, even one that
    // returns 0 for a NaN loss.
    const int64_t r = g_LevelRandom.NextInt(m_ExtraDamage);
    // The loss is kept inside the 32-bit range before truncation: a huge or
    // non-finite distance must not wrap the damage around.
    // The product is a float, as the table's values are (500 x 0.01 is 5, not 4.99...).
    double loss = 0.0;
    // For an RSR-01 (damage 100, falloff 0.01) at distance 500, loss is 5, so damage is 95 + r.
    if (m_Falloff != 0.0f && distance != 0.0f) loss = distance * m_Falloff;
    if (std::isnan(loss)) return 0;
    loss = std::clamp(loss, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX));
    const int64_t damage = static_cast<int64_t>(m_Damage) + r - static_cast<int64_t>(std::trunc(loss));
    // Negative results become 0. An RSP-57 (damage 10, falloff 0.2) at distance 100 loses 20, so
    // it scores 0 unless r reaches 10.
    return static_cast<int32_t>(std::clamp<int64_t>(damage, 0, INT32_MAX));
}

void CWeapon::SetEffect(CTask* effect) {
    // Setting the current effect again is ignored; otherwise DeleteEffect would free the effect
    // being installed.
    if (effect == m_Effect) return;
    DeleteEffect();
    m_Effect = effect;
}

// Deleting null does nothing, and the pointer is cleared afterwards, so calling this repeatedly,
// including from the destructor, frees each effect once.
void CWeapon::DeleteEffect() {
    delete m_Effect;
    m_Effect = nullptr;
}
