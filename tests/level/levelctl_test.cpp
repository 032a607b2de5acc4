// The client level controller on the real world and screen objects (null
// renderer device): level loads and what each clears, the level events by
// map type, the map list from "map\order.txt" with best ranks, the menus'
// console lines, and the shipped sample levels from "logo" to a battle.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/consolehooks.h"
#include "engine/frameloop.h"
#include "engine/tasklist.h"
#include "app/winmain.h"
#include "foundation/keyvalue.h"
#include "level/levelcontroller.h"
#include "level/script.h"
#include "level/scriptcommands.h"
#include "platform/sys/text.h"
#include "render/device_fixture.h"
#include "render/mesh.h"
#include "render/resourcemanager.h"
#include "render/texture.h"
#include "ui/eroge.h"
#include "ui/fade.h"
#include "ui/menu.h"
#include "ui/screentext.h"
#include "ui/sprite2d.h"
#include "ui/telop.h"
#include "ui/typeselector.h"
#include "world/camera.h"
#include "world/grid.h"
#include "world/landscape.h"
#include "world/levelmodel.h"
#include "world/modelobject.h"
#include "world/player.h"
#include "world/quad.h"
#include "world/sky.h"
#include "world/taskgroup.h"
#include "world/tube.h"

namespace {

using Lines = std::vector<std::string>;

// What ran: script lines as "<script>: <line>", console lines as typed.
struct Record {
    Lines scriptLines;
    Lines commands;
    std::vector<int32_t> pendingEvents;
    int disconnects = 0;
    int recorderStarts = 0;
    bool recorderWaiting = false;
    bool forward = false;  // also run the script lines for real
};
// The hooks installed in SetUp are captureless lambdas and plain functions, so they reach the
// fixture's record through this pointer. It is set in SetUp and nulled in TearDown, so a hook may
// only fire while a test runs.
Record* g_Record = nullptr;

// Names a script by comparing its address with the three global script objects; any other script
// is "?". For example, a line run into g_StepScript is recorded as "step: init.txt".
const char* ScriptName(const CScript* s) {
    if (s == g_LevelScript) return "scene";
    if (s == g_StepScript) return "step";
    if (s == g_EventScript) return "event";
    return "?";
}

// Installed as g_ScriptCommandProc in SetUp, so the script lines the level scripts run come here.
// Unless forward is set they are only recorded, which lets the test scripts hold bare file names
// rather than real commands.
void CaptureScriptLine(CScript& script, const char* line) {
    g_Record->scriptLines.push_back(std::string(ScriptName(&script)) + ": " + line);
    if (g_Record->forward) ExecuteLine_core(script, line);
}

// Takes the global pointer by reference, so the global itself is set, not a copy of it.
template <typename T>
void Make(T*& global) {
    global = new T();
}
// Nulls the global after deleting it, so a later check of that global against null sees it gone.
template <typename T>
void Drop(T*& global) {
    delete global;
    global = nullptr;
}

class LevelCtlTest : public render_test::RendererFixture {
protected:
    // The world and screen objects are made before the two level controllers. SetupMenus runs last
    // and fills the g_TypeSelector made here; SetupMenusBuildsRosterAndMainMenu reads its three
    // items without calling SetupMenus itself.
    void SetUp() override {
        RENDERER_OPEN(false);
        Make(g_ResourceManager);
        Make(g_Camera);
        Make(g_ModelGroup);
        Make(g_StaticSky);
        Make(g_StaticSkyBox);
        Make(g_StaticHexaSkyBox);
        Make(g_SkyModel);
        g_SkyModel->m_Sky = 1;
        Make(g_Tube);
        Make(g_StaticGrid);
        Make(g_LandScape);
        Make(g_StaticEroge);
        g_StaticEroge->InitResources();
        Make(g_ComTelop);
        g_ComTelop->CreateText();
        Make(g_TextGroup);
        Make(g_Sprite2DGroup);
        Make(g_SystemFade);
        Make(g_TypeSelector);
        Make(g_LevelScript);
        Make(g_EventScript);
        Make(g_StepScript);
        g_LocalPlayer = new CPlayer(-1, true);
        g_LocalPlayer->SetCharacter(CPlayer::kKindNetwork, 0);  // "Okari"
        Make(g_KernelLevelController);
        Make(g_LevelController);
        g_LevelController->SetupMenus();

        // The hooks go in only after construction, so from here on each script line, console line
        // and controller callback lands in record_.
        g_Record = &record_;
        g_ScriptCommandProc = CaptureScriptLine;
        // Kept so TearDown can put the console command proc back after the test's recorder
        // replaces it.
        savedCommand_ = g_ExecuteCommand;
        g_ExecuteCommand = [](const char* line) { g_Record->commands.push_back(line); };
        g_LevelControllerHooks.Disconnect = [] { ++g_Record->disconnects; };
        g_LevelControllerHooks.IsDemoRecorderWaiting = [] { return g_Record->recorderWaiting; };
        g_LevelControllerHooks.StartDemoRecorder = [] { ++g_Record->recorderStarts; };
        g_LevelControllerHooks.AddPendingLevelEvent = [](int32_t e) { g_Record->pendingEvents.push_back(e); };
        // OnCharacterSelected and several tests change g_CharacterID; TearDown restores the value
        // saved here.
        savedCharacter_ = g_CharacterID;
    }
    void TearDown() override {
        // Restores the saved proc only when the test left a different one and there was one to
        // restore.
        if (g_ExecuteCommand != savedCommand_ && savedCommand_) g_ExecuteCommand = savedCommand_;
        // The hooks, the script proc and the record pointer are cleared before anything is
        // dropped. The controllers then go before the player, scripts and statics they drive,
        // roughly reversing SetUp.
        g_LevelControllerHooks = CLevelControllerHooks();
        g_ScriptCommandProc = nullptr;
        g_Record = nullptr;
        g_CharacterID = savedCharacter_;
        Drop(g_LevelController);
        Drop(g_KernelLevelController);
        Drop(g_LocalPlayer);
        // Frees any effect tasks still listed, such as the bare CTask that ShowEverything adds
        // when no load has cleared the list.
        TaskListClear(g_EffectTasks);
        Drop(g_StepScript);
        Drop(g_EventScript);
        Drop(g_LevelScript);
        Drop(g_TypeSelector);
        Drop(g_SystemFade);
        Drop(g_Sprite2DGroup);
        Drop(g_TextGroup);
        Drop(g_ComTelop);
        Drop(g_StaticEroge);
        Drop(g_LandScape);
        Drop(g_StaticGrid);
        Drop(g_Tube);
        Drop(g_SkyModel);
        Drop(g_StaticHexaSkyBox);
        Drop(g_StaticSkyBox);
        Drop(g_StaticSky);
        Drop(g_ModelGroup);
        Drop(g_Camera);
        Drop(g_ResourceManager);
        // Reset because FrameStepsTheLevelsObjects calls AddStaticTexture through these hooks
        // directly.
        g_ScriptCommandHooks = CScriptCommandHooks();
        RendererFixture::TearDown();
    }

