/*
 * Connects the game's subsystems at run time by storing functions and lambdas in global hook
 * tables, so players, the network client, the level controller and scripts can reach each other
 * without calling each other directly. InstallSeams fills the hooks whose targets are singletons
 * made by engine start-up. RemoveSeams resets the hook tables to default values and sets the
 * single hook pointers to null. ListSeams reports, for each hook it names, whether that hook is
 * non-null right now. The lambdas read the singleton globals each time they are called, not when
 * they are installed.
 */
#include "app/seams.h"

#include "audio/sound.h"
#include "foundation/consolehooks.h"
#include "app/commands.h"
#include "console/interpreter.h"
#include "level/demo.h"
#include "net/udpserver.h"
#include "level/levelcontroller.h"
#include "level/script.h"
#include "level/scriptcommands.h"
#include "net/udpclient.h"
#include "ui/cutin.h"
#include "ui/damageindicator.h"
#include "ui/face.h"
#include "ui/fade.h"
#include "ui/hud.h"
#include "ui/result.h"
#include "ui/sprite2d.h"
#include "ui/telop.h"
#include "world/player.h"
#include "world/weapon.h"

// Engine_Startup calls this only after every singleton is made. The lambdas below look up
// g_LevelController, g_UDPServer and similar globals on each call, so a global that is null at
// that moment turns the call into a no-op instead of a crash.
void InstallSeams() {
    g_ExecuteCommand = ExecuteCommand;
    InstallCommandRows();
    InstallClientNet();
    InstallScriptCommands();
    // The players ask the client level controller for the play lock and the
    // level they collide with.
    g_PlayerWorld.GetClientLevel = []() -> CPlayerLevel* { return g_LevelController; };
    // What the client hears of the level flow goes to the client level
    // controller and the result screen; the title's "back" disconnects.
    g_ClientHooks.LoadLevel = [](const char* name) {
        if (g_LevelController) g_LevelController->LoadLevel(name, nullptr);
    };
    g_ClientHooks.RaiseEvent = [](int32_t event) {
        if (g_LevelController) g_LevelController->OnLevelEvent(event, nullptr);
    };
    // Reads v[0] through v[5], so the caller must pass at least six values in the order
    // ShowResultScreen takes them.
    g_ClientHooks.ShowResult = [](const int32_t* v) { ShowResultScreen(v[0], v[1], v[2], v[3], v[4], v[5]); };
    // Back to the title ends a recording as "/disconnect" does.
    g_LevelControllerHooks.Disconnect = DisconnectClient;
    // With no server object this reports open, and with no client object it reports connected. A
    // missing object therefore never counts as a closed server or a lost connection; only an
    // existing object's own state can say no.
    g_LevelControllerHooks.IsServerOpen = [] { return !g_UDPServer || g_UDPServer->IsOpen(); };
    g_LevelControllerHooks.IsClientConnected = [] { return !g_UDPClient || g_UDPClient->IsConnected(); };
    // The demos hear of the round's end and of shots from the client.
    g_ClientHooks.DemoRoundEnd = EndDemoRound;
    g_ClientHooks.RecordRoundEnd = RecordDemoRoundEnd;
    g_ClientHooks.RecordShotEffect = RecordDemoShotEffect;
    // What the players show on the screen.
    g_PlayerScreen.OpenCutIn = [](CTexture* picture) { CCutIn::Open(picture, nullptr, 0); };
    g_PlayerScreen.CloseCutIns = KillCutIns;
    // Passes the addresses of the reference parameters, so OnHit sees vectors that are valid only
    // for the length of this call.
    g_PlayerScreen.ShowHit = [](const Vec3& facing, const Vec3& toAttacker) {
        if (g_DamageIndicator) g_DamageIndicator->OnHit(&facing, &toAttacker);
    };
    g_PlayerScreen.ResetPortrait = ResetPortrait;
    // GetFace returns null for a face it does not know, and the step is then skipped. The same
    // holds for ShowFace below, which turns the expression index into the face's own expression
    // before holding it for the given number of frames.
    g_PlayerScreen.StepFace = [](int32_t face) {
        if (CFace* f = GetFace(face)) f->Frame();
    };
    g_PlayerScreen.ShowFace = [](int32_t face, int32_t expression, int32_t frames) {
        if (CFace* f = GetFace(face)) f->SetFor(f->GetExpression(expression), frames);
    };
    // A script that starts resets what the screen shows of the last one.
    g_ScriptScreenHooks.ResetTelop = ResetTelopChildren;
    g_ScriptScreenHooks.ClearSprites = ClearSprites;
    g_ScriptScreenHooks.ResetFade = ResetSystemFade;
}

