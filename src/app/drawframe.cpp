// The draw step and the control step: every object's frame step in its
// fixed order.
#include "app/frame.h"
#include "audio/audio.h"
#include "audio/sound.h"
#include "console/chatinput.h"
#include "console/chatlog.h"
#include "engine/frameloop.h"
#include "engine/tasklist.h"
#include "level/demo.h"
#include "level/levelcontroller.h"
#include "level/script.h"
#include "net/udpclient.h"
#include "net/udpserver.h"
#include "render/bitmapcontroller.h"
#include "render/resourcemanager.h"
#include "render/spritefont.h"
#include "render/texture.h"
#include "ui/countdown.h"
#include "ui/crosshair.h"
#include "ui/damageindicator.h"
#include "ui/eroge.h"
#include "ui/fade.h"
#include "ui/hud.h"
#include "ui/menu.h"
#include "ui/noise.h"
#include "ui/portrait.h"
#include "ui/roll.h"
#include "ui/screenmarker.h"
#include "ui/screentext.h"
#include "ui/sprite2d.h"
#include "ui/telop.h"
#include "ui/typeselector.h"
#include "world/bomb.h"
#include "world/camera.h"
#include "world/landscape.h"
#include "world/modelobject.h"
#include "world/octree.h"
#include "world/player.h"
#include "world/sky.h"
#include "world/spark.h"
#include "world/taskgroup.h"
#include "world/weapon.h"

void (*g_DrawPassHook)(int pass) = nullptr;

namespace {
void EndPass(DrawPass pass) {
    if (g_DrawPassHook) g_DrawPassHook(pass);
}

template <typename T>
void StepIf(T* task) {
    if (task) task->Frame();
}

bool FirstPerson() { return g_Camera && g_Camera->m_Mode == CCamera::kFirstPerson; }

bool DemoPlaying() { return g_DemoPlayer && g_DemoPlayer->IsAlive(); }

// The player the camera and the HUD follow: the watched one while a demo
// plays, else the local player while it is alive.
CPlayer* FollowedPlayer() {
    if (DemoPlaying()) return g_Players[g_WatchedPlayer];
    return g_LocalPlayer && g_LocalPlayer->IsAlive() ? g_LocalPlayer : nullptr;
}

void StepNetworkPlayers() {
    const int32_t own = g_LocalPlayer ? g_LocalPlayer->m_LocalId : -1;
    for (int i = 0; i < CPlayer::kSlotCount; ++i) {
        CPlayer* p = g_Players[i];
        if (!p || !p->IsAlive()) continue;
        // The local player's own slot is drawn as the local player, except in a demo.
        if (i == own && !DemoPlaying()) {
            p->Process(false);
        } else {
            p->Frame();
        }
    }
}

// A scene holding the controls stops the network players, never the local
// one: the control step holds it still, and it must stay on screen.
void StepPlayers() {
    if (!g_LevelScript || !g_LevelScript->m_ControlLock) StepNetworkPlayers();
    if (!DemoPlaying()) StepIf(g_LocalPlayer);
}

// Low-health cue, the scope picture and the crosshair of the followed player.
void StepFirstPersonCues() {
    CPlayer* p = FirstPerson() ? FollowedPlayer() : nullptr;
    // A watched player that died keeps its last state: no cues from it.
    if (!p || !p->IsAlive()) return;
    if (p->m_HitPoints < 25 && g_FrameCount % static_cast<int>(60 * 1.5) == 0 && g_ResourceManager) {
        PlaySE(g_ResourceManager->GetSE("vitalcheck"), nullptr, false, false);
    }
    if (p->m_Zoom >= 4 && g_ResourceManager && !g_DropFrame) {
        if (CTexture* scope = g_ResourceManager->GetTexture("scope")) {
            platform::Rect source{0, 0, 320, 240};
            scope->DrawRectScaled(0, 0, source, g_ScreenWidth * 0.003125f, 0xFFFFFFFF);
        }
    }
    CWeapon* w = p->GetCurrentWeapon();
    if (w && g_Crosshair) {
        if (w->m_Scope == 0 || p->m_Zoom > 1) {
            g_Crosshair->SetSpread(w->m_Recoil);
            g_Crosshair->Frame();
        } else {
            g_Crosshair->Process(false);
        }
    }
}
// The title, recording, playback and follow-mode badges.
void StepBadges(CBitmapController* r) {
    HUDBadgeSituation badges;
    badges.titleLevel = g_LevelController && g_LevelController->m_LevelName == "os";
    badges.hasDevice = r && r->GetDevice();
    badges.recorderWaiting = g_DemoRecorder && g_DemoRecorder->IsWaiting();
    badges.recorderAlive = g_DemoRecorder && g_DemoRecorder->IsAlive();
    badges.demoPlaying = g_PlayerWorld.IsDemoPlaying && g_PlayerWorld.IsDemoPlaying();
    badges.messageWindowAlive = g_StaticEroge && g_StaticEroge->IsAlive();
    badges.cameraMode = g_Camera ? g_Camera->m_Mode : CCamera::kFree;
    StepHUDBadges(badges);
}
}  // namespace

