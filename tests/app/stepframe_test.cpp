// The control step on scripted input: who takes the frame's input.
#include <gtest/gtest.h>

#include <memory>

#include "app/frame.h"
#include "engine/frameloop.h"
#include "foundation/util.h"
#include "input/input.h"
#include "level/script.h"
#include "platform/input_fake_window.h"
#include "support/test_support.h"
#include "world/camera.h"
#include "world/player.h"

namespace {

using Frame = platform::ScriptedInput::Frame;

// Tests the per-frame control step by feeding scripted input frames through a fake window into the
// global input object, then reading back the global camera, player, script and UI state it
// changed. StepFrameTest builds g_Input, g_Camera and g_LocalPlayer fresh for each test and
// deletes them, together with any g_LevelScript a test made, in TearDown. Step queues one frame
// and then runs one StepFrame, so each Step call is one frame of play. ControlStepTest adds a
// recorder for executed commands, a shot counter and a weapon ready to fire. It uses them to check
// which consumer takes a frame's input, how demo playback chooses whom to watch, and the firing,
// zoom, weapon-key and special-move rules.
struct StepFrameTest : ::testing::Test {
    torvi_test::ScopedGameDir dir;
    torvi_test::FakeInputWindow window;
    // Ownership passes to g_Input at Create; this raw pointer stays valid while g_Input lives and
    // is used only to queue frames.
    platform::ScriptedInput* script = nullptr;

    void SetUp() override {
        // The same three flags are given to the device here and to Create below.
        auto dev = std::make_unique<platform::ScriptedInput>(&window, true, true, false);
        script = dev.get();
        g_Input = new CInput();
        // A failed ASSERT returns from SetUp, so the camera and player below are never made and
        // the test body does not run.
        ASSERT_TRUE(g_Input->Create(&window, true, true, false, std::move(dev)));
        g_Input->SetDefaultMoveKeys();
        g_Camera = new CCamera();
        g_LocalPlayer = new CPlayer(-1, true);
        g_LocalPlayer->Activate();
        Step(Frame());  // settle: nothing held at start counts as pressed
    }
    // Deletes in the reverse order of SetUp and sets every pointer back to null so the next test
    // starts without stale globals; g_LevelScript is deleted here even when a test never made one,
    // which is harmless on null.
    void TearDown() override {
        delete g_LocalPlayer;
        g_LocalPlayer = nullptr;
        delete g_Camera;
        g_Camera = nullptr;
        delete g_Input;
        g_Input = nullptr;
        delete g_LevelScript;
        g_LevelScript = nullptr;
    }
    // The frame is queued before StepFrame runs, so that step reads it as the current frame's
    // input.
    void Step(const Frame& f) {
        script->Queue(f);
        StepFrame();
    }
};

}  // namespace

// Pitch (Rotation.x) is clamped to ±0.48. Fifty frames of large upward motion end on the upper
// bound, and a hundred frames of large downward motion end on the lower one, whatever the
// sensitivity. Positive horizontal motion gives a positive yaw.
TEST_F(StepFrameTest, FirstPersonMouseTurnsAndPitchStaysInItsLimits) {
    g_Camera->m_Mode = CCamera::kFirstPerson;
    for (int i = 0; i < 50; ++i) Step(Frame().Motion(100, 1000));  // far past the limit
    EXPECT_FLOAT_EQ(g_LocalPlayer->Rotation.x, 0.48f);
    EXPECT_GT(g_LocalPlayer->Rotation.y, 0.0f);
    for (int i = 0; i < 100; ++i) Step(Frame().Motion(0, -1000));
    EXPECT_FLOAT_EQ(g_LocalPlayer->Rotation.x, -0.48f);
}

