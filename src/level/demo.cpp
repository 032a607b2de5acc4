/*
 * Reads and writes demo files. CDemoRecorder turns each control step into one frame of
 * little-endian records and writes most of a player's fields only when they differ from its Shadow
 * of what was last written. CDemoPlayer reads those frames back and checks each record whole
 * before applying it to g_Players. Writer and Reader in the anonymous namespace do the byte
 * encoding, and ReadPlayerRecord and ReadGlobalRecord must read payloads in exactly the order
 * RecordFrame writes them. Both objects remember the level controller's load count and end once it
 * changes; console and client hooks reach them through the free functions at the end.
 */
#include "level/demo.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "audio/sound.h"
#include "foundation/consolehooks.h"
#include "foundation/safetext.h"
#include "foundation/util.h"
#include "level/levelcontroller.h"
#include "platform/sys/files.h"
#include "render/resourcemanager.h"
#include "ui/result.h"
#include "world/camera.h"
#include "world/player.h"
#include "world/spawner.h"
#include "world/weapon.h"

// Null until start-up creates them, so every hook and console function below checks them first.
CDemoRecorder* g_DemoRecorder = nullptr;
CDemoPlayer* g_DemoPlayer = nullptr;

namespace {

using namespace demo;

// Vectors go to and from the file as three little-endian floats.
static_assert(sizeof(Vec3) == 12);

// Output is dropped without a trace when no console hook is installed.
void Print(const char* text) {
    if (g_ConsolePrint) g_ConsolePrint(text);
}
void Print(const std::string& text) { Print(text.c_str()); }

// The level a recording or playback belongs to ended with this load count.
bool LevelChanged(uint32_t load) { return g_LevelController && g_LevelController->m_LoadCount != load; }

// Used only in log lines; empty when there is no level controller.
std::string ShownLevelName() { return g_LevelController ? CleanChatText(g_LevelController->m_LevelName) : ""; }

// Rejects any byte below 0x20 and DEL, so a level name taken from a file header cannot carry line
// breaks or escapes into paths or log lines.
bool HasControlBytes(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return true;  // never part of a double-byte character
    return false;
}

// ---- writing ----

class Writer {
public:
    // The Writer does not own the stream and does not report failed writes; RecordFrame catches
    // them through ferror after its flush.
    explicit Writer(FILE* f) : m_File(f) {}
    void Bytes(const void* p, size_t n) { std::fwrite(p, 1, n, m_File); }
    void U8(uint8_t v) { Bytes(&v, 1); }
    void U16(uint16_t v) {
        // Low byte first. For example, 0x1234 is written as 0x34, 0x12.
        const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
        Bytes(b, 2);
    }
    void U32(uint32_t v) {
        const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                              static_cast<uint8_t>(v >> 24)};
        Bytes(b, 4);
    }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void I16(int16_t v) { U16(static_cast<uint16_t>(v)); }
    void F32(float v) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        U32(u);
    }
    void V3(const Vec3& v) {
        F32(v.x);
        F32(v.y);
        F32(v.z);
    }

private:
    FILE* m_File;
};

// ---- reading: every read is whole or fails ----

class Reader {
public:
    // The Reader does not own the stream; each typed read leaves its output unchanged when the
    // file runs short.
    explicit Reader(FILE* f) : m_File(f) {}
    // How many of the n bytes there were before the end of the file.
    size_t Some(void* p, size_t n) { return std::fread(p, 1, n, m_File); }
    bool Bytes(void* p, size_t n) { return Some(p, n) == n; }
    bool U8(uint8_t& v) { return Bytes(&v, 1); }
    bool U16(uint16_t& v) {
        uint8_t b[2];
        if (!Bytes(b, 2)) return false;
        // Reassembles the bytes low first, so bytes 0x34, 0x12 give 0x1234 on any host.
        v = static_cast<uint16_t>(b[0] | b[1] << 8);
        return true;
    }
    bool U32(uint32_t& v) {
        uint8_t b[4];
        if (!Bytes(b, 4)) return false;
        v = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
            static_cast<uint32_t>(b[3]) << 24;
        return true;
    }
    bool I32(int32_t& v) {
        uint32_t u;
        if (!U32(u)) return false;
        v = static_cast<int32_t>(u);
        return true;
    }
    bool I16(int16_t& v) {
        uint16_t u;
        if (!U16(u)) return false;
        v = static_cast<int16_t>(u);
        return true;
    }
    bool F32(float& v) {
        uint32_t u;
        if (!U32(u)) return false;
        std::memcpy(&v, &u, 4);
        return true;
    }
    bool V3(Vec3& v) { return F32(v.x) && F32(v.y) && F32(v.z); }

private:
    FILE* m_File;
};

