// Script command lines from a script file or the console's "/scene" line,
// run through the command executor with the screen and world singletons made
// on a null renderer. The input is split into lines at '\n' and ';' (as the
// script runner splits a script); afterwards every object gets one frame
// (update and draw on the null device), and what the commands made is
// removed again so that inputs do not pile up.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/sound.h"
#include "foundation/consolehooks.h"
#include "engine/frameloop.h"
#include "level/script.h"
#include "level/scriptcommands.h"
#include "platform/video/window.h"
#include "render/bitmapcontroller.h"
#include "render/resourcemanager.h"
#include "ui/eroge.h"
#include "ui/fade.h"
#include "ui/noise.h"
#include "ui/roll.h"
#include "ui/screentext.h"
#include "ui/sprite2d.h"
#include "ui/telop.h"
#include "ui/typeselector.h"
#include "world/camera.h"
#include "world/grid.h"
#include "world/landscape.h"
#include "world/modelobject.h"
#include "world/quad.h"
#include "world/sky.h"
#include "world/taskgroup.h"
#include "world/tube.h"

namespace {

std::vector<CStaticTexture*> g_Quads;

void KeepQuad(CStaticTexture* t) { g_Quads.push_back(t); }
bool IgnoreLevel(const char*, const char*) { return true; }
void IgnoreNPC(int32_t) {}
void IgnoreExit(int32_t) {}
void Quiet(const char*) {}

void MakeWorld() {
    g_ConsolePrint = Quiet;
    SetScreenSize(640);
    static std::unique_ptr<platform::Window> window = platform::CreateNullWindow(g_ScreenWidth, g_ScreenHeight, 0, 0);
    g_BitmapController = new CBitmapController();
    g_BitmapController->CreateDevice(window.get(), g_ScreenWidth, g_ScreenHeight, 4.0f / 3.0f,
                                     platform::kFmtX8R8G8B8, 1, 1, kVertexProcessingHardware);
    g_ResourceManager = new CResourceManager();
    // Names that exist (without files: empty objects) beside names that do not.
    g_ResourceManager->LoadGlobalTexture("texture\\pic");
    g_ResourceManager->LoadGlobalMesh("model\\box");
    g_ResourceManager->LoadBGM("bgm\\title");
    g_ResourceManager->LoadSE("se\\101");
    g_SoundManager = new CSoundManager();
    g_Camera = new CCamera();
    g_ModelGroup = new CTaskGroup();
    g_StaticSky = new CStaticSky();
    g_StaticSkyBox = new CStaticSkyBox();
    g_StaticHexaSkyBox = new CStaticHexaSkyBox();
    g_SkyModel = new CModelObject();
    g_SkyModel->m_Sky = 1;
    g_Tube = new CTube();
    g_StaticGrid = new CStaticGrid();
    g_LandScape = new CLandScape();
    g_StaticEroge = new CStaticEroge();
    g_StaticEroge->InitResources();
    g_ComTelop = new CComTelop();
    g_ComTelop->CreateText();
    g_TextGroup = new CTextGroup();
    g_Sprite2DGroup = new CSprite2DGroup();
    g_SystemFade = new CSystemFade();
    g_NoiseEffect = new CNoiseEffect();
    g_RollTransition = new CRollTransition();
    g_TypeSelector = new CTypeSelector();
    g_LevelScript = new CScript();
    InstallScriptCommands();
    g_ScriptCommandHooks.AddStaticTexture = KeepQuad;
    g_ScriptCommandHooks.LoadLevel = IgnoreLevel;
    g_ScriptCommandHooks.AddNPC = IgnoreNPC;
}

void StepAll() {
    CTask* const tasks[] = {g_Camera,        g_ModelGroup,  g_StaticSky,     g_StaticSkyBox, g_StaticHexaSkyBox,
                            g_SkyModel,      g_Tube,        g_StaticGrid,    g_LandScape,    g_StaticEroge,
                            g_ComTelop,      g_TextGroup,   g_Sprite2DGroup, g_SystemFade,   g_NoiseEffect,
                            g_RollTransition, g_TypeSelector, g_SoundManager};
    for (CTask* t : tasks) t->Frame();
    for (CStaticTexture* q : g_Quads) q->Frame();
}

void Clean() {
    for (CStaticTexture* q : g_Quads) delete q;
    g_Quads.clear();
    g_Camera->ReleaseTarget(g_Camera->GetTarget());
    g_ModelGroup->DeleteAll();
    g_TextGroup->DeleteAll();
    g_Sprite2DGroup->DeleteAll();
    for (CNoiseBand* b : g_NoiseEffect->m_Bands) delete b;
    g_NoiseEffect->m_Bands.clear();
    g_RollTransition->Kill();  // it would spin on (or, rolled away, forever) over later inputs
    g_StaticEroge->Clear();
    g_LevelScript->Clear();
    g_LevelScript->m_ControlLock = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool made = (MakeWorld(), true);
    (void)made;
    g_LevelScript->m_Callback = IgnoreExit;
    g_LevelScript->m_Store["0"] = "Audio.StopBGM";  // so that System.LockControl has a scene script

    const std::string input(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    int lines = 0;
    while (start <= input.size() && lines++ < 64) {
        size_t end = input.find_first_of(";\n", start);
        if (end == std::string::npos) end = input.size();
        const std::string line = input.substr(start, end - start);
        start = end + 1;
        if (line.compare(0, 7, "/scene ") == 0)
            ExecuteSceneConsoleLine(line.c_str());
        else
            g_LevelScript->ExecuteLine(line.c_str());
    }
    StepAll();
    Clean();
    return 0;
}
