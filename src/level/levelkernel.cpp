/*
 * Backs each level controller with the level's rules and round timing. ChangeLevel reads the map's
 * "define.txt" for kill and death limits, the score table and both sides' spawn points, reloads
 * the level model and locks play. ClearPlayLock, StartTimer and EndPlay stamp clock times that
 * GetRoundSeconds turns into whole seconds, and GetScoreRank ranks those seconds against the
 * table. Frame counts the opening down and, on reaching zero, clears the stamps and broadcasts
 * "opening" through g_LevelServer. Only the kernel registered as g_KernelLevelController
 * broadcasts play-flag changes.
 */
#include "level/levelkernel.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/consolehooks.h"
#include "engine/program.h"
#include "foundation/keyvalue.h"
#include "foundation/random.h"
#include "foundation/safetext.h"
#include "foundation/tokenizer.h"
#include "foundation/util.h"
#include "platform/sys/clock.h"

ILevelServer* g_LevelServer = nullptr;
CLevelControllerKernel* g_KernelLevelController = nullptr;

namespace {

// The index in this array is the rank number, 0 "S" to 4 "D", as GetScoreRank returns it.
const char* const kRankKeys[CLevelControllerKernel::kRankCount] = {"S", "A", "B", "C", "D"};

void Print(const std::string& line) {
    if (g_ConsolePrint) g_ConsolePrint(line.c_str());
}

// A stamp of 0 reads as "not stamped", so a clock reading of 0 counts as 1.
uint32_t Stamp(uint32_t (*clock)()) {
    uint32_t now = clock ? clock() : platform::NowMs();
    return now ? now : 1;
}

}  // namespace

// The level model is made and activated once here; ChangeLevel only reloads it.
CLevelControllerKernel::CLevelControllerKernel() : m_LevelModel(std::make_unique<CLevelModel>()) {
    m_LevelModel->Activate();
}

CLevelControllerKernel::~CLevelControllerKernel() = default;

void CLevelControllerKernel::Frame() {
    CTask::Update();
    // Frame only counts while the countdown is positive. After SetOpeningCountdown(3), the stamps
    // are cleared and "opening" is broadcast on the third Frame.
    if (m_OpeningCountdown <= 0) return;
    if (--m_OpeningCountdown != 0) return;
    m_StartTime = 0;
    m_EndTime = 0;
    m_PlayOpenTime = 0;
    if (g_LevelServer) g_LevelServer->BroadcastLevelEvent("opening");
}

bool CLevelControllerKernel::ChangeLevel(const char* name) {
    if (g_ShuttingDown) return false;
    // The name comes from the network, demos and scripts, and becomes a path.
    if (!name || !IsSafeSingleName(name)) {
        Print(std::string("CLevelControllerKernel::ChangeLevel: refused map name \"") +
              (name ? CleanChatText(name) : std::string("(null)")) + "\"");
        return false;
    }
    char line[256];
    std::snprintf(line, sizeof(line), "CLevelControllerKernel(%llu)::ChangeLevel(%s)",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this)), name);
    Print(line);

    m_LevelName = name;
    g_LevelRandom.SeedTime();
    const std::string mapDir = "map\\" + m_LevelName + "\\";
    CKeyValueFile define(mapDir + "define.txt");
    m_KillLimit = define.GetInt("KillLimit", kDefaultKillLimit);
    m_DeathLimit = define.GetInt("DeathLimit", kDefaultDeathLimit);
    // Play is locked on every level change until ClearPlayLock opens it.
    SetPlayFlag(1);
    if (g_LevelServer) g_LevelServer->ClearNPCs();

    const std::string folder = GetProgramDir() + mapDir;
    std::string value;
    define.GetString("Table->Score", value, "");
    if (!value.empty()) LoadScoreTable(folder + value);
    define.GetString("PC->SpawnPoint", value, "");
    LoadSpawnPoints(kSidePlayer, folder + value);
    define.GetString("NPC->SpawnPoint", value, "");
    LoadSpawnPoints(kSideNPC, folder + value);
    m_LevelModel->Load(folder + m_LevelName);
    return true;
}

void CLevelControllerKernel::LoadScoreTable(const std::string& path) {
    m_ScoreTable.clear();
    CKeyValueFile table(path);
    // A key missing from the file reads -1, which no non-negative time can reach, so that rank is
    // never given.
    for (const char* key : kRankKeys) m_ScoreTable[key] = table.GetInt(key, -1);
}