// A player record as read from the file, applied only once whole and checked.
struct PlayerRecord {
    uint32_t flags = 0;
    uint8_t slot = 0;
    int32_t hitPoints = 0, gauge = 0;
    int16_t characterType = 0;
    Vec3 position, direction, velocity;
    char name[kPlayerNameSize + 1] = {};
    Vec3 hitDirection;
    uint8_t hitWeaponType = 0;
    int16_t hitAmount = 0;
    Vec3 deathDirection;
    int32_t deathHitPoints = 0;
    uint8_t weaponSlot = 0;
    int32_t kills = 0, deaths = 0, streak = 0;
    int32_t firstHitPoints = 0, firstGauge = 0;
    uint8_t firstWeaponSlot = 0;
    int32_t timers[3] = {};  // second, third, first
    uint8_t zoom = 0;
};

struct GlobalRecord {
    uint32_t flags = 0;
    int32_t result[6] = {};
    std::vector<CDemoFrame::ShotEffect> shots;
    std::vector<uint32_t> events;
};

// kShort means the file ran out mid-record; kBad means a value was rejected and `why` names it.
enum class ReadResult { kOk, kShort, kBad };

// Payloads are read in the same order RecordFrame writes them: vitals, character, state, name,
// hit, death, weapon select, score, first frame, special timers, zoom. Any reordering on either
// side desynchronises every later record.
ReadResult ReadPlayerRecord(Reader& in, PlayerRecord& r, const char*& why) {
    bool ok = true;
    if (r.flags & kVitals) ok = ok && in.I32(r.hitPoints) && in.I32(r.gauge);
    if (r.flags & kCharacter) ok = ok && in.I16(r.characterType);
    if (r.flags & kState) ok = ok && in.V3(r.position) && in.V3(r.direction) && in.V3(r.velocity);
    // Reads the full 256-byte field into a 257-byte buffer; the extra byte exists only to hold a
    // terminator.
    if (r.flags & kName) ok = ok && in.Bytes(r.name, kPlayerNameSize);
    if (r.flags & kHit) ok = ok && in.V3(r.hitDirection) && in.U8(r.hitWeaponType) && in.I16(r.hitAmount);
    if (r.flags & kDeath) ok = ok && in.V3(r.deathDirection) && in.I32(r.deathHitPoints);
    if (r.flags & kWeaponSelect) ok = ok && in.U8(r.weaponSlot);
    if (r.flags & kScore) ok = ok && in.I32(r.kills) && in.I32(r.deaths) && in.I32(r.streak);
    if (r.flags & kFirstFrame) ok = ok && in.I32(r.firstHitPoints) && in.I32(r.firstGauge) && in.U8(r.firstWeaponSlot);
    if (r.flags & kSpecialTimers) ok = ok && in.I32(r.timers[0]) && in.I32(r.timers[1]) && in.I32(r.timers[2]);
    if (r.flags & kZoom) ok = ok && in.U8(r.zoom);
    // Nothing is checked or applied until every flagged payload has arrived, so a truncated record
    // changes no player.
    if (!ok) return ReadResult::kShort;
    r.name[kPlayerNameSize] = '\0';  // a name without its NUL is cut at 255 bytes
    r.name[kPlayerNameSize - 1] = '\0';
    if (!IsFiniteVec3(r.position) || !IsFiniteVec3(r.direction) || !IsFiniteVec3(r.velocity) ||
        !IsFiniteVec3(r.hitDirection) || !IsFiniteVec3(r.deathDirection)) {
        why = "a vector is not finite";
        return ReadResult::kBad;
    }
    return ReadResult::kOk;
}

// Reads the result, then the shot effects, then the level events, matching RecordFrame's order;
// kReserved carries no payload.
ReadResult ReadGlobalRecord(Reader& in, GlobalRecord& r, const char*& why) {
    if (r.flags & kResult)
        for (int32_t& v : r.result)
            if (!in.I32(v)) return ReadResult::kShort;
    if (r.flags & kShotEffects) {
        uint16_t count;
        if (!in.U16(count)) return ReadResult::kShort;
        // The count comes from the file, so this allocation is bounded by the u16 count, roughly
        // 1.8 MB at most.
        r.shots.resize(count);  // at most 65535 x 28 bytes
        for (CDemoFrame::ShotEffect& s : r.shots) {
            // Each entry is 28 bytes: the "from" vector, the "to" vector, the weapon type in byte
            // 24, and three bytes that are not read back.
            if (!in.Bytes(s.data(), s.size())) return ReadResult::kShort;
            float f[6];
            // Only the first 24 bytes, the two vectors, are floats; the weapon byte is not
            // checked.
            std::memcpy(f, s.data(), sizeof f);  // the file and this machine are little-endian
            for (float x : f)
                if (!std::isfinite(x)) {
                    why = "a shot effect is not finite";
                    return ReadResult::kBad;
                }
        }
    }
    if (r.flags & kLevelEvents) {
        uint16_t count;
        if (!in.U16(count)) return ReadResult::kShort;
        r.events.resize(count);
        for (uint32_t& id : r.events) {
            if (!in.U32(id)) return ReadResult::kShort;
            // Ids are read unsigned, so anything above kLevelEventFailure, including values that
            // would be negative as int32, is rejected before reaching OnLevelEvent.
            if (id > kLevelEventFailure) {
                why = "a level event is out of range";
                return ReadResult::kBad;
            }
            // Only a level load raises Initialize, and a recording now ends
            // there: an older file that holds one goes on to another level,
            // which must not replay over this one.
            if (id == kLevelEventInitialize) {
                why = "the recording goes on to another level";
                return ReadResult::kBad;
            }
        }
    }
    return ReadResult::kOk;
}

