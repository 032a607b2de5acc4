// CLevelControllerKernel: what the game rules need of the current level (a
// map folder "map\<name>\" beside the program): its limits and score table,
// the player and NPC spawn points, a level model for collision and rays,
// the play lock, the opening countdown and the round's start and end times.
//
// Two live for the whole run: the kernel level controller
// (g_KernelLevelController), stepped by the game server, and the client
// level controller, which derives from this class. Only the kernel one
// talks to the clients, through g_LevelServer.
//
//   kernel->ChangeLevel("arena");              // define.txt, spawns, model
//   Vec3* spawn = kernel->GetRandomSpawnPoint(0);
//   kernel->StartTimer(); ... kernel->EndPlay();
//   int rank = kernel->GetScoreRank(kernel->GetRoundSeconds());
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/task.h"
#include "platform/sys/clock.h"
#include "world/levelmodel.h"
#include "world/player.h"

// What the kernel level controller asks of the game server. The server
// installs itself here while it exists; with none, nothing is sent.
class ILevelServer {
public:
    // CODE_PLAYFLAG [int flag] to every client.
    virtual void BroadcastPlayFlag(int32_t flag) = 0;
    // CODE_LEVELEVENT [text] to every client.
    virtual void BroadcastLevelEvent(const char* event) = 0;
    virtual void ClearNPCs() = 0;     // CUDPServer::ClearNPCs
    virtual void ResetPlayers() = 0;  // CUDPServer::ResetPlayers

protected:
    ~ILevelServer() = default;
};
extern ILevelServer* g_LevelServer;

class CLevelControllerKernel : public CTask, public CPlayerLevel {
public:
    static constexpr int32_t kDefaultKillLimit = 10;
    static constexpr int32_t kDefaultDeathLimit = 10;
    static constexpr int32_t kRankCount = 5;  // "S", "A", "B", "C", "D"

    CLevelControllerKernel();
    ~CLevelControllerKernel() override;

    // Each step of its owner: the task update, then the opening countdown;
    // the step that takes it from 1 to 0 clears the round times and
    // broadcasts "opening".
    void Frame() override;
    // Built by the client level controller; nothing here.
    virtual void SetupMenus() {}
    // Switches to the map folder `name`: limits, score table (kept when the
    // map names none), spawn points, level model; locks play. A missing
    // folder or file gives defaults. False during shut-down and for a name
    // that is not one plain folder name (logged); nothing changes then.
    virtual bool ChangeLevel(const char* name);

    // Thresholds "S" to "D" from a key-value file (each -1 when missing).
    void LoadScoreTable(const std::string& path);
    // 0 "S" ... 3 "C" for the first threshold not below seconds, else 4.
    int32_t GetScoreRank(int32_t seconds) const;
    // One point per line "x,y,z" (missing tokens read 0); a point that is
    // not finite is skipped (logged). Side 0 players, 1 NPCs.
    void LoadSpawnPoints(int32_t side, const std::string& path);
    // A point of the side drawn with g_Random, or null when it has none or
    // the side is unknown. Valid until the side's points are loaded again.
    Vec3* GetRandomSpawnPoint(int32_t side) override;
    bool IsPlayLocked() const override { return m_PlayLock != 0; }
    CLevelModel* GetCollisionModel() const override { return m_LevelModel.get(); }

    // Stores the play lock; the kernel level controller also broadcasts it.
    void SetPlayFlag(uint8_t flag);
    // The completion callback of a game level's opening script: play begins
    // for everyone on the kernel level controller. The argument is unused.
    static void ClearPlayLock(int32_t result = 0);
    // The round is over (called on the kernel level controller): end time
    // stamped, play locked and broadcast.
    void EndPlay();
    // The round's first ready request.
    void StartTimer();
    // Frames until the opening is broadcast; the server's players are reset.
    void SetOpeningCountdown(int32_t frames);
    // (end time - start time) / 1000 in whole seconds. A round that ended
    // before any ready stamped its start counts from the moment play opened,
    // and one that never opened lasted 0 seconds.
    int32_t GetRoundSeconds() const;

    int32_t m_OpeningCountdown = 0;  // frames left; 0 = not counting
    std::unique_ptr<CLevelModel> m_LevelModel;
    std::vector<std::unique_ptr<Vec3>> m_PlayerSpawnPoints;
    std::vector<std::unique_ptr<Vec3>> m_NPCSpawnPoints;
    std::map<std::string, int32_t> m_ScoreTable;  // "S" ... "D"
    uint8_t m_PlayLock = 1;                       // 1: no firing, no ready request
    uint32_t m_StartTime = 0;                     // ms; 0 = not started
    uint32_t m_EndTime = 0;                       // ms; 0 = not ended
    uint32_t m_PlayOpenTime = 0;                  // ms the play lock last cleared; 0 = not open this round
    // The clock the round's times are stamped by (tests set it by hand).
    uint32_t (*m_Clock)() = platform::NowMs;
    int32_t m_KillLimit = 0;
    int32_t m_DeathLimit = 0;
    std::string m_LevelName;

private:
    std::vector<std::unique_ptr<Vec3>>* SpawnPoints(int32_t side);
};

// The kernel level controller, made by engine start-up; the game server's.
extern CLevelControllerKernel* g_KernelLevelController;
