/*
 * Tests CInput by driving it with platform::ScriptedInput frames on a FakeInputWindow, polling
 * player 0 and checking the ActionRecord, the key queries and the button edge queries. The
 * fixture's Open hands the scripted device to CInput. It keeps a raw pointer so tests can queue
 * frames after ownership has moved. Binds come from and go back to "torvi.ini" in a scratch
 * ScopedGameDir, and the log goes to "log/torvi.txt" there. Tests that check the file or the log
 * destroy the CInput first, because the binds are stored and the devices released only then.
 */
#include "input/input.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>

#include "support/test_support.h"
#include "platform/input_fake_window.h"

namespace {

using Frame = platform::ScriptedInput::Frame;

using FakeWindow = torvi_test::FakeInputWindow;

// A CInput on scripted devices in a fresh program folder.
class InputTest : public ::testing::Test {
protected:
    // Builds the device, then the CInput, then calls Create; each flag says whether that scripted
    // device can be made. The result goes into created rather than an assertion, so tests of a
    // failed opening can still poll.
    void Open(bool mouse = true, bool keyboard = true, bool controller = true) {
        auto dev = std::make_unique<platform::ScriptedInput>(&window, mouse, keyboard, controller);
        // Taken before the move, since dev is empty afterwards; the pointer stays usable while
        // input owns the device.
        script = dev.get();
        input = std::make_unique<CInput>();
        created = input->Create(&window, true, true, true, std::move(dev));
    }
    // Opened, with one idle frame behind it, so presses count from now on.
    void OpenAndSettle() {
        Open();
        // The first poll after opening never counts a press, as HeldAtStartTest shows, so this
        // idle step lets the next Step report presses.
        Step();
    }
    // Queues one frame and polls player 0 with it.
    const ActionRecord& Step(const Frame& f = Frame()) {
        // Each Step consumes exactly one queued frame. The returned reference names player 0's
        // current record, so read its values before the next Step replaces them.
        script->Queue(f);
        input->Poll(0);
        return input->Current(0);
    }
    // Line ends as "\n" whatever the file holds.
    std::string EngineLog() const { return WithoutCr(dir.Read("log/torvi.txt")); }
    static std::string WithoutCr(std::string s) {
        // Files written by CInput end lines with "\r\n"; dropping every '\r' lets the expected
        // strings use "\n" alone.
        std::erase(s, '\r');
        return s;
    }
    // True when the file holds the line exactly.
    bool IniHasLine(const std::string& line) const {
        // The leading "\n" lets the first line match, and the trailing one rules out matching only
        // a prefix such as "CrouchKey,-1" inside "CrouchKey,-10".
        return ("\n" + WithoutCr(dir.Read("torvi.ini"))).find("\n" + line + "\n") != std::string::npos;
    }