// Runs only after ReadGlobalRecord accepted the whole record. Level events receive the header's
// character name.
void ApplyGlobal(const GlobalRecord& r, const char* characterName) {
    if (r.flags & kResult)
        ShowResultScreen(r.result[0], r.result[1], r.result[2], r.result[3], r.result[4], r.result[5]);
    for (const CDemoFrame::ShotEffect& s : r.shots) {
        Vec3 from, to;
        std::memcpy(&from, s.data(), 12);
        std::memcpy(&to, s.data() + 12, 12);
        // Unpacks the layout AddShotEffect packs: bytes 0 to 11 are from, 12 to 23 are to, byte 24
        // is the weapon type.
        SpawnExplosion(from, to, s[24]);
    }
    for (uint32_t id : r.events)
        if (g_LevelController) g_LevelController->OnLevelEvent(static_cast<int32_t>(id), characterName);
}

void PlayQuitSpecialMove(CPlayer* p) {
    if (g_ResourceManager) PlaySE(g_ResourceManager->GetSE("quitspecialmove"), &p->Position, false, true);
}

// The order of steps matters: Deactivate on the first frame precedes Activate on respawn, and
// kScore and kFirstFrame values are set after respawn, so they are not overwritten by Activate.
void ApplyPlayer(const PlayerRecord& r, CPlayer* p) {
    if (r.flags & kVitals) {
        p->m_HitPoints = r.hitPoints;
        p->m_Gauge = r.gauge;
    }
    // Recorded players are always rebuilt as network-kind characters, whatever they were when
    // recorded.
    if (r.flags & kCharacter) p->SetCharacter(CPlayer::kKindNetwork, r.characterType);
    if (r.flags & kState) {
        p->Position = r.position;
        p->Direction = r.direction;
        p->Velocity = r.velocity;
    }
    if (r.flags & kName) p->m_Name = r.name;
    // Replays firing locally: the ammunition count falls as it did live, and an empty weapon plays
    // the dry-fire sound instead of the fire effect.
    if (r.flags & kFired) {
        p->m_ShotFlag = 1;
        CWeapon* w = p->GetCurrentWeapon();
        if (w && w->m_Rounds != 0) {
            if (w->m_Rounds > 0) --w->m_Rounds;  // negative: a weapon that never runs dry
            p->ShowFireEffect();
        } else {
            p->PlayDryFireSound();
        }
    }
    if (r.flags & kHit) {
        // A hit of zero or less shows only the zero-damage effect; the weapon type is used only
        // for real damage.
        if (r.hitAmount > 0)
            p->ShowHitEffect(r.hitDirection, r.hitWeaponType);
        else
            p->ShowZeroDamageEffect(r.hitDirection);
    }
    if (r.flags & kDeath) {
        p->KnockBack(r.deathDirection, r.deathHitPoints);
        p->Kill();
    }
    if (r.flags & kWeaponSelect) p->SelectWeapon(r.weaponSlot);
    if (r.flags & kReload) p->Reload();
    // Charging is a state rather than an event: a record without kCharging releases any charge, so
    // a charge lasts exactly as long as consecutive records carry the flag.
    if (r.flags & kCharging)
        p->ChargeUp();
    else
        p->ReleaseCharge();
    // The first frame puts every recorded player in waiting before a respawn
    // of the same record is applied, so one alive at the start stays alive.
    if (r.flags & kFirstFrame) p->Deactivate();
    if (r.flags & kRespawn) {
        p->Activate();
        if (g_ResourceManager) PlaySE(g_ResourceManager->GetSE("spawn"), &p->Position, false, true);
    }
    if (r.flags & kScore) {
        p->m_Kills = r.kills;
        p->m_Deaths = r.deaths;
        p->m_Streak = r.streak;
    }
    if (r.flags & kFirstFrame) {
        p->m_HitPoints = r.firstHitPoints;
        p->m_Gauge = r.firstGauge;
        if (CWeapon* w = p->GetWeapon(r.firstWeaponSlot)) p->SetActiveWeapon(w);
    }
    if (r.flags & kSpecialTimers) {
        // File order is second, third, first, matching RecordFrame and PlayerRecord::timers.
        int32_t* timers[3] = {&p->m_SpecialMove.second, &p->m_SpecialMove.third, &p->m_SpecialMove.first};
        for (int i = 0; i < 3; ++i) {
            const int32_t old = *timers[i];
            const int32_t now = r.timers[i];
            *timers[i] = now;
            // A timer that rises clears effects, and one that drops from positive to zero plays
            // the quit sound. For example, going from 0 to 5 clears effects, and going from 3 to 0
            // plays the sound.
            if (now > old) p->ClearEffects();
            if (old > 0 && now == 0) PlayQuitSpecialMove(p);
        }
    }
    if (r.flags & kZoom) p->SetZoom(r.zoom);
}