// One frame of horizontal motion is measured at the normal zoom, then the same motion at zoom 4
// must give a quarter of that yaw; yaw is reset to 0 between the two so only the second turn is
// measured.
TEST_F(StepFrameTest, AScopeQuartersTheTurn) {
    g_Camera->m_Mode = CCamera::kFirstPerson;
    Step(Frame().Motion(100, 0));
    const float normal = g_LocalPlayer->Rotation.y;
    g_LocalPlayer->Rotation.y = 0;
    g_LocalPlayer->m_Zoom = 4;
    Step(Frame().Motion(100, 0));
    EXPECT_NEAR(g_LocalPlayer->Rotation.y, normal / 4, 1e-6f);
}

TEST_F(StepFrameTest, FreeCameraMovesWithTheKeys) {
    g_Camera->m_Mode = CCamera::kFree;
    g_Camera->ComputeView();  // the draw step steps the camera before the control step
    // Position is taken after the first view step so the distance checked below comes only from
    // the W frames.
    const Vec3 start = g_Camera->Position;
    for (int i = 0; i < 30; ++i) {
        Step(Frame().Key(DIK_W));
        // The control step sets the move and the view step applies it, so both run in each frame,
        // as in play.
        g_Camera->ComputeView();
    }
    // Restarted every step, the eased move approaches 0.2 a frame.
    EXPECT_GT(platform::Vec3Length(g_Camera->Velocity), 0.15f);
    EXPECT_LE(platform::Vec3Length(g_Camera->Velocity), 0.2f + 1e-4f);
    // Thirty frames at nearly 0.2 a frame come to somewhat under 6, well past the 3.0 this check
    // asks for.
    EXPECT_GT(g_Camera->Position.z, start.z + 3.0f);  // forward, along the camera's facing
}

// With a scene's control lock set, a frame of mouse motion leaves both yaw and pitch at exactly 0.
TEST_F(StepFrameTest, AScenePlayingHoldsTheControls) {
    g_Camera->m_Mode = CCamera::kFirstPerson;
    g_LevelScript = new CScript();
    g_LevelScript->m_ControlLock = 1;
    Step(Frame().Motion(100, 100));
    EXPECT_EQ(g_LocalPlayer->Rotation.y, 0.0f);
    EXPECT_EQ(g_LocalPlayer->Rotation.x, 0.0f);
}

// The panel follows the held key rather than toggling: 1 on the frame Tab is down, 0 on the next,
// empty frame.
TEST_F(StepFrameTest, TabShowsTheTeamPanelWhileHeld) {
    Step(Frame().Key(DIK_TAB));
    EXPECT_EQ(g_ShowTeamPanel, 1);
    Step(Frame());
    EXPECT_EQ(g_ShowTeamPanel, 0);
}

// ---- who takes the input, and the first-person rules ----

#include <functional>
#include <string>
#include <vector>

#include "console/chatinput.h"
#include "foundation/consolehooks.h"
#include "level/demo.h"
#include "net/client_support.h"
#include "ui/eroge.h"
#include "ui/menu.h"
#include "world/weapon.h"

namespace {

// File-scope state lets the capture-less lambdas installed in SetUp record what the control step
// sent.
std::vector<std::string> g_Commands;
int g_Shots = 0;

struct ControlStepTest : StepFrameTest {
    // Saved so TearDown can put the command hook back and later tests run commands as before.
    ExecuteCommandProc oldHook = nullptr;
    CWeapon* weapon = nullptr;

