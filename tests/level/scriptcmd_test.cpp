// Script commands run through the installed executor on the real screen and
// world objects (null renderer device): each command's effect, comments and
// unknown names doing nothing, missing and malformed arguments, the hooks
// for the level controller and the game server, and the "/scene" line.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "audio/sound.h"
#include "engine/frameloop.h"
#include "level/levelkernel.h"
#include "level/script.h"
#include "level/scriptcommands.h"
#include "render/bitmapcontroller.h"
#include "render/device_fixture.h"
#include "render/resourcemanager.h"
#include "render/texture.h"
#include "ui/eroge.h"
#include "ui/face.h"
#include "ui/fade.h"
#include "ui/noise.h"
#include "ui/portrait.h"
#include "ui/roll.h"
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
#include "world/taskgroup.h"
#include "world/tube.h"

namespace {

// A 24-bit BMP of the given size (pixels all grey).
std::string MakeBmp(int w, int h) {
    // Each BMP pixel row is padded to a multiple of 4 bytes, so a width of 5 gives 15 bytes
    // rounded up to 16. Widths 256 and 8 give 768 and 24, which need no padding.
    const int row = (w * 3 + 3) & ~3;
    // 54 is the 14-byte file header plus the 40-byte info header. The pixel rows follow straight
    // after them.
    const int size = 54 + row * h;
    // The whole buffer starts as 0x80 so every pixel byte is mid grey; the header bytes are
    // overwritten below.
    std::string b(size_t(size), '\x80');
    // BMP header fields are little-endian, so the lowest byte goes first.
    auto put32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[size_t(at + i)] = char((v >> (8 * i)) & 255);
    };
    auto put16 = [&](int at, uint16_t v) {
        b[size_t(at)] = char(v & 255);
        b[size_t(at + 1)] = char(v >> 8);
    };
    b[0] = 'B';
    b[1] = 'M';
    // Total file size, then the reserved word, then the pixel data offset of 54.
    put32(2, uint32_t(size));
    put32(6, 0);
    put32(10, 54);
    // Info header of 40 bytes with a positive height (rows stored bottom-up), one plane, 24 bits
    // per pixel and compression 0 (uncompressed).
    put32(14, 40);
    put32(18, uint32_t(w));
    put32(22, uint32_t(h));
    put16(26, 1);
    put16(28, 24);
    put32(30, 0);
    // Size of the pixel data; the resolution and palette counts that follow stay zero.
    put32(34, uint32_t(row * h));
    for (int at = 38; at < 54; at += 4) put32(at, 0);
    return b;
}

// Records every call the script hooks receive so tests can check them afterwards. g_Hooked points
// at the fixture's hooked_ only between SetUp and TearDown, and the hook functions dereference it
// without a check.
struct Hooked {
    std::vector<CStaticTexture*> textures;
    std::vector<std::string> levels;
    std::vector<bool> nullSuffix;
    std::vector<int> npcs;
    std::vector<int> callbacks;
};
Hooked* g_Hooked = nullptr;

// The hook keeps the texture objects it is given; TearDown deletes them.
void HookTexture(CStaticTexture* t) { g_Hooked->textures.push_back(t); }
bool HookLoadLevel(const char* map, const char* suffix) {
    g_Hooked->levels.push_back(map);
    // Records only whether the suffix was null, not its text.
    g_Hooked->nullSuffix.push_back(suffix == nullptr);
    return true;
}
void HookNPC(int32_t type) { g_Hooked->npcs.push_back(type); }
void HookCallback(int32_t result) { g_Hooked->callbacks.push_back(result); }

// Make and Drop create and destroy a global object. Drop also resets the pointer to null, so later
// code and later tests see the object as absent rather than dangling.
template <typename T>
void Make(T*& global) {
    global = new T();
}
template <typename T>
void Drop(T*& global) {
    delete global;
    global = nullptr;
}

