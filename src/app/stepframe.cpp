// The control step: the frame's input goes to one consumer, in order of
// precedence.
#include <algorithm>

#include "app/frame.h"
#include "console/chatinput.h"
#include "foundation/consolehooks.h"
#include "engine/frameloop.h"
#include "foundation/vecmath.h"
#include "input/input.h"
#include "level/demo.h"
#include "level/levelcontroller.h"
#include "level/script.h"
#include "net/packet.h"
#include "net/udpclient.h"
#include "render/bitmapcontroller.h"
#include "ui/eroge.h"
#include "ui/menu.h"
#include "ui/typeselector.h"
#include "world/camera.h"
#include "world/player.h"
#include "world/weapon.h"

namespace {

constexpr float kTurnRate = 0.00035f;  // units of pi per mouse count
constexpr float kPitchLimit = 0.48f;
constexpr float kFreeCameraSpeed = 0.2f;
// 60 * 0.1 is 6.0, so the easing used for camera and player velocity takes 6 frames.
constexpr int kEaseFrames = static_cast<int>(60 * 0.1);
constexpr float kPushedSpeed = 1.0f;   // at or above it the player is being pushed
// A pushed player loses 5% of its speed each step; a speed of 2.0 becomes 1.9.
constexpr float kPushedSlowDown = 0.95f;

bool IsClientConnected() { return g_UDPClient && g_UDPClient->IsConnected(); }

// The order is look, then movement, then weapons. Looking is applied even to a player who is not
// alive, so a dead player can still turn the view; everything after the alive check needs a live
// player.
void FirstPersonControl(CPlayer* p) {
    const ActionRecord& in = g_Input->Current(0);
    // Dividing by zoom makes a zoomed view turn slower: at zoom 4 each mouse count turns a quarter
    // as far. A zoom of 0 or below counts as 1, so the division never uses zero.
    const float zoom = p->m_Zoom > 0 ? p->m_Zoom : 1.0f;
    p->Rotation.x += g_Input->TurnY() * kTurnRate / zoom;
    p->Rotation.y += g_Input->TurnX() * kTurnRate / zoom;
    p->Rotation.x = std::clamp(p->Rotation.x, -kPitchLimit, kPitchLimit);
    Vec3 facing;
    // A long +Z vector rotated by the clamped angles gives the direction the player looks.
    Vec3RotateByAngles(&facing, Vec3(0, 0, 10000), p->Rotation.x, p->Rotation.y, p->Rotation.z);
    p->SetDirection(facing);
    if (!p->IsAlive()) return;

    // Speed is measured once, before this step's move, so the same value decides movement,
    // charging and firing for the whole step.
    const float speed = platform::Vec3Length(p->Velocity);
    if (speed < kPushedSpeed) {
        float vertical = 0.0f;
        // Holding Crouch and Jump together gives a vertical input of 0.
        if (g_Input->IsButtonHeld(BUTTON_CROUCH)) vertical -= 1.0f;
        if (g_Input->IsButtonHeld(BUTTON_JUMP)) vertical += 1.0f;
        p->m_ChargeSide = -1;
        p->Turn(in.x, in.y);
        p->MoveStep(in.x, vertical, in.y);
    } else {
        Vec3SetLength(&p->Velocity, speed * kPushedSlowDown);
    }
    if (speed < kPushedSpeed) {
        // Holding Dash builds up the charge; the step in which it is let go starts the charge in
        // the current axis direction.
        if (g_Input->IsButtonHeld(BUTTON_DASH)) {
            p->ChargeUp();
        } else if (g_Input->IsButtonReleased(BUTTON_DASH)) {
            p->ChargeStart(in.x, in.y);
        }
    }

    // Weapon choice, reload and special moves are read only while connected to a server.
    if (IsClientConnected()) {
        if (!p->m_SpecialMove.Running()) {
            if (g_Input->IsButtonPressed(BUTTON_PRIMARYWEAPON)) p->SelectWeapon(0);
            if (g_Input->IsButtonPressed(BUTTON_SECONDARYWEAPON)) p->SelectWeapon(1);
            if (g_Input->IsButtonPressed(BUTTON_MELEEWEAPON)) p->SelectWeapon(2);
        }
        if (g_Input->IsButtonPressed(BUTTON_RELOAD)) p->Reload();
        // Keys 1, 2 and 3 start StartSpecialMove2, StartSpecialMove1 and StartSpecialMove3,
        // checked in that order, so at most one special move starts per step.
        if (IsKeyTriggered(DIK_1)) {
            p->StartSpecialMove2();
        } else if (IsKeyTriggered(DIK_2)) {
            p->StartSpecialMove1();
        } else if (IsKeyTriggered(DIK_3)) {
            p->StartSpecialMove3();
        }
    }

    CWeapon* w = p->GetCurrentWeapon();
    if (speed < kPushedSpeed && w && !w->IsReloading() && !p->m_SpecialMove.Running()) {
        // Automatic weapons fire on every step the button is held; the others fire only on the
        // step it is first pressed.
        const bool fire = w->m_Automatic ? g_Input->IsButtonHeld(BUTTON_ATTACK0) : g_Input->IsButtonPressed(BUTTON_ATTACK0);
        if (fire) p->Fire();
    }
    // Only a weapon with m_Scope equal to 1 and no cooldown can zoom. A zoom of exactly 1 becomes
    // 4, and any other zoom goes back to 1.
    if (w && g_Input->IsButtonPressed(BUTTON_ATTACK1) && w->m_Scope == 1 && w->m_Cooldown == 0) {
        p->SetZoom(p->m_Zoom == 1 ? 4 : 1);
    }
}

void FreeCameraMove();

void FreeCameraControl() {
    if (!g_Camera) return;
    Vec3 turned = g_Camera->Direction;
    TurnDirection(&turned, g_Input->TurnY() * kTurnRate, g_Input->TurnX() * kTurnRate, 0.0f);
    // Never turn to look straight up or straight down.
    const Vec3 n = platform::Vec3Normalized(turned);
    // A dot product of 0.95 against the up or down axis is about 18 degrees from vertical. A turn
    // that would bring the view closer than that is dropped entirely, and the old direction stays.
    if (platform::Vec3Dot(n, g_AxisY) < 0.95f && platform::Vec3Dot(n, g_AxisNegY) < 0.95f) g_Camera->SetDirection(turned);
    FreeCameraMove();
}

// The free camera's move: the axes and Jump/Crouch in the camera's frame.
void FreeCameraMove() {
    const ActionRecord& in = g_Input->Current(0);
    Vec3 move;
    // Each axis sign adds one unit vector, so a diagonal input adds two. The sum is built in
    // camera space before it is turned into world space.
    if (in.y > 0) move += Vec3(0, 0, 10000);
    if (in.y < 0) move += Vec3(0, 0, -10000);
    if (in.x > 0) move += Vec3(10000, 0, 0);
    if (in.x < 0) move += Vec3(-10000, 0, 0);
    if (g_Input->IsButtonHeld(BUTTON_CROUCH)) {
        move += Vec3(0, -10000, 0);
    } else if (g_Input->IsButtonHeld(BUTTON_JUMP)) {
        move += Vec3(0, 10000, 0);
    }
    Vec3RelativeToDirection(&move, &g_Camera->Direction, 0, 0, 0);
    // Setting the length after the turn gives every direction the same speed of 0.2, so a diagonal
    // is no faster than straight ahead.
    Vec3SetLength(&move, kFreeCameraSpeed);
    g_Camera->VelocityTo(move, kEaseFrames);
}

// Watches the next player in play after the watched one (at most one turn).
void WatchNextPlayer() {
    // Counting i from 1 to kSlotCount visits every other slot, wrapping past the end, and reaches
    // the watched slot itself last. If no player is in play, g_WatchedPlayer stays as it was.
    for (int i = 1; i <= CPlayer::kSlotCount; ++i) {
        const int slot = (g_WatchedPlayer + i) % CPlayer::kSlotCount;
        CPlayer* p = g_Players[slot];
        if (p && !p->IsDead()) {
            g_WatchedPlayer = slot;
            break;
        }
    }
    // The camera is aimed again even when the search found no one, as long as the watched slot
    // holds a player.
    if (g_Camera && g_Players[g_WatchedPlayer]) g_Camera->SetTarget(g_Players[g_WatchedPlayer]);
}

void DemoPlaybackControl() {
    // Read on each step: holding 1 plays at double speed, holding 2 at half speed, and otherwise
    // at normal speed.
    g_DemoPlayer->SetSpeed(IsKeyHeld(DIK_1) ? 2.0f : IsKeyHeld(DIK_2) ? 0.5f : 1.0f);
    if (!g_Camera) return;
    // The mode is read once, so a switch made by Attack1 below takes effect from the next step.
    const int mode = g_Camera->m_Mode;
    if (mode == CCamera::kFree) {
        g_Camera->Rotation.x += g_Input->TurnY() * kTurnRate;
        g_Camera->Rotation.y += g_Input->TurnX() * kTurnRate;
        g_Camera->Rotation.x = std::clamp(g_Camera->Rotation.x, -kPitchLimit, kPitchLimit);
        Vec3 facing;
        Vec3RotateByAngles(&facing, Vec3(0, 0, 10000), g_Camera->Rotation.x, g_Camera->Rotation.y,
                           g_Camera->Rotation.z);
        g_Camera->SetDirection(facing);
        FreeCameraMove();
    } else if (g_Input->IsButtonReleased(BUTTON_ATTACK0)) {
        WatchNextPlayer();
    }
    // Attack1 cycles first-person, then free, then top-down, then back to first-person. Stepping
    // the watched slot back by one before WatchNextPlayer makes the search try the same player
    // first: watched 3 becomes 2, and the search then finds 3 if that player is still in play.
    if (g_Input->IsButtonPressed(BUTTON_ATTACK1)) {
        if (mode == CCamera::kFirstPerson) {
            g_Camera->SetMode(CCamera::kFree, 0);
        } else if (mode == CCamera::kFree) {
            g_Camera->m_Mode = CCamera::kTopDown;
            g_WatchedPlayer = (g_WatchedPlayer + CPlayer::kSlotCount - 1) % CPlayer::kSlotCount;
            WatchNextPlayer();
        } else if (mode == CCamera::kTopDown) {
            g_Camera->m_Mode = CCamera::kFirstPerson;
            g_WatchedPlayer = (g_WatchedPlayer + CPlayer::kSlotCount - 1) % CPlayer::kSlotCount;
            WatchNextPlayer();
        }
    }
}

void LocalControl() {
    CPlayer* p = g_LocalPlayer;
    if (!p) return;
    // Attack0 acts only once the player's input lock is over. While connected, it asks for a spawn
    // only when the player is waiting and the level is not play-locked; while not connected, it
    // runs "/disconnect".
    if (g_Input->IsButtonPressed(BUTTON_ATTACK0) && p->IsInputLockOver()) {
        if (IsClientConnected()) {
            // A waiting player asks the server for a spawn.
            const bool playLocked = g_LevelController && g_LevelController->m_PlayLock;
            if (p->IsWaiting() && !playLocked) g_UDPClient->RequestSpawn();
        } else {
            g_ExecuteCommand("/disconnect");
        }
    }
    // With no camera the step takes the free-camera path, and FreeCameraControl returns straight
    // away because the camera is null.
    const int mode = g_Camera ? g_Camera->m_Mode : CCamera::kFree;
    if (mode == CCamera::kFirstPerson) {
        FirstPersonControl(p);
    } else if (mode == CCamera::kFree) {
        FreeCameraControl();
    } else if (mode == CCamera::kFollow) {
        // In follow mode a live local player is eased to a stop instead of being steered.
        if (p->IsAlive()) p->VelocityTo(Vec3(), kEaseFrames);
    }
}

}  // namespace