    void SetUp() override {
        StepFrameTest::SetUp();
        g_Commands.clear();
        g_Shots = 0;
        oldHook = g_ExecuteCommand;
        g_ExecuteCommand = [](const char* line) { g_Commands.emplace_back(line); };
        // Shots are counted here instead of being sent, so the tests can count how many times the
        // weapon fired.
        g_WeaponNet.SendShot = [](const Vec3&, const Vec3&) { ++g_Shots; };
        g_Camera->m_Mode = CCamera::kFirstPerson;
        ArmWeapon();
    }
    void TearDown() override {
        // Deletes every global a test in this fixture may have created, then restores the
        // weapon-network hooks and the command hook before the base fixture tears down input,
        // camera and player.
        DeleteSingleton(g_UDPClient);
        delete g_ActivePopup;
        DeleteSingleton(g_StaticEroge);
        DeleteSingleton(g_DemoPlayer);
        DeleteSingleton(g_ConsoleInput);
        for (CPlayer*& p : g_Players) DeleteSingleton(p);
        g_WeaponNet = CWeaponNet();
        g_ExecuteCommand = oldHook;
        StepFrameTest::TearDown();
    }
    // A weapon in hand that can fire at every step.
    void ArmWeapon() {
        weapon = g_LocalPlayer->GetWeapon(0);
        // The fire button uses the current weapon, so slot 0 is made current as well as being
        // returned.
        g_LocalPlayer->m_CurrentWeapon = weapon;
        weapon->m_Rounds = -1;
        weapon->m_ShotInterval = 0;
        weapon->m_Cooldown = 0;
    }
    // Presses and releases: the next Step sees the button newly pressed.
    void Tap(const Frame& f) {
        Step(f);
        Step(Frame());
    }
    // Fills every player slot with a live player so the demo tests have someone to follow;
    // TearDown deletes them all.
    void MakeSlots() {
        for (int i = 0; i < CPlayer::kSlotCount; ++i) {
            g_Players[i] = new CPlayer(i, true);
            g_Players[i]->State = CTask::kAlive;
        }
    }
};

}  // namespace

// From the top of the order down, each consumer of the input ends the step
// for the ones after it; the popup alone lets the player go on.
TEST_F(ControlStepTest, EachConsumerEndsTheStepForTheOnesAfterIt) {
    // All five consumers are active together, from the message window down to the console line, so
    // the table below can remove them one at a time from the top.
    g_StaticEroge = new CStaticEroge();
    g_StaticEroge->State = CTask::kAlive;
    g_DemoPlayer = new CDemoPlayer();
    g_DemoPlayer->State = CTask::kAlive;
    g_LevelScript = new CScript();
    g_LevelScript->m_ControlLock = 1;
    g_ConsoleInput = new CConsoleInput();
    g_ConsoleInput->SetOpen(true);
    auto* popup = new CMenu();
    // The popup gets three items so a Down key can move its selection from 0 to 1.
    popup->Lock();
    for (const char* label : {"a", "b", "c"}) popup->AddItem(label, "", "", nullptr);
    g_ActivePopup = popup;

    // For each row, which of the four effects the same frame should produce while that consumer is
    // the topmost one left.
    struct Row {
        const char* consumer;
        std::function<void()> remove;  // takes the consumer away afterwards
        bool command, demoSpeed, popupMoves, turns;
    };
    // Trace: in the first row Alt+Enter is taken and runs the screen-mode command, and nothing
    // else happens. Each later row has one more consumer removed. Only demo playback changes the
    // demo speed. Only in the last row do both the popup selection and the player's yaw move.
    const Row rows[] = {
        {"Alt+Enter", [] {}, true, false, false, false},
        {"message window", [] { g_StaticEroge->State = CTask::kDead; }, false, false, false, false},
        {"demo playback", [] { g_DemoPlayer->State = CTask::kDead; }, false, true, false, false},
        {"scene control lock", [] { g_LevelScript->m_ControlLock = 0; }, false, false, false, false},
        {"console line", [] { g_ConsoleInput->SetOpen(false); }, false, false, false, false},
        {"popup and player", [] {}, false, false, true, true},
    };
    // Alt+Enter is sent only in the first row. It is the topmost consumer and takes nothing away
    // afterwards, so sending it again would end every later row.
    bool first = true;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.consumer);
        g_Commands.clear();
        // The demo speed, popup selection and rotation are reset each row so each check reads only
        // this row's frame.
        g_DemoPlayer->m_Speed = 1.0f;
        popup->m_Selected = 0;
        g_LocalPlayer->Rotation = Vec3();
        // One frame carries a probe for each consumer: key 1, the Down key and mouse motion.
        Frame f = Frame().Key(DIK_1).Key(DIK_DOWN).Motion(100, 0);
        if (first) f.Key(DIK_RMENU).Key(DIK_RETURN);
        Step(f);
        EXPECT_EQ(!g_Commands.empty(), row.command);
        if (row.command) {
            EXPECT_EQ(g_Commands[0], "/system Renderer.SetScreenMode -1");
        }
        // The speed is set to 1.0 before each row and reads 2.0 only when demo playback took the
        // frame.
        EXPECT_EQ(g_DemoPlayer->m_Speed == 2.0f, row.demoSpeed);
        EXPECT_EQ(popup->m_Selected == 1, row.popupMoves);
        EXPECT_EQ(g_LocalPlayer->Rotation.y != 0.0f, row.turns);
        // The empty frame releases every key, so the next row's keys count as newly pressed.
        Step(Frame());
        row.remove();
        first = false;
    }
}