int32_t CLevelControllerKernel::GetScoreRank(int32_t seconds) const {
    // "D" is the rank of every time past "C"; its threshold is not compared.
    for (int32_t rank = 0; rank < kRankCount - 1; ++rank) {
        auto it = m_ScoreTable.find(kRankKeys[rank]);
        // A rank absent from the table, as before any table is loaded, compares against 0, so only
        // a 0-second round earns it.
        int32_t threshold = it == m_ScoreTable.end() ? 0 : it->second;
        // With S=60, A=90, B=120 and C=180, a 100-second round fails S and A and passes B, giving
        // 2. A 200-second round passes none and gets 4, "D".
        if (seconds <= threshold) return rank;
    }
    return kRankCount - 1;
}

std::vector<std::unique_ptr<Vec3>>* CLevelControllerKernel::SpawnPoints(int32_t side) {
    if (side == kSidePlayer) return &m_PlayerSpawnPoints;
    if (side == kSideNPC) return &m_NPCSpawnPoints;
    return nullptr;
}

void CLevelControllerKernel::LoadSpawnPoints(int32_t side, const std::string& path) {
    std::vector<std::unique_ptr<Vec3>>* points = SpawnPoints(side);
    if (!points) return;
    // The side's old points are dropped first, so a missing or empty file leaves it with none.
    points->clear();
    std::vector<std::string> lines;
    LoadTextLines(lines, path);
    for (const std::string& line : lines) {
        StringList tokens;
        SplitLine(tokens, line, ",");
        double xyz[3] = {0, 0, 0};
        bool usable = true;
        for (size_t i = 0; i < 3 && i < tokens.size(); ++i) {
            xyz[i] = std::atof(tokens[i].c_str());
            // A coordinate that is not finite or lies outside float range would not survive the
            // cast, so the whole line is logged and skipped. Missing tokens stay 0.
            usable = usable && std::isfinite(xyz[i]) && std::fabs(xyz[i]) <= FLT_MAX;
        }
        if (!usable) {
            Print("CLevelControllerKernel: " + path + ": skipped spawn point \"" + line + "\"");
            continue;
        }
        points->push_back(std::make_unique<Vec3>(static_cast<float>(xyz[0]), static_cast<float>(xyz[1]),
                                                 static_cast<float>(xyz[2])));
    }
}

Vec3* CLevelControllerKernel::GetRandomSpawnPoint(int32_t side) {
    std::vector<std::unique_ptr<Vec3>>* points = SpawnPoints(side);
    if (!points || points->empty()) return nullptr;
    int n = g_Random.NextInt(static_cast<int>(points->size()));
    return (*points)[static_cast<size_t>(n)].get();
}

void CLevelControllerKernel::SetPlayFlag(uint8_t flag) {
    // The open time is stamped only when play goes from locked to open, or when none was stamped
    // yet, so repeated opens keep the first stamp.
    if (flag == 0 && (m_PlayLock != 0 || m_PlayOpenTime == 0)) m_PlayOpenTime = Stamp(m_Clock);
    m_PlayLock = flag;
    if (this == g_KernelLevelController && g_LevelServer) g_LevelServer->BroadcastPlayFlag(flag != 0 ? 1 : 0);
}

// Has the shape of a script completion callback. It ignores its argument and opens play on the
// registered kernel.
void CLevelControllerKernel::ClearPlayLock(int32_t) {
    if (g_KernelLevelController) g_KernelLevelController->SetPlayFlag(0);
}

void CLevelControllerKernel::EndPlay() {
    m_EndTime = Stamp(m_Clock);
    SetPlayFlag(1);
}

void CLevelControllerKernel::StartTimer() { m_StartTime = Stamp(m_Clock); }

void CLevelControllerKernel::SetOpeningCountdown(int32_t frames) {
    m_OpeningCountdown = frames;
    if (g_LevelServer) g_LevelServer->ResetPlayers();
}

int32_t CLevelControllerKernel::GetRoundSeconds() const {
    // An unstamped start is 0: the difference would be the clock itself.
    const uint32_t start = m_StartTime != 0 ? m_StartTime : m_PlayOpenTime;
    if (start == 0 || m_EndTime == 0) return 0;
    // Stamps are milliseconds, and the quotient is truncated: open at 5000 and end at 68500 give
    // 63 seconds.
    return static_cast<int32_t>((m_EndTime - start) / 1000u);
}