class ScriptCmdTest : public render_test::RendererFixture {
protected:
    // Builds every global object the commands reach, then installs the command executor with empty
    // hooks.
    void SetUp() override {
        RENDERER_OPEN(false);
        // pic is 256x128, the size the centring test's numbers rely on.
        dir_.Write("texture/pic.bmp", MakeBmp(256, 128));
        dir_.Write("texture/sky1.bmp", MakeBmp(8, 8));
        // These globals are changed by some commands; TearDown puts them back so one test cannot
        // affect the next.
        savedSkyAngle_ = g_SkyAngleOfView;
        savedFov_ = g_RendererFieldOfView;
        savedQuality_ = g_SkyQuality;

        Make(g_ResourceManager);
        // Loaded by path with backslashes, but looked up later by base name ("pic", "sky1",
        // "box").
        g_ResourceManager->LoadGlobalTexture("texture\\pic");
        g_ResourceManager->LoadGlobalTexture("texture\\sky1");
        g_ResourceManager->LoadGlobalMesh("model\\box");  // no file: an empty mesh under "box"
        Make(g_SoundManager);
        Make(g_Camera);
        Make(g_ModelGroup);
        Make(g_StaticSky);
        Make(g_StaticSkyBox);
        Make(g_StaticHexaSkyBox);
        Make(g_SkyModel);
        // m_Sky is set and the model is then killed, so the sky model starts dead;
        // SkyModelShowsOnlyWithSkyQuality expects that starting state.
        g_SkyModel->m_Sky = 1;
        g_SkyModel->Kill();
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
        Make(g_NoiseEffect);
        Make(g_RollTransition);
        Make(g_TypeSelector);
        Make(g_LevelScript);
        // This sets g_ScriptCommandProc, which TearDown clears and
        // CommentsAndUnknownNamesDoNothing calls directly.
        InstallScriptCommands();
        g_Hooked = &hooked_;
        // Hooks start empty, so the level-controller and server commands do nothing until a test
        // calls Hook().
        g_ScriptCommandHooks = CScriptCommandHooks();
        // Starts each test with no printed output, so tests can assert that nothing was refused or
        // look at the last refusal.
        render_test::PrintedLines().clear();
    }
    void TearDown() override {
        // The executor and hooks are cleared first, so nothing can reach objects while they are
        // deleted. The hooked textures are freed while g_Hooked still points at them, and the
        // globals are dropped in reverse order of creation.
        g_ScriptCommandProc = nullptr;
        g_ScriptCommandHooks = CScriptCommandHooks();
        for (CStaticTexture* t : hooked_.textures) delete t;
        g_Hooked = nullptr;
        Drop(g_LevelScript);
        Drop(g_TypeSelector);
        Drop(g_RollTransition);
        Drop(g_NoiseEffect);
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
        Drop(g_SoundManager);
        Drop(g_ResourceManager);
        // Restore the values saved in SetUp.
        g_SkyAngleOfView = savedSkyAngle_;
        g_RendererFieldOfView = savedFov_;
        g_SkyQuality = savedQuality_;
        RendererFixture::TearDown();
    }

    // Runs one script line through the level script, as the game would.
    void Run(const std::string& line) { g_LevelScript->ExecuteLine(line.c_str()); }
    // Installs the recorders: Static.Texture.Add reaches AddStaticTexture, Chain reaches LoadLevel
    // and Rule.AddNPC reaches AddNPC.
    void Hook() {
        g_ScriptCommandHooks.AddStaticTexture = HookTexture;
        g_ScriptCommandHooks.LoadLevel = HookLoadLevel;
        g_ScriptCommandHooks.AddNPC = HookNPC;
    }

    // Target of g_Hooked for the current test.
    Hooked hooked_;
    float savedSkyAngle_ = 0, savedFov_ = 0;
    int32_t savedQuality_ = 0;
};

// Commands whose effect is one state to read back, in table form.
struct Case {
    // A script line and a check run straight after it.
    const char* line;
    std::function<bool()> effect;
};

