/*
 * Tests the input layer: the table from HID usages to the stored key codes, the scaling of raw
 * controller axes, and ScriptedInput, which plays queued frames through the same open, BeginFrame
 * and read calls as the live devices. Devices are opened before frames are queued, and each
 * BeginFrame takes the next queued frame when there is one. A FakeInputWindow lets a test drop
 * focus to check that every read then fails together and leaves no trace of the frame. The last
 * test drives the SDL devices and skips when they cannot be created.
 */
#include <gtest/gtest.h>

#include <climits>
#include <set>

#include "platform/input/input.h"
#include "platform/input_fake_window.h"

namespace {

using platform::ScriptedInput;

// SDL scancodes are USB HID usage numbers; the codes on the right are what
// "torvi.ini" stores, so these pairs must never change.
struct ScancodeCase {
    int hidUsage;
    int key;
    const char* what;
};

// Each case is one fixed pair, for example usage 4 must give 0x1E; the label is printed when a
// pair fails.
TEST(InputKeyTable, ScancodesGiveTheStoredKeyCodes) {
    const ScancodeCase cases[] = {
        {4, 0x1E, "A"},
        {26, 0x11, "W"},
        {22, 0x1F, "S"},
        {7, 0x20, "D"},
        {30, 0x02, "1"},
        {39, 0x0B, "0"},
        {40, 0x1C, "Return"},
        {41, 0x01, "Escape"},
        {43, 0x0F, "Tab"},
        {44, 0x39, "Space"},
        {53, 0x29, "Grave / Hankaku-Zenkaku"},
        {57, 0x3A, "Caps Lock"},
        {68, 0x57, "F11"},
        {64, 0x41, "F7"},
        {70, 0xB7, "Print Screen"},
        {82, 0xC8, "Up"},
        {81, 0xD0, "Down"},
        {80, 0xCB, "Left"},
        {79, 0xCD, "Right"},
        {84, 0xB5, "keypad /"},
        {85, 0x37, "keypad *"},
        {88, 156, "keypad Enter"},
        {100, 0x56, "ISO extra key"},
        {224, 0x1D, "left Control"},
        {225, 0x2A, "left Shift"},
        {226, 0x38, "left Alt"},
        {228, 157, "right Control"},
        {229, 0x36, "right Shift"},
        {230, 184, "right Alt"},
        {231, 0xDC, "right Windows"},
        {135, 0x73, "Ro"},
        {136, 0x70, "Katakana/Hiragana"},
        {137, 0x7D, "Yen"},
        {138, 0x79, "Henkan"},
        {139, 0x7B, "Muhenkan"},
        {133, 0x7E, "keypad comma"},
    };
    for (const ScancodeCase& c : cases) {
        EXPECT_EQ(platform::KeyCodeFromScancode(c.hidUsage), c.key) << c.what;
    }
}

TEST(InputKeyTable, UnknownAndOutOfRangeScancodesGiveNoKey) {
    // Usages 0 to 3 sit below the first letter and hold no key, while the negative and large
    // values test both bounds of the lookup; each must give 0.
    for (int s : {0, 1, 2, 3, -1, INT_MIN, 512, 100000}) EXPECT_EQ(platform::KeyCodeFromScancode(s), 0) << s;
}

TEST(InputKeyTable, LetterAndDigitRowsAreComplete) {
    // Every letter and digit reaches a distinct code: a gap would make a key
    // unbindable, a clash would make two keys one.
    std::set<int> seen;
    // Usages 4 to 39 are A to Z and then 1 to 9 and 0, which makes 36 keys that all need a nonzero
    // code and no code twice.
    for (int s = 4; s <= 39; ++s) {
        const int k = platform::KeyCodeFromScancode(s);
        EXPECT_NE(k, 0) << s;
        EXPECT_TRUE(seen.insert(k).second) << s;
    }
}

TEST(InputControllerAxis, DeadZoneIsHalfTheTravel) {
    const struct {
        int raw;
        int expected;
    } cases[] = {
        {0, 0},          {16384, 0},      {-16384, 0},    {16385, 0},      {24576, 500},
        {-24576, -500},  {32767, 1000},   {-32768, -1000}, {INT_MAX, 1000}, {INT_MIN, -1000},
    };
    // Values at or under half the travel give 0, and above it the value scales to 1000: (24576 -
    // 16384) / (32767 - 16384) * 1000 rounds to 500. Values past the ends clamp, so INT_MAX gives
    // 1000.
    for (const auto& c : cases) EXPECT_EQ(platform::ControllerAxisFromRaw(c.raw), c.expected) << c.raw;
}

TEST(ScriptedInput, PlaysQueuedFramesAndKeepsTheLastWithoutMotion) {
    // The three flags say whether the mouse, keyboard and controller exist; with no window these
    // reads succeed without any focus check.
    ScriptedInput in(nullptr, true, true, true);
    std::string name;
    ASSERT_TRUE(in.OpenMouse());
    ASSERT_TRUE(in.OpenKeyboard());
    ASSERT_TRUE(in.OpenController(name));

    // 0x80 is the pressed value read back for keys and for mouse and pad buttons.
    in.Queue(ScriptedInput::Frame().Key(platform::DIK_W).Motion(5, -3).MouseButton(1).Stick(400, -900).PadButton(31));
    in.BeginFrame();
    platform::KeyState keys;
    platform::MouseState mouse;
    platform::ControllerState pad;
    ASSERT_TRUE(in.ReadKeyboard(keys));
    ASSERT_TRUE(in.ReadMouse(mouse));
    ASSERT_TRUE(in.ReadController(pad));
    EXPECT_EQ(keys[platform::DIK_W], 0x80);
    EXPECT_EQ(mouse.dx, 5);
    EXPECT_EQ(mouse.dy, -3);
    EXPECT_EQ(mouse.buttons[1], 0x80);
    EXPECT_EQ(pad.x, 400);
    EXPECT_EQ(pad.y, -900);
    EXPECT_EQ(pad.buttons[31], 0x80);

    // Queue empty: held things stay held, motion is not repeated.
    in.BeginFrame();
    ASSERT_TRUE(in.ReadKeyboard(keys));
    ASSERT_TRUE(in.ReadMouse(mouse));
    EXPECT_EQ(keys[platform::DIK_W], 0x80);
    EXPECT_EQ(mouse.buttons[1], 0x80);
    // Motion belongs only to the frame that queued it, so a repeated frame reports no movement
    // while keys and buttons stay held.
    EXPECT_EQ(mouse.dx, 0);
    EXPECT_EQ(mouse.dy, 0);
}

using FakeWindow = torvi_test::FakeInputWindow;

TEST(ScriptedInput, ReadsFailWithoutFocusOrWhileTheWindowIsDisabled) {
    FakeWindow window;
    ScriptedInput in(&window, true, true, true);
    std::string name;
    in.OpenMouse();
    in.OpenKeyboard();
    in.OpenController(name);
    in.Queue(ScriptedInput::Frame().Key(platform::DIK_A).Motion(9, 9).Stick(1000, 0));

    // All three devices must agree, and a failed read must not show the queued key, motion or
    // stick.
    auto readsAll = [&] {
        platform::KeyState keys;
        platform::MouseState mouse;
        platform::ControllerState pad;
        const bool k = in.ReadKeyboard(keys), m = in.ReadMouse(mouse), c = in.ReadController(pad);
        EXPECT_EQ(k, m);
        EXPECT_EQ(m, c);
        if (!k) {
            EXPECT_EQ(keys[platform::DIK_A], 0);
            EXPECT_EQ(mouse.dx, 0);
            EXPECT_EQ(pad.x, 0);
        }
        return k;
    };
    // This takes the frame queued above, so the only thing that changes between the three checks
    // is the window.
    in.BeginFrame();
    window.focus = false;
    EXPECT_FALSE(readsAll());
    window.focus = true;
    window.Enable(false);  // the console dialog is open
    EXPECT_FALSE(readsAll());
    window.Enable(true);
    EXPECT_TRUE(readsAll());

    // A scripted lost device fails alone.
    in.Queue(ScriptedInput::Frame().Key(platform::DIK_A));
    ScriptedInput::Frame away;
    away.focused = false;
    in.Queue(away);
    in.BeginFrame();
    // The first BeginFrame takes the frame with A and the window still has focus; the second takes
    // the frame marked unfocused, and only that frame fails.
    EXPECT_TRUE(readsAll());
    in.BeginFrame();
    EXPECT_FALSE(readsAll());
}

TEST(ScriptedInput, DevicesThatDoNotExistCannotBeOpenedOrRead) {
    // Here the mouse and controller are absent and the keyboard exists.
    ScriptedInput in(nullptr, false, true, false);
    std::string name = "x";
    EXPECT_FALSE(in.OpenMouse());
    EXPECT_FALSE(in.OpenController(name));
    // A failed open clears the name instead of leaving what the caller passed in.
    EXPECT_EQ(name, "");
    in.Queue(ScriptedInput::Frame().Motion(1, 1));
    in.BeginFrame();
    platform::MouseState mouse;
    // Queued motion does not make a missing mouse readable.
    EXPECT_FALSE(in.ReadMouse(mouse));
    platform::KeyState keys;
    EXPECT_FALSE(in.ReadKeyboard(keys));  // exists but was not opened
}

TEST(SdlInput, StartsWithoutAWindowAndReadsNothingUnfocused) {
    auto dev = platform::CreateSdlInputDevices(nullptr);
    if (!dev) GTEST_SKIP() << "no SDL joystick subsystem here";
    std::string name;
    dev->OpenController(name);  // usually none attached; either way no crash
    dev->BeginFrame();
    platform::KeyState keys;
    // Filled with 1 so the check below shows that a failed read clears the array rather than
    // leaving it untouched.
    keys.fill(1);
    // Without the video subsystem there is no keyboard to read.
    if (!dev->OpenKeyboard()) {
        EXPECT_FALSE(dev->ReadKeyboard(keys));
        EXPECT_EQ(keys[1], 0);
    }
}

}  // namespace