// Assigning a default-built struct clears every member of that table at once. This includes tables
// that InstallSeams never fills, such as g_PlayerNet and g_WeaponNet, whose members are filled by
// object constructors. g_ConsolePrint and g_ChatSayProc are not reset here.
void RemoveSeams() {
    g_PlayerNet = CPlayerNet{};
    g_PlayerWorld = CPlayerWorld{};
    g_PlayerScreen = CPlayerScreen{};
    g_WeaponNet = CWeaponNet{};
    g_ClientHooks = CUDPClientHooks{};
    g_LevelControllerHooks = CLevelControllerHooks{};
    g_ScriptCommandHooks = CScriptCommandHooks{};
    g_ScriptScreenHooks = CScriptScreenHooks{};
    g_ScriptCommandProc = nullptr;
    g_BGMTitleHandler = nullptr;
    // The command rows are removed while g_ExecuteCommand is still set; the command executor is
    // cleared only after that.
    RemoveCommandRows();
    g_ExecuteCommand = nullptr;
}

std::vector<SeamEntry> ListSeams() {
// #expr turns the argument into its exact source text, so the entry for g_PlayerNet.SendReload is
// named "g_PlayerNet.SendReload". filled is whether that member compares unequal to nullptr at the
// moment of the call.
#define TORVI_SEAM(expr) SeamEntry{#expr, (expr) != nullptr}
    // The returned entries follow the order written here. The macro is undefined straight after,
    // so it exists only inside this function.
    return {
        TORVI_SEAM(g_ConsolePrint),
        TORVI_SEAM(g_ExecuteCommand),
        TORVI_SEAM(g_PlayerNet.SendPlayerState),
        TORVI_SEAM(g_PlayerNet.SendSpecialMove),
        TORVI_SEAM(g_PlayerNet.SendReload),
        TORVI_SEAM(g_PlayerNet.SendSelectWeapon),
        TORVI_SEAM(g_PlayerNet.BroadcastScore),
        TORVI_SEAM(g_PlayerNet.BroadcastSetName),
        TORVI_SEAM(g_PlayerNet.BroadcastSpawn),
        TORVI_SEAM(g_PlayerNet.BroadcastSound),
        TORVI_SEAM(g_PlayerNet.SendSound),
        TORVI_SEAM(g_PlayerNet.BroadcastSpecialTimers),
        TORVI_SEAM(g_PlayerNet.SendSelectSlot),
        TORVI_SEAM(g_PlayerNet.BroadcastVitals),
        TORVI_SEAM(g_PlayerNet.BroadcastDamage),
        TORVI_SEAM(g_PlayerWorld.GetClientLevel),
        TORVI_SEAM(g_PlayerWorld.GetServerLevel),
        TORVI_SEAM(g_PlayerWorld.IsDemoPlaying),
        TORVI_SEAM(g_PlayerWorld.GetServerPlayer),
        TORVI_SEAM(g_PlayerScreen.OpenCutIn),
        TORVI_SEAM(g_PlayerScreen.CloseCutIns),
        TORVI_SEAM(g_PlayerScreen.ShowHit),
        TORVI_SEAM(g_PlayerScreen.ResetPortrait),
        TORVI_SEAM(g_PlayerScreen.StepFace),
        TORVI_SEAM(g_PlayerScreen.ShowFace),
        TORVI_SEAM(g_WeaponNet.SendShot),
        TORVI_SEAM(g_WeaponNet.ServerShot),
        TORVI_SEAM(g_WeaponNet.BroadcastDryFire),
        TORVI_SEAM(g_WeaponNet.SendReloaded),
        TORVI_SEAM(g_ClientHooks.LoadLevel),
        TORVI_SEAM(g_ClientHooks.RaiseEvent),
        TORVI_SEAM(g_ClientHooks.ShowResult),
        TORVI_SEAM(g_ClientHooks.DemoRoundEnd),
        TORVI_SEAM(g_ClientHooks.RecordRoundEnd),
        TORVI_SEAM(g_ClientHooks.RecordShotEffect),
        TORVI_SEAM(g_ClientHooks.WaitPump),
        TORVI_SEAM(g_LevelControllerHooks.Disconnect),
        TORVI_SEAM(g_LevelControllerHooks.IsDemoRecorderWaiting),
        TORVI_SEAM(g_LevelControllerHooks.StartDemoRecorder),
        TORVI_SEAM(g_LevelControllerHooks.AddPendingLevelEvent),
        TORVI_SEAM(g_LevelControllerHooks.IsServerOpen),
        TORVI_SEAM(g_LevelControllerHooks.IsClientConnected),
        TORVI_SEAM(g_ScriptCommandHooks.AddStaticTexture),
        TORVI_SEAM(g_ScriptCommandHooks.LoadLevel),
        TORVI_SEAM(g_ScriptCommandHooks.AddNPC),
        TORVI_SEAM(g_ScriptScreenHooks.ResetTelop),
        TORVI_SEAM(g_ScriptScreenHooks.ClearSprites),
        TORVI_SEAM(g_ScriptScreenHooks.ResetFade),
        TORVI_SEAM(g_ScriptCommandProc),
        TORVI_SEAM(g_BGMTitleHandler),
        TORVI_SEAM(g_ChatSayProc),
    };
#undef TORVI_SEAM
}
