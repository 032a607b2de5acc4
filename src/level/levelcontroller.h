// CLevelController: the client side of the level flow. Every screen is a
// level ("logo", the title "os", "characterselect", the game maps); the one
// client level controller (g_LevelController) loads the level the local
// client plays or watches, preloads its own resources, raises the level
// events that start its scripts by the map's "Type", steps the level's
// world objects and builds the title menus, the character roster and the
// map list.
//
//   g_LevelController->SetupMenus();           // once, after the window
//   g_LevelController->LoadLevel("logo", nullptr);
//   g_LevelController->OnLevelEvent(kLevelEventOpening, nullptr);
//   g_LevelController->Frame();                // the draw step
//
// Map "Type": "Eroge" (told through the message window), "System" (a system
// screen run by a script), "Demo" (self-running), anything else a game level.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "level/levelkernel.h"

class CKeyValueFile;
class CMenu;
class CStaticTexture;

enum LevelEvent : int32_t {
    kLevelEventOpening = 0,
    kLevelEventDeadEnd = 1,
    kLevelEventSuccess = 2,
    kLevelEventInitialize = 3,
    kLevelEventFailure = 4,
};

// What the controller needs of the network client and the demo recorder.
// Each fills its entries while it exists; a null entry does nothing.
struct CLevelControllerHooks {
    // CUDPClient::Disconnect (ReturnToTitle).
    void (*Disconnect)() = nullptr;
    // The demo recorder is armed ("/demo ready") and waits for a level.
    bool (*IsDemoRecorderWaiting)() = nullptr;
    // CDemoRecorder::Start(null).
    void (*StartDemoRecorder)() = nullptr;
    // Appends a raised level event to the recorder's pending events.
    void (*AddPendingLevelEvent)(int32_t event) = nullptr;
    // The game server of this process has a game open; the client is
    // connected. Unset, both read as true (nothing to fall back from).
    bool (*IsServerOpen)() = nullptr;
    bool (*IsClientConnected)() = nullptr;
};
extern CLevelControllerHooks g_LevelControllerHooks;

class CLevelController : public CLevelControllerKernel {
public:
    // Installs the script commands' "Static.Texture.Add" and "Chain" entries.
    CLevelController();
    // Deletes the menus (their globals cleared) and the static textures.
    ~CLevelController() override;

    // The kernel's step, then the level's world objects and static textures.
    void Frame() override;
    // The roster of the character selector, the main menu and the map list
    // menu. Called again it rebuilds them.
    void SetupMenus() override;

    // Loads a level on this controller: clears the previous level's objects,
    // preloads the level's resources and raises Initialize. suffix chooses
    // the Opening script (null: the local player's character name). False
    // for the current level (nothing changes), a name that is not one plain
    // folder name (logged, nothing changes) or when the change fails.
    bool LoadLevel(const char* name, const char* suffix);
    // As LoadLevel, also when `name` is the current level, which then loads
    // afresh (a demo replays from the start of its level, as it was recorded).
    bool LoadLevelAfresh(const char* name, const char* suffix);
    // Starts the script of a level event by the map's "Type" (see the .cpp
    // table); every event is handed to the demo recorder's pending list.
    void OnLevelEvent(int32_t event, const char* suffix);
    // The level's "Script->Event" file into the event script (kept when the
    // map names none).
    void LoadEventScript();
    // The map's "Type" (empty when it names none).
    std::string GetLevelType() const;
    // Takes a quad made by "Static.Texture.Add"; deleted at the next load.
    void AddStaticTexture(CStaticTexture* texture);

    std::vector<std::unique_ptr<CStaticTexture>> m_StaticTextures;
    // Counts the level loads: a demo holds what happened between two of them.
    uint32_t m_LoadCount = 0;

private:
    // "map\<level>\" and the program folder + it.
    std::string MapDir() const;
    std::string MapFolder() const;
    void LoadLevelResources(CKeyValueFile& define);
};

// The client level controller, made by engine start-up.
extern CLevelController* g_LevelController;
// Made by SetupMenus; null before and after.
extern CMenu* g_MainMenu;
extern CMenu* g_MapListMenu;

// The completion callback of told levels and dead ends: with 0, disconnects
// and returns to the title "os". Other values do nothing.
void ReturnToTitle(int32_t flag);
// Refills the map list: "map\order.txt" first, then the other map folders;
// "Demo" and "System" maps are left out; best ranks as tags; "戻る" last.
void ShowMapListMenu();
void OnMainMenuSelected(const char* argument);
void OnMapSelected(const char* argument);
void OnCharacterSelected(int32_t id);

// The best-rank file "profile\level_score.txt": key = decimal character id
// followed by the map name, value = best rank index (0 "S" ... 4 "D"); an
// absent key is 255 (no rank yet).
inline constexpr const char* kLevelScorePath = "profile\\level_score.txt";
inline constexpr int32_t kNoRank = 255;
std::string LevelScoreKey(int32_t characterId, const std::string& map);
int32_t GetBestRank(CKeyValueFile& scores, int32_t characterId, const std::string& map);
// Stores rank when it is better (lower) than the stored one; true when the
// file was written. A rank that is no rank (outside 0..4; it comes from the
// server) is never stored: it would stand above every later "S".
bool KeepBestRank(int32_t characterId, const std::string& map, int32_t rank);
// Whether a round of the map can earn a rank: a game level (its "Type" is
// none of "Eroge", "System" and "Demo") that exists.
bool IsRankedLevel(const std::string& map);