TEST_F(ScriptCmdTest, CommandTable) {
    // Rows run in order on the same objects, so several rows check state left by the row before.
    // Scene,0.25 also checks that the sky angle is still 0.375. TypeSelector Show,2 leaves the
    // selector as it was, alive after 1 and dead after 0. SetPosition with duration 10 starts a
    // tween and leaves the position at 1,2,3. BackColor 1,2,3 becomes 0xFF010203, opaque alpha
    // followed by the red, green and blue bytes. The Eroge Add, CR and Clear rows act on the same
    // window in turn.
    const std::vector<Case> cases = {
        {"Static.Tube.Show,2", [] { return g_Tube->IsAlive(); }},
        {"Static.Tube.Show,0", [] { return g_Tube->IsDead(); }},
        {"Static.SkyBox.Show,1", [] { return g_StaticSkyBox->IsAlive(); }},
        {"Static.HexaSkyBox.Show,-3", [] { return g_StaticHexaSkyBox->IsAlive(); }},
        {"Static.HexaSkyBox.Show,0", [] { return g_StaticHexaSkyBox->IsDead(); }},
        {"Static.HexaSkyBox.SetAngleOfView,0.25", [] { return g_StaticHexaSkyBox->m_AngleOfView == 0.25f; }},
        {"Static.Camera.SetAngleOfView,Sky,0.375", [] { return g_SkyAngleOfView == 0.375f; }},
        {"Static.Camera.SetAngleOfView,Scene,0.25",
         [] { return g_RendererFieldOfView == 0.25f && g_SkyAngleOfView == 0.375f; }},
        {"Renderer.SetFogRange,100,250.5",
         [] { return g_BitmapController->m_FogStart == 100.0f && g_BitmapController->m_FogEnd == 250.5f; }},
        {"Renderer.SetBackColor,1,2,3", [] { return g_BitmapController->m_ClearColor == 0xFF010203u; }},
        {"Static.TypeSelector.Show,1", [] { return g_TypeSelector->IsAlive(); }},
        {"Static.TypeSelector.Show,2", [] { return g_TypeSelector->IsAlive(); }},
        {"Static.TypeSelector.Show,0", [] { return g_TypeSelector->IsDead(); }},
        {"Static.TypeSelector.Show,2", [] { return g_TypeSelector->IsDead(); }},
        {"Static.Grid.SetColor,0.5,1,0,0.25",
         [] {
             // SetColor takes alpha first, then red, green and blue, so 0.5,1,0,0.25 maps in that
             // order.
             return g_StaticGrid->m_Alpha == 0.5f && g_StaticGrid->m_Red == 1.0f && g_StaticGrid->m_Green == 0.0f &&
                    g_StaticGrid->m_Blue == 0.25f;
         }},
        {"Static.Grid.Show,1,1", [] { return g_StaticGrid->IsAlive() && g_StaticGrid->m_Follow == 1; }},
        {"Static.Grid.Show,0,0", [] { return g_StaticGrid->IsDead() && g_StaticGrid->m_Follow == 0; }},
        {"Static.LandScape.Show,5", [] { return g_LandScape->m_Shown == 1; }},
        {"Static.LandScape.Show,0", [] { return g_LandScape->m_Shown == 0; }},
        {"Static.Sky.Show,1", [] { return g_StaticSky->m_Shown == 1; }},
        {"Static.Eroge.SetType,1", [] { return g_StaticEroge->m_Type == 1; }},
        {"Static.Eroge.SetPosition,10,20,300,200",
         [] {
             // SetPosition takes x, y, width and height; z stays 0.
             return g_StaticEroge->Position == Vec3(10, 20, 0) && g_StaticEroge->m_BoxWidth == 300 &&
                    g_StaticEroge->m_BoxHeight == 200;
         }},
        {"Static.Eroge.Add,hello", [] { return g_StaticEroge->IsAlive() && !g_StaticEroge->GetLine(0)->IsUnused(); }},
        {"Static.Eroge.CR", [] { return g_StaticEroge->m_WriteLine == 1; }},
        {"Static.Eroge.Clear", [] { return g_StaticEroge->GetLine(0)->IsUnused(); }},
        {"System.Fadein,10,20,30",
         [] { return g_SystemFade->IsOn() && g_SystemFade->IsWaiting() && g_SystemFade->WaitTimer.total == 10; }},
        {"System.AddConsoleText,abc\\ndef,10,20,30",
         [] {
             // The script text holds a literal backslash-n, which the command splits into two
             // lines.
             auto* t = g_TextGroup->m_Members.empty() ? nullptr
                                                      : dynamic_cast<CConsoleText*>(g_TextGroup->m_Members.front());
             return t && t->Position == Vec3(10, 20, 0) && t->m_Lines.size() == 2;
         }},
        {"Camera.SetPosition,1,2,3,0", [] { return g_Camera->Position == Vec3(1, 2, 3); }},
        {"Camera.SetPosition,4,5,6,10",
         [] { return g_Camera->Position == Vec3(1, 2, 3) && g_Camera->Tweens[CTask::kTweenPosition].Active; }},
        {"Camera.SetFront,0,0,1,0",
         [] { return g_Camera->Rotation == Vec3() && g_Camera->Direction == Vec3(0, 0, 1); }},
        {"Camera.UnlockModel", [] { return g_Camera->m_Mode == CCamera::kFree && g_Camera->m_Wobble == 0; }},
        {"System.Transition,Roll", [] { return g_RollTransition->IsAlive() && g_RollTransition->m_Mode == 0; }},
        {"System.Transition,Sideways,1,1,1", [] { return g_NoiseEffect->m_Bands.empty(); }},
        {"Static.Tube.Init,box",
         [] { return g_Tube->m_Segments[0]->m_Mesh && g_Tube->m_Segments[0]->m_Mesh == g_ResourceManager->GetMesh("box"); }},
        {"Static.SkyModel.Init,box", [] { return g_SkyModel->GetMesh() == g_ResourceManager->GetMesh("box"); }},
        {"Static.SkyModel.Init,nothing", [] { return g_SkyModel->GetMesh() == nullptr; }},
    };
    // Each row's check runs right after its line, before the next row changes anything.
    for (const Case& c : cases) {
        Run(c.line);
        EXPECT_TRUE(c.effect()) << c.line;
    }
    // Nothing printed means no row was refused.
    EXPECT_TRUE(render_test::PrintedLines().empty());
}

TEST_F(ScriptCmdTest, SkyModelShowsOnlyWithSkyQuality) {
    // With sky quality 0 the show request leaves the model dead; with 3 it comes alive.
    g_SkyQuality = 0;
    Run("Static.SkyModel.Show,1");
    EXPECT_TRUE(g_SkyModel->IsDead());
    g_SkyQuality = 3;
    Run("Static.SkyModel.Show,1");
    EXPECT_TRUE(g_SkyModel->IsAlive());
    Run("Static.SkyModel.Show,0");
    EXPECT_TRUE(g_SkyModel->IsDead());
}