// The steps that always run come first: polling, the type selector's input, demo playback (which
// gives player 0 the recorded input) and demo recording. After those, input goes to the first
// consumer that claims it, and that consumer ends the step: Alt+Enter, the message window, demo
// playback control, a control-locked scene, and the open console. Only after all of these do the
// popup menu and the local player get the input.
void StepFrame() {
    if (!g_Input) return;
    g_Input->Poll(0);
    if (g_TypeSelector) g_TypeSelector->OnInput(&g_Input->Current(0));
    const bool demoPlaying = g_DemoPlayer && g_DemoPlayer->IsAlive();
    if (demoPlaying) {
        g_DemoPlayer->PlayFrame();
        if (g_Players[0]) g_Players[0]->ApplyInput();
    }
    if (g_DemoRecorder && g_DemoRecorder->IsAlive()) g_DemoRecorder->RecordFrame();
    // Runs before any early return, so Tab shows the team panel even during a scene or a demo.
    g_ShowTeamPanel = IsKeyHeld(DIK_TAB) ? 1 : 0;

    // Alt+Enter toggles window / full screen and ends the step.
    if ((IsKeyHeld(DIK_LMENU) || IsKeyHeld(DIK_RMENU)) && IsKeyHeldUnconsumed(DIK_RETURN)) {
        // -1 makes the screen-mode setting flip between window and full screen.
        g_ExecuteCommand("/system Renderer.SetScreenMode -1");
        return;
    }
    // The message window takes Enter while it is shown, and the rest of the step with it.
    if (StepErogeControl([] {
            if (g_StepScript) g_StepScript->RunNext();
        }))
        return;
    if (g_DemoPlayer && g_DemoPlayer->IsAlive()) {
        // A replayed result holds the controls as in play, and Enter does what
        // its line says ("Enter: back to the title"), ending the playback.
        if (g_LevelScript && g_LevelScript->m_ControlLock && IsKeyTriggered(DIK_RETURN)) {
            g_LevelScript->RunScriptMinus1();
            // If the script's step ended the demo, the playback controls are skipped for this
            // step.
            if (!g_DemoPlayer->IsAlive()) return;
        }
        DemoPlaybackControl();
        return;
    }
    // A playing scene holds the controls: Enter skips it, the player stands still.
    if (g_LevelScript && g_LevelScript->m_ControlLock) {
        if (IsKeyTriggered(DIK_RETURN)) g_LevelScript->RunScriptMinus1();
        if (g_LocalPlayer) {
            // Velocity, move vector and easing target are all zeroed, so no motion left over from
            // before the scene keeps the player moving.
            g_LocalPlayer->AddVelocity(Vec3());
            g_LocalPlayer->SetMoveVector(Vec3());
            g_LocalPlayer->VelocityTo(Vec3(), kEaseFrames);
        }
        return;
    }
    // While the console is open, neither the menu nor the player gets any input.
    if (g_ConsoleInput && g_ConsoleInput->IsOpen()) return;
    // The popup menu takes Up, Down and Enter but does not end the step.
    StepPopupControl();
    LocalControl();
}
