// CPlayer: one character in play, a human player or a computer-controlled
// enemy. The same class serves three places, told apart by the client flag:
// - the game server's sixteen authoritative slots (client flag clear): real
//   hit points, gauge, weapons, scores and special-move timers, and the
//   computer-controlled behaviour;
// - each client's sixteen network slots g_Players[0..15] (client flag set),
//   mirroring what the server broadcasts, and drawn;
// - each client's local player g_LocalPlayer (client flag set), driven by
//   input; each frame it copies its state into its network slot and every
//   second frame it sends its position to the server.
//
// What a player sends goes through g_PlayerNet, which the client and the
// game server fill in; a null entry sends nothing. Ids that come from a
// datagram are looked up with GetPlayer, which refuses anything but 0..15.
//
//   CPlayer* p = new CPlayer(3, false);   // server slot 3, cleared (removed)
//   p->SetCharacter(CPlayer::kKindNetwork, 1);
//   p->Respawn();                         // spawn point, refill, broadcasts
//   p->Frame();                           // once per step
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "engine/task.h"
#include "platform/net/udp.h"
#include "render/mesh.h"
#include "render/texture.h"
#include "world/player_demoframe.h"

class CSoundVoice;
class CWeapon;
class CPlayerEffect;
class CLevelModel;
class CLevelModel;
class CPlayer;

// One row of the character table.
struct CharacterTableEntry {
    int16_t type;
    const char* mesh;     // by resource title; null: a fixed enemy model
    int32_t enemyModel;   // 0 none, 1 model A (Dav), 2 model B (Dav inactive)
    const char* cutIn;    // cut-in texture, or null
    int32_t face;         // portrait source (resource manager face), -1 none
    const char* displayName;
    int32_t hitPoints;
    int32_t armour;
    int32_t gauge;
    int32_t weapons[3];
    int32_t retargetDelay;  // computer-controlled kinds only
    int32_t reactionTime;
    int32_t burstSize;
    bool sideWalks;
};

// The row of a character type, or null for a type not in the table.
const CharacterTableEntry* FindCharacterTableEntry(int32_t type);

// The network side of the players, filled in by the client and the game
// server. Every entry may be null (nothing is sent).
struct CPlayerNet {
    // Client, for the local player.
    void (*SendPlayerState)(const Vec3& position, const Vec3& direction, const Vec3& velocity) = nullptr;  // CODE_PLAYERSTATE
    void (*SendSpecialMove)(int32_t move) = nullptr;       // CODE_SPECIALMOVE [0, 1 or 2]
    void (*SendReload)() = nullptr;                        // CODE_RELOAD
    void (*SendSelectWeapon)(const char* slot) = nullptr;  // CODE_SELECTWEAPON [slot as decimal text]

    // Server, for its own players.
    void (*BroadcastScore)(CPlayer* player) = nullptr;          // CODE_SCORE [id, kills, deaths]
    void (*BroadcastSetName)(CPlayer* player) = nullptr;        // CODE_SETNAME [id as text, name]
    void (*BroadcastSpawn)(CPlayer* player) = nullptr;          // CODE_SPAWN [id, type, position, direction, velocity]
    void (*BroadcastSound)(const char* cue) = nullptr;          // CODE_SOUND [cue]
    void (*SendSound)(const platform::NetAddress& to, const char* cue) = nullptr;  // CODE_SOUND to one peer
    void (*BroadcastSpecialTimers)(CPlayer* player) = nullptr;  // CODE_SPECIALTIMERS [id, second, third, first]
    void (*SendSelectSlot)(const platform::NetAddress& to, int32_t id, int32_t slot) = nullptr;  // CODE_SELECTSLOT
    void (*BroadcastVitals)(CPlayer* player) = nullptr;         // CODE_VITALS [id, hit points, gauge]
    void (*BroadcastDamage)(CPlayer* player, int32_t amount, int32_t weaponType,
                            const Vec3& direction) = nullptr;   // CODE_DAMAGE [id, amount, type, direction]
};
extern CPlayerNet g_PlayerNet;