// Zero-fills the field and copies at most size-1 bytes, so the field always ends in NUL. For
// example, with size 32 a 40-byte name keeps its first 31 bytes.
void CopyCut(uint8_t* field, size_t size, const std::string& text) {
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

}  // namespace

// "run" becomes "run.veskr", while "run.dem" is returned unchanged.
std::string demo::WithDefaultExtension(const std::string& name) {
    return GetFileExtension(name).empty() ? name + kExtension : name;
}

// ---- CDemoRecorder ----

CDemoRecorder::CDemoRecorder() {
    // Starts dead, meaning idle: RecordFrame writes nothing until Start opens a file.
    CTask::Kill();
    Reset();
    // The hooks go through g_DemoRecorder rather than capturing `this`, so they do nothing while
    // the global is null.
    g_LevelControllerHooks.IsDemoRecorderWaiting = [] { return g_DemoRecorder && g_DemoRecorder->IsWaiting(); };
    g_LevelControllerHooks.StartDemoRecorder = [] {
        if (g_DemoRecorder) g_DemoRecorder->Start(nullptr);
    };
    g_LevelControllerHooks.AddPendingLevelEvent = [](int32_t event) {
        if (g_DemoRecorder) g_DemoRecorder->AddLevelEvent(event);
    };
}

CDemoRecorder::~CDemoRecorder() {
    // Closing in the destructor keeps the frames already flushed, and the hooks are cleared so the
    // level controller stops calling into a destroyed object.
    CloseFile();
    g_LevelControllerHooks.IsDemoRecorderWaiting = nullptr;
    g_LevelControllerHooks.StartDemoRecorder = nullptr;
    g_LevelControllerHooks.AddPendingLevelEvent = nullptr;
}

void CDemoRecorder::CloseFile() {
    if (m_File) std::fclose(m_File);
    m_File = nullptr;
}

void CDemoRecorder::SetName(const char* name) {
    m_FileName = name ? name : "";
    // Deactivate leaves the task waiting, which the level controller reads through
    // IsDemoRecorderWaiting to call Start with a null name at the next level load.
    Deactivate();
}

bool CDemoRecorder::Start(const char* name) {
    if (name) m_FileName = name;
    // The new file is opened before the old one is closed, so a failed open leaves a running
    // recording untouched.
    FILE* f = platform::OpenFile(m_FileName, "wb");
    if (!f) {
        std::string line = "CDemoRecorder: cannot create \"" + m_FileName + "\"";
        Print(line.c_str());
        return false;
    }
    CloseFile();  // a recording already running ends here
    m_File = f;

    uint8_t header[kHeaderSize] = {};
    std::memcpy(header, kMagic, sizeof kMagic);
    // The level and character names are cut to fit their fields with a NUL kept. The character
    // name is written only when the local player has a character, and is empty otherwise.
    CopyCut(header + kLevelNameOffset, kLevelNameSize, g_LevelController ? g_LevelController->m_LevelName : "");
    CopyCut(header + kCharacterNameOffset, kCharacterNameSize,
            g_LocalPlayer && g_LocalPlayer->HasCharacter() ? g_LocalPlayer->m_DisplayName : "");
    Writer(m_File).Bytes(header, sizeof header);

    m_FirstFrame = 1;
    // Remembered so that RecordFrame ends the recording at the next level load.
    m_LevelLoad = g_LevelController ? g_LevelController->m_LoadCount : 0;
    // Clears per-player events left from before the start so they do not appear in the first
    // frame.
    for (CPlayer* p : g_Players)
        if (p) p->m_DemoFrame.Reset();
    // Clearing the shadows makes the first frame differ from them, so it carries every changed
    // field. For example, characterType -1 forces kCharacter, and kills -1 forces kScore.
    Reset();
    Activate();
    return true;
}