    // Writes map/<name>/define.txt with the given "Key,Value" lines. Each listed file becomes a
    // one-line script, for example "okari.txt" holding "0:okari.txt\r\n", so running it records
    // "scene: okari.txt" or "step: okari.txt".
    void WriteMap(const std::string& name, const std::string& define, const Lines& files = {}) {
        dir_.Write("map/" + name + "/define.txt", define);
        // Each file holds one script "0" whose line names the file.
        for (const std::string& f : files) dir_.Write("map/" + name + "/" + f, "0:" + f + "\r\n");
    }
    // Goes through a byte vector, so binary files such as bitmaps and .x meshes are copied
    // unchanged.
    void CopyFile(const std::string& from, const std::string& to) {
        std::vector<uint8_t> bytes = torvi_test::ReadBytes(from);
        dir_.Write(to, std::string(bytes.begin(), bytes.end()));
    }
    // Mirrors the source tree's data/map, subfolders included, under the test folder's map/.
    // generic_string keeps the relative path in forward slashes, whatever the platform's
    // separator.
    void CopySampleMaps() {
        const std::filesystem::path root = std::filesystem::path(TORVI_SOURCE_DIR) / "data" / "map";
        for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
            if (!e.is_regular_file()) continue;
            CopyFile(e.path().string(), "map/" + std::filesystem::relative(e.path(), root).generic_string());
        }
    }
    // Everything a level load must take down, shown.
    void ShowEverything() {
        // These are the same seven tasks that LoadLevelTakesDownThePreviousLevel expects dead
        // after a load.
        for (CTask* t : std::vector<CTask*>{g_TypeSelector, g_Tube, g_StaticSkyBox, g_StaticHexaSkyBox, g_SkyModel,
                                            g_StaticGrid, g_StaticEroge}) {
            t->Activate();
        }
        g_LandScape->m_Shown = 1;
        g_StaticSky->m_Shown = 1;
        // First person, so the load's switch back to kFree can be seen.
        g_Camera->SetMode(CCamera::kFirstPerson, 0);
        g_LevelController->AddStaticTexture(new CStaticTexture());
        // An open popup, so the load must leave g_ActivePopup null.
        CMenu::Popup(g_MainMenu, true, 256, 96);
        // One text member, so the load must leave g_TextGroup empty.
        g_TextGroup->AddTextWhite(Vec3(), "x", 0, 60, 0);
        TaskListAdd(g_EffectTasks, new CTask());
        // Active, so the load must set the player back to waiting.
        g_LocalPlayer->Activate();
    }
    // Each item becomes "label|tag|argument". In the map list the tag holds the best rank letter,
    // as in "Gamma|C|c_map".
    std::vector<std::string> Labels(const CMenu* menu) {
        std::vector<std::string> out;
        for (const auto& item : menu->m_Items) out.push_back(item->m_Label + "|" + item->m_Tag + "|" + item->m_Argument);
        return out;
    }

    Record record_;
    ExecuteCommandProc savedCommand_ = nullptr;
    int savedCharacter_ = 1;
};