// What a player asks of the level it plays in; the level controllers
// implement it.
class CPlayerLevel {
public:
    enum Side : int32_t { kSidePlayer = 0, kSideNPC = 1 };
    // 1: no firing, no ready request.
    virtual bool IsPlayLocked() const = 0;
    // What bodies collide with and rays stop at (null: none loaded).
    virtual CLevelModel* GetCollisionModel() const = 0;
    // One of the side's spawn points at random (null: none).
    virtual Vec3* GetRandomSpawnPoint(int32_t side) = 0;

protected:
    ~CPlayerLevel() = default;
};

// What the players ask of parts of the game that come later: the client and
// server levels and the demo player.
struct CPlayerWorld {
    CPlayerLevel* (*GetClientLevel)() = nullptr;  // null: no client level
    CPlayerLevel* (*GetServerLevel)() = nullptr;  // the game server's level; null: none
    bool (*IsDemoPlaying)() = nullptr;                      // null: no demo playing
    // The game server's slot players (computer-controlled players pick targets there).
    CPlayer* (*GetServerPlayer)(int32_t id) = nullptr;
};
extern CPlayerWorld g_PlayerWorld;

// The portrait face's expressions, in the order the faces keep them.
enum PlayerFaceExpression : int32_t { kFaceNormal, kFaceDamage, kFaceFire, kFaceBlade };

// What a client-side player shows on the screen above it: the cut-ins, the
// damage indicator, its portrait window and its face. Filled by start-up;
// unset, nothing is shown.
struct CPlayerScreen {
    void (*OpenCutIn)(CTexture* picture) = nullptr;  // a special move starts
    void (*CloseCutIns)() = nullptr;                 // every open cut-in and its portrait
    // The local player is hit: its facing and the direction to the attacker.
    void (*ShowHit)(const Vec3& facing, const Vec3& toAttacker) = nullptr;
    void (*ResetPortrait)(const CPlayer* player) = nullptr;  // back in play
    void (*StepFace)(int32_t face) = nullptr;                // once a step, local player only
    void (*ShowFace)(int32_t face, int32_t expression, int32_t frames) = nullptr;
};
extern CPlayerScreen g_PlayerScreen;

// Render quality: ejected cartridges are shown while above 0 ("/quality
// EmptyCartridge.SetQuality"; default 3).
extern int32_t g_EmptyCartridgeQuality;

class CPlayer : public CTask {
public:
    static constexpr int kSlotCount = 16;
    enum Kind : int32_t { kKindNone = 0, kKindNetwork = 1, kKindNPC = 2 };
    enum : int32_t { kNoCharacter = -1 };

    static constexpr int32_t kStateSendInterval = 2;
    static constexpr int32_t kSwitchFrames = 30;       // 60 x 0.5
    static constexpr int32_t kChainDisplayFrames = 180;
    static constexpr int32_t kNPCRespawnFrames = 120;
    static constexpr int32_t kGaugeFrames = 30;        // 60 x 0.5
    static constexpr int32_t kHealFrames = 108;        // 60 x 1.8
    static constexpr int32_t kRegenerateFrames = 60;
    static constexpr int32_t kRegenerateAmount = 10;
    static constexpr int32_t kGuardCost = 3;
    static constexpr float kGuardDot = -0.6f;
    static constexpr float kTurnLimit = 0.2f;
    static constexpr float kTurnDecay = 0.95f;
    static constexpr float kTurnStep = 0.02f;
    static constexpr float kChargeLimit = 1.875f;
    static constexpr float kChargeStep = 0.03f;
    static constexpr float kAimRecovery = 0.002f;
    static constexpr int kCollisionPasses = 4;

