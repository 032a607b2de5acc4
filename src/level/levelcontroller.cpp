#include "level/levelcontroller.h"

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/consolehooks.h"
#include "engine/frameloop.h"
#include "engine/tasklist.h"
#include "engine/program.h"
#include "foundation/keyvalue.h"
#include "foundation/safetext.h"
#include "foundation/tokenizer.h"
#include "foundation/util.h"
#include "level/script.h"
#include "level/scriptcommands.h"
#include "platform/sys/text.h"
#include "render/resourcemanager.h"
#include "ui/eroge.h"
#include "ui/menu.h"
#include "ui/screentext.h"
#include "ui/sprite2d.h"
#include "ui/telop.h"
#include "ui/typeselector.h"
#include "world/camera.h"
#include "world/grid.h"
#include "world/landscape.h"
#include "world/modelobject.h"
#include "world/player.h"
#include "world/quad.h"
#include "world/sky.h"
#include "world/tube.h"

CLevelControllerHooks g_LevelControllerHooks;
CLevelController* g_LevelController = nullptr;
CMenu* g_MainMenu = nullptr;
CMenu* g_MapListMenu = nullptr;

namespace {

struct RosterEntry {
    const char* flyingModel;
    const char* standingModel;
    const char* label;
    const char* profile;
};

// The selector's item index is the character id.
const RosterEntry kRoster[] = {
    {"fly_okari", "stand_okari", "ZOVRANTIK Okari (Stab)", "profile_okari"},
    {"fly_ilsu", "stand_ilsu", "ZOVRANTIK Ilsu (Assault)", "profile_ilsu"},
    {"fly_quen", "stand_quen", "MORRELIN Quen (Splinter)", "profile_quen"},
};

const std::string kBackLabel = platform::Utf8ToCp932("戻る");

template <typename T>
void KillIf(T* task) {
    if (task) task->Kill();
}

template <typename T>
void StepIf(T* task) {
    if (task) task->Frame();
}

void Print(const std::string& line) {
    if (g_ConsolePrint) g_ConsolePrint(line.c_str());
}

void RunCommand(const std::string& line) {
    if (g_ExecuteCommand) g_ExecuteCommand(line.c_str());
}

std::string LocalCharacterName() {
    return g_LocalPlayer && g_LocalPlayer->HasCharacter() ? g_LocalPlayer->m_DisplayName : std::string();
}

void KillScripts() {
    KillIf(g_LevelScript);
    KillIf(g_StepScript);
}

void PopupMainMenu() {
    CMenu::Popup(g_MainMenu, true, 256, 96);
}

void PlaceMainMenuForTitle() {
    if (g_MainMenu) g_MainMenu->SetPosition(Vec3(16, float(g_ScreenHeight - 128), 0));
}

// The title's main menu, shown again where a game could not start (the
// menu that started it has closed).
void ShowTitleMenu() {
    if (!g_LevelController) return;
    if (g_LevelController->m_LevelName != "os") {
        g_LevelController->LoadLevel("os", "");
        return;
    }
    PlaceMainMenuForTitle();
    PopupMainMenu();
}

void ConnectSelf(const std::string& map) {
    RunCommand("/creategame " + map);
    // Without a game of our own (another game on this machine holds the
    // port) "/connectself" would join that one instead.
    if (g_LevelControllerHooks.IsServerOpen && !g_LevelControllerHooks.IsServerOpen()) {
        ShowTitleMenu();
        return;
    }
    RunCommand("/connectself " + g_PlayerName);
    if (g_LevelControllerHooks.IsClientConnected && !g_LevelControllerHooks.IsClientConnected()) ShowTitleMenu();
}

// The script commands' entries, acting on the client level controller.
void AddStaticTextureHook(CStaticTexture* texture) {
    if (g_LevelController) {
        g_LevelController->AddStaticTexture(texture);
    } else {
        delete texture;
    }
}

bool ChainHook(const char* map, const char* suffix) {
    return g_LevelController && g_LevelController->LoadLevel(map, suffix);
}

// Loads a script file of the level into a script object and starts it.
void StartScript(CScript* script, void (CScript::*loader)(const char*), const std::string& path,
                 CScript::CompletionProc callback) {
    if (!script) return;
    (script->*loader)(path.c_str());
    script->Start();
    script->m_Callback = callback;
}

std::string GetValue(CKeyValueFile& define, const std::string& key) {
    std::string value;
    define.GetString(key, value, "");
    return value;
}

}  // namespace

