// CWeapon: one gun (or the blade) a player carries. It knows its type's
// fixed parameters (the weapon table), its magazine, the cooldown between
// shots, the reload countdown and the recoil built up by firing. Firing
// spends a round and starts the cooldown; the game server resolves the shot
// with the weapon's range, pellets, damage and spread.
//
// The same class serves the client's player copies (client flag set; only
// the local player fires there) and the server's authoritative players
// (client flag clear). What a weapon sends goes through g_WeaponNet, which
// the client and the server fill in; a null entry sends nothing.
//
//   CWeapon* w = new CWeapon(true, &peerAddressOfThePlayer);
//   w->Init(0);                       // RAR-47 from the table
//   switch (w->Fire(origin, direction, player)) { ... }  // -1 cooling, 0 empty, 1 fired
//   w->Frame();                       // once per step: the countdowns
#pragma once
#include <cstdint>
#include <string>

#include "engine/task.h"

class CSound;
class CPlayer;
class CWeapon;
// The peer address the carrying player keeps (platform/net/udp.h). The
// weapon only hands it back to the sender.
namespace platform {
struct NetAddress;
}

// One row of the weapon table. Cue names of null are the blade's
// preloaded cues, taken from the resource manager's handles.
struct WeaponTableEntry {
    int32_t type;
    const char* modelCode;
    const char* name;
    int32_t rounds;        // at Init: one more than the magazine for the guns
    int32_t magazineSize;
    int32_t spareMagazines;  // -1: left as it was
    int32_t reloadTime;    // frames
    int32_t shotInterval;  // frames
    uint8_t automatic;
    int32_t scope;
    const char* fireCue;
    const char* reloadCue;
    const char* switchCue;
    float recoilPerShot;
    float aimKick;
    float range;
    int32_t damage;
    int32_t extraDamage;
    float falloff;
    float pellets;
    float pelletSpread;
    float lungeSpeed;
};

// The seven types; null for any other type number.
const WeaponTableEntry* FindWeaponTableEntry(int32_t type);

// The network side of the weapons, filled in by the client and the game server.
struct CWeaponNet {
    // Client: CODE_SHOT [origin, direction] to the server, for the local player's shot.
    void (*SendShot)(const Vec3& origin, const Vec3& direction) = nullptr;
    // Server: a shot of one of its own players, handled at once as if CODE_SHOT
    // [origin, direction] had arrived from that player.
    void (*ServerShot)(CPlayer* shooter, const Vec3& origin, const Vec3& direction) = nullptr;
    // Server: CODE_DRYFIRE [shooter's id] to every peer.
    void (*BroadcastDryFire)(CPlayer* shooter) = nullptr;
    // Server: the reload of `weapon` ended; CODE_RELOADED to one address (all
    // zero for a player without a peer).
    void (*SendReloaded)(const platform::NetAddress& to, const CWeapon& weapon) = nullptr;
};
extern CWeaponNet g_WeaponNet;

class CWeapon : public CTask {
public:
    static constexpr int32_t kDryFireCooldown = 15;  // 60 x 0.25
    static constexpr float kRecoilLimit = 0.05f;
    static constexpr float kRecoilDecay = 0.002f;
    static constexpr float kRecoilKick = 0.025f;  // the aim turn at full recoil, units of pi

    // Fire's answers.
    enum FireResult : int { kCoolingDown = -1, kEmpty = 0, kFired = 1 };

    // ownerAddress: the peer address the carrying player holds (may be null).
    CWeapon(bool client, const platform::NetAddress* ownerAddress);
    ~CWeapon() override;

    // The weapon table: common values, then the type's own row.
    void Init(int32_t type);
    // Slot 1: a full magazine and spare magazines, no reload, no recoil, no effect.
    void Reset() override;
    // Slot 14: after the task update, recoil decay, cooldown and reload countdowns.
    void Update() override;

    // -1 while cooling down, 0 with an empty magazine (dry fire), 1 when fired.
    int Fire(const Vec3& origin, const Vec3& direction, CPlayer* shooter);
    // Whether a reload started; spare magazines are not consumed.
    bool BeginReload();
    void ClearReload() { m_ReloadCountdown = 0; }
    // What the reload countdown's end does: a full magazine and, on the
    // server, CODE_RELOADED to the owner.
    void FinishReload();
    // On switching to this weapon: drops the effect, plays the switch cue here.
    void Select();
    void AddRecoil();
    // A shot direction turned by the recoil and the pellet spread, at the given length.
    Vec3 Aim(const Vec3& direction) const;
    // The damage of one hit at that distance, never below 0.
    int32_t CalcDamage(float distance) const;

    // The owned effect (or none): deleted once dead, on switching, and with the weapon.
    // Whoever set it steps and draws it.
    void SetEffect(CTask* effect);
    CTask* GetEffect() const { return m_Effect; }

    bool IsReloading() const { return m_ReloadCountdown > 0; }
    bool IsClient() const { return m_Client != 0; }
    const platform::NetAddress* GetOwnerAddress() const { return m_OwnerAddress; }

    int32_t m_Type = 0;
    int32_t m_Scope = 0;
    std::string m_ModelCode;
    std::string m_Name;
    float m_LungeSpeed = 0;
    int32_t m_Rounds = 0;  // negative: never decreased
    int32_t m_MagazineSize = 0;
    int32_t m_SpareMagazines = 0;
    int32_t m_InitialSpareMagazines = 0;
    int32_t m_ReloadCountdown = 0;
    int32_t m_ReloadTime = 0;
    int32_t m_Cooldown = 0;
    int32_t m_ShotInterval = 0;
    uint8_t m_Automatic = 0;
    CSound* m_FireSE = nullptr;
    CSound* m_ReloadSE = nullptr;
    CSound* m_SwitchSE = nullptr;
    CSound* m_DryFireSE = nullptr;
    float m_RecoilPerShot = 0;
    float m_Recoil = 0;
    float m_Range = 0;
    float m_AimKick = 0;
    int32_t m_Damage = 0;
    int32_t m_ExtraDamage = 0;
    float m_Falloff = 0;
    float m_Pellets = 0;
    float m_PelletSpread = 0;

private:
    void DeleteEffect();

    CTask* m_Effect = nullptr;
    uint8_t m_Client = 0;
    const platform::NetAddress* m_OwnerAddress = nullptr;
};
