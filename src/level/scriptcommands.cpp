/*
 * Turns each command line a CScript executes into an action on the screen, camera, sky, audio and
 * level objects. InstallScriptCommands sets ExecuteLine_core as g_ScriptCommandProc, so every
 * executed line reaches Execute, which reads the first comma-separated token as the command and
 * picks its handler through one if-chain. Unknown commands and lines whose first token starts with
 * "//" do nothing. Args wraps the line for token reads, clamps screen coordinates and refuses a
 * whole command, with a console line, when a float token is not finite. Most handlers return early
 * when the global they touch is null.
 */
#include "level/scriptcommands.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "audio/sound.h"
#include "foundation/consolehooks.h"
#include "engine/frameloop.h"
#include "foundation/random.h"
#include "foundation/tokenizer.h"
#include "level/script.h"
#include "render/bitmapcontroller.h"
#include "render/resourcemanager.h"
#include "render/texture.h"
#include "ui/eroge.h"
#include "ui/face.h"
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
#include "world/player.h"
#include "world/quad.h"
#include "world/sky.h"
#include "world/taskgroup.h"
#include "world/tube.h"

// Level-side actions reached through hooks; a command whose hook is null does nothing.
CScriptCommandHooks g_ScriptCommandHooks;

namespace {

// Script durations are seconds; at this rate 1.5 seconds becomes 90 frames.
constexpr int kFrameRate = 60;
// "System.AddTexture2D": this x or y centres the picture on that axis.
constexpr int kCentred = -65535;
// Screen coordinates from a script are kept within this; beyond it nothing
// shows anyway, and the elements turn them back into ints when they draw.
constexpr int kScreenLimit = 1 << 20;

// A name's position here is the face number GetFace takes; only the first
// CResourceManager::kFaceCount entries are searched.
const char* const kFaceNames[] = {"Torvi0", "Torvi1", "Redivo", "Commander", "Operator0", "Operator1"};
// Matched exactly as written, so "Damege" must be spelled that way in scripts; the position is the
// expression number.
const char* const kExpressionNames[] = {"Normal", "Damege", "Fire", "Blade"};

// The tokens of one command line.
class Args {
public:
    // Holds a reference to the line, so an Args must not outlive it; token 0 is the command, so
    // arguments start at 1.
    Args(const char* command, const std::string& line) : m_Command(command), m_Line(line) {}