// On the release of the left button, g_WatchedPlayer moves to the next slot whose player is not
// dead, wrapping past the last slot. For example, from 15 with 0 and 1 dead it lands on 2. With
// everyone dead it stays where it was.
TEST_F(ControlStepTest, DemoFollowsTheNextPlayerThatIsNotDead) {
    MakeSlots();
    g_DemoPlayer = new CDemoPlayer();
    g_DemoPlayer->State = CTask::kAlive;
    struct Row {
        int watched;
        std::vector<int> dead;
        int expected;
    };
    std::vector<int> allButThree, everyone;
    for (int i = 0; i < CPlayer::kSlotCount; ++i) {
        everyone.push_back(i);
        if (i != 3) allButThree.push_back(i);
    }
    const Row rows[] = {
        {15, {}, 0},           // wraps to the first slot
        {15, {0, 1}, 2},       // passes over the dead
        {6, {}, 7},
        {3, allButThree, 3},   // a whole turn finds only itself
        {5, everyone, 5},      // nobody to follow: stays
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.watched);
        // Rows share the same players, so all of them are made alive again before this row's dead
        // are marked.
        for (CPlayer* p : g_Players) p->State = CTask::kAlive;
        for (int i : row.dead) g_Players[i]->State = CTask::kDead;
        g_WatchedPlayer = row.watched;
        Step(Frame().MouseButton(0));
        EXPECT_EQ(g_WatchedPlayer, row.watched);  // on the release, not the press
        Step(Frame());
        EXPECT_EQ(g_WatchedPlayer, row.expected);
        // When every slot is dead nobody is followed, so the camera target is checked only in the
        // other rows.
        if (row.dead.size() < CPlayer::kSlotCount) {
            EXPECT_EQ(g_Camera->GetTarget(), g_Players[row.expected]);
        }
    }
}

// On a tap of the right button the demo camera goes first-person → free → top-down → first-person,
// and follow mode stays as it is. Entering top-down or first-person steps past the dead slot 4 to
// watch slot 5 and targets it; entering free leaves the watched player at 4.
TEST_F(ControlStepTest, DemoCameraCyclesFirstPersonFreeTopDown) {
    MakeSlots();
    g_DemoPlayer = new CDemoPlayer();
    g_DemoPlayer->State = CTask::kAlive;
    g_WatchedPlayer = 4;
    g_Players[4]->State = CTask::kDead;  // the camera passes over it on switching
    struct Row {
        int from, to;
        bool targetsWatched;
    };
    const Row rows[] = {
        {CCamera::kFirstPerson, CCamera::kFree, false},
        {CCamera::kFree, CCamera::kTopDown, true},
        {CCamera::kTopDown, CCamera::kFirstPerson, true},
        {CCamera::kFollow, CCamera::kFollow, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.from);
        g_Camera->m_Mode = row.from;
        // The target is cleared so that the check below shows the mode switch set it.
        g_Camera->SetTarget(nullptr);
        // A previous row may have moved the watched player on to 5.
        g_WatchedPlayer = 4;
        Tap(Frame().MouseButton(1));
        EXPECT_EQ(g_Camera->m_Mode, row.to);
        if (row.targetsWatched) {
            EXPECT_EQ(g_WatchedPlayer, 5);
            EXPECT_EQ(g_Camera->GetTarget(), g_Players[5]);
        } else {
            EXPECT_EQ(g_WatchedPlayer, 4);
        }
    }
}