TEST_F(LevelCtlTest, LoadLevelTakesDownThePreviousLevel) {
    // The Resource key names a list file in the map's folder whose entries load as the level's own
    // resources.
    WriteMap("one", "Type,Battle\r\nResource,res.txt\r\n");
    // The empty line between the entries does not end the list: both pic and box are found after
    // the load.
    dir_.Write("map/one/res.txt", "pic.bmp\r\n\r\nsub\\box.x\r\n");
    WriteMap("two", "Type,Battle\r\n");
    ShowEverything();

    ASSERT_TRUE(g_LevelController->LoadLevel("one", nullptr));
    EXPECT_EQ(g_LevelController->m_LevelName, "one");
    for (CTask* t : std::vector<CTask*>{g_TypeSelector, g_Tube, g_StaticSkyBox, g_StaticHexaSkyBox, g_SkyModel,
                                        g_StaticGrid, g_StaticEroge}) {
        EXPECT_TRUE(t->IsDead());
    }
    EXPECT_EQ(g_LandScape->m_Shown, 0);
    EXPECT_EQ(g_StaticSky->m_Shown, 0);
    EXPECT_EQ(g_Camera->m_Mode, CCamera::kFree);
    EXPECT_TRUE(g_LevelController->m_StaticTextures.empty());
    EXPECT_EQ(g_ActivePopup, nullptr);
    EXPECT_TRUE(g_TextGroup->m_Members.empty());
    EXPECT_TRUE(g_EffectTasks.empty());
    EXPECT_TRUE(g_LocalPlayer->IsWaiting());
    // The load also restarts the controller's age at -1.
    EXPECT_EQ(g_LevelController->Age, -1);
    // The level's own resources, a mesh by its path without ".x".
    EXPECT_NE(g_ResourceManager->GetTexture("pic"), nullptr);
    EXPECT_NE(g_ResourceManager->GetMesh("box"), nullptr);
    // A Battle map queues only Initialize on load; DemoMapOpensAtInitializeWithItsEvents shows
    // that a Demo map also queues Opening.
    EXPECT_EQ(record_.pendingEvents, std::vector<int32_t>{kLevelEventInitialize});

    // The same level again changes nothing.
    g_LevelController->AddStaticTexture(new CStaticTexture());
    g_Tube->Activate();
    // Loading the current level's name again returns false and leaves the static texture list and
    // the tube as they were.
    EXPECT_FALSE(g_LevelController->LoadLevel("one", nullptr));
    EXPECT_EQ(g_LevelController->m_StaticTextures.size(), 1u);
    EXPECT_TRUE(g_Tube->IsAlive());

    // A name that is not one folder name is refused before anything changes,
    // and the line that says so carries none of its control bytes (a window
    // title, a cleared screen, a forged log line).
    static std::vector<std::string> printed;
    // The print hook is a captureless lambda, so the lines it prints go into this function-local
    // static rather than a captured local.
    printed.clear();
    const ConsolePrintProc savedPrint = g_ConsolePrint;
    g_ConsolePrint = [](const char* line) { printed.push_back(line); };
    for (const char* bad : {"../one", "a\\b", "", "one\x1b]0;owned\x07", "\x1b[2Jone", "one\n[Server]: forged"}) {
        // Each refused name leaves the level name and the live tube exactly as the last good load
        // left them.
        EXPECT_FALSE(g_LevelController->LoadLevel(bad, nullptr)) << bad;
        EXPECT_EQ(g_LevelController->m_LevelName, "one");
        EXPECT_TRUE(g_Tube->IsAlive());
    }
    g_ConsolePrint = savedPrint;
    // Every printed byte is checked: anything below 0x20, or 0x7F, fails the test.
    for (const std::string& line : printed)
        for (unsigned char c : line) EXPECT_FALSE(c < 0x20 || c == 0x7F) << line;

    // The next level frees the level textures; an armed recorder starts.
    record_.recorderWaiting = true;
    // Since recorderWaiting now answers true, this load must start the demo recorder exactly once.
    ASSERT_TRUE(g_LevelController->LoadLevel("two", nullptr));
    // The level textures of "one" are freed by loading "two".
    EXPECT_EQ(g_ResourceManager->GetTexture("pic"), nullptr);
    EXPECT_EQ(record_.recorderStarts, 1);
    EXPECT_TRUE(g_Tube->IsDead());
}

// The title's picture is a level texture of "os" shown by a 2D sprite for
// 100000 frames; CHARACTER SELECT ("System") and the story ("Eroge") load
// before it is gone. The draw step after the load must not reach it.
TEST_F(LevelCtlTest, TitlePictureIsGoneWithTheTitle) {
    CopySampleMaps();
    // Forward is set, so the title's script really runs and adds its sprite.
    record_.forward = true;
    // The title is loaded afresh before each next level, because each pass ends on that next
    // level.
    for (const char* next : {"characterselect", "story"}) {
        ASSERT_TRUE(g_LevelController->LoadLevel("os", ""));
        // The scene script is stepped at most ten frames, stopping as soon as the sprite group
        // holds a member.
        for (int i = 0; i < 10 && g_Sprite2DGroup->m_Members.empty(); ++i) g_LevelScript->Frame();
        ASSERT_EQ(g_Sprite2DGroup->m_Members.size(), 1u);
        const auto* title = static_cast<const CSprite2D*>(g_Sprite2DGroup->m_Members[0]);
        ASSERT_NE(title->m_Texture, nullptr);
        // The sprite shows the level texture registered under "title", the same pointer that the
        // resource manager holds.
        EXPECT_EQ(title->m_Texture, g_ResourceManager->LevelTextures().at("title"));
        // One sprite step while the texture is still live, so the group has been drawn at least
        // once before the load.
        g_Sprite2DGroup->Frame();

        ASSERT_TRUE(g_LevelController->LoadLevel(next, nullptr)) << next;
        EXPECT_EQ(g_ResourceManager->GetTexture("title"), nullptr) << next;
        EXPECT_TRUE(g_Sprite2DGroup->m_Members.empty()) << next;
        // With the group empty after the load, this step cannot touch the freed title texture.
        g_Sprite2DGroup->Frame();
    }
}

// Whatever the next level is, the sprites of the last one are gone with it.
TEST_F(LevelCtlTest, LoadLevelEmptiesTheSpriteGroupForEveryKind) {
    // The empty type gives the map "map_" with a define line of "Type," and no value.
    for (const char* type : {"Demo", "System", "Eroge", "Battle", ""}) {
        const std::string map = std::string("map_") + type;
        WriteMap(map, std::string("Type,") + type + "\r\n");
        // Two sprites of different kinds: one meant to last 100000 frames and one added with -1;
        // neither may outlive the load.
        g_Sprite2DGroup->AddSprite(Vec3(), nullptr, 0, 100000, 30);
        g_Sprite2DGroup->AddSimpleSprite(Vec3(), nullptr, -1);
        ASSERT_TRUE(g_LevelController->LoadLevel(map.c_str(), nullptr)) << type;
        EXPECT_TRUE(g_Sprite2DGroup->m_Members.empty()) << type;
    }
}

