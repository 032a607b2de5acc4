// Demos: a ".veskr" file is what the local client saw of a level, frame by
// frame. CDemoRecorder writes one while a level is played; CDemoPlayer
// loads the recorded level and replays the file into the sixteen network
// slot players (g_Players), so that the normal drawing shows it.
//
//   g_DemoRecorder->SetName("run.veskr");  // armed; starts with the next level
//   g_DemoRecorder->RecordFrame();         // once per control step while alive
//   g_DemoRecorder->Stop();
//   if (g_DemoPlayer->Open("run.veskr")) ... g_DemoPlayer->PlayFrame();  // per step
//
// File layout (little-endian, no padding): an 80-byte header (magic
// "veskr", 3 unused bytes, u32 0, u8 0, level name [32], character name
// [35]), then frames until the end of the file. A frame is a list of
// records ended by a u32 0; a record is u32 flags, u8 slot (0..15 a player,
// 255 the global record), then the payloads of the set flags in a fixed
// order (see demo.cpp).
//
// Demo files are untrusted: every record is read whole and checked before
// anything is applied; a short or malformed file ends the playback with a
// console line. A file holds one level: the recorder starts on the level it
// records and stops when that level changes; a playback refuses a header
// whose level cannot be loaded, loads it afresh, and ends when it changes.
// Both objects fill their seams (g_LevelControllerHooks,
// g_PlayerWorld.IsDemoPlaying) while they exist; the client reaches them
// through hooks that start-up points at the functions below.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/task.h"
#include "world/player_demoframe.h"

namespace demo {

constexpr char kMagic[5] = {'v', 'e', 's', 'k', 'r'};
constexpr size_t kHeaderSize = 80;
constexpr size_t kLevelNameOffset = 13;
constexpr size_t kLevelNameSize = 32;
constexpr size_t kCharacterNameOffset = 45;
constexpr size_t kCharacterNameSize = 35;
constexpr size_t kPlayerNameSize = 256;
constexpr size_t kShotEffectSize = 28;
constexpr uint8_t kGlobalSlot = 255;
constexpr size_t kListLimit = 0xFFFF;  // counts are u16
constexpr const char* kExtension = ".veskr";

// Record flags.
enum : uint32_t {
    kVitals = 0x1,
    kName = 0x2,
    kState = 0x4,
    kFired = 0x8,
    kHit = 0x10,
    kDeath = 0x20,
    kWeaponSelect = 0x40,
    kCharging = 0x80,
    kCharacter = 0x100,
    kRespawn = 0x200,
    kReload = 0x400,
    kScore = 0x800,
    kResult = 0x1000,
    kReserved = 0x2000,
    kShotEffects = 0x4000,
    kFirstFrame = 0x8000,
    kSpecialTimers = 0x10000,
    kLevelEvents = 0x20000,
    kZoom = 0x40000,
};

// The file name a console word names: ".veskr" appended when it has no extension.
std::string WithDefaultExtension(const std::string& name);

}  // namespace demo

class CDemoRecorder : public CTask {
public:
    // What the recorder last wrote of a slot, to record only changes.
    struct Shadow {
        std::string name;
        int32_t state = kDead;
        int16_t characterType = -1;
        int32_t kills = -1, deaths = -1, streak = -1;
        int32_t second = 0, third = 0, first = 0;  // special-move timers
        uint8_t zoom = 255;
        int32_t hitPoints = 0, gauge = 0;
    };

    CDemoRecorder();  // dead (idle); fills its seams
    ~CDemoRecorder() override;

    // Arms the recorder (waiting): the next level load starts it.
    void SetName(const char* name);
    // Opens the file (a non-null name replaces the file name) and records
    // from the next frame. False when the file cannot be created: then
    // nothing changes.
    bool Start(const char* name);
    // Slot 1: shadows cleared; the pending result, shot effects and level events dropped.
    void Reset() override;
    // One frame; nothing while no file is open.
    void RecordFrame();
    // Ends the recording; it takes CTask's slot 2 as well.
    void Stop() override;

    // The pending global data. Lists are capped at the u16 count a frame can
    // carry; beyond that entries are dropped (logged).
    void AddLevelEvent(int32_t event);
    void AddShotEffect(const Vec3& from, const Vec3& to, int32_t weaponType);
    void SetResult(const int32_t* values);  // six values

    bool IsRecording() const { return m_File != nullptr; }

    FILE* m_File = nullptr;
    Shadow m_Shadows[16];
    std::string m_FileName;
    uint8_t m_FirstFrame = 0;
    CDemoFrame m_Pending;
    uint32_t m_LevelLoad = 0;  // the level controller's load count at the start

private:
    void CloseFile();
};

class CDemoPlayer : public CTask {
public:
    static constexpr int32_t kEndJitterFrames = 240;  // four seconds of shake
    static constexpr float kMaxSpeed = 16.0f;

    CDemoPlayer();  // dead; fills its seams
    ~CDemoPlayer() override;

    // Opens a demo, loads its level afresh and starts playing (alive). False
    // for a file that cannot be opened, has a bad header, or names a level
    // that is refused, does not exist or cannot be loaded (one line; the
    // level showing stays). A refused file stays attached until Close, as a
    // playback that never started.
    bool Open(const char* path);
    // The same from a stream already open (a file, or bytes in memory), which
    // the player owns from now on; `path` names it in log lines.
    bool OpenStream(FILE* file, const char* path);
    // Plays as many frames as the speed has accumulated this step; ends the
    // playback once its level has changed.
    void PlayFrame();
    void Close();
    // 2.0 fast, 0.5 slow, 1.0 normal; anything not finite or below 0 is refused.
    void SetSpeed(float speed);

    uint8_t m_Header[demo::kHeaderSize];
    int32_t m_FrameCounter = 0;
    float m_Speed = 1.0f;
    float m_Accumulator = 0.0f;
    FILE* m_File = nullptr;
    uint32_t m_LevelLoad = 0;  // the level controller's load count after the playback's own load

    const char* LevelName() const { return reinterpret_cast<const char*>(m_Header + demo::kLevelNameOffset); }
    const char* CharacterName() const {
        return reinterpret_cast<const char*>(m_Header + demo::kCharacterNameOffset);
    }

private:
    // One frame; false at the end of the file or on a malformed record.
    bool ReadFrame();
    // Why the header's level cannot be played, or null.
    const char* RefuseLevel() const;
    // The end of the file or a bad record (`why`, logged).
    void EndPlayback(const char* why);
    void CloseFile();
};

// Made by engine start-up.
extern CDemoRecorder* g_DemoRecorder;
extern CDemoPlayer* g_DemoPlayer;

// The console's "/demo" command: word1 "ready", "record" or "play", word2 the file.
void ExecuteDemoCommand(const std::string& word1, const std::string& word2);
// The demo part of "/disconnect": the player closed, then the recorder stopped.
void CloseDemos();
// What the client tells the demos (through its hooks, which start-up points
// here): the end of a round (six result values, null on failure) closes the
// playback and records a last frame; a shot's effect is recorded while the
// recorder runs.
void EndDemoRound();
void RecordDemoRoundEnd(const int32_t* values);
void RecordDemoShotEffect(int32_t weaponType, const Vec3& point, const Vec3& surface);