// While the speed is 1.0 or more, a frame with W and the fire button held takes x from 2.0 to 1.9,
// leaves the move vector at 0 and fires nothing. At 0.5 the same frame fires once.
TEST_F(ControlStepTest, APushedPlayerNeitherMovesNorFiresAndSlowsDown) {
    weapon->m_Automatic = 1;
    g_LocalPlayer->Velocity = Vec3(2.0f, 0, 0);
    Step(Frame().Key(DIK_W).MouseButton(0));
    EXPECT_NEAR(g_LocalPlayer->Velocity.x, 1.9f, 1e-5f);
    EXPECT_EQ(g_LocalPlayer->m_MoveVector.z, 0.0f);
    EXPECT_EQ(g_Shots, 0);
    g_LocalPlayer->Velocity = Vec3(0.5f, 0, 0);  // below 1.0: under control again
    Step(Frame().Key(DIK_W).MouseButton(0));
    EXPECT_EQ(g_Shots, 1);
}

// Three held frames fire three times for an automatic weapon and once for any other. The empty
// frame releases the button so the next pass starts from released.
TEST_F(ControlStepTest, AutomaticWeaponsFireWhileHeldOthersOncePerPress) {
    for (uint8_t automatic : {uint8_t(1), uint8_t(0)}) {
        SCOPED_TRACE(int(automatic));
        g_Shots = 0;
        weapon->m_Automatic = automatic;
        for (int i = 0; i < 3; ++i) Step(Frame().MouseButton(0));
        Step(Frame());
        EXPECT_EQ(g_Shots, automatic ? 3 : 1);
    }
    // Nothing fires while reloading or during a special move.
    g_Shots = 0;
    // A reload countdown of 5 and then a special move lasting 10 each block the tap; the shot
    // count must stay at 0 across both.
    weapon->m_ReloadCountdown = 5;
    Tap(Frame().MouseButton(0));
    weapon->m_ReloadCountdown = 0;
    g_LocalPlayer->m_SpecialMove.first = 10;
    Tap(Frame().MouseButton(0));
    EXPECT_EQ(g_Shots, 0);
}

// Rows: a scope with no cooldown switches zoom 1→4 and 4→1, no scope stays at 1, and a cooldown of
// 5 stays at 1.
TEST_F(ControlStepTest, ZoomTogglesOnlyForAScopeThatIsNotCoolingDown) {
    struct Row {
        int scope, cooldown;
        uint8_t from, to;
    };
    const Row rows[] = {{1, 0, 1, 4}, {1, 0, 4, 1}, {0, 0, 1, 1}, {1, 5, 1, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.scope << " " << row.cooldown << " " << int(row.from));
        weapon->m_Scope = row.scope;
        weapon->m_Cooldown = row.cooldown;
        g_LocalPlayer->m_Zoom = row.from;
        Tap(Frame().MouseButton(1));
        EXPECT_EQ(g_LocalPlayer->m_Zoom, row.to);
    }
}