// The tube and the sky model let their meshes go; a sky box killed by the
// load but shown again by the next level still draws what it was given.
TEST_F(LevelCtlTest, StaticsHoldingLevelResourcesAcrossALevelChange) {
    WriteMap("one", "Type,Battle\r\nResource,res.txt\r\n");
    dir_.Write("map/one/res.txt", "pic.bmp\r\nbox.x\r\n");
    CopyFile(std::string(TORVI_FIXTURES) + "/images/rgb24.bmp", "map/one/pic.bmp");
    CopyFile(std::string(TORVI_SOURCE_DIR) + "/data/model/reflect_cube.x", "map/one/box.x");
    WriteMap("two", "Type,Battle\r\n");
    ASSERT_TRUE(g_LevelController->LoadLevel("one", nullptr));
    CMesh* box = g_ResourceManager->GetMesh("box");
    ASSERT_NE(box, nullptr);
    g_Tube->Init(box);
    g_SkyModel->SetMesh(box);
    // All six faces use the level texture "pic", which the next load frees from the resource
    // manager.
    const std::string faces[CStaticSkyBox::kFaceCount] = {"pic", "pic", "pic", "pic", "pic", "pic"};
    g_StaticSkyBox->Init(faces);
    ASSERT_EQ(g_StaticSkyBox->m_Textures[0], g_ResourceManager->GetTexture("pic"));
    // The width is taken now to compare with after "pic" has left the resource manager.
    const int width = g_StaticSkyBox->m_Textures[0]->GetWidth();
    ASSERT_GT(width, 0);

    ASSERT_TRUE(g_LevelController->LoadLevel("two", nullptr));
    // Each tube segment's mesh pointer is cleared by the load.
    for (const CTubeSegment* segment : g_Tube->m_Segments) EXPECT_EQ(segment->m_Mesh, nullptr);
    EXPECT_EQ(g_SkyModel->GetMesh(), nullptr);
    EXPECT_EQ(g_ResourceManager->GetTexture("pic"), nullptr);
    // The box is shown and stepped again after the load. Its first texture pointer is still set
    // and reports the width read before, even though the resource manager no longer lists "pic".
    g_StaticSkyBox->Activate();
    g_StaticSkyBox->Frame();
    ASSERT_NE(g_StaticSkyBox->m_Textures[0], nullptr);
    EXPECT_EQ(g_StaticSkyBox->m_Textures[0]->GetWidth(), width);
}

TEST_F(LevelCtlTest, TitleOpensTheMainMenu) {
    WriteMap("os", "Type,Demo\r\n");
    ASSERT_TRUE(g_LevelController->LoadLevel("os", ""));
    EXPECT_EQ(g_ActivePopup, g_MainMenu);
    EXPECT_TRUE(g_MainMenu->IsAlive());
    // The title pops the main menu at x 16 and y 128 above the screen's bottom edge, sized 256 by
    // 96. On a screen 480 lines high, y would be 352.
    EXPECT_EQ(g_MainMenu->Position.x, 16.0f);
    EXPECT_EQ(g_MainMenu->Position.y, float(g_ScreenHeight - 128));
    EXPECT_EQ(g_MainMenu->m_Width, 256);
    EXPECT_EQ(g_MainMenu->m_Height, 96);
}

// Which script each event starts, into which script object, with which
// completion callback. Every script file holds "0:<its name>;".
TEST_F(LevelCtlTest, LevelEventsByMapType) {
    // "Script->Opening->Okari" and "Script->Opening->Quen" are per-character variants of Opening.
    // The cases below show which map types use them.
    const std::string scripts =
        "Script->Opening,opening.txt\r\nScript->Opening->Okari,okari.txt\r\nScript->Opening->Quen,quen.txt\r\n"
        "Script->DeadEnd,deadend.txt\r\nScript->Success,success.txt\r\nScript->Failure,failure.txt\r\n"
        "Script->Initialize,init.txt\r\n";
    const Lines files = {"opening.txt", "okari.txt", "quen.txt", "deadend.txt", "success.txt", "failure.txt",
                         "init.txt"};
    WriteMap("eroge", "Type,Eroge\r\n" + scripts, files);
    WriteMap("system", "Type,System\r\n" + scripts, files);
    WriteMap("battle", "Type,Battle\r\n" + scripts, files);
    // This map has no Type line; its Failure case below behaves as Battle's does.
    WriteMap("untyped", scripts, files);
    WriteMap("demo", "Type,Demo\r\n" + scripts, files);
    // This map has only Okari's variant of Opening, so the case with no suffix, using the local
    // character, still finds a script.
    WriteMap("bychar", "Type,Battle\r\nScript->Opening->Okari,okari.txt\r\n", {"okari.txt"});

    const CScript::CompletionProc toTitle = ReturnToTitle;
    const CScript::CompletionProc play = CLevelControllerKernel::ClearPlayLock;
    struct Case {
        const char* map;
        int32_t event;
        const char* suffix;
        Lines lines;
        CScript* (*script)();  // null: nothing started
        CScript::CompletionProc callback;
    };
    auto scene = [] { return g_LevelScript; };
    auto step = [] { return g_StepScript; };
    // Eroge and System run Opening in the step script with ReturnToTitle; Battle runs it in the
    // scene script with ClearPlayLock. System ignores the Quen suffix and runs opening.txt. Demo
    // maps set no callback. Battle's Initialize runs init.txt into the step script but leaves both
    // scripts dead. Events 5 and -1 start nothing.
    const std::vector<Case> cases = {
        {"eroge", kLevelEventOpening, "Quen", {"step: quen.txt"}, step, toTitle},
        {"eroge", kLevelEventOpening, nullptr, {"step: okari.txt"}, step, toTitle},  // the local character
        {"eroge", kLevelEventSuccess, nullptr, {}, nullptr, nullptr},
        {"eroge", kLevelEventInitialize, nullptr, {}, nullptr, nullptr},
        {"system", kLevelEventOpening, "Quen", {"step: opening.txt"}, step, toTitle},
        {"system", kLevelEventDeadEnd, nullptr, {}, nullptr, nullptr},
        {"battle", kLevelEventOpening, "Quen", {"scene: opening.txt"}, scene, play},
        {"bychar", kLevelEventOpening, nullptr, {"scene: okari.txt"}, scene, play},
        {"battle", kLevelEventDeadEnd, nullptr, {"scene: deadend.txt"}, scene, toTitle},
        {"demo", kLevelEventDeadEnd, nullptr, {"scene: deadend.txt"}, scene, nullptr},
        {"battle", kLevelEventSuccess, nullptr, {"scene: success.txt"}, scene, toTitle},
        {"battle", kLevelEventFailure, nullptr, {"scene: failure.txt"}, scene, toTitle},
        {"untyped", kLevelEventFailure, nullptr, {"scene: failure.txt"}, scene, toTitle},
        {"demo", kLevelEventSuccess, nullptr, {"scene: success.txt"}, scene, nullptr},
        {"battle", kLevelEventInitialize, nullptr, {"step: init.txt"}, nullptr, nullptr},
        {"battle", 5, nullptr, {}, nullptr, nullptr},
        {"battle", -1, nullptr, {}, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.map) + " event " + std::to_string(c.event));
        // Setting the name directly makes OnLevelEvent read that map's define without a load.
        g_LevelController->m_LevelName = c.map;
        // Leftovers of an earlier event are killed by every event.
        g_LevelScript->Activate();
        g_StepScript->Activate();
        g_LevelScript->m_Callback = g_StepScript->m_Callback = nullptr;
        record_.scriptLines.clear();
        record_.pendingEvents.clear();

        g_LevelController->OnLevelEvent(c.event, c.suffix);
        EXPECT_EQ(record_.scriptLines, c.lines);
        // Each event, the unknown 5 and -1 included, is passed to AddPendingLevelEvent exactly
        // once.
        EXPECT_EQ(record_.pendingEvents, std::vector<int32_t>{c.event});
        CScript* started = c.script ? c.script() : nullptr;
        // A script the event did not start must be dead and have no callback.
        for (CScript* s : {g_LevelScript, g_StepScript}) {
            if (s == started) {
                EXPECT_EQ(s->m_Callback, c.callback);
            } else {
                EXPECT_EQ(s->m_Callback, nullptr);
                EXPECT_TRUE(s->IsDead());
            }
        }
        if (started == g_LevelScript) {
            EXPECT_TRUE(g_LevelScript->IsAlive());
        }
    }
}