    std::string Str(int i) const { return GetTokenString(m_Line, ",", i); }
    int Int(int i) const { return GetTokenInt(m_Line, ",", i); }
    // A screen coordinate or size.
    int Coord(int i) const {
        // Example: 2000000 becomes 1048576 and -5 stays -5.
        const int v = Int(i);
        return v < -kScreenLimit ? -kScreenLimit : v > kScreenLimit ? kScreenLimit : v;
    }
    // Reads the floats first..first+n-1 into out; a missing one is 0. A token
    // that is not a finite float refuses the whole command (logged).
    bool Floats(int first, int n, float* out) const {
        for (int k = 0; k < n; ++k) {
            const std::string token = Str(first + k);
            const double v = std::strtod(token.c_str(), nullptr);
            // Also refuses magnitudes beyond float's range, such as 1e39, which the cast would
            // make infinite; text that is not a number, such as "x", reads 0 and passes.
            if (!std::isfinite(v) || std::fabs(v) > double(std::numeric_limits<float>::max())) {
                Refuse("not a finite number");
                return false;
            }
            out[k] = static_cast<float>(v);
        }
        return true;
    }
    bool Vector(int first, Vec3* out) const {
        float f[3];
        if (!Floats(first, 3, f)) return false;
        *out = Vec3(f[0], f[1], f[2]);
        return true;
    }
    // A duration in seconds as whole frames, truncated toward zero.
    bool SecondsAsFrames(int i, int* frames) const {
        float s = 0;
        if (!Floats(i, 1, &s)) return false;
        // Example: 1.999 seconds is 119.94 frames, truncated to 119; -0.5 seconds gives -30.
        const double f = std::trunc(double(s) * kFrameRate);
        // Checked because converting an out-of-range double to int is undefined.
        if (f > std::numeric_limits<int32_t>::max() || f < std::numeric_limits<int32_t>::min()) {
            Refuse("duration out of range");
            return false;
        }
        *frames = static_cast<int>(f);
        return true;
    }
    void Refuse(const char* why) const {
        // Logged as "Script: <command> refused (<why>)."
        const std::string text = std::string("Script: ") + m_Command + " refused (" + why + ").";
        if (g_ConsolePrint) g_ConsolePrint(text.c_str());
    }

private:
    const char* m_Command;
    const std::string& m_Line;
};

// Case-sensitive exact match; -1 for a null name or no match.
int FindName(const char* const* names, int count, const char* name) {
    if (!name) return -1;
    for (int i = 0; i < count; ++i)
        if (std::string(names[i]) == name) return i;
    return -1;
}

// A line may carry names a peer chose (an event script's player names): a
// lookup that misses leaves no entry behind.
CTexture* FindTexture(const std::string& name) { return g_ResourceManager ? g_ResourceManager->LookUpTexture(name) : nullptr; }
// Without a resource manager both lookups give null.
CMesh* FindMesh(const std::string& name) { return g_ResourceManager ? g_ResourceManager->LookUpMesh(name) : nullptr; }

// ---- Static. ----

void StaticTextureAdd(const Args& a) {
    // Tokens 2 to 7 are three size values, then x, y and z of the position; token 8 is a flag
    // passed as a bool.
    float f[6];
    if (!a.Floats(2, 6, f)) return;
    if (!g_ScriptCommandHooks.AddStaticTexture) return;  // no level to keep it
    // Made only after the floats pass and the hook exists, so a refused or hookless command
    // allocates nothing.
    auto* t = new CStaticTexture();
    // The third size value is not used by the quad.
    t->Set(FindTexture(a.Str(1)), f[0], f[1], a.Int(8) != 0);
    t->SetPosition(Vec3(f[3], f[4], f[5]));
    g_ScriptCommandHooks.AddStaticTexture(t);
}

void SetAngleOfView(const Args& a) {
    float angle = 0;
    if (!a.Floats(2, 1, &angle)) return;
    // Units of pi: 0 or a half turn and more make no projection.
    if (!(angle > 0.0f && angle < 1.0f)) {
        a.Refuse("angle of view outside 0..1");
        return;
    }
    // Any target other than "Sky", including an empty token, sets the renderer's field of view.
    if (a.Str(1) == "Sky")
        g_SkyAngleOfView = angle;
    else
        g_RendererFieldOfView = angle;
}

void SkyBoxInit(const Args& a) {
    if (!g_StaticSkyBox) return;
    std::string names[CStaticSkyBox::kFaceCount];
    // Face names are tokens 1 to kFaceCount; missing tokens give empty names.
    for (int i = 0; i < CStaticSkyBox::kFaceCount; ++i) names[i] = a.Str(1 + i);
    g_StaticSkyBox->Init(names);
}

// ---- System. ----

void ShowCom(CScript& script, const Args& a) {
    if (!g_ComTelop) return;
    const std::string spec = a.Str(2);
    // Token 2 is "Face.Expression": "Redivo.Fire" gives face 2 and expression 2; if either is
    // unknown the telop shows with no picture.
    const int face = FindScriptFace(GetTokenString(spec, ".", 0).c_str());
    const int expression = FindScriptExpression(GetTokenString(spec, ".", 1).c_str());
    CTexture* picture = nullptr;
    if (face >= 0 && expression >= 0 && g_ResourceManager) {
        if (CFace* f = GetFace(face)) picture = f->GetExpression(expression);
    }
    g_ComTelop->Show(a.Str(1).c_str(), picture, a.Int(3), script.m_TelopPriority);
}

void ControlModel(const Args& a) {
    if (!g_ModelGroup) return;
    CModelObject* model = g_ModelGroup->FindModel(a.Str(1).c_str());
    if (!model) return;
    const std::string action = a.Str(2);
    // The model is named by token 1; any fill mode other than "FILLWIRE" gives 0, and an unknown
    // action does nothing.
    if (action == "SetFillMode")
        model->m_DrawMode = a.Str(3) == "FILLWIRE" ? 1 : 0;
    else if (action == "FadeOut")
        model->FadeOut(a.Int(3));
}

void AddModel(const Args& a) {
    Vec3 position, rotation;
    // Token 1 names the model, token 2 its mesh, tokens 3 to 5 the position and 6 to 8 the
    // rotation; floats are checked before the model group.
    if (!a.Vector(3, &position) || !a.Vector(6, &rotation)) return;
    if (!g_ModelGroup) return;
    g_ModelGroup->AddModel(a.Str(1).c_str(), position, rotation, FindMesh(a.Str(2)));
}

void Transition(const Args& a) {
    std::string kind = a.Str(1);
    // "Random" becomes "Roll" when g_Random.NextInt(2) gives 0, otherwise "Noise".
    if (kind == "Random") kind = g_Random.NextInt(2) == 0 ? "Roll" : "Noise";
    if (kind == "Roll") {
        if (g_BitmapController) g_BitmapController->CaptureScreen(0);
        if (g_RollTransition) g_RollTransition->SetMode(0);
    } else if (kind == "Noise") {
        int wait = 0, life = 0, fade = 0;
        // Tokens 2 to 4 are wait, life and fade in seconds; one refused token cancels the whole
        // band.
        if (!a.SecondsAsFrames(2, &wait) || !a.SecondsAsFrames(3, &life) || !a.SecondsAsFrames(4, &fade)) return;
        if (g_NoiseEffect) g_NoiseEffect->AddBand(0, wait, life, fade);
    }
}

void AddTexture2D(const Args& a) {
    CTexture* texture = FindTexture(a.Str(1));
    if (!texture || !g_Sprite2DGroup) return;
    int x = a.Coord(2), y = a.Coord(3);
    // Compared with the raw token, not the clamped one. Example: a 640-wide screen and a 256-wide
    // texture give x = 192.
    if (a.Int(2) == kCentred) x = (g_ScreenWidth - texture->GetWidth()) / 2;
    if (a.Int(3) == kCentred) y = (g_ScreenHeight - texture->GetHeight()) / 2;
    g_Sprite2DGroup->AddSprite(Vec3(float(x), float(y), 0), texture, a.Int(4), a.Int(5), a.Int(6));
}

// ---- Camera. ----

void CameraSetFront(const Args& a) {
    Vec3 front;
    if (!a.Vector(1, &front) || !g_Camera) return;
    // Rotation is zeroed before turning toward the point; token 4 is DirectionTo's second
    // argument.
    g_Camera->SetRotation(Vec3(0, 0, 0));
    g_Camera->DirectionTo(front, a.Int(4));
}

void CameraSetPosition(const Args& a) {
    Vec3 position;
    if (!a.Vector(1, &position) || !g_Camera) return;
    g_Camera->MoveTo(position, a.Int(4));
}

void CameraLockModel(const Args& a) {
    if (!g_Camera) return;
    const std::string name = a.Str(1);
    CTask* target = nullptr;
    // "ClientPlayer" locks onto the local player; any other name is searched in the model group,
    // and a miss still locks with a null target.
    if (name == "ClientPlayer")
        target = g_LocalPlayer;
    else if (g_ModelGroup)
        target = g_ModelGroup->FindModel(name.c_str());
    g_Camera->LockModel(CCamera::kFollow, target, 1);
}

void ExitScript(CScript& script) {
    // Kill stops the frame step and gives the controls back, Clear empties the store, then the
    // callback gets 0; commands after "Exit" in the same text still run, since Run executes a
    // copy.
    script.Kill();
    script.Clear();
    if (script.m_Callback) script.m_Callback(0);
}

void Execute(CScript& script, const std::string& line) {
    const std::string c = GetTokenString(line, ",", 0);
    if (c.compare(0, 2, "//") == 0) return;  // a comment
    const Args a(c.c_str(), line);

    if (c == "Static.Texture.Add") {
        StaticTextureAdd(a);
    } else if (c == "Rule.AddNPC") {
        const std::string kind = a.Str(1);
        // Only "Dav" and "Dav_SideWalk" map to an NPC type; any other kind adds nothing.
        const int type = kind == "Dav" ? 250 : kind == "Dav_SideWalk" ? 254 : -1;
        if (type >= 0 && g_ScriptCommandHooks.AddNPC) g_ScriptCommandHooks.AddNPC(type);
    } else if (c == "Chain") {
        // The level named by token 1, with a null second argument.
        if (g_ScriptCommandHooks.LoadLevel) g_ScriptCommandHooks.LoadLevel(a.Str(1).c_str(), nullptr);
    } else if (c == "Static.Eroge.SetType") {
        if (g_StaticEroge) g_StaticEroge->SetType(a.Int(1));
    } else if (c == "Static.Eroge.CR") {
        if (g_StaticEroge) g_StaticEroge->CR();
    } else if (c == "Static.Eroge.Clear") {
        if (g_StaticEroge) g_StaticEroge->Clear();
    } else if (c == "Static.Eroge.SetPosition") {
        if (g_StaticEroge) g_StaticEroge->SetPosition(a.Coord(1), a.Coord(2), a.Coord(3), a.Coord(4));
    } else if (c == "Static.Eroge.Add") {
        if (g_StaticEroge) {
            // Activated before each Add, so text added while it is dead is shown.
            g_StaticEroge->Activate();
            g_StaticEroge->Add(a.Str(1).c_str());
        }
    } else if (c == "Static.Tube.Show") {
        ShowStatic(g_Tube, a.Int(1));
    } else if (c == "Static.Camera.SetAngleOfView") {
        SetAngleOfView(a);
    } else if (c == "Static.SkyBox.Init") {
        SkyBoxInit(a);
    } else if (c == "Static.SkyBox.Show") {
        ShowStatic(g_StaticSkyBox, a.Int(1));
    } else if (c == "Static.Tube.Init") {
        if (g_Tube) g_Tube->Init(FindMesh(a.Str(1)));
    } else if (c == "Static.SkyModel.Init") {
        if (g_SkyModel) g_SkyModel->SetMesh(FindMesh(a.Str(1)));
    } else if (c == "Static.SkyModel.Show") {
        ShowSkyModel(g_SkyModel, a.Int(1));
    } else if (c == "Static.HexaSkyBox.SetAngleOfView") {
        float angle = 0;
        if (a.Floats(1, 1, &angle) && g_StaticHexaSkyBox) g_StaticHexaSkyBox->m_AngleOfView = angle;
    } else if (c == "Static.HexaSkyBox.Show") {
        ShowStatic(g_StaticHexaSkyBox, a.Int(1));
    } else if (c == "Renderer.SetFogRange") {
        float f[2];
        if (a.Floats(1, 2, f) && g_BitmapController) g_BitmapController->SetFogRange(f[0], f[1]);
    } else if (c == "Renderer.SetBackColor") {
        if (g_BitmapController) g_BitmapController->SetClearColor(a.Int(1), a.Int(2), a.Int(3));
    } else if (c == "Static.TypeSelector.Show") {
        const int n = a.Int(1);
        // 0 kills the selector, 1 activates it, any other value does nothing.
        if (g_TypeSelector && n == 0) g_TypeSelector->Kill();
        if (g_TypeSelector && n == 1) g_TypeSelector->Activate();
    } else if (c == "Static.Grid.SetColor") {
        float f[4];
        if (a.Floats(1, 4, f) && g_StaticGrid) g_StaticGrid->SetColor(f[0], f[1], f[2], f[3]);
    } else if (c == "Static.Grid.Show") {
        ShowStatic(g_StaticGrid, a.Int(1));
        // Token 2 is the follow flag; any nonzero value stores 1.
        if (g_StaticGrid) g_StaticGrid->m_Follow = a.Int(2) != 0 ? 1 : 0;
    } else if (c == "Static.LandScape.Show") {
        if (g_LandScape) g_LandScape->m_Shown = a.Int(1) != 0 ? 1 : 0;
    } else if (c == "Static.Sky.Show") {
        if (g_StaticSky) g_StaticSky->m_Shown = a.Int(1) != 0 ? 1 : 0;
    } else if (c == "System.Com") {
        ShowCom(script, a);
    } else if (c == "System.LockControl") {
        // Always the level script, whichever script ran the command; it takes the controls only
        // when its store holds scripts.
        if (g_LevelScript) g_LevelScript->RequestRun();
    } else if (c == "System.AddConsoleText") {
        if (g_TextGroup)
            g_TextGroup->AddConsoleText(Vec3(float(a.Coord(2)), float(a.Coord(3)), 0), a.Str(1).c_str(), a.Int(4));
    } else if (c == "System.ControlModel") {
        ControlModel(a);
    } else if (c == "System.AddModel") {
        AddModel(a);
    } else if (c == "System.Transition") {
        Transition(a);
    } else if (c == "Camera.SetFront") {
        CameraSetFront(a);
    } else if (c == "Camera.SetPosition") {
        CameraSetPosition(a);
    } else if (c == "Camera.UnlockModel") {
        if (g_Camera) g_Camera->SetMode(CCamera::kFree, 0);
    } else if (c == "Camera.LockModel") {
        CameraLockModel(a);
    } else if (c == "System.AddTexture2D") {
        AddTexture2D(a);
    } else if (c == "System.Fadein") {
        if (g_SystemFade) g_SystemFade->Start(a.Int(1), a.Int(2), a.Int(3));
    } else if (c == "Audio.StopBGM") {
        StopBGM();
    } else if (c == "Audio.PlayBGM") {
        if (g_ResourceManager) QueueBGM(g_ResourceManager->LookUpBGM(a.Str(1)));
    } else if (c == "Audio.PlaySE") {
        if (g_ResourceManager) PlaySE(g_ResourceManager->LookUpSE(a.Str(1)), nullptr, false, true);
    } else if (c == "Exit") {
        ExitScript(script);
    }
}

}  // namespace

// -1 for an unknown or null name, as also for expressions.
int FindScriptFace(const char* name) { return FindName(kFaceNames, CResourceManager::kFaceCount, name); }

int FindScriptExpression(const char* name) { return FindName(kExpressionNames, CFace::kExpressionCount, name); }

void ExecuteLine_core(CScript& script, const char* line) {
    // A null line does nothing.
    if (!line) return;
    Execute(script, line);
}

// Until this runs, every script command does nothing.
void InstallScriptCommands() { g_ScriptCommandProc = ExecuteLine_core; }

void ExecuteSceneConsoleLine(const char* line) {
    constexpr size_t kPrefix = 7;  // "/scene "
    if (!line || !g_LevelScript) return;
    const std::string text = line;
    // The first seven characters are skipped without being compared; "/scene Exit" runs "Exit" on
    // the level script, and a line of seven or fewer characters does nothing.
    if (text.size() <= kPrefix) return;
    g_LevelScript->ExecuteLine(text.c_str() + kPrefix);
}