CLevelController::CLevelController() {
    g_ScriptCommandHooks.AddStaticTexture = AddStaticTextureHook;
    g_ScriptCommandHooks.LoadLevel = ChainHook;
}

CLevelController::~CLevelController() {
    delete g_MapListMenu;
    g_MapListMenu = nullptr;
    delete g_MainMenu;
    g_MainMenu = nullptr;
    if (g_ScriptCommandHooks.AddStaticTexture == AddStaticTextureHook) g_ScriptCommandHooks.AddStaticTexture = nullptr;
    if (g_ScriptCommandHooks.LoadLevel == ChainHook) g_ScriptCommandHooks.LoadLevel = nullptr;
}

std::string CLevelController::MapDir() const { return "map\\" + m_LevelName + "\\"; }

std::string CLevelController::MapFolder() const { return GetProgramDir() + MapDir(); }

void CLevelController::Frame() {
    CLevelControllerKernel::Frame();
    // The cube sky box is the farthest background; a drawing landscape steps
    // it itself, just before its terrain.
    if (!g_LandScape || !g_LandScape->StepsSkyBox()) StepIf(g_StaticSkyBox);
    StepIf(g_StaticHexaSkyBox);
    StepIf(g_SkyModel);
    StepIf(g_StaticGrid);
    StepIf(m_LevelModel.get());
    StepIf(g_LandScape);
    StepIf(g_Tube);
    for (auto& texture : m_StaticTextures) texture->Frame();
}

void CLevelController::AddStaticTexture(CStaticTexture* texture) {
    if (texture) m_StaticTextures.emplace_back(texture);
}

void CLevelController::SetupMenus() {
    if (g_TypeSelector) {
        g_TypeSelector->ClearItems();
        for (const RosterEntry& e : kRoster) {
            g_TypeSelector->AddItem(e.flyingModel, e.standingModel, e.label, e.profile, OnCharacterSelected);
        }
    }
    delete g_MainMenu;
    g_MainMenu = new CMenu();
    g_MainMenu->SetPosition(Vec3(16, 16, 0));
    g_MainMenu->AddItem2("CHARACTER SELECT", "characterselect", OnMainMenuSelected);
    g_MainMenu->AddItem2("SINGLE/Co-op PLAY", "single", OnMainMenuSelected);
    g_MainMenu->AddItem2("MULTI PLAY", "multi", OnMainMenuSelected);
    g_MainMenu->AddItem2("EXIT", "exit", OnMainMenuSelected);
    delete g_MapListMenu;
    g_MapListMenu = new CMenu();
    g_MapListMenu->SetPosition(Vec3(16, 16, 0));
}

bool CLevelController::LoadLevel(const char* name, const char* suffix) {
    if (!name || m_LevelName == name) return false;
    return LoadLevelAfresh(name, suffix);
}

bool CLevelController::LoadLevelAfresh(const char* name, const char* suffix) {
    if (!name) return false;
    // The name arrives from the network, demos and scripts and becomes a path;
    // a refused one must not tear down the level that is showing.
    if (!IsSafeSingleName(name)) {
        Print(std::string("CLevelController::LoadLevel: refused map name \"") + CleanChatText(name) + "\"");
        return false;
    }
    m_LevelModel->Unload();
    const bool ok = ChangeLevel(name);
    ++m_LoadCount;
    Age = -1;
    m_StaticTextures.clear();

    KillIf(g_TypeSelector);
    KillIf(g_Tube);
    if (g_LandScape) g_LandScape->m_Shown = 0;
    KillIf(g_StaticSkyBox);
    KillIf(g_StaticHexaSkyBox);
    KillIf(g_SkyModel);
    // Sprites, the tube and the sky model may show this level's resources;
    // they let go first, so the free below really frees them.
    if (g_Sprite2DGroup) g_Sprite2DGroup->DeleteAll();
    if (g_Tube) g_Tube->ReleaseMesh();
    if (g_SkyModel) g_SkyModel->SetMesh(nullptr);
    if (g_ResourceManager) g_ResourceManager->FreeLevelTextures();
    KillIf(g_StaticGrid);
    if (g_StaticSky) g_StaticSky->m_Shown = 0;
    KillIf(g_StaticEroge);

    CMenu::ClosePopup();
    if (g_TextGroup) g_TextGroup->DeleteAll();
    TaskListDeleteAll();
    if (g_LocalPlayer) g_LocalPlayer->Deactivate();
    ClearAllPlayers();
    ClearAllNPCs();
    if (g_Camera) g_Camera->SetMode(CCamera::kFree, 0);

    if (std::string(name) == "os") {
        PlaceMainMenuForTitle();
        PopupMainMenu();
    }

    if (ok) {
        CKeyValueFile define(MapDir() + "define.txt");
        LoadLevelResources(define);
        KillScripts();
        OnLevelEvent(kLevelEventInitialize, suffix);
    }

    // An armed recorder starts on the level it will replay on; it stays
    // armed when no level came of the load.
    if (ok && g_LevelControllerHooks.IsDemoRecorderWaiting && g_LevelControllerHooks.IsDemoRecorderWaiting() &&
        g_LevelControllerHooks.StartDemoRecorder) {
        g_LevelControllerHooks.StartDemoRecorder();
    }
    return ok;
}