TEST_F(ScriptCmdTest, SkyBoxInitTakesSixNamesInOrder) {
    // The six names map to faces in the order given. The unknown "nothing" and the empty fourth
    // name both leave that face null, and repeated names share one texture.
    Run("Static.SkyBox.Init,sky1,nothing,pic,,sky1,pic");
    CTexture* sky1 = g_ResourceManager->GetTexture("sky1");
    CTexture* pic = g_ResourceManager->GetTexture("pic");
    ASSERT_NE(sky1, nullptr);
    const CTexture* expected[] = {sky1, nullptr, pic, nullptr, sky1, pic};
    for (int i = 0; i < CStaticSkyBox::kFaceCount; ++i) EXPECT_EQ(g_StaticSkyBox->m_Textures[i], expected[i]) << i;
}

TEST_F(ScriptCmdTest, ModelsAreAddedFoundAndControlledByName) {
    // The arguments are name, mesh, position x,y,z, then direction x,y,z.
    Run("System.AddModel,door,box,1,2,3,0,0,1");
    CModelObject* door = g_ModelGroup->FindModel("door");
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->Position, Vec3(1, 2, 3));
    EXPECT_EQ(door->Direction, Vec3(0, 0, 1));
    EXPECT_EQ(door->GetMesh(), g_ResourceManager->GetMesh("box"));

    // FILLWIRE sets draw mode 1 and FILLSOLID sets 0.
    Run("System.ControlModel,door,SetFillMode,FILLWIRE");
    EXPECT_EQ(door->m_DrawMode, 1);
    Run("System.ControlModel,door,SetFillMode,FILLSOLID");
    EXPECT_EQ(door->m_DrawMode, 0);
    // Neither Explode nor the wrongly cased name kills the model, as the check below shows.
    Run("System.ControlModel,door,Explode,1");
    Run("System.ControlModel,Door,FadeOut,30");  // names are case-sensitive
    EXPECT_TRUE(door->IsAlive());
    // FadeOut,30 puts the model into the fading state with a 30-frame timer.
    Run("System.ControlModel,door,FadeOut,30");
    EXPECT_EQ(door->State, CTask::kFading);
    EXPECT_EQ(door->FadeTimer.total, 30);

    // Locking sets follow mode with wobble 1. An unknown name clears the target but keeps follow
    // mode.
    Run("Camera.LockModel,door");
    EXPECT_EQ(g_Camera->GetTarget(), door);
    EXPECT_EQ(g_Camera->m_Mode, CCamera::kFollow);
    EXPECT_EQ(g_Camera->m_Wobble, 1);
    Run("Camera.LockModel,nobody");  // follows nothing
    EXPECT_EQ(g_Camera->GetTarget(), nullptr);
    EXPECT_EQ(g_Camera->m_Mode, CCamera::kFollow);

    // A model with no mesh by that name still comes, without a mesh.
    Run("System.AddModel,ghost,nothing");
    // A model is added even though its mesh name was never loaded, at the origin because no
    // position was given.
    ASSERT_NE(g_ModelGroup->FindModel("ghost"), nullptr);
    EXPECT_EQ(g_ModelGroup->FindModel("ghost")->GetMesh(), nullptr);
    EXPECT_EQ(g_ModelGroup->FindModel("ghost")->Position, Vec3());
}

TEST_F(ScriptCmdTest, Texture2DCentresOnTheScreen) {
    // -65535 for x or y means centre on that axis. (640-256)/2 = 192 and (480-128)/2 = 176 centre
    // the 256x128 picture on a 640x480 screen. The remaining arguments are wait, life and fade in
    // frames.
    Run("System.AddTexture2D,pic,-65535,-65535,0,60,30");
    ASSERT_EQ(g_Sprite2DGroup->m_Members.size(), 1u);
    auto* s = dynamic_cast<CSprite2D*>(g_Sprite2DGroup->m_Members[0]);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Position, Vec3(192, 176, 0));
    EXPECT_EQ(s->m_Texture, g_ResourceManager->GetTexture("pic"));
    EXPECT_EQ(s->LifeTimer.total, 60);
    EXPECT_EQ(s->FadeTimer.total, 30);

    // Only y is centred here, and a wait of 10 leaves the sprite waiting.
    Run("System.AddTexture2D,pic,5,-65535,10,60,30");
    auto* t = dynamic_cast<CSprite2D*>(g_Sprite2DGroup->m_Members[1]);
    EXPECT_EQ(t->Position, Vec3(5, 176, 0));
    EXPECT_TRUE(t->IsWaiting());

    // A texture name that was never loaded makes no sprite at all.
    Run("System.AddTexture2D,nothing,0,0,0,60,30");  // no such texture: no sprite
    EXPECT_EQ(g_Sprite2DGroup->m_Members.size(), 2u);
}