    // Declared before input, so it is destroyed after it: CInput's destructor still writes the
    // file and the log inside the scratch folder.
    torvi_test::ScopedGameDir dir;
    FakeWindow window;
    // Not owning; input owns the device.
    platform::ScriptedInput* script = nullptr;
    std::unique_ptr<CInput> input;
    bool created = false;
};

// SetDefaultMoveKeys moves the four move binds from the arrows to W, A, S and D. Each case is a
// fresh frame, so no key carries over from the case before it.
TEST_F(InputTest, AxesFromTheMovementKeys) {
    Open();
    input->SetDefaultMoveKeys();
    const struct {
        std::initializer_list<uint8_t> keys;
        float x, y;
    } cases[] = {
        {{}, 0.0f, 0.0f},
        {{DIK_A}, -1.0f, 0.0f},
        {{DIK_D}, 1.0f, 0.0f},
        {{DIK_W}, 0.0f, 1.0f},
        {{DIK_S}, 0.0f, -1.0f},
        {{DIK_A, DIK_D}, -1.0f, 0.0f},  // Left wins
        {{DIK_W, DIK_S}, 0.0f, 1.0f},   // Up wins
        {{DIK_D, DIK_S}, 1.0f, -1.0f},
        {{DIK_LEFT, DIK_UP}, 0.0f, 0.0f},  // the arrows are no longer bound
    };
    for (const auto& c : cases) {
        Frame f;
        for (uint8_t k : c.keys) f.Key(k);
        const ActionRecord& r = Step(f);
        EXPECT_EQ(r.x, c.x);
        EXPECT_EQ(r.y, c.y);
    }
}

// No SetDefaultMoveKeys here, so the arrows are still the move keys. The cases put 500 at zero and
// 750 at half of 1000's full deflection, and a negative stick y reads as up.
TEST_F(InputTest, AxesFromTheStickWhereNoKeyDecides) {
    Open();
    const struct {
        int32_t sx, sy;
        uint8_t key;
        float x, y;
    } cases[] = {
        {750, 0, 0, 0.5f, 0.0f},
        {500, 0, 0, 0.0f, 0.0f},
        {-1000, 0, 0, -1.0f, 0.0f},
        {0, -1000, 0, 0.0f, 1.0f},  // stick up is +y
        {0, 750, 0, 0.0f, -0.5f},
        {1000, 1000, DIK_LEFT, -1.0f, -1.0f},  // the key decides x, the stick y
        {-1000, -1000, DIK_DOWN, -1.0f, -1.0f},
    };
    for (const auto& c : cases) {
        Frame f;
        f.Stick(c.sx, c.sy);
        if (c.key) f.Key(c.key);
        const ActionRecord& r = Step(f);
        // The stick values are streamed so a failing case can be told apart.
        EXPECT_FLOAT_EQ(r.x, c.x) << c.sx << "," << c.sy;
        EXPECT_FLOAT_EQ(r.y, c.y) << c.sx << "," << c.sy;
    }
}

TEST_F(InputTest, StickAloneFollowsTheStickEveryFrame) {
    // No keyboard asked for: nothing else resets the axes, yet the stick's
    // value must not stay once the stick moves back.
    auto dev = std::make_unique<platform::ScriptedInput>(&window, true, false, true);
    script = dev.get();
    input = std::make_unique<CInput>();
    ASSERT_TRUE(input->Create(&window, true, false, true, std::move(dev)));
    ASSERT_TRUE(input->HasController());
    const struct {
        int32_t sx;
        float x;
    } cases[] = {{1000, 1.0f}, {0, 0.0f}, {-750, -0.5f}, {-1000, -1.0f}, {0, 0.0f}};
    // The zero cases after a deflection check that x drops back instead of keeping the last stick
    // value.
    for (const auto& c : cases) EXPECT_FLOAT_EQ(Step(Frame().Stick(c.sx, 0)).x, c.x) << c.sx;
}

// IsKeyTriggered consumes the press: a second call in the same frame is false, and
// IsKeyHeldUnconsumed turns false too. IsKeyHeld ignores consumption.
TEST_F(InputTest, KeyTriggeredOncePerPress) {
    OpenAndSettle();
    Step(Frame().Key(DIK_RETURN));
    EXPECT_TRUE(input->IsKeyHeld(DIK_RETURN));
    EXPECT_TRUE(input->IsKeyHeldUnconsumed(DIK_RETURN));
    EXPECT_TRUE(input->IsKeyTriggered(DIK_RETURN));
    EXPECT_FALSE(input->IsKeyTriggered(DIK_RETURN));  // second caller, same frame
    EXPECT_FALSE(input->IsKeyHeldUnconsumed(DIK_RETURN));
    EXPECT_TRUE(input->IsKeyHeld(DIK_RETURN));

    Step(Frame().Key(DIK_RETURN));
    EXPECT_FALSE(input->IsKeyTriggered(DIK_RETURN));  // still held
    Step(Frame());
    EXPECT_FALSE(input->IsKeyTriggered(DIK_RETURN));
    Step(Frame().Key(DIK_RETURN));
    EXPECT_TRUE(input->IsKeyTriggered(DIK_RETURN));  // pressed again
}

// Every key is held, so a false result can only come from the range check on the index, not from
// an idle key.
TEST_F(InputTest, KeyQueriesOutsideTheKeyRangeAreFalse) {
    Open();
    Frame all;
    // 0x80 marks a key as down in the scripted key array.
    all.keys.fill(0x80);
    Step(all);
    for (int k : {-1, 256, 1000, INT_MIN}) {
        EXPECT_FALSE(input->IsKeyHeld(k));
        EXPECT_FALSE(input->IsKeyHeldUnconsumed(k));
        EXPECT_FALSE(input->IsKeyTriggered(k));
    }
}

// Steps follow one after another, so each Released check compares against the frame just before
// it.
TEST_F(InputTest, ButtonsFromKeysMouseAndController) {
    OpenAndSettle();
    // Mouse buttons 0 and 1 are Attack0 and Attack1 whatever the key binds.
    const ActionRecord& r1 = Step(Frame().MouseButton(1));
    EXPECT_EQ(r1.buttons[BUTTON_ATTACK0], 0);
    EXPECT_EQ(r1.buttons[BUTTON_ATTACK1], 1);
    EXPECT_TRUE(input->IsButtonPressed(BUTTON_ATTACK1));

    // Default binds: Reload is R on the keyboard, button 1 on the controller.
    const ActionRecord& r2 = Step(Frame().Key(DIK_R).PadButton(7));
    EXPECT_EQ(r2.buttons[BUTTON_RELOAD], 1);
    // Button 7 is Dash's default controller bind (DashButton,7 in the default lines).
    EXPECT_EQ(r2.buttons[BUTTON_DASH], 1);  // button 7
    EXPECT_EQ(r2.buttons[BUTTON_ATTACK1], 0);
    EXPECT_TRUE(input->IsButtonReleased(BUTTON_ATTACK1));

    const ActionRecord& r3 = Step(Frame().PadButton(3));
    // Button 3 drives every action bound to it.
    for (int b : {BUTTON_BLADE, BUTTON_PRIMARYWEAPON, BUTTON_SECONDARYWEAPON, BUTTON_MELEEWEAPON, BUTTON_JUMP,
                  BUTTON_CROUCH}) {
        EXPECT_EQ(r3.buttons[b], 1) << b;
    }
    EXPECT_EQ(r3.buttons[BUTTON_RELOAD], 0);
    EXPECT_TRUE(input->IsButtonReleased(BUTTON_RELOAD));
    EXPECT_TRUE(input->IsButtonHeld(BUTTON_JUMP));
}

// TurnX and TurnY scale the frame's motion by the sensitivity and TurnY also by the y factor: 12 ×
// 2 = 24 and -7 × 2 = -14, then -14 × -1 = 14 once inverted.
TEST_F(InputTest, MouseMotionAndTheViewTurn) {
    Open();
    const ActionRecord& r = Step(Frame().Motion(12, -7));
    EXPECT_EQ(r.mouseX, 12.0f);
    EXPECT_EQ(r.mouseY, -7.0f);
    input->SetMouseSensitivity(2.0f);
    EXPECT_EQ(input->TurnX(), 24.0f);
    EXPECT_EQ(input->TurnY(), -14.0f);
    input->SetMouseInvert(true);
    EXPECT_EQ(input->GetMouseYFactor(), -1.0f);
    EXPECT_EQ(input->TurnY(), 14.0f);
    input->SetMouseInvert(false);
    EXPECT_EQ(input->GetMouseYFactor(), 1.0f);

    // Motion belongs to its frame.
    EXPECT_EQ(Step().mouseX, 0.0f);
}

// Held before the devices opened: not a press in the first frame, with or
// without a controller, whichever device holds it.
class HeldAtStartTest : public InputTest, public ::testing::WithParamInterface<bool> {};

// The parameter says whether the controller can be opened. Mouse, keyboard and pad button are all
// held in the very first polled frame.
TEST_P(HeldAtStartTest, IsNotNewlyPressedOnTheFirstPoll) {
    const bool controller = GetParam();
    Open(true, true, controller);
    ASSERT_TRUE(created);
    EXPECT_EQ(input->HasController(), controller);
    Frame f = Frame().MouseButton(0).Key(DIK_R).Key(DIK_RETURN).PadButton(7);
    const ActionRecord& r = Step(f);
    EXPECT_EQ(r.buttons[BUTTON_ATTACK0], 1);
    EXPECT_EQ(r.buttons[BUTTON_RELOAD], 1);
    for (int b = 0; b < BUTTON_COUNT; ++b) {
        EXPECT_FALSE(input->IsButtonPressed(b)) << b;
        EXPECT_FALSE(input->IsButtonReleased(b)) << b;
    }
    EXPECT_TRUE(input->IsKeyHeld(DIK_RETURN));
    EXPECT_FALSE(input->IsKeyTriggered(DIK_RETURN));

    // Released and pressed again, it counts.
    Step();
    EXPECT_TRUE(input->IsButtonReleased(BUTTON_ATTACK0));
    Step(f);
    EXPECT_TRUE(input->IsButtonPressed(BUTTON_ATTACK0));
    EXPECT_TRUE(input->IsButtonPressed(BUTTON_RELOAD));
    // Pad button 7 reaches Dash only when a controller was opened.
    EXPECT_EQ(input->IsButtonPressed(BUTTON_DASH), controller);
    EXPECT_TRUE(input->IsKeyTriggered(DIK_RETURN));
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutController, HeldAtStartTest, ::testing::Bool());

// The unfocused frame leaves the button unheld, yet the first focused frame with it down is still
// not a press.
TEST_F(InputTest, HeldWhileTheWindowWasNotYetFocusedIsNotAPress) {
    Open();
    window.focus = false;
    Step(Frame().MouseButton(0));
    EXPECT_FALSE(input->IsButtonHeld(BUTTON_ATTACK0));
    window.focus = true;
    Step(Frame().MouseButton(0));
    EXPECT_TRUE(input->IsButtonHeld(BUTTON_ATTACK0));
    EXPECT_FALSE(input->IsButtonPressed(BUTTON_ATTACK0));
}

// The first frame holds everything, so each later frame shows what a failed read clears instead of
// repeating the last good values.
TEST_F(InputTest, FailedReadsGiveAnIdleFrameNotTheLastOne) {
    Open();
    input->SetDefaultMoveKeys();
    Step(Frame().Key(DIK_D).Key(DIK_W).Motion(30, 40).MouseButton(0));

    // The mouse is lost: no motion, no mouse buttons; the keys still count.
    Frame lostMouse = Frame().Key(DIK_D).Motion(30, 40).MouseButton(0);
    lostMouse.mouseFails = true;
    const ActionRecord& r1 = Step(lostMouse);
    EXPECT_EQ(r1.mouseX, 0.0f);
    EXPECT_EQ(r1.mouseY, 0.0f);
    EXPECT_EQ(r1.buttons[BUTTON_ATTACK0], 0);
    EXPECT_EQ(r1.x, 1.0f);

    // The keyboard is lost: keys cleared, axes zero, controller not read.
    Frame lostKeys = Frame().Key(DIK_D).Stick(1000, 1000).PadButton(0);
    lostKeys.keyboardFails = true;
    const ActionRecord& r2 = Step(lostKeys);
    EXPECT_EQ(r2.x, 0.0f);
    EXPECT_EQ(r2.y, 0.0f);
    EXPECT_FALSE(input->IsKeyHeld(DIK_D));
    EXPECT_EQ(r2.buttons[BUTTON_ATTACK0], 0);

    // The controller is lost: keys still count, the stick does not.
    Frame lostPad = Frame().Key(DIK_W).Stick(1000, 0).PadButton(1);
    lostPad.controllerFails = true;
    const ActionRecord& r3 = Step(lostPad);
    EXPECT_EQ(r3.x, 0.0f);
    EXPECT_EQ(r3.y, 1.0f);
    EXPECT_EQ(r3.buttons[BUTTON_RELOAD], 0);
}

// Either losing focus or a disabled window gives a fully idle record. Key state is cleared too, so
// IsKeyHeld is false.
TEST_F(InputTest, NothingWhileUnfocusedOrWhileTheConsoleIsOpen) {
    Open();
    input->SetDefaultMoveKeys();
    Frame busy = Frame().Key(DIK_A).Key(DIK_SPACE).Motion(5, 5).MouseButton(0).Stick(1000, -1000).PadButton(0);

    auto expectIdle = [&](const ActionRecord& r) {
        EXPECT_EQ(r.x, 0.0f);
        EXPECT_EQ(r.y, 0.0f);
        EXPECT_EQ(r.mouseX, 0.0f);
        EXPECT_EQ(r.mouseY, 0.0f);
        for (int b = 0; b < BUTTON_COUNT; ++b) EXPECT_EQ(r.buttons[b], 0) << b;
        EXPECT_FALSE(input->IsKeyHeld(DIK_A));
    };
    EXPECT_EQ(Step(busy).x, -1.0f);
    window.focus = false;
    expectIdle(Step(busy));
    window.focus = true;
    window.Enable(false);  // the console dialog disables the main window
    expectIdle(Step(busy));
    window.Enable(true);
    EXPECT_EQ(Step(busy).x, -1.0f);
}

// Key binds must lie in 0..255 and button binds in 0..31 to be read. Each bad value here lies just
// outside or far outside that range.
TEST_F(InputTest, BindsOutsideTheirRangeAreNeverHeld) {
    dir.Write("torvi.ini",
              "JumpKey,256\r\nCrouchKey,-1\r\nAttack0Key,99999\r\n"
              "JumpButton,32\r\nCrouchButton,-5\r\nAttack0Button,2147483647\r\n");
    Open();
    Frame all;
    all.keys.fill(0x80);
    all.controller.buttons.fill(0x80);
    // The first step is the opening frame, so the checks read the second one.
    Step(all);
    const ActionRecord& r = Step(all);
    EXPECT_EQ(r.buttons[BUTTON_JUMP], 0);
    EXPECT_EQ(r.buttons[BUTTON_CROUCH], 0);
    EXPECT_EQ(r.buttons[BUTTON_ATTACK0], 0);
    EXPECT_EQ(r.buttons[BUTTON_RELOAD], 1);  // in range, held

    // Kept as read, so the file comes back unchanged.
    input.reset();
    EXPECT_TRUE(IniHasLine("CrouchKey,-1"));
    EXPECT_TRUE(IniHasLine("CrouchButton,-5"));
    EXPECT_TRUE(IniHasLine("Attack0Button,2147483647"));
}

// The 24 lines "torvi.ini" gets back with the defaults and W, S, A, D.
const char* const kDefaultBindLines[] = {
    "Attack0Button,0", "Attack0Key,23",  "Attack1Button,2",        "Attack1Key,24",
    "BladeButton,3",   "BladeKey,46",    "CrouchButton,3",         "CrouchKey,42",
    "DashButton,7",    "DashKey,56",     "DownKey,31",             "JumpButton,3",
    "JumpKey,57",      "LeftKey,30",     "MeleeWeaponButton,3",    "MeleeWeaponKey,33",
    "PrimaryWeaponButton,3", "PrimaryWeaponKey,16", "ReloadButton,1", "ReloadKey,19",
    "RightKey,32",     "SecondaryWeaponButton,3", "SecondaryWeaponKey,18", "UpKey,17",
};

// Only ModelQuality is in the file, so every bind starts at its default. UpKey and LeftKey are
// written after SetDefaultMoveKeys, and the move keys have no controller line.
TEST_F(InputTest, DefaultBindsAreWrittenBackWithTheMoveKeys) {
    dir.Write("torvi.ini", "ModelQuality,2\r\n");
    Open();
    EXPECT_TRUE(input->BindsLoaded());
    EXPECT_EQ(input->GetKeyBind(CInput::KEY_UP), DIK_UP);
    EXPECT_EQ(input->GetKeyBind(CInput::KEY_LEFT), DIK_LEFT);
    EXPECT_EQ(input->GetKeyBind(CInput::kFirstActionKey + BUTTON_DASH), DIK_LMENU);
    EXPECT_EQ(input->GetButtonBind(BUTTON_DASH), 7u);
    input->SetDefaultMoveKeys();
    input.reset();

    for (const char* line : kDefaultBindLines) EXPECT_TRUE(IniHasLine(line)) << line;
    EXPECT_TRUE(IniHasLine("ModelQuality,2"));  // other settings kept
}

// Stored key binds are DirectInput scan codes: JumpKey,28 reads back as DIK_RETURN. Dash on button
// 12 shows a controller bind outside the defaults is kept.
TEST_F(InputTest, StoredBindsComeBack) {
    dir.Write("torvi.ini", "JumpKey,28\r\nDashButton,12\r\nUpKey,200\r\n");
    Open();
    EXPECT_EQ(input->GetKeyBind(CInput::kFirstActionKey + BUTTON_JUMP), DIK_RETURN);
    EXPECT_EQ(input->GetButtonBind(BUTTON_DASH), 12u);
    EXPECT_EQ(Step(Frame().Key(DIK_RETURN).PadButton(12)).buttons[BUTTON_JUMP], 1);
    EXPECT_EQ(input->Current(0).buttons[BUTTON_DASH], 1);
    input.reset();

    // A CInput that only loads binds reads the file the first one wrote on destruction, so the
    // values survived a full store and load.
    CInput again;
    again.LoadBinds();
    EXPECT_EQ(again.GetKeyBind(CInput::kFirstActionKey + BUTTON_JUMP), DIK_RETURN);
    EXPECT_EQ(again.GetButtonBind(BUTTON_DASH), 12u);
    EXPECT_EQ(again.GetKeyBind(CInput::KEY_UP), DIK_UP);
}

// A CInput that never loaded binds writes no file and no store line, yet it still logs each null
// device on release.
TEST_F(InputTest, BindsNeverLoadedAreNotStored) {
    { CInput unopened; }
    EXPECT_EQ(dir.Read("torvi.ini"), "");
    const std::string log = EngineLog();
    EXPECT_EQ(log.find("Storing Bind Datas."), std::string::npos);
    EXPECT_NE(log.find("Control Device is NULL.\nKeyBoard Device is NULL.\nMouse Device is NULL.\n"),
              std::string::npos);
}

// The full log, in order: binds load before any device is made, and on release they are stored
// before the devices are released.
TEST_F(InputTest, OpeningAndReleasingAreLogged) {
    Open();
    input.reset();
    EXPECT_EQ(EngineLog(),
              "Loading Bind Datas.\n -> Finished.\n"
              "Create DirectInput8 Object.\n -> Finished.\n"
              "Create Keyboard Device.\n -> Finished.\n"
              "Enumerate/Create Control Device.\n -> Finished.\n"
              "Setup Control Device.\n -> Finished.\n"
              "Setup Axes.\n -> Finished.\n"
              "Setup Buffering.\n -> Finished.\n"
              "Storing Bind Datas.\n -> Finished.\n"
              "Release Control Device.\n -> Finished.\n"
              "Release KeyBoard Device.\n -> Finished.\n"
              "Release Mouse Device.\n -> Finished.\n");
}

// No mouse and no controller can be opened, yet Create succeeds. Key binds still drive Attack0,
// and motion stays zero.
TEST_F(InputTest, AMouseThatCannotBeMadeIsSkipped) {
    Open(false, true, false);
    ASSERT_TRUE(created);
    EXPECT_FALSE(input->HasMouse());
    input->SetDefaultMoveKeys();
    const ActionRecord& r = Step(Frame().Key(DIK_D).Key(DIK_I).Motion(50, 50));
    EXPECT_EQ(r.x, 1.0f);
    EXPECT_EQ(r.buttons[BUTTON_ATTACK0], 1);
    EXPECT_EQ(r.mouseX, 0.0f);
    input.reset();
    const std::string log = EngineLog();
    EXPECT_NE(log.find(" -> Finished. (There is NO Control Device)\n"), std::string::npos);
    EXPECT_NE(log.find("Mouse Device is NULL.\n"), std::string::npos);
}

// The keyboard failing ends Create with false before the controller is enumerated, while the mouse
// already made keeps working.
TEST_F(InputTest, NoKeyboardEndsOpeningWithoutAController) {
    Open(true, false, true);
    EXPECT_FALSE(created);
    EXPECT_FALSE(input->HasController());
    EXPECT_NE(EngineLog().find("Create Keyboard Device.\n -> Failed.\n"), std::string::npos);
    // The mouse that did open is still read.
    EXPECT_EQ(Step(Frame().MouseButton(0).Motion(3, 4)).mouseY, 4.0f);
    EXPECT_EQ(input->Current(0).buttons[BUTTON_ATTACK0], 1);
}

// Poll does nothing before Create, and indexes 2 and -1 are ignored as well. Index 1 has its own
// record, apart from player 0's.
TEST_F(InputTest, PollingBeforeOpeningOrForAnotherPlayer) {
    input = std::make_unique<CInput>();
    input->Poll(0);  // disabled until opened
    EXPECT_EQ(input->GetPollCount(), 0);
    Open();
    input->Poll(2);
    input->Poll(-1);
    EXPECT_EQ(input->GetPollCount(), 0);
    script->Queue(Frame().MouseButton(0));
    input->Poll(1);
    EXPECT_EQ(input->Current(1).buttons[BUTTON_ATTACK0], 1);
    EXPECT_EQ(input->Current(0).buttons[BUTTON_ATTACK0], 0);
}

// SetDeviceState moves the current record into previous and copies in the new one, zeroing the
// mouse motion of the record it moves.
TEST_F(InputTest, SetDeviceStateShiftsTheRecords) {
    Open();
    ActionRecord a;
    a.buttons[BUTTON_JUMP] = 1;
    a.x = 0.25f;
    a.mouseX = 9.0f;
    input->SetDeviceState(0, &a);
    ActionRecord b;
    b.y = -1.0f;
    input->SetDeviceState(0, &b);
    EXPECT_EQ(input->Previous(0).buttons[BUTTON_JUMP], 1);
    EXPECT_EQ(input->Previous(0).x, 0.25f);
    EXPECT_EQ(input->Previous(0).mouseX, 0.0f);  // motion is not carried into the previous record
    EXPECT_EQ(input->Current(0).y, -1.0f);
    EXPECT_TRUE(input->IsButtonReleased(BUTTON_JUMP));

    // A null record and an out-of-range player both leave player 0's current record as it was.
    input->SetDeviceState(0, nullptr);
    input->SetDeviceState(5, &a);
    EXPECT_EQ(input->Current(0).y, -1.0f);
}

// The free functions go through g_Input and return false while it is null. It is reset to null at
// the end so no later test reaches this destroyed CInput.
TEST_F(InputTest, ProcessWideKeyQueriesAskTheOneInput) {
    EXPECT_FALSE(IsKeyHeld(DIK_TAB));
    EXPECT_FALSE(IsKeyTriggered(DIK_TAB));
    OpenAndSettle();
    g_Input = input.get();
    Step(Frame().Key(DIK_TAB));
    EXPECT_TRUE(IsKeyHeld(DIK_TAB));
    EXPECT_TRUE(IsKeyHeldUnconsumed(DIK_TAB));
    EXPECT_TRUE(IsKeyTriggered(DIK_TAB));
    EXPECT_FALSE(IsKeyHeldUnconsumed(DIK_TAB));
    g_Input = nullptr;
}

}  // namespace