    // The special-move block: timers count down on the server, and on each
    // client from what the server last told.
    struct SpecialMove {
        int32_t first = 0;   // move 3: 240 frames
        int32_t second = 0;  // move 1: 120 frames, double damage
        int32_t third = 0;   // move 2: 120 frames, regeneration
        int32_t owner = 0;
        bool Running() const { return first > 0 || second > 0 || third > 0; }
    };

    CPlayer(int32_t id, bool client);
    ~CPlayer() override;

    // Slot 1 (Init): a fresh start of the current character, not placed.
    void Reset() override { Init(); }
    void Init();
    // Slot 3: Respawn (also where a 120-frame wait of a computer-controlled player ends).
    void Activate() override { Respawn(); }
    void Respawn();
    // Slot 6: Clear (removed, flags and name emptied).
    void Kill() override { Clear(); }
    void Clear();
    void Draw() override;
    void Update() override;
    // Slot 16: kind (1 network, 2 computer-controlled) and character type.
    virtual void SetCharacter(int32_t mode, int32_t type);

    void Refill();
    // Server: guard, hit points, broadcasts; client copy: the hit or death effects.
    void Damage(int32_t amount, const Vec3& direction, int32_t weaponType);
    // -1 cooling, 0 dry, 1 fired, 0 as well when refused (input lock, play lock, no weapon).
    int Fire();
    void Reload();
    void SelectWeapon(int32_t slot);
    bool StartSpecialMove1();
    bool StartSpecialMove2();
    bool StartSpecialMove3();
    void AddKill();
    void AddDeath();
    // The weapon must be one of this player's three (others, and null, are refused).
    void SetActiveWeapon(CWeapon* weapon);
    bool HasPeer() const { return m_PeerAddress.ip != 0 || m_PeerAddress.port != 0; }
    CMesh* GetMesh() const { return m_Mesh; }
    Vec3 RandomSpread(const Vec3& direction) const;
    void MoveStep(float x, float y, float z);
    // Turn input from the frame-to-frame movement of network slot 0 against the view axes.
    void ApplyInput();
    void Turn(float x, float y);
    void SetMoveVector(const Vec3& v) { m_MoveVector = v; }
    void AddVelocity(const Vec3& v);
    void ClearEffects();
    bool IsInputLockOver() const { return m_InputLock <= 0; }
    void ChargeStart(float x, float y);
    void ChargeUp();
    void ReleaseCharge();
    void KnockBack(const Vec3& direction, int32_t value);
    void SetZoom(uint8_t level);
    // Moves the body out of the level's faces: the living where their moves
    // are made (the local player, the server's computer-controlled ones),
    // and any body lying between lives that drifts. A lying body's drift
    // into a face it meets is spent there: it slides along the face, and
    // comes to rest (no velocity, no more collision) once nothing is left.
    // Whether anything touched.
    bool CollideWithLevel();
    // Keeps the paths of the body's centre and box corners this step from
    // passing into a level face.
    bool StopBodyAtFaces(CLevelModel* model);
    // Moves the body `by` along a face's normal `n`; a lying body's drift
    // into the face ends.
    void MoveOutOf(const Vec3& n, float by);

    void ShowFireEffect();
    void ShowHitEffect(const Vec3& direction, int32_t weaponType);
    void ShowZeroDamageEffect(const Vec3& direction);
    void PlayDryFireSound();

    CWeapon* GetWeapon(int32_t slot) const { return slot >= 0 && slot < 3 ? m_Weapons[slot] : nullptr; }
    CWeapon* GetCurrentWeapon() const { return m_CurrentWeapon; }
    int32_t GetCurrentSlot() const;
    bool IsClient() const { return m_Client != 0; }
    bool IsLocal() const;
    bool HasCharacter() const { return m_CharacterType != kNoCharacter; }
    // The client level for copies, the server's for its own players (may be null).
    CPlayerLevel* GetLevel() const;