// One file per line of the "Resource" list: ".x" meshes (loaded by their
// path without the extension), everything else textures.
void CLevelController::LoadLevelResources(CKeyValueFile& define) {
    const std::string list = GetValue(define, "Resource");
    std::vector<std::string> lines;
    if (!ReadFileLines(MapFolder() + list, lines) || !g_ResourceManager) return;
    for (const std::string& line : lines) {
        if (line.empty()) continue;
        const std::string path = MapFolder() + line;
        if (GetFileExtension(path) == ".x") {
            g_ResourceManager->LoadLevelMesh(path.substr(0, path.size() - 2));
        } else {
            g_ResourceManager->LoadLevelTexture(path);
        }
    }
}

// By the map's Type and the event:
//   Eroge   Opening: "Script->Opening->" + suffix into the message script, then to the title
//   System  Opening: "Script->Opening" into the message script, then to the title
//   others  Opening: "Script->Opening" (or "->" + suffix) into the scene script, then play
//           DeadEnd, Success, Failure: their scripts into the scene script,
//                    then to the title (not for Demo): the script of a
//                    finished round leads back with "Exit"
//           Initialize: "Script->Initialize" run as the message script's "0";
//                       a Demo map then raises its Opening and loads its events
void CLevelController::OnLevelEvent(int32_t event, const char* suffix) {
    const std::string s = suffix ? suffix : LocalCharacterName();
    CKeyValueFile define(MapDir() + "define.txt");
    const std::string type = GetValue(define, "Type");
    KillScripts();
    const std::string folder = MapFolder();

    if (type == "Eroge" || type == "System") {
        if (event == kLevelEventOpening) {
            const std::string key = type == "Eroge" ? "Script->Opening->" + s : std::string("Script->Opening");
            StartScript(g_StepScript, &CScript::LoadMessageFile, folder + GetValue(define, key), ReturnToTitle);
        }
    } else {
        switch (event) {
            case kLevelEventOpening: {
                std::string file = GetValue(define, "Script->Opening");
                if (file.empty()) file = GetValue(define, "Script->Opening->" + s);
                StartScript(g_LevelScript, &CScript::LoadFile, folder + file, CLevelControllerKernel::ClearPlayLock);
                break;
            }
            case kLevelEventDeadEnd:
            case kLevelEventSuccess:
            case kLevelEventFailure: {
                const char* key = event == kLevelEventDeadEnd  ? "Script->DeadEnd"
                                  : event == kLevelEventSuccess ? "Script->Success"
                                                                : "Script->Failure";
                StartScript(g_LevelScript, &CScript::LoadFile, folder + GetValue(define, key),
                            type == "Demo" ? nullptr : ReturnToTitle);
                break;
            }
            case kLevelEventInitialize:
                if (g_StepScript) {
                    g_StepScript->Reset();
                    g_StepScript->LoadMessageFile((folder + GetValue(define, "Script->Initialize")).c_str());
                    g_StepScript->RunNamed("0");
                }
                if (type == "Demo") {
                    OnLevelEvent(kLevelEventOpening, s.c_str());
                    LoadEventScript();
                }
                break;
            default:
                break;
        }
    }
    if (g_LevelControllerHooks.AddPendingLevelEvent) g_LevelControllerHooks.AddPendingLevelEvent(event);
}

std::string CLevelController::GetLevelType() const {
    CKeyValueFile define(MapDir() + "define.txt");
    return GetValue(define, "Type");
}