TEST_F(LevelCtlTest, DemoMapOpensAtInitializeWithItsEvents) {
    WriteMap("demo",
             "Type,Demo\r\nScript->Initialize,init.txt\r\nScript->Opening->Quen,quen.txt\r\n"
             "Script->Event,events.txt\r\n",
             {"init.txt", "quen.txt"});
    // The event script file holds "Name:lines" entries; this one stores "Say,<a>,<b>;" under
    // ShootingDown.
    dir_.Write("map/demo/events.txt", "ShootingDown:Say,<a>,<b>;\r\n");
    // An old entry, so the check below can show that the store is replaced and not merged.
    g_EventScript->m_Store = {{"Old", "x;"}};

    ASSERT_TRUE(g_LevelController->LoadLevel("demo", "Quen"));
    // A Demo map opens itself on load: init.txt runs into the step script, then the Quen variant
    // of Opening runs into the scene script. The pending events are queued in the opposite order:
    // Opening before Initialize.
    EXPECT_EQ(record_.scriptLines, (Lines{"step: init.txt", "scene: quen.txt"}));
    EXPECT_EQ(record_.pendingEvents, (std::vector<int32_t>{kLevelEventOpening, kLevelEventInitialize}));
    EXPECT_TRUE(g_LevelScript->IsAlive());
    EXPECT_EQ(g_LevelScript->m_Callback, CLevelControllerKernel::ClearPlayLock);
    // After the load, "Old" is gone and only ShootingDown is in the store.
    EXPECT_EQ(g_EventScript->m_Store, (std::map<std::string, std::string>{{"ShootingDown", "Say,<a>,<b>;"}}));

    // A map without "Script->Event" keeps the event script as it was.
    WriteMap("demo2", "Type,Demo\r\n");
    ASSERT_TRUE(g_LevelController->LoadLevel("demo2", nullptr));
    EXPECT_TRUE(g_EventScript->HasScript("ShootingDown"));
}

TEST_F(LevelCtlTest, MapListFollowsOrderFileAndShowsBestRanks) {
    WriteMap("a_map", "Title,Alpha\r\nType,Battle\r\n");
    WriteMap("b_map", "Title,Beta\r\nType,Eroge\r\n");
    WriteMap("c_map", "Title,Gamma\r\nType,Battle\r\n");
    WriteMap("demo", "Title,Demo\r\nType,Demo\r\n");
    WriteMap("sys", "Title,Sys\r\nType,System\r\n");
    // A folder with no define.txt is not listed. Neither are the Demo and System maps: the list
    // holds only the Battle and Eroge maps.
    dir_.Write("map/untyped/readme.txt", "a map folder without define.txt is a Demo for the list");
    // The back entry's label, converted to the code page the menu labels are compared in.
    const std::string back = platform::Utf8ToCp932("戻る");

    // No order file: listing order.
    ShowMapListMenu();
    // With no order file, the maps keep their listing order, and the back entry with argument
    // "exit" comes last.
    EXPECT_EQ(Labels(g_MapListMenu), (Lines{"Alpha||a_map", "Beta||b_map", "Gamma||c_map", back + "||exit"}));

    // In this order file "missing" has no folder and is skipped, the spaces around b_map are
    // trimmed, and the blank line is ignored. a_map, which it does not name, follows the named
    // maps.
    dir_.Write("map/order.txt", "c_map\r\nmissing\r\n  b_map  \r\n\r\n");
    // Each key is a character id followed by a map name, and each value is a rank index: 0 shows
    // as S and 3 as C.
    dir_.Write("profile/level_score.txt", "1b_map,0\r\n2a_map,3\r\n1c_map,3\r\n");
    // Character 1 has 1c_map at 3 and 1b_map at 0, giving C and S; the entry 2a_map belongs to
    // another character.
    g_CharacterID = 1;
    ShowMapListMenu();
    EXPECT_EQ(Labels(g_MapListMenu),
              (Lines{"Gamma|C|c_map", "Beta|S|b_map", "Alpha||a_map", back + "||exit"}));
    EXPECT_EQ(g_MapListMenu->m_Locked, 0);

    g_CharacterID = 2;
    ShowMapListMenu();
    // For character 2 only a_map has an entry, rank 3, so only Alpha shows C.
    EXPECT_EQ(Labels(g_MapListMenu), (Lines{"Gamma||c_map", "Beta||b_map", "Alpha|C|a_map", back + "||exit"}));
}