TEST_F(ScriptCmdTest, NoiseTransitionInFrames) {
    // Seconds are turned into frames at 60 per second: 1.5 gives a wait of 90, 0.5 a life of 30
    // and 2 a fade of 120.
    Run("System.Transition,Noise,1.5,0.5,2");
    ASSERT_EQ(g_NoiseEffect->m_Bands.size(), 1u);
    const CNoiseBand* b = g_NoiseEffect->m_Bands[0];
    EXPECT_EQ(b->WaitTimer.total, 90);
    EXPECT_EQ(b->LifeTimer.total, 30);
    EXPECT_EQ(b->FadeTimer.total, 120);
    EXPECT_EQ(b->m_Value, 0);

    // 0.999 s truncates to 59 frames.
    Run("System.Transition,Noise,0,0.999,0");
    EXPECT_EQ(g_NoiseEffect->m_Bands[1]->LifeTimer.total, 59);

    // Random is Roll or Noise, nothing else.
    for (int i = 0; i < 20; ++i) {
        // The roll is killed before each try, so IsAlive reflects only this run. Exactly one of
        // roll or a new noise band must follow.
        g_RollTransition->Kill();
        const size_t bands = g_NoiseEffect->m_Bands.size();
        Run("System.Transition,Random,0,1,0");
        const bool rolled = g_RollTransition->IsAlive();
        const bool noised = g_NoiseEffect->m_Bands.size() == bands + 1;
        EXPECT_NE(rolled, noised);
    }
}

TEST_F(ScriptCmdTest, ComShowsTheFacePictureOnTheSide) {
    CTexture normal, damage, fire, blade;
    // Face 2 is the one the name "Redivo" selects. The four textures are set in the order normal,
    // damage, fire, blade, which is why "Blade" is index 3.
    CreateFaces();
    GetFace(2)->SetTextures(&normal, &damage, &fire, &blade);
    g_LevelScript->m_TelopPriority = 0;
    // The last argument picks the overlay side: 1 here, 0 in the next line.
    Run("System.Com,hello,Redivo.Fire,1");
    EXPECT_EQ(g_ComTelop->State, CTask::kFading);
    EXPECT_EQ(g_ComTelop->GetOverlay(1)->m_Picture, &fire);

    Run("System.Com,again,Redivo.Damege,0");
    EXPECT_EQ(g_ComTelop->GetOverlay(0)->m_Picture, &damage);
    // An unknown face or expression shows no picture.
    Run("System.Com,x,Redivo.Angry,0");
    EXPECT_EQ(g_ComTelop->GetOverlay(0)->m_Picture, nullptr);
    Run("System.Com,x,Nobody.Fire,1");
    EXPECT_EQ(g_ComTelop->GetOverlay(1)->m_Picture, nullptr);

    // The face and expression lookups match exact names only; "torvi0" in lower case is not found.
    EXPECT_EQ(FindScriptFace("Operator1"), 5);
    EXPECT_EQ(FindScriptFace("torvi0"), -1);
    EXPECT_EQ(FindScriptExpression("Blade"), 3);
    EXPECT_EQ(FindScriptExpression("Damage"), -1);  // the scripts' own spelling is "Damege"
    // The face holds the pictures, which go first.
    DestroyFaces();
}

TEST_F(ScriptCmdTest, LockControlOnlyWithASceneScript) {
    // LockControl sets the lock on g_LevelScript, not on the script that ran it, and only once the
    // level script holds a stored entry "0".
    CScript other;
    other.ExecuteLine("System.LockControl");
    EXPECT_EQ(g_LevelScript->m_ControlLock, 0);
    g_LevelScript->m_Store["0"] = "Audio.StopBGM";
    other.ExecuteLine("System.LockControl");
    EXPECT_EQ(g_LevelScript->m_ControlLock, 1);
    EXPECT_EQ(other.m_ControlLock, 0);
}

TEST_F(ScriptCmdTest, ExitKillsClearsAndCallsBack) {
    CScript s;
    // Exit kills the script, empties its store and releases the control lock. With no callback
    // set, nothing is called.
    s.m_Store["0"] = "Exit";
    s.Activate();
    s.m_ControlLock = 1;
    s.ExecuteLine("Exit");  // no callback
    EXPECT_TRUE(s.IsDead());
    EXPECT_TRUE(s.m_Store.empty());
    EXPECT_EQ(s.m_ControlLock, 0);  // the controls come back with the end

    // Run from inside the script's own text: the rest of the pieces still run.
    s.m_Store["0"] = "Exit;Static.Tube.Show,1";
    s.m_Callback = HookCallback;
    s.Activate();
    // The level script is given an entry and made alive to show that Exit in another script leaves
    // it untouched.
    g_LevelScript->m_Store["0"] = "x";
    g_LevelScript->Activate();
    s.RunNamed("0");
    EXPECT_TRUE(s.IsDead());
    EXPECT_TRUE(s.m_Store.empty());
    EXPECT_EQ(hooked_.callbacks, std::vector<int>{0});
    EXPECT_TRUE(g_Tube->IsAlive());
    // Only the script that ran it.
    EXPECT_TRUE(g_LevelScript->IsAlive());
    EXPECT_EQ(g_LevelScript->m_Store.size(), 1u);
}