// Without a connection the fire button asks to leave, and the weapon keys do
// nothing; connected, it asks the server for a spawn and the keys work.
TEST_F(ControlStepTest, WeaponKeysAndTheSpawnRequestNeedTheConnection) {
    // Unconnected: with the cooldown keeping the weapon from firing, the fire tap only runs
    // "/disconnect". E and R start neither a weapon switch nor a reload.
    weapon->m_MagazineSize = 10;
    weapon->m_Rounds = 5;
    weapon->m_ReloadTime = 20;
    weapon->m_Cooldown = 3;  // keeps the fire button from firing
    g_LocalPlayer->State = CTask::kAlive;
    Tap(Frame().MouseButton(0));
    EXPECT_EQ(g_Commands, (std::vector<std::string>{"/disconnect"}));
    Tap(Frame().Key(DIK_E));
    Tap(Frame().Key(DIK_R));
    EXPECT_EQ(g_LocalPlayer->m_SwitchCountdown, 0);
    EXPECT_FALSE(weapon->IsReloading());

    client_test::FakeServer server;
    g_UDPClient = new CUDPClient();
    g_UDPClient->SetServerPort(server.port());
    g_UDPClient->Connect("127.0.0.1", "join", "join", "Tester", 1);
    ASSERT_TRUE(g_UDPClient->IsConnected());
    server.WaitFor(3);
    server.Forget();
    // The weapon is taken again from slot 0 and its fields set afresh before the connected checks.
    ArmWeapon();
    weapon->m_MagazineSize = 10;
    weapon->m_Rounds = 5;
    weapon->m_ReloadTime = 20;
    weapon->m_Cooldown = 0;
    g_LocalPlayer->State = CTask::kAlive;
    Tap(Frame().Key(DIK_R));
    EXPECT_TRUE(weapon->IsReloading());
    Tap(Frame().Key(DIK_E));
    // E picks slot 1 as the pending weapon and starts the switch countdown at its full length.
    EXPECT_EQ(g_LocalPlayer->m_PendingSlot, 1);
    EXPECT_EQ(g_LocalPlayer->m_SwitchCountdown, CPlayer::kSwitchFrames);

    // A waiting player asks for a spawn; nothing is run through the hook.
    g_Commands.clear();
    // A waiting player's fire tap goes to the server as a ready message; the command hook stays
    // empty.
    g_LocalPlayer->State = CTask::kWaiting;
    Tap(Frame().MouseButton(0));
    EXPECT_TRUE(g_Commands.empty());
    bool ready = false;
    for (const client_test::Received& r : server.WaitFor(1)) ready |= r.code == CODE_READY;
    EXPECT_TRUE(ready);
}

// The special moves are on fixed keys, read by the control step: 1 asks the
// server for move 1 (the second of the player's table), 2 for move 0, 3 for
// move 2; of keys pressed together the first in that order counts. The
// request goes out through the client's own senders, as in play.
TEST_F(ControlStepTest, TheSpecialMoveKeysAskTheServerForTheirMoves) {
    client_test::FakeServer server;
    g_UDPClient = new CUDPClient();
    g_UDPClient->SetServerPort(server.port());
    g_UDPClient->Connect("127.0.0.1", "join", "join", "Tester", 1);
    ASSERT_TRUE(g_UDPClient->IsConnected());
    InstallClientNet();
    server.WaitFor(3);
    g_LocalPlayer->State = CTask::kAlive;
    // The gauge is set to its maximum of 100 for every row.
    g_LocalPlayer->m_Gauge = g_LocalPlayer->m_MaxGauge = 100;

    struct Row {
        std::vector<uint8_t> keys;
        int32_t move;
    };
    // Rows: keys 1, 2 and 3 ask for moves 1, 0 and 2. With 2 and 1 held, 1 wins and move 1 is
    // asked; with 3 and 2 held, 2 wins and move 0 is asked.
    const Row rows[] = {{{DIK_1}, 1}, {{DIK_2}, 0}, {{DIK_3}, 2}, {{DIK_2, DIK_1}, 1}, {{DIK_3, DIK_2}, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "move " << row.move);
        server.Forget();
        Frame keys;
        for (uint8_t k : row.keys) keys.Key(k);
        Tap(keys);
        std::vector<int32_t> moves;
        for (const client_test::Received& r : server.WaitFor(1))
            if (r.code == CODE_SPECIALMOVE && !r.args.C.empty()) moves.push_back(r.args.C[0]);
        EXPECT_EQ(moves, std::vector<int32_t>{row.move});
    }
    // InstallClientNet set these global hooks, so they are reset here so that later tests do not
    // send through this test's client.
    g_PlayerNet = CPlayerNet();
    g_ClientHooks = CUDPClientHooks();
}