TEST_F(LevelCtlTest, BestRankKeepsTheBetterRank) {
    // The key is the character id written in front of the map name.
    EXPECT_EQ(LevelScoreKey(1, "arena"), "1arena");
    // A lower index is the better rank: 2 is kept, then 3 and an equal 2 are refused, and later 1
    // replaces 2.
    EXPECT_TRUE(KeepBestRank(1, "arena", 2));
    EXPECT_FALSE(KeepBestRank(1, "arena", 3));
    EXPECT_FALSE(KeepBestRank(1, "arena", 2));
    CKeyValueFile scores(kLevelScorePath);
    EXPECT_EQ(GetBestRank(scores, 1, "arena"), 2);
    EXPECT_EQ(GetBestRank(scores, 0, "arena"), kNoRank);
    EXPECT_TRUE(KeepBestRank(1, "arena", 1));
    EXPECT_TRUE(KeepBestRank(0, "arena", 4));
    // The file lists 0arena ahead of 1arena, though 0arena was kept later.
    EXPECT_EQ(dir_.Read("profile/level_score.txt"), "0arena,4\r\n1arena,1\r\n");
}

// A rank is an index 0 ("S") to 4 ("D"); anything else from a server is no
// rank and is never kept, so a later "S" still is.
TEST_F(LevelCtlTest, BestRankRefusesWhatIsNoRank) {
    // The list includes kNoRank itself and both ends of the int32 range.
    for (int32_t rank : {-1, -255, 5, 254, int32_t(kNoRank), INT32_MIN, INT32_MAX}) {
        EXPECT_FALSE(KeepBestRank(1, "arena", rank)) << rank;
        // The score file stays empty after every refused rank.
        EXPECT_EQ(dir_.Read("profile/level_score.txt"), "") << rank;
    }
    EXPECT_TRUE(KeepBestRank(1, "arena", 0));
    EXPECT_EQ(dir_.Read("profile/level_score.txt"), "1arena,0\r\n");
}

TEST_F(LevelCtlTest, SetupMenusBuildsRosterAndMainMenu) {
    ASSERT_EQ(g_TypeSelector->GetItemCount(), 3);
    // The roster's three items carry a caption, a standing picture name and a profile name.
    EXPECT_EQ(g_TypeSelector->m_Items[0]->m_Caption, "ZOVRANTIK Okari (Stab)");
    EXPECT_EQ(g_TypeSelector->m_Items[1]->m_PictureName, "stand_ilsu");
    EXPECT_EQ(g_TypeSelector->m_Items[2]->m_ProfileName, "profile_quen");
    EXPECT_EQ(Labels(g_MainMenu), (Lines{"CHARACTER SELECT||characterselect", "SINGLE/Co-op PLAY||single",
                                         "MULTI PLAY||multi", "EXIT||exit"}));
    ASSERT_NE(g_MapListMenu, nullptr);
    EXPECT_EQ(g_MapListMenu->Position.y, 16.0f);
    // Again: rebuilt, not added to.
    g_LevelController->SetupMenus();
    EXPECT_EQ(g_TypeSelector->GetItemCount(), 3);
    EXPECT_EQ(g_MainMenu->GetItemCount(), 4u);
}

TEST_F(LevelCtlTest, MenusIssueTheirConsoleLines) {
    WriteMap("arena", "Title,Arena\r\nType,Battle\r\n");
    const std::string connect = "/connectself " + g_PlayerName;

    // Selects the item whose argument matches, pops the menu up and activates it, which carries
    // out the choice. It returns the console lines that the choice issued. With no match,
    // m_Selected keeps its last value.
    auto pick = [&](CMenu* menu, const std::string& argument) {
        record_.commands.clear();
        for (size_t i = 0; i < menu->GetItemCount(); ++i) {
            if (menu->GetItem(i)->m_Argument == argument) menu->m_Selected = int32_t(i);
        }
        CMenu::Popup(menu, true, 256, 96);
        menu->Activate();
        return record_.commands;
    };
    // Character select creates its game and then connects the local player to it by name.
    EXPECT_EQ(pick(g_MainMenu, "characterselect"), (Lines{"/creategame characterselect", connect}));
    EXPECT_EQ(pick(g_MainMenu, "exit"), (Lines{"/exit"}));
    // Multi play issues no line, and the main menu stays the active popup.
    EXPECT_EQ(pick(g_MainMenu, "multi"), Lines{});
    EXPECT_EQ(g_ActivePopup, g_MainMenu);

    // Single play issues nothing itself but opens the map list, 32 narrower and 32 shorter than
    // the screen.
    EXPECT_EQ(pick(g_MainMenu, "single"), Lines{});
    EXPECT_EQ(g_ActivePopup, g_MapListMenu);
    EXPECT_EQ(g_MapListMenu->m_Width, g_ScreenWidth - 32);
    EXPECT_EQ(g_MapListMenu->m_Height, g_ScreenHeight - 32);
    EXPECT_EQ(pick(g_MapListMenu, "arena"), (Lines{"/creategame arena", connect}));
    // The map list's exit issues nothing and goes back to the main menu, placed again 128 above
    // the bottom.
    EXPECT_EQ(pick(g_MapListMenu, "exit"), Lines{});
    EXPECT_EQ(g_ActivePopup, g_MainMenu);
    EXPECT_EQ(g_MainMenu->Position.y, float(g_ScreenHeight - 128));

    record_.commands.clear();
    // A valid id is stored and written to profile/local.ini; -1 leaves the id as it was. Both
    // calls issue "/disconnect".
    OnCharacterSelected(2);
    EXPECT_EQ(g_CharacterID, 2);
    EXPECT_EQ(dir_.Read("profile/local.ini"), "CharacterID,2\r\n");
    OnCharacterSelected(-1);
    EXPECT_EQ(g_CharacterID, 2);
    EXPECT_EQ(record_.commands, (Lines{"/disconnect", "/disconnect"}));
}