TEST_F(ScriptCmdTest, ExitInAGameOpeningClearsThePlayLock) {
    // A new level controller starts with the play lock on. The level script's Exit then calls
    // ClearPlayLock through m_Callback.
    g_KernelLevelController = new CLevelControllerKernel();
    ASSERT_EQ(g_KernelLevelController->m_PlayLock, 1);
    g_LevelScript->m_Store["0"] = "Static.Grid.Show,1,0;Exit";
    g_LevelScript->m_Callback = CLevelControllerKernel::ClearPlayLock;
    // Start runs stored entry "0": the grid is shown, then Exit ends the script and calls back.
    g_LevelScript->Start();
    EXPECT_EQ(g_KernelLevelController->m_PlayLock, 0);
    EXPECT_TRUE(g_LevelScript->IsDead());
    EXPECT_TRUE(g_StaticGrid->IsAlive());
    Drop(g_KernelLevelController);
}

TEST_F(ScriptCmdTest, CameraLocksOnTheLocalPlayer) {
    // "ClientPlayer" names g_LocalPlayer; while that is null the camera gets no target.
    Run("Camera.LockModel,ClientPlayer");  // no local player yet
    EXPECT_EQ(g_Camera->GetTarget(), nullptr);
    g_LocalPlayer = new CPlayer(0, true);
    Run("Camera.LockModel,ClientPlayer");
    EXPECT_EQ(g_Camera->GetTarget(), g_LocalPlayer);
    EXPECT_EQ(g_Camera->m_Mode, CCamera::kFollow);
    // The target is cleared before the player is deleted, so the camera holds no dangling pointer.
    g_Camera->SetTarget(nullptr);
    Drop(g_LocalPlayer);
}

TEST_F(ScriptCmdTest, HooksForTheLevelControllerAndTheServer) {
    // Without hooks these commands do nothing.
    Run("Static.Texture.Add,pic,1,2,3,4,5,6,1");
    Run("Chain,arena");
    Run("Rule.AddNPC,Dav");
    EXPECT_TRUE(hooked_.textures.empty());

    Hook();
    // The texture is built from width, height, a value this test leaves unchecked, position x,y,z
    // and the scroll flag. It is handed to the hook visible.
    Run("Static.Texture.Add,pic,10,20,30,4,5,6,1");
    // An unknown texture still gives a static texture, with a null texture and scroll 0.
    Run("Static.Texture.Add,nothing,1,1,1,0,0,0,0");
    ASSERT_EQ(hooked_.textures.size(), 2u);
    const CStaticTexture* t = hooked_.textures[0];
    EXPECT_EQ(t->m_Texture, g_ResourceManager->GetTexture("pic"));
    EXPECT_EQ(t->m_Width, 10.0f);
    EXPECT_EQ(t->m_Height, 20.0f);
    EXPECT_EQ(t->m_Scroll, 1);
    EXPECT_EQ(t->m_Visible, 1);
    EXPECT_EQ(t->Position, Vec3(4, 5, 6));
    EXPECT_EQ(hooked_.textures[1]->m_Texture, nullptr);
    EXPECT_EQ(hooked_.textures[1]->m_Scroll, 0);

    // LoadLevel gets a null suffix.
    Run("Chain,arena");
    ASSERT_EQ(hooked_.levels, std::vector<std::string>{"arena"});
    EXPECT_TRUE(hooked_.nullSuffix[0]);  // the loader takes the local player's character name

    // Only exact names map to NPC types: Dav gives 250 and Dav_SideWalk gives 254. The lower-case
    // name and the missing argument add nothing.
    Run("Rule.AddNPC,Dav");
    Run("Rule.AddNPC,Dav_SideWalk");
    Run("Rule.AddNPC,dav");
    Run("Rule.AddNPC");
    EXPECT_EQ(hooked_.npcs, (std::vector<int>{250, 254}));
}

TEST_F(ScriptCmdTest, MusicRequestsGoToTheSoundManager) {
    // Playing music queues one request, and Update drains the queue. No voice is started at any
    // point.
    Run("Audio.PlayBGM,title");  // never loaded: a null request, which the manager ignores
    EXPECT_EQ(g_SoundManager->GetRequestCount(), 1u);
    Run("Audio.PlaySE,nothing");
    Run("Audio.StopBGM");
    EXPECT_EQ(g_SoundManager->GetVoiceCount(), 0u);
    g_SoundManager->Update();
    EXPECT_EQ(g_SoundManager->GetRequestCount(), 0u);
}

// A line may carry a name a peer chose (an event script's player names):
// names never loaded are not found and leave the tables as they were.
TEST_F(ScriptCmdTest, NamesNeverLoadedLeaveNoEntry) {
    // Every resource table is counted before and after 50 unknown names pass through each command
    // that looks a name up. Equal counts show that a lookup never adds an entry.
    Hook();
    const size_t textures = g_ResourceManager->GlobalTextures().size() + g_ResourceManager->LevelTextures().size();
    const size_t meshes = g_ResourceManager->GlobalMeshes().size() + g_ResourceManager->LevelMeshes().size();
    const size_t sounds = g_ResourceManager->SETable().size() + g_ResourceManager->BGMTable().size();
    for (int i = 0; i < 50; ++i) {
        const std::string n = "peer" + std::to_string(i);
        for (const std::string& line :
             {"Static.Texture.Add," + n + ",1,1,1,0,0,0,0", "System.AddTexture2D," + n + ",0,0,0,0,0",
              "Static.SkyBox.Init," + n + "," + n + "," + n + "," + n + "," + n + "," + n, "Static.Tube.Init," + n,
              "Static.SkyModel.Init," + n, "System.AddModel,m" + n + "," + n + ",0,0,0,0,0,0", "Audio.PlayBGM," + n,
              "Audio.PlaySE," + n})
            Run(line);
    }
    EXPECT_EQ(g_ResourceManager->GlobalTextures().size() + g_ResourceManager->LevelTextures().size(), textures);
    EXPECT_EQ(g_ResourceManager->GlobalMeshes().size() + g_ResourceManager->LevelMeshes().size(), meshes);
    EXPECT_EQ(g_ResourceManager->SETable().size() + g_ResourceManager->BGMTable().size(), sounds);
}