void CDemoRecorder::Reset() {
    for (Shadow& s : m_Shadows) s = Shadow();
    // A result that arrived while nothing recorded belongs to no recording.
    m_Pending.Reset();
    m_Pending.m_ShotEffects.clear();
    m_Pending.m_LevelEvents.clear();
}

void CDemoRecorder::Stop() {
    // The name is cleared, so a later armed start has no name unless SetName or Start gives one.
    m_FileName.clear();
    Kill();
    CloseFile();
}

void CDemoRecorder::AddLevelEvent(int32_t event) {
    // Capped so the count fits the u16 written in RecordFrame; at 65535 further events are dropped
    // until the next frame empties the list.
    if (m_Pending.m_LevelEvents.size() >= kListLimit) {
        Print("CDemoRecorder: too many pending level events; one dropped");
        return;
    }
    m_Pending.m_LevelEvents.push_back(static_cast<uint32_t>(event));
}

void CDemoRecorder::AddShotEffect(const Vec3& from, const Vec3& to, int32_t weaponType) {
    if (m_Pending.m_ShotEffects.size() >= kListLimit) {
        Print("CDemoRecorder: too many pending shot effects; one dropped");
        return;
    }
    CDemoFrame::ShotEffect s{};
    std::memcpy(s.data(), &from, 12);
    std::memcpy(s.data() + 12, &to, 12);
    s[24] = static_cast<uint8_t>(weaponType);
    m_Pending.m_ShotEffects.push_back(s);
}

// `values` must point to six int32 values; they are written with the next frame and then
// forgotten.
void CDemoRecorder::SetResult(const int32_t* values) {
    m_Pending.m_ResultPresent = 1;
    for (int i = 0; i < 6; ++i) m_Pending.m_Result[i] = values[i];
}