void PlaceChatLines() {
    if (!g_ConsoleLog) return;
    // The portraits' places are kept free whether a portrait shows or not,
    // so the lines do not jump when one opens; so is the crosshair's cell
    // in first person, where it comes and goes with the weapon and the zoom.
    std::vector<platform::Rect> keepOut = {CScreenOverlay::Slot(0), CScreenOverlay::Slot(1)};
    if (FirstPerson()) keepOut.push_back(CCrosshair::Cell());
    if (g_StaticEroge && !g_StaticEroge->IsDead()) keepOut.push_back(g_StaticEroge->TextRect());
    if (g_TextGroup)
        for (const platform::Rect& r : g_TextGroup->LastingTextRects()) keepOut.push_back(r);
    if (g_ShowTeamPanel) keepOut.push_back(TeamPanelTextRect());
    if (g_ActivePopup && g_ActivePopup->IsAlive())
        for (size_t i = 0; i < g_ActivePopup->GetItemCount(); ++i) keepOut.push_back(g_ActivePopup->ItemRect(i));
    g_ConsoleLog->SetBand(CConsoleLog::FreeBand(CConsoleLog::DefaultBand(), keepOut));
}

bool IsServerLampLit() { return g_UDPServer && g_UDPServer->IsOpen(); }

bool IsClientLampLit() { return g_UDPClient && g_UDPClient->IsConnected(); }

void FillStatusReadouts() {
    StatusReadouts& r = g_StatusReadouts;
    const CCamera* camera = g_Camera;
    r.cameraPosition = camera ? camera->Position : Vec3();
    r.cameraRotation = camera ? camera->Rotation : Vec3();
    r.cameraDirection = camera ? camera->Direction : Vec3();
    r.serverLamp = IsServerLampLit();
    r.clientLamp = IsClientLampLit();
    r.drawnSectors = g_DrawnSectors;
    r.culledSectors = g_CulledSectors;
    r.drawnPatches = g_DrawnPatches;
}

void DrawFrame() {
    ++g_FrameCount;
    CBitmapController* r = g_BitmapController;
    if (r) {
        CPlayer* followed = FirstPerson() ? FollowedPlayer() : nullptr;
        const float zoom = followed && followed->m_Zoom > 0 ? followed->m_Zoom : 1.0f;
        r->SetSceneProjection(zoom);
        r->UpdateScreenEffects();
        r->BeginScene();
        // The sky model covers the whole background.
        if (g_SkyModel && g_SkyModel->IsAlive()) {
            r->ClearZ();
        } else {
            r->Clear();
        }
    }

    // Camera group.
    g_DrawnSectors = g_CulledSectors = g_DrawnPatches = 0;
    if (g_Camera && (!r || !r->IsFlashing() || r->m_FlashPhase)) g_Camera->Frame();
    StepIf(g_LevelScript);
    if (g_Camera && g_Audio) g_Audio->SetListener(g_Camera->Position, g_Camera->m_FrontPoint, g_Camera->AuxA, Vec3());

    EndPass(kPassBegin);

    // The level's own world objects.
    StepIf(g_LevelController);
    EndPass(kPassLevel);

    // World statics.
    StepIf(g_ModelGroup);
    StepIf(g_StaticSky);
    // The sky model is stepped by the level controller, behind the level;
    // a second step here would draw it twice and run its spin at double speed.
    if (g_ScreenMarker) g_ScreenMarker->UpdateWorldQuad();
    EndPass(kPassSky);

    // World lists.
    if (g_CountdownTrigger) g_CountdownTrigger->Tick();
    StepTaskList(g_EffectTasks);
    StepIf(g_SoundManager);
    StepIf(g_CurrentBGM);
    EndPass(kPassEffects);
    if (r) r->CaptureForInvisible();
    EndPass(kPassCapture);

    StepPlayers();
    EndPass(kPassPlayers);
    if (g_Camera && (g_Camera->m_Mode == CCamera::kFirstPerson || g_Camera->m_Mode == CCamera::kTopDown)) {
        // Outside a demo the HUD is the local player's, as the camera is.
        const int32_t own = g_LocalPlayer ? g_LocalPlayer->m_LocalId : -1;
        if (DemoPlaying()) {
            DrawHUD(g_WatchedPlayer);
        } else if (own >= 0 && own < CPlayer::kSlotCount) {
            DrawHUD(own);
        }
    }
    if (g_ShowTeamPanel) DrawTeamPanel();
    StepFirstPersonCues();
    StepBadges(r);

    // Screen overlays.
    StepTaskList(g_OverlayTasks);
    StepIf(g_StaticEroge);

    // Screen group.
    StepIf(g_TypeSelector);
    StepIf(g_DamageIndicator);
    StepIf(g_BombManager);
    StepIf(g_EffectList);
    if (g_CountdownTrigger) g_CountdownTrigger->Tick();  // the second tick of the step
    PlaceChatLines();
    if (g_ConsoleLog && g_ConsoleLog->IsReady()) g_ConsoleLog->Frame();
    if (g_ConsoleInput && g_ConsoleInput->IsReady()) g_ConsoleInput->Frame();
    StepIf(g_UDPServer);
    StepIf(g_ScreenMarker);
    StepIf(g_SystemFade);
    StepIf(g_NoiseEffect);
    StepIf(g_Sprite2DGroup);
    StepIf(g_TextGroup);
    StepIf(g_ComTelop);
    if (g_ActivePopup && g_ActivePopup->IsAlive()) g_ActivePopup->Frame();

    StepIf(g_RollTransition);

    if (g_StatsOverlayMode) {
        FillStatusReadouts();
        DrawStatsOverlay();
    } else {
        DrawStatsOverlay2();
    }
    EndPass(kPass2D);
    if (r) {
        r->EndScene();
        r->Present();
    }
    EndPass(kPassPresent);
}