// Comments and names that are not exactly a command change nothing.
TEST_F(ScriptCmdTest, CommentsAndUnknownNamesDoNothing) {
    // Each variant must leave the tube dead. The variants cover comment markers, a leading space,
    // wrong case, a space or tab before the comma, a missing or extra name part, empty lines, bare
    // separators and bytes outside ASCII.
    g_Tube->Kill();
    for (const char* line : {"//Static.Tube.Show,1", "// Static.Tube.Show,1", " Static.Tube.Show,1",
                             "static.tube.show,1", "Static.Tube.Show ,1", "Static.Tube", "Static.Tube.Show.1,1",
                             "", ",", ";", "\x82\xa0,1", "Static.Tube.Show\t,1"}) {
        Run(line);
        EXPECT_TRUE(g_Tube->IsDead()) << line;
    }
    EXPECT_TRUE(render_test::PrintedLines().empty());
    // Calls the executor directly to pass the null line that Run cannot produce.
    g_ScriptCommandProc(*g_LevelScript, nullptr);  // a null line is ignored
}

TEST_F(ScriptCmdTest, MissingArgumentsReadAsZeroOrEmpty) {
    // A missing number reads as 0, so a bare Show hides the tube, a bare SetPosition moves to the
    // origin, and one argument sets only x.
    g_Tube->Activate();
    Run("Static.Tube.Show");  // show 0: killed
    EXPECT_TRUE(g_Tube->IsDead());
    g_Camera->SetPosition(Vec3(9, 9, 9));
    Run("Camera.SetPosition");
    EXPECT_EQ(g_Camera->Position, Vec3());
    Run("Camera.SetPosition,7");
    EXPECT_EQ(g_Camera->Position, Vec3(7, 0, 0));
    Run("Static.Eroge.Add");  // an empty text still shows the window
    EXPECT_TRUE(g_StaticEroge->IsAlive());
    Run("System.Fadein");
    EXPECT_TRUE(g_SystemFade->IsOn());
    Run("System.Transition");
    Run("System.ControlModel");
    Run("System.Com");
    // Missing arguments are not treated as a refusal.
    EXPECT_TRUE(render_test::PrintedLines().empty() ||
                render_test::PrintedLines().back().find("refused") == std::string::npos);
}

TEST_F(ScriptCmdTest, NonFiniteNumbersRefuseTheCommand) {
    g_Camera->SetPosition(Vec3(1, 1, 1));
    const float fogStart = g_BitmapController->m_FogStart;
    // nan, inf and -INFINITY are not finite, and 1e39 is beyond the float range, so all four lines
    // leave the camera where it was.
    for (const char* line : {"Camera.SetPosition,nan,0,0,0", "Camera.SetPosition,0,inf,0,0",
                             "Camera.SetPosition,0,0,1e39,0", "Camera.SetPosition,-INFINITY,0,0,0"}) {
        Run(line);
        EXPECT_EQ(g_Camera->Position, Vec3(1, 1, 1)) << line;
    }
    Run("Camera.SetFront,nan,0,1,0");
    Run("Renderer.SetFogRange,0,inf");
    EXPECT_EQ(g_BitmapController->m_FogStart, fogStart);
    // A non-finite direction stops the model from being added at all.
    Run("System.AddModel,m,box,0,0,0,nan,0,0");
    EXPECT_EQ(g_ModelGroup->FindModel("m"), nullptr);
    // 1e30 seconds times 60 frames does not fit in an int, so no noise band is made, the same as
    // with nan.
    Run("System.Transition,Noise,1e30,1,1");  // more frames than an int holds
    Run("System.Transition,Noise,1,nan,1");
    EXPECT_TRUE(g_NoiseEffect->m_Bands.empty());
    Run("Static.Grid.SetColor,1,nan,1,1");
    // Red stays 0 from construction because the whole SetColor line is refused.
    EXPECT_EQ(g_StaticGrid->m_Red, 0.0f);
    const float sky = g_SkyAngleOfView, fov = g_RendererFieldOfView;
    // 0 and 1, a negative value and nan are all refused, while the table's 0.25 and 0.375 were
    // accepted.
    for (const char* line : {"Static.Camera.SetAngleOfView,Sky,0", "Static.Camera.SetAngleOfView,Sky,1",
                             "Static.Camera.SetAngleOfView,Scene,-0.5", "Static.Camera.SetAngleOfView,Scene,nan"})
        Run(line);
    EXPECT_EQ(g_SkyAngleOfView, sky);
    EXPECT_EQ(g_RendererFieldOfView, fov);
    Hook();
    // The infinite position is refused before the hook is reached.
    Run("Static.Texture.Add,pic,1,1,1,0,inf,0,0");
    EXPECT_TRUE(hooked_.textures.empty());
    // Each refusal is reported.
    ASSERT_FALSE(render_test::PrintedLines().empty());
    EXPECT_NE(render_test::PrintedLines().back().find("Static.Texture.Add refused"), std::string::npos);
}