void CDemoRecorder::RecordFrame() {
    if (!m_File) return;
    // What follows a level change would replay on the level named in the
    // header: the recording ends with its level.
    if (LevelChanged(m_LevelLoad)) {
        Print("CDemoRecorder: \"" + m_FileName + "\" ends at the change to level \"" + ShownLevelName() + "\"");
        Stop();
        return;
    }
    Writer out(m_File);

    // The global record goes first in each frame, under slot 255, and is written only when some
    // flag is set.
    uint32_t global = 0;
    if (m_Pending.m_ResultPresent) global |= kResult;
    if (m_Pending.m_Reserved) global |= kReserved;
    if (!m_Pending.m_ShotEffects.empty()) global |= kShotEffects;
    if (!m_Pending.m_LevelEvents.empty()) global |= kLevelEvents;
    // Cleared here so that each result or reserved flag is sent in exactly one frame.
    m_Pending.m_ResultPresent = 0;
    m_Pending.m_Reserved = 0;
    if (global) {
        out.U32(global);
        out.U8(kGlobalSlot);
        if (global & kResult)
            for (int32_t v : m_Pending.m_Result) out.I32(v);
        if (global & kShotEffects) {
            out.U16(static_cast<uint16_t>(m_Pending.m_ShotEffects.size()));
            for (const CDemoFrame::ShotEffect& s : m_Pending.m_ShotEffects) out.Bytes(s.data(), s.size());
        }
        if (global & kLevelEvents) {
            out.U16(static_cast<uint16_t>(m_Pending.m_LevelEvents.size()));
            for (uint32_t id : m_Pending.m_LevelEvents) out.U32(id);
        }
        m_Pending.m_ShotEffects.clear();
        m_Pending.m_LevelEvents.clear();
    }

    bool written[CPlayer::kSlotCount] = {};
    for (int slot = 0; slot < CPlayer::kSlotCount; ++slot) {
        CPlayer* p = g_Players[slot];
        if (!p) continue;
        const Shadow& s = m_Shadows[slot];
        CDemoFrame& ev = p->m_DemoFrame;
        // kState is set for every player record, so a written record is never flag-zero and cannot
        // be mistaken for the frame's terminator.
        uint32_t flags = kState;
        if (m_FirstFrame) flags |= kFirstFrame;
        if (p->m_HitPoints != s.hitPoints || p->m_Gauge != s.gauge) flags |= kVitals;
        if (p->m_CharacterType != s.characterType) flags |= kCharacter;
        if (p->m_Name != s.name) flags |= kName;
        if (ev.m_Fired) flags |= kFired;
        if (ev.m_Hit) flags |= kHit;
        if (ev.m_Death) flags |= kDeath;
        if (ev.m_WeaponSelected) flags |= kWeaponSelect;
        if (ev.m_ReloadStarted) flags |= kReload;
        if (ev.m_Charging) flags |= kCharging;
        // The shadow state starts as kDead, so on the first frame every living player is marked
        // respawned; that pairs with kFirstFrame's Deactivate on playback.
        if (s.state != kAlive && p->IsAlive()) flags |= kRespawn;
        if (p->m_Kills != s.kills || p->m_Deaths != s.deaths) flags |= kScore;
        const CPlayer::SpecialMove& m = p->m_SpecialMove;
        if (m.second != s.second || m.third != s.third || m.first != s.first) flags |= kSpecialTimers;
        if (p->m_Zoom != s.zoom) flags |= kZoom;
        // Events are consumed even when the record is skipped below, so a dead player's stale
        // events are not replayed later.
        ev.m_Fired = ev.m_Hit = ev.m_Death = ev.m_WeaponSelected = ev.m_ReloadStarted = ev.m_Charging = 0;

        // Dead players produce no record unless they just died or changed character; playback
        // leaves them as they were.
        if (p->IsDead() && !(flags & (kDeath | kCharacter))) continue;
        written[slot] = true;
        out.U32(flags);
        out.U8(static_cast<uint8_t>(slot));
        if (flags & kVitals) {
            out.I32(p->m_HitPoints);
            out.I32(p->m_Gauge);
        }
        if (flags & kCharacter) out.I16(p->m_CharacterType);
        if (flags & kState) {
            out.V3(p->Position);
            out.V3(p->Direction);
            out.V3(p->Velocity);
        }
        if (flags & kName) {
            uint8_t name[kPlayerNameSize];
            CopyCut(name, sizeof name, p->m_Name);
            out.Bytes(name, sizeof name);
        }
        if (flags & kHit) {
            out.V3(ev.m_Direction);
            out.U8(static_cast<uint8_t>(ev.m_HitWeaponType));
            out.I16(ev.m_HitAmount);
        }
        if (flags & kDeath) {
            out.V3(ev.m_Direction);
            out.I32(p->m_HitPoints);
        }
        if (flags & kWeaponSelect) out.U8(ev.m_SelectedSlot);
        if (flags & kScore) {
            out.I32(p->m_Kills);
            out.I32(p->m_Deaths);
            out.I32(p->m_Streak);
        }
        if (flags & kFirstFrame) {
            out.I32(p->m_HitPoints);
            out.I32(p->m_Gauge);
            out.U8(static_cast<uint8_t>(p->GetCurrentSlot()));  // -1 (none) is stored as 255
        }
        if (flags & kSpecialTimers) {
            out.I32(m.second);
            out.I32(m.third);
            out.I32(m.first);
        }
        if (flags & kZoom) out.U8(p->m_Zoom);
    }
    // The terminator is written even when the frame is empty, so each RecordFrame call is exactly
    // one frame and playback keeps the recorded pace.
    out.U32(0);

    // Only what was written is remembered: a change made while a slot is
    // skipped (a name given to a removed player) is recorded later.
    for (int slot = 0; slot < CPlayer::kSlotCount; ++slot) {
        const CPlayer* p = g_Players[slot];
        if (!p || !written[slot]) continue;
        Shadow& s = m_Shadows[slot];
        s.name = p->m_Name;
        s.state = p->State;
        s.characterType = p->m_CharacterType;
        s.kills = p->m_Kills;
        s.deaths = p->m_Deaths;
        s.streak = p->m_Streak;
        s.second = p->m_SpecialMove.second;
        s.third = p->m_SpecialMove.third;
        s.first = p->m_SpecialMove.first;
        s.zoom = p->m_Zoom;
        s.hitPoints = p->m_HitPoints;
        s.gauge = p->m_Gauge;
    }
    // Only the first frame written after Start carries kFirstFrame.
    m_FirstFrame = 0;
    // Flushed each frame so a crash keeps what was recorded; a failed write
    // (disk full) ends the recording instead of leaving a file with holes.
    if (std::fflush(m_File) != 0 || std::ferror(m_File)) {
        std::string line = "CDemoRecorder: writing \"" + m_FileName + "\" failed; recording stopped";
        Print(line.c_str());
        Stop();
    }
}

// ---- CDemoPlayer ----

CDemoPlayer::CDemoPlayer() {
    // Starts dead; IsDemoPlaying reports false until a playback begins.
    CTask::Kill();
    std::memset(m_Header, 0, sizeof m_Header);
    // A magic and zero-filled header keeps LevelName and CharacterName terminated before any file
    // is opened.
    std::memcpy(m_Header, kMagic, sizeof kMagic);
    g_PlayerWorld.IsDemoPlaying = [] { return g_DemoPlayer && g_DemoPlayer->IsAlive(); };
}