TEST_F(LevelCtlTest, ReturnToTitleOnlyOnZero) {
    WriteMap("os", "Type,Demo\r\n");
    WriteMap("arena", "Type,Battle\r\n");
    ASSERT_TRUE(g_LevelController->LoadLevel("arena", nullptr));
    // A nonzero argument leaves the level and the connection as they were.
    ReturnToTitle(1);
    EXPECT_EQ(record_.disconnects, 0);
    EXPECT_EQ(g_LevelController->m_LevelName, "arena");
    // Zero disconnects once and loads the title map "os".
    ReturnToTitle(0);
    EXPECT_EQ(record_.disconnects, 1);
    EXPECT_EQ(g_LevelController->m_LevelName, "os");
}

TEST_F(LevelCtlTest, FrameStepsTheLevelsObjects) {
    auto* quad = new CStaticTexture();
    // The hook puts the quad into the controller's static texture list, as the script command
    // would.
    g_ScriptCommandHooks.AddStaticTexture(quad);  // as "Static.Texture.Add" hands it over
    ASSERT_EQ(g_LevelController->m_StaticTextures.size(), 1u);
    g_Tube->Activate();
    const int32_t tubeAge = g_Tube->Age, quadAge = quad->Age, modelAge = g_LevelController->m_LevelModel->Age;
    // One controller frame must step the tube, the static quad and the level model exactly once
    // each.
    g_LevelController->Frame();
    EXPECT_EQ(g_Tube->Age, tubeAge + 1);
    EXPECT_EQ(quad->Age, quadAge + 1);
    EXPECT_EQ(g_LevelController->m_LevelModel->Age, modelAge + 1);
}

// The shipped levels in the order a player meets them: the logo chains to
// the title, the map list offers the story and the arena, the arena's
// opening hands play over when it exits.
TEST_F(LevelCtlTest, SampleLevelsFromLogoToBattle) {
    CopySampleMaps();
    record_.forward = true;

    ASSERT_TRUE(g_LevelController->LoadLevel("logo", nullptr));
    EXPECT_NE(g_ResourceManager->GetTexture("logo"), nullptr);
    EXPECT_TRUE(g_LevelScript->IsAlive());
    // The logo's script is stepped at most 200 frames, until it loads "os" itself.
    for (int i = 0; i < 200 && g_LevelController->m_LevelName == "logo"; ++i) g_LevelScript->Frame();
    ASSERT_EQ(g_LevelController->m_LevelName, "os");
    EXPECT_EQ(g_ActivePopup, g_MainMenu);
    EXPECT_EQ(g_ResourceManager->GetTexture("logo"), nullptr);
    EXPECT_NE(g_ResourceManager->GetTexture("title"), nullptr);
    // The title map's event script defines ShootingDown.
    EXPECT_TRUE(g_EventScript->HasScript("ShootingDown"));

    ShowMapListMenu();
    ASSERT_GE(g_MapListMenu->GetItemCount(), 3u);
    // The map list puts story and arena first.
    EXPECT_EQ(g_MapListMenu->GetItem(0)->m_Argument, "story");
    EXPECT_EQ(g_MapListMenu->GetItem(1)->m_Argument, "arena");

    // The character selection screen shows the selector on its opening.
    ASSERT_TRUE(g_LevelController->LoadLevel("characterselect", nullptr));
    g_LevelController->OnLevelEvent(kLevelEventOpening, nullptr);
    EXPECT_TRUE(g_TypeSelector->IsAlive());
    // The character selection's opening runs in the step script and returns to the title when it
    // completes.
    EXPECT_EQ(g_StepScript->m_Callback, ReturnToTitle);

    // The story runs the local character's text; its last step returns to the title.
    ASSERT_TRUE(g_LevelController->LoadLevel("story", nullptr));
    g_LevelController->OnLevelEvent(kLevelEventOpening, nullptr);
    EXPECT_TRUE(g_StaticEroge->IsAlive());
    // The story's text is stepped at most five times, until its last step returns to "os", which
    // disconnects.
    for (int i = 0; i < 5 && g_LevelController->m_LevelName == "story"; ++i) g_StepScript->RunNext();
    EXPECT_EQ(g_LevelController->m_LevelName, "os");
    EXPECT_GE(record_.disconnects, 1);

    ASSERT_TRUE(g_LevelController->LoadLevel("arena", nullptr));
    // The arena's define sets a kill limit of 10 and spawn points.
    EXPECT_EQ(g_LevelController->m_KillLimit, 10);
    EXPECT_FALSE(g_LevelController->m_PlayerSpawnPoints.empty());
    // The play lock is set by hand so that the opening script clearing it through ClearPlayLock
    // can be seen.
    g_KernelLevelController->m_PlayLock = 1;
    g_LevelController->OnLevelEvent(kLevelEventOpening, nullptr);
    // At most 200 frames for the arena's opening to finish; afterwards it must be dead with the
    // lock cleared.
    for (int i = 0; i < 200 && g_LevelScript->IsAlive(); ++i) g_LevelScript->Frame();
    EXPECT_FALSE(g_LevelScript->IsAlive());
    EXPECT_EQ(g_KernelLevelController->m_PlayLock, 0);
}