void CLevelController::LoadEventScript() {
    CKeyValueFile define(MapDir() + "define.txt");
    const std::string file = GetValue(define, "Script->Event");
    if (!file.empty() && g_EventScript) g_EventScript->LoadEventFile((MapFolder() + file).c_str());
}

void ReturnToTitle(int32_t flag) {
    if (flag != 0) return;
    if (g_LevelControllerHooks.Disconnect) g_LevelControllerHooks.Disconnect();
    if (g_LevelController) g_LevelController->LoadLevel("os", "");
    if (g_ComTelop) g_ComTelop->ResetChildren();
}

std::string LevelScoreKey(int32_t characterId, const std::string& map) { return std::to_string(characterId) + map; }

int32_t GetBestRank(CKeyValueFile& scores, int32_t characterId, const std::string& map) {
    return scores.GetInt(LevelScoreKey(characterId, map), kNoRank);
}

bool KeepBestRank(int32_t characterId, const std::string& map, int32_t rank) {
    if (rank < 0 || rank >= CLevelControllerKernel::kRankCount) {
        Print("KeepBestRank: rank " + std::to_string(rank) + " refused (not 0 to 4).");
        return false;
    }
    CKeyValueFile scores(kLevelScorePath);
    if (rank >= GetBestRank(scores, characterId, map)) return false;
    scores.SetInt(LevelScoreKey(characterId, map), rank);
    return scores.Save();
}

bool IsRankedLevel(const std::string& map) {
    if (!IsSafeSingleName(map)) return false;
    CKeyValueFile define("map\\" + map + "\\define.txt");
    if (define.Entries().empty()) return false;  // no such map
    std::string type;
    define.GetString("Type", type, "Demo");
    return type != "Eroge" && type != "System" && type != "Demo";
}

void ShowMapListMenu() {
    CMenu* menu = g_MapListMenu;
    if (!menu) return;
    menu->Clear();

    std::vector<std::string> order;
    LoadTextLines(order, GetProgramDir() + "map\\order.txt");
    StringList folders;
    FindFilesEx(GetProgramDir() + "map\\*.*", folders, false);

    // The ordered names first, each taking the first folder of that name;
    // then the folders the order file does not name, in listing order.
    std::vector<std::string> maps;
    for (const std::string& name : order) {
        for (auto it = folders.begin(); it != folders.end(); ++it) {
            if (GetFileStem(*it) == name) {
                maps.push_back(*it);
                folders.erase(it);
                break;
            }
        }
    }
    maps.insert(maps.end(), folders.begin(), folders.end());

    CKeyValueFile scores(kLevelScorePath);
    menu->Lock();
    for (const std::string& map : maps) {
        CKeyValueFile define("map\\" + map + "\\define.txt");
        std::string title, type;
        define.GetString("Title", title, "");
        define.GetString("Type", type, "Demo");
        if (type == "Demo" || type == "System") continue;
        const int32_t rank = GetBestRank(scores, g_CharacterID, map);
        if (rank != kNoRank) {
            std::string letter;
            GetRankLetter(letter, rank);
            menu->AddItem(title.c_str(), letter.c_str(), map.c_str(), OnMapSelected);
        } else {
            menu->AddItem2(title.c_str(), map.c_str(), OnMapSelected);
        }
    }
    menu->AddItem2(kBackLabel.c_str(), "exit", OnMapSelected);
    menu->Unlock();
}

void OnMainMenuSelected(const char* argument) {
    const std::string arg = argument ? argument : "";
    if (arg == "single") {
        ShowMapListMenu();
        if (g_MapListMenu) g_MapListMenu->DrawItems();
        CMenu::Popup(g_MapListMenu, true, g_ScreenWidth - 32, g_ScreenHeight - 32);
    } else if (arg == "multi") {
        PopupMainMenu();
    } else if (arg == "characterselect") {
        ConnectSelf("characterselect");
    } else if (arg == "exit") {
        RunCommand("/exit");
    }
}

void OnMapSelected(const char* argument) {
    const std::string arg = argument ? argument : "";
    if (arg == "exit") {
        PlaceMainMenuForTitle();
        PopupMainMenu();
    } else {
        ConnectSelf(arg);
    }
}

void OnCharacterSelected(int32_t id) {
    if (id != -1) {
        g_CharacterID = id;
        SaveLocalProfile();
    }
    RunCommand("/disconnect");
}