CDemoPlayer::~CDemoPlayer() {
    CloseFile();
    g_PlayerWorld.IsDemoPlaying = nullptr;
}

void CDemoPlayer::CloseFile() {
    if (m_File) std::fclose(m_File);
    m_File = nullptr;
}

void CDemoPlayer::SetSpeed(float speed) {
    if (!std::isfinite(speed) || speed < 0.0f) return;
    m_Speed = std::min(speed, kMaxSpeed);
}

bool CDemoPlayer::Open(const char* path) {
    CloseFile();
    Kill();
    // The previous file is closed and the task killed even when the new path is null or fails to
    // open.
    if (!path) return false;
    FILE* file = platform::OpenFile(path, "rb");
    if (!file) {
        std::string line = std::string("CDemoPlayer: cannot open \"") + path + "\"";
        Print(line.c_str());
        return false;
    }
    return OpenStream(file, path);
}

bool CDemoPlayer::OpenStream(FILE* file, const char* path) {
    CloseFile();
    Kill();
    if (!file) return false;
    if (!path) path = "";
    // The stream is owned from here on. On any refusal below it stays attached but the task stays
    // dead, so PlayFrame does nothing until Close or the next open releases it.
    m_File = file;
    Reader in(m_File);
    uint8_t header[kHeaderSize];
    // Bytes 5 to 7 are not checked; bytes 8 to 11 must be the zero u32.
    if (!in.Bytes(header, sizeof header) || std::memcmp(header, kMagic, sizeof kMagic) != 0 || header[8] || header[9] ||
        header[10] || header[11]) {
        std::string line = std::string("CDemoPlayer: \"") + path + "\" is not a demo";
        Print(line.c_str());
        return false;
    }
    // The names are used as text: each keeps its terminating NUL.
    header[kLevelNameOffset + kLevelNameSize - 1] = 0;
    header[kHeaderSize - 1] = 0;
    std::memcpy(m_Header, header, sizeof header);
    // Checked before the level is loaded: a refused file leaves the level showing.
    if (m_Header[12] != 0) {
        Print("CDemoPlayer: unknown demo version");
        return false;
    }
    if (g_LevelController) {
        if (const char* why = RefuseLevel()) {
            Print(std::string("CDemoPlayer: \"") + path + "\" refused: its level \"" + CleanChatText(LevelName()) +
                  "\" " + why);
            return false;
        }
        // Loaded even when it is the level showing: the recording began with its load.
        if (!g_LevelController->LoadLevelAfresh(LevelName(), CharacterName())) {
            Print(std::string("CDemoPlayer: \"") + path + "\" refused: its level \"" + LevelName() +
                  "\" could not be loaded");
            return false;
        }
        // Taken after the playback's own load, so LevelChanged fires only on a later load.
        m_LevelLoad = g_LevelController->m_LoadCount;
    }
    // Playback is viewed in first person from the player in slot 0.
    if (g_Camera) g_Camera->LockModel(CCamera::kFirstPerson, g_Players[0], 0);
    m_FrameCounter = 0;
    m_Accumulator = 0.0f;
    Activate();
    return true;
}

const char* CDemoPlayer::RefuseLevel() const {
    const std::string name = LevelName();
    if (HasControlBytes(name)) return "has control bytes";
    if (!IsSafeSingleName(name)) return "is not a map folder name";
    if (!platform::IsDirectory(MakeFullPath("map\\" + name))) return "does not exist";
    return nullptr;
}

void CDemoPlayer::Close() {
    Kill();
    CloseFile();
}

void CDemoPlayer::EndPlayback(const char* why) {
    if (why) {
        char line[160];
        // The 160-byte buffer truncates an overlong line rather than overflowing.
        std::snprintf(line, sizeof line, "CDemoPlayer: playback stopped at frame %d: %s", m_FrameCounter, why);
        Print(line);
    }
    Kill();
    CloseFile();
    // A self-running level (the title, the logo) has no round to end on: the
    // title loads afresh, with nothing of the playback left on it.
    if (g_LevelController && g_LevelController->GetLevelType() == "Demo") {
        g_LevelController->LoadLevelAfresh("os", "");
        return;
    }
    if (g_Camera) {
        // Other levels keep their scene and end with a camera shake of kEndJitterFrames frames,
        // then the follow camera.
        g_Camera->Jitter(nullptr, kEndJitterFrames);
        g_Camera->SetMode(CCamera::kFollow, 1);
    }
}