TEST_F(ScriptCmdTest, ScreenCoordinatesAreKeptInRange) {
    // Screen coordinates and sizes are clamped to plus or minus 2^20 (1048576). This covers both
    // int extremes and a width beyond the int range.
    Run("Static.Eroge.SetPosition,2147483647,-2147483648,99999999999,5");
    EXPECT_EQ(g_StaticEroge->Position.x, float(1 << 20));
    EXPECT_EQ(g_StaticEroge->Position.y, -float(1 << 20));
    EXPECT_EQ(g_StaticEroge->m_BoxWidth, 1 << 20);
    // Console text positions are clamped the same way.
    Run("System.AddConsoleText,x,-99999999,5,0");
    ASSERT_FALSE(g_TextGroup->m_Members.empty());
    EXPECT_EQ(g_TextGroup->m_Members.front()->Position.x, -float(1 << 20));
    // They still draw on the device without trouble.
    g_StaticEroge->Frame();
    g_TextGroup->Frame();
}

TEST_F(ScriptCmdTest, SceneConsoleLineRunsOnTheSceneScript) {
    // The text after "/scene " runs as a line on g_LevelScript, so Exit here kills the level
    // script.
    ExecuteSceneConsoleLine("/scene Static.Tube.Show,1");
    EXPECT_TRUE(g_Tube->IsAlive());
    ExecuteSceneConsoleLine("/scene Exit");
    EXPECT_TRUE(g_LevelScript->IsDead());
    g_Tube->Kill();
    // An empty command, with or without the trailing space, and a null line leave the tube dead.
    ExecuteSceneConsoleLine("/scene");
    ExecuteSceneConsoleLine("/scene ");
    ExecuteSceneConsoleLine(nullptr);
    EXPECT_TRUE(g_Tube->IsDead());
}

// With none of the objects made (early start-up, a headless tool), every
// command is safe and does nothing.
TEST(ScriptCmdNoObjects, EveryCommandIsSafeWithoutItsObjects) {
    // Only the executor is installed; the objects this file makes are all null here, since each
    // fixture TearDown drops them. Every command runs against the missing objects, and Exit still
    // kills the script.
    InstallScriptCommands();
    CScript s;
    for (const char* c :
         {"Static.Texture.Add,a,1,1,1,1,1,1,1", "Rule.AddNPC,Dav", "Chain,x", "Static.Eroge.SetType,1", "Static.Eroge.CR",
          "Static.Eroge.Clear", "Static.Eroge.SetPosition,1,1,1,1", "Static.Eroge.Add,x", "Static.Tube.Show,1",
          "Static.Camera.SetAngleOfView,Sky,0.5", "Static.SkyBox.Init,a,b,c,d,e,f", "Static.SkyBox.Show,1",
          "Static.Tube.Init,a", "Static.SkyModel.Init,a", "Static.SkyModel.Show,1",
          "Static.HexaSkyBox.SetAngleOfView,0.5", "Static.HexaSkyBox.Show,1", "Renderer.SetFogRange,1,2",
          "Renderer.SetBackColor,1,2,3", "Static.TypeSelector.Show,1", "Static.Grid.SetColor,1,1,1,1",
          "Static.Grid.Show,1,1", "Static.LandScape.Show,1", "Static.Sky.Show,1", "System.Com,x,Torvi0.Normal,0",
          "System.LockControl", "System.AddConsoleText,x,1,1,1", "System.ControlModel,a,FadeOut,1",
          "System.AddModel,a,b,1,1,1,1,1,1", "System.Transition,Random,1,1,1", "System.Transition,Roll",
          "System.Transition,Noise,1,1,1", "Camera.SetFront,1,1,1,1", "Camera.SetPosition,1,1,1,1",
          "Camera.UnlockModel", "Camera.LockModel,ClientPlayer", "System.AddTexture2D,a,1,1,1,1,1",
          "System.Fadein,1,1,1", "Audio.StopBGM", "Audio.PlayBGM,a", "Audio.PlaySE,a"}) {
        s.ExecuteLine(c);
    }
    s.ExecuteLine("Exit");
    EXPECT_TRUE(s.IsDead());
    ExecuteSceneConsoleLine("/scene Static.Tube.Show,1");
    // There is no fixture TearDown here, so the executor is cleared by hand.
    g_ScriptCommandProc = nullptr;
}

}  // namespace
