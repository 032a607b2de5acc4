/*
 * Wires the hooks through which lower layers reach higher ones. InstallSeams calls
 * InstallClientNet and InstallScriptCommands first, then assigns the player-world, client and
 * level-controller hooks. RemoveSeams puts the hook structures and stand-alone pointers it names
 * back to empty values, and ListSeams reports each hook by its own source text and whether it is
 * set.
 */
#include "engine/seams.h"

#include "audio/sound.h"
#include "console/hooks.h"
#include "console/interpreter.h"
#include "level/levelcontroller.h"
#include "level/script.h"
#include "level/scriptcommands.h"
#include "net/udpclient.h"
#include "ui/result.h"
#include "world/player.h"
#include "world/weapon.h"

void InstallSeams() {
    InstallClientNet();
    InstallScriptCommands();
    // The players ask the client level controller for the play lock and the
    // level they collide with.
    g_PlayerWorld.GetClientLevel = []() -> CLevelControllerKernel* { return g_LevelController; };
    // What the client hears of the level flow goes to the client level
    // controller and the result screen; the title's "back" disconnects.
    g_ClientHooks.LoadLevel = [](const char* name) {
        // A level-flow message that arrives while no level controller exists is dropped instead of
        // dereferencing null.
        if (g_LevelController) g_LevelController->LoadLevel(name, nullptr);
    };
    g_ClientHooks.RaiseEvent = [](int32_t event) {
        if (g_LevelController) g_LevelController->OnLevelEvent(event, nullptr);
    };
    // Reads v[0] through v[5], so whoever raises this must pass at least six values, in the order
    // ShowResultScreen takes them.
    g_ClientHooks.ShowResult = [](const int32_t* v) { ShowResultScreen(v[0], v[1], v[2], v[3], v[4], v[5]); };
    // Back to the title ends a recording as "/disconnect" does.
    g_LevelControllerHooks.Disconnect = DisconnectClient;
}

// Resets each hook structure to a value-initialised one and each stand-alone pointer to null;
// g_ConsolePrint and g_ExecuteCommand are left as they are.
void RemoveSeams() {
    g_PlayerNet = CPlayerNet{};
    g_PlayerWorld = CPlayerWorld{};
    g_WeaponNet = CWeaponNet{};
    g_ClientHooks = CUDPClientHooks{};
    g_LevelControllerHooks = CLevelControllerHooks{};
    g_ScriptCommandHooks = CScriptCommandHooks{};
    g_ScriptScreenHooks = CScriptScreenHooks{};
    g_ScriptCommandProc = nullptr;
    g_BGMTitleHandler = nullptr;
    g_DemoCommandProc = nullptr;
    g_DemoDisconnectProc = nullptr;
}

std::vector<SeamEntry> ListSeams() {
// Each entry holds the expression's own text as its name and whether it is non-null, e.g.
// TORVI_SEAM(g_ScriptCommandProc) becomes {"g_ScriptCommandProc", g_ScriptCommandProc != nullptr}.
#define TORVI_SEAM(expr) SeamEntry{#expr, (expr) != nullptr}
    // The list is written out by hand, so a hook added elsewhere is reported only once a line for
    // it is added here.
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
        TORVI_SEAM(g_PlayerWorld.IsDemoPlaying),
        TORVI_SEAM(g_PlayerWorld.GetServerPlayer),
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
        TORVI_SEAM(g_ScriptCommandHooks.AddStaticTexture),
        TORVI_SEAM(g_ScriptCommandHooks.LoadLevel),
        TORVI_SEAM(g_ScriptCommandHooks.AddNPC),
        TORVI_SEAM(g_ScriptScreenHooks.ResetTelop),
        TORVI_SEAM(g_ScriptScreenHooks.ClearSprites),
        TORVI_SEAM(g_ScriptScreenHooks.ResetFade),
        TORVI_SEAM(g_ScriptCommandProc),
        TORVI_SEAM(g_BGMTitleHandler),
        TORVI_SEAM(g_DemoCommandProc),
        TORVI_SEAM(g_DemoDisconnectProc),
    };
#undef TORVI_SEAM
}