void CDemoPlayer::PlayFrame() {
    // A refused or ended playback is dead with no file, so it does nothing here.
    if (!m_File || !IsAlive()) return;
    // The rest of the file belongs to the level that went (a level's script
    // chained on): it is not played over the next one.
    if (LevelChanged(m_LevelLoad)) {
        Print("CDemoPlayer: playback ends at the change to level \"" + ShownLevelName() + "\"");
        Close();
        return;
    }
    // The accumulator carries fractions between steps. At speed 0.5, one frame plays every second
    // step; at 2.5 the steps play 2, then 3, then 2 frames. A speed of 0 pauses playback.
    m_Accumulator += m_Speed;
    const int n = static_cast<int>(std::floor(m_Accumulator));
    for (int i = 0; i < n; ++i) {
        m_Accumulator -= 1.0f;
        ++m_FrameCounter;
        // Stops at once when the file ends or is rejected; EndPlayback has already closed it.
        if (!ReadFrame()) return;
    }
}

// Reads records until a zero flags word. Each record is checked whole and then applied before the
// next is read.
bool CDemoPlayer::ReadFrame() {
    Reader in(m_File);
    const char* why = nullptr;
    for (bool first = true;; first = false) {
        uint8_t mark[4];
        const size_t got = in.Some(mark, sizeof mark);
        if (got < sizeof mark) {
            // The end of the file between frames is the normal end.
            EndPlayback(got > 0 ? "the file ends inside a record" : first ? nullptr : "the file ends inside a frame");
            return false;
        }
        const uint32_t flags = static_cast<uint32_t>(mark[0]) | static_cast<uint32_t>(mark[1]) << 8 |
                               static_cast<uint32_t>(mark[2]) << 16 | static_cast<uint32_t>(mark[3]) << 24;
        if (flags == 0) return true;
        uint8_t slot;
        if (!in.U8(slot)) {
            EndPlayback("the file ends inside a record");
            return false;
        }
        ReadResult result;
        if (slot == kGlobalSlot) {
            GlobalRecord r;
            r.flags = flags;
            result = ReadGlobalRecord(in, r, why);
            if (result == ReadResult::kOk) ApplyGlobal(r, CharacterName());
        } else if (slot < CPlayer::kSlotCount) {
            PlayerRecord r;
            r.flags = flags;
            r.slot = slot;
            result = ReadPlayerRecord(in, r, why);
            // A record for an empty slot is still read whole, so the stream stays aligned, and it
            // is then dropped.
            if (result == ReadResult::kOk && g_Players[slot]) ApplyPlayer(r, g_Players[slot]);
        } else {
            result = ReadResult::kBad;
            why = "a slot is out of range";
        }
        if (result == ReadResult::kShort) why = "the file ends inside a record";
        if (result != ReadResult::kOk) {
            EndPlayback(why);
            return false;
        }
        // A level event may have closed this player (a level's script ending the demo).
        if (!m_File) return false;
    }
}

// ---- console ----

void ExecuteDemoCommand(const std::string& word1, const std::string& word2) {
    if (word1 == "ready") {
        // Only arms the recorder; recording starts at the next level load.
        if (g_DemoRecorder) g_DemoRecorder->SetName(demo::WithDefaultExtension(word2).c_str());
    } else if (word1 == "record") {
        if (!g_DemoRecorder) return;
        // An empty word stops the recording. A non-empty word starts one immediately, using the
        // word as given without the default extension.
        if (!word2.empty())
            g_DemoRecorder->Start(word2.c_str());
        else
            g_DemoRecorder->Stop();
    } else if (word1 == "play") {
        const std::string name = demo::WithDefaultExtension(word2);
        if (g_ExecuteCommand) {
            // The current game is left before the demo's level is loaded over it.
            g_ExecuteCommand("/disconnect");
            g_ExecuteCommand("/closegame");
        }
        if (g_DemoPlayer) g_DemoPlayer->Open(name.c_str());
    }
}

void RecordDemoRoundEnd(const int32_t* values) {
    if (!g_DemoRecorder) return;
    // A null `values`, meaning the round failed, still records a last frame, just without a
    // result.
    if (values) g_DemoRecorder->SetResult(values);
    g_DemoRecorder->RecordFrame();
}

void RecordDemoShotEffect(int32_t weaponType, const Vec3& point, const Vec3& surface) {
    // Shot effects are gathered only while recording, so none pile up in the pending list while
    // the recorder is idle or armed.
    if (g_DemoRecorder && g_DemoRecorder->IsAlive()) g_DemoRecorder->AddShotEffect(point, surface, weaponType);
}

void EndDemoRound() {
    if (g_DemoPlayer) g_DemoPlayer->Close();
}

// The playback closes first, then the recording stops and its file closes.
void CloseDemos() {
    if (g_DemoPlayer) g_DemoPlayer->Close();
    if (g_DemoRecorder) g_DemoRecorder->Stop();
}