// Every sample level's opening places the camera itself: where the previous
// level left it makes no difference, and in a level that players walk
// (one with spawn points) it stands inside the level, enclosed by it on
// every side.
TEST_F(LevelCtlTest, EverySampleOpeningPlacesTheCamera) {
    CopySampleMaps();
    record_.forward = true;
    g_KernelLevelController->m_PlayLock = 1;
    std::vector<std::string> maps;
    // Each folder under data/map counts as one sample level.
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(TORVI_SOURCE_DIR) / "data/map"))
        if (e.is_directory()) maps.push_back(e.path().filename().string());
    ASSERT_GE(maps.size(), 5u);
    // Where the title leaves it, and far off.
    const Vec3 leftAt[] = {Vec3(0, 20, -60), Vec3(300, -200, 700)};
    for (const std::string& map : maps) {
        SCOPED_TRACE(map);
        Vec3 placed[2];
        for (int k = 0; k < 2; ++k) {
            // Another level is loaded first, because loading the current name again is refused;
            // for "os" itself that other level is "logo".
            const char* other = map == "os" ? "logo" : "os";
            g_LevelController->LoadLevel(other, nullptr);
            ASSERT_EQ(g_LevelController->m_LevelName, other);
            // The camera is left at one of two places, both facing +x, before the level under test
            // loads.
            g_Camera->SetPosition(leftAt[k]);
            g_Camera->SetDirection(Vec3(1, 0, 0));
            ASSERT_TRUE(g_LevelController->LoadLevel(map.c_str(), nullptr));
            // A Demo map opens by itself at Initialize.
            if (g_LevelController->m_LevelName == map && !g_LevelScript->IsAlive() && !g_StepScript->IsAlive())
                g_LevelController->OnLevelEvent(kLevelEventOpening, nullptr);
            ASSERT_EQ(g_LevelController->m_LevelName, map);
            // One camera step, so that whatever the opening asked of the camera reaches Position.
            g_Camera->Frame();
            placed[k] = g_Camera->Position;
        }
        // The two starting places must end within 1e-3 of each other, so the opening alone places
        // the camera.
        EXPECT_LT(platform::Vec3Length(placed[1] - placed[0]), 1e-3f)
            << placed[0].x << "," << placed[0].y << "," << placed[0].z;
        // Only levels with spawn points are checked for enclosure.
        if (g_LevelController->m_PlayerSpawnPoints.empty()) continue;
        CLevelModel* level = g_LevelController->m_LevelModel.get();
        const Vec3 eye = g_Camera->Position;
        // Rays along the six axes and toward the camera's front point must each hit the level
        // within 1000 units.
        for (const Vec3& way : {Vec3(1, 0, 0), Vec3(-1, 0, 0), Vec3(0, 1, 0), Vec3(0, -1, 0), Vec3(0, 0, 1),
                                Vec3(0, 0, -1), g_Camera->m_FrontPoint - eye}) {
            Vec3 hit, bounce;
            EXPECT_TRUE(level->RayTest(&hit, &bounce, eye, way, 1000)) << way.x << "," << way.y << "," << way.z;
        }
    }
}

// The roster's flying models, standing pictures and profiles all come in
// through the sample "init\" lists, so the selector has each to show.
TEST_F(LevelCtlTest, SampleRosterFindsItsModelsAndPictures) {
    const std::filesystem::path data = std::filesystem::path(TORVI_SOURCE_DIR) / "data";
    // Each folder is copied flat: directory_iterator does not descend into subfolders.
    for (const char* folder : {"init", "model", "texture"}) {
        for (const auto& e : std::filesystem::directory_iterator(data / folder)) {
            const std::vector<uint8_t> bytes = torvi_test::ReadBytes(e.path().string());
            dir_.Write(std::string(folder) + "/" + e.path().filename().string(),
                       std::string(bytes.begin(), bytes.end()));
        }
    }
    // Models and textures are loaded before SetupMenus, so each roster item can find its model,
    // picture and profile.
    g_ResourceManager->LoadModels();
    g_ResourceManager->LoadTextures();
    g_LevelController->SetupMenus();
    ASSERT_EQ(g_TypeSelector->GetItemCount(), 3);
    for (const auto& item : g_TypeSelector->m_Items) {
        SCOPED_TRACE(item->m_Caption);
        const CMesh* model = item->m_Model;
        const CTexture* picture = item->m_Picture;
        const CTexture* profile = item->m_Profile;
        ASSERT_NE(model, nullptr);
        EXPECT_TRUE(model->HasMesh());
        ASSERT_NE(picture, nullptr);
        EXPECT_FALSE(picture->IsEmpty());
        ASSERT_NE(profile, nullptr);
        EXPECT_FALSE(profile->IsEmpty());
    }
    // Shown, the stored character's picture starts its slide in from the left.
    g_CharacterID = 2;
    g_TypeSelector->Activate();
    const CTexture* picture = g_TypeSelector->GetSelectedItem()->m_Picture;
    // The picture holder starts one picture width left of the screen, resting on the bottom edge.
    // A 200 by 400 picture on a screen 480 lines high would start at (-200, 80, 0).
    EXPECT_EQ(g_TypeSelector->m_PictureHolder.Position,
              Vec3(float(-picture->GetWidth()), float(g_ScreenHeight - picture->GetHeight()), 0));
}

// The message window outlives its levels: coming back to the character
// selection, whether or not Enter moved its text on, shows the prompt once.
TEST_F(LevelCtlTest, CharacterSelectShowsItsPromptOnceOnEveryVisit) {
    CopySampleMaps();
    record_.forward = true;
    auto visit = [] {
        EXPECT_TRUE(g_LevelController->LoadLevel("characterselect", nullptr));
        g_LevelController->OnLevelEvent(kLevelEventOpening, nullptr);
    };
    visit();
    // The prompt's line width from the first visit is the value each later visit must show again.
    const int32_t promptWidth = g_StaticEroge->GetLine(0)->width;
    ASSERT_GT(promptWidth, 0);
    // Before leaving, the step script is advanced zero times on one pass and once on the other.
    for (int enters : {0, 1}) {
        for (int i = 0; i < enters; ++i) g_StepScript->RunNext();
        ASSERT_TRUE(g_LevelController->LoadLevel("os", nullptr));
        visit();
        SCOPED_TRACE(enters);
        EXPECT_EQ(g_StaticEroge->m_WriteLine, 0);
        EXPECT_EQ(g_StaticEroge->GetLine(0)->width, promptWidth);
        EXPECT_EQ(g_StaticEroge->GetLine(1)->width, -1);
    }
}

}  // namespace