    // Fields, in the order the rest of the game knows them.
    int32_t m_Shots = 0;
    int32_t m_Hits = 0;
    int32_t m_RetargetCountdown = 0;
    int32_t m_ShotCountdown = 0;
    int32_t m_RetargetDelay = 0;
    int32_t m_ReactionTime = 0;
    float m_IdleTurnWeight = 0;
    float m_AimTurnWeight = 0;
    int32_t m_ShotsLeft = 0;
    int32_t m_BurstSize = 0;
    CPlayer* m_Target = nullptr;  // not owned
    int32_t m_WalkDirection = -1;
    int32_t m_WalkTimer = 0;
    CResourceRef<CMesh> m_Mesh;  // the resource manager's
    SpecialMove m_SpecialMove;
    uint8_t m_Zoom = 1;
    int32_t m_InputLock = 0;
    int32_t m_Kind = kKindNone;
    CPlayerEffect* m_Effect = nullptr;  // owned
    int16_t m_CharacterType = kNoCharacter;
    CDemoFrame m_DemoFrame;
    int32_t m_BestChain = 0;
    int32_t m_ChainShown = 0;
    int32_t m_Streak = 0;
    int32_t m_Kills = 0;
    int32_t m_Deaths = 0;
    int32_t m_ChainDisplay = 0;
    std::string m_DisplayName;
    CResourceRef<CTexture> m_CutIn;
    int32_t m_Face = -1;  // the portrait face (one of the six), -1 for none
    float m_ChargeRatio = 0;
    float m_Charge = 0;
    int32_t m_ChargeSide = -1;  // ChargeStart sets 0; the control step puts -1 back
    std::shared_ptr<CSoundVoice> m_ReloadVoice;  // held to stop it early
    std::shared_ptr<CSoundVoice> m_ChargeVoices[2];
    uint8_t m_ShotFlag = 0;
    uint8_t m_CartridgeFlag = 0;
    uint8_t m_Client = 0;
    int32_t m_LocalId = -1;
    int32_t m_Id = 0;
    int32_t m_StateSendInterval = kStateSendInterval;
    platform::NetAddress m_PeerAddress;
    std::string m_Name;
    int32_t m_HitPoints = 0, m_MaxHitPoints = 0;
    int32_t m_Armour = 0, m_MaxArmour = 0;
    int32_t m_Gauge = 0, m_MaxGauge = 0;
    Vec3 m_TurnMomentum;
    Vec3 m_TurnImpulse;
    Vec3 m_MoveVector;
    int32_t m_SwitchCountdown = 0;
    int32_t m_PendingSlot = 0;
    float m_Spread = 0;
    float m_BaseSpread = 0;
    CWeapon* m_CurrentWeapon = nullptr;
    CWeapon* m_Weapons[3] = {};

private:
    void StepSpecialMoves();
    // No weapon reloads and the reload cue stops: a reload ends with the life
    // it began in.
    void EndReloads();
    void DrawChargeGlow();
    void CopyToNetworkSlot();
    void StepNPC(bool collided);
    CPlayer* FindNearestTarget() const;
    bool LevelBlocks(const Vec3& from, const Vec3& to) const;
    bool TargetOnFacingRay() const;
    void FreeVoice(std::shared_ptr<CSoundVoice>& voice);
    Vec3 m_LastSlotPosition;  // ApplyInput's previous position of network slot 0
};

// The client-side players: sixteen network slots and the local player,
// made by engine start-up. GetPlayer refuses ids outside 0..15.
extern CPlayer* g_Players[CPlayer::kSlotCount];
extern CPlayer* g_LocalPlayer;
CPlayer* GetPlayer(int32_t id);
// The network slot the local player mirrors into (null before an id is given).
CPlayer* GetLocalSlot();
// Clear on each of the sixteen client-side players g_Players[0..15] in index
// order; ClearAllNPCs only on the computer-controlled ones (kind 2).
void ClearAllPlayers();
void ClearAllNPCs();
// Whether every component is finite (vectors from datagrams are checked with it).
inline bool IsFiniteVec3(const Vec3& v) { return platform::Vec3IsFinite(v); }
