// The command interpreter over the engine as start-up makes it: the whole
// chain of commands in one run, and every setting row against the value it
// sets. A fake server on loopback stands in for the game's.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "foundation/consolehooks.h"
#include "app/settings.h"
#include "console/interpreter.h"
#include "level/demo.h"
#include "engine/frameloop.h"
#include "engine/mainwindow.h"
#include "app/winmain.h"
#include "input/input.h"
#include "level/levelkernel.h"
#include "net/client_support.h"
#include "net/udpclient.h"
#include "net/udpserver.h"
#include "platform/sys/options.h"
#include "render/bitmapcontroller.h"
#include "render/glyphcanvas.h"
#include "render/resourcemanager.h"
#include "ui/eroge.h"
#include "ui/hud.h"
#include "ui/telop.h"
#include "world/bomb.h"
#include "world/camera.h"
#include "world/grid.h"
#include "world/modelobject.h"
#include "world/player.h"
#include "world/spawner.h"
#include "world/trace.h"

namespace {

// Captureless lambdas installed as hooks can only reach a global, so the print hook and the level
// hook both append here. Each row clears it first, so it sees only its own output.
std::vector<std::string> g_Trace;  // printed lines and seam calls, in order

// Appends one line to the shared trace, keeping output order.
void Trace(const std::string& line) { g_Trace.push_back(line); }

// The interpreter's answer to an unmatched line. Exact rows expect it as their whole output, and
// loose rows check that it never appears.
const char* const kUndefined = " -> Undefined Command.";

// Builds the engine in start-up order for each test, swaps the print and level-load hooks for
// tracing ones, and aims the client at a loopback fake server.
class InterpreterTest : public ::testing::Test {
protected:
    // Headless is set before anything is created, so start-up runs without a real display.
    void SetUp() override {
        // Headless is set before anything is created, so start-up runs without a real display.
        platform::Options().headless = true;
        // Globals, engine, HUD, sounds and window are created in that order; TearDown undoes them
        // in reverse.
        CreateGlobalObjects();
        Engine_Startup();
        CreateHUD();
        g_ResourceManager->LoadSounds();
        g_MainWindow = new CMainWindow("TorviI", 640, 480, 0, 0);
        // Clears messages queued during window creation, so the later /exit rows see only the
        // close they post themselves.
        DrainWindowMessages();

        // The real hooks are kept and put back in TearDown, so other tests print and load levels
        // normally.
        savedPrint_ = g_ConsolePrint;
        savedClientHooks_ = g_ClientHooks;
        g_Trace.clear();
        g_ConsolePrint = [](const char* text) { Trace(text); };
        g_ClientHooks.LoadLevel = [](const char* name) { Trace(std::string("call: load ") + name); };
        // Connects and chat then reach the fake server, where ReceivedOf can read them.
        g_UDPClient->SetServerPort(server.port());
    }
    void TearDown() override {
        // Drops the connection before the hooks and engine go away. The resets at the end undo
        // what the rows change in the overlay mode and player name.
        g_UDPClient->IllegalDisconnect();
        g_ConsolePrint = savedPrint_;
        g_ClientHooks = savedClientHooks_;
        delete g_MainWindow;
        g_MainWindow = nullptr;
        DrainWindowMessages();
        DestroyHUD();
        Engine_Shutdown();
        DestroyGlobalObjects();
        g_StatsOverlayMode = 0;
        g_PlayerName = "Torvi";
    }

    // True when a close message for the main window was waiting.
    static bool DrainWindowMessages() {
        // Reports whether a close for the main window was seen.
        bool closed = false;
        platform::WindowMessage m;
        // Drains every pending message, not only close ones, so a second call returns false until
        // a new close is posted.
        while (platform::PeekWindowMessage(m, true))
            if (m.type == platform::MessageType::Close && g_MainWindow && m.window == g_MainWindow->GetWindow())
                closed = true;
        return closed;
    }

    // The datagrams of one code that the fake server has received.
    std::vector<client_test::Received> ReceivedOf(int32_t code, size_t atLeast) {
        // Polls up to 200 times, 10 ms apart (about two seconds), and gives up with an empty list
        // when fewer than atLeast matching datagrams turn up.
        for (int tries = 0; tries < 200; ++tries) {
            std::vector<client_test::Received> got;
            // Keeps only datagrams of the requested code from what WaitFor(0) returns.
            for (const client_test::Received& r : server.WaitFor(0))
                if (r.code == code) got.push_back(r);
            // Returns as soon as enough matching datagrams have been seen.
            if (got.size() >= atLeast) return got;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // An empty result makes the callers' size asserts fail with a clear count.
        return {};
    }

    // A scoped game directory that exists for the whole fixture.
    torvi_test::ScopedGameDir dir_;
    // The loopback server whose port SetUp hands to the client.
    client_test::FakeServer server;

private:
    ConsolePrintProc savedPrint_ = nullptr;
    // The saved hooks are restored in TearDown.
    CUDPClientHooks savedClientHooks_;
};

// Copies a packet's string list into a vector, so EXPECT_EQ can compare and print it.
std::vector<std::string> Words(const PacketStringList& list) { return {list.begin(), list.end()}; }

}  // namespace

// Each line runs through the command hook in this order, in one engine: what
// it prints and calls after its echo, and the state it leaves. `exact` rows
// print and call nothing more; the others show these lines in this order.
TEST_F(InterpreterTest, WholeChainKindsOfMatchAndOrder) {
    // Each row holds the line fed to the hook, the output expected after the echo, whether that
    // output must match exactly or only appear in order, and an optional check of the state left
    // behind.
    struct Row {
        const char* line;
        std::vector<std::string> after;
        bool exact;
        std::function<void()> check;
    };
    // Names the boolean passed to isConnected in the rows below.
    const bool connected = true;
    // Builds a check closure bound to the wanted connection state.
    auto isConnected = [](bool want) { return [want] { EXPECT_EQ(g_UDPClient->IsConnected(), want); }; };
    // The rows share one engine and run top to bottom, so many depend on earlier ones. KillLimit
    // is set to 7 and the failed parses must leave it there, /status flips the overlay to 1 and
    // then back to 0, and the second /connectself join is counted after the first.
    const std::vector<Row> rows = {
        // Prefix with a space: an address alone, or a name alone, changes nothing.
        {"/connect 127.0.0.1", {" -> Not Connecting: /connect needs an address and a player name."}, true,
         isConnected(false)},
        {"/connect 127.0.0.1 Alice",
         {"CUDPClient::Disconnect() {", " -> Not Connected.", "}", "call: load os", "CUDPClient::Connect(...) {",
          " -> Connect to 127.0.0.1.", " -> Connected."},
         false,
         [&] {
             // Connecting must also have sent exactly one join whose words end with the player
             // name.
             EXPECT_TRUE(g_UDPClient->IsConnected());
             std::vector<client_test::Received> joins = ReceivedOf(CODE_JOIN, 1);
             ASSERT_EQ(joins.size(), 1u);
             // The join's word list ends with the player name given on the command line.
             EXPECT_EQ(Words(joins[0].args.A), (std::vector<std::string>{"vez", "Alice"}));
         }},
        {"/connect", {kUndefined}, true, nullptr},
        // A line without "/" is chat.
        {"hello there", {}, true,
         [&] {
             // A line without a leading slash is sent as one SAY datagram carrying the whole line
             // as a single word.
             std::vector<client_test::Received> says = ReceivedOf(CODE_SAY, 1);
             ASSERT_EQ(says.size(), 1u);
             // The SAY datagram carries the whole line as a single word.
             EXPECT_EQ(Words(says[0].args.A), std::vector<std::string>{"hello there"});
         }},
        {"/connectself ", {" -> Not Connecting: /connectself needs a player name."}, true, isConnected(connected)},
        {"/connectself Bob",
         {"CUDPClient::Disconnect() {", " -> Disconnected.", "}", "call: load os", "CUDPClient::Connect(...) {",
          " -> Connect to 127.0.0.1.", " -> Connected."},
         false,
         [&] {
             // Two joins are expected by now: index 0 is from the /connect row and index 1 from
             // this reconnect.
             std::vector<client_test::Received> joins = ReceivedOf(CODE_JOIN, 2);
             ASSERT_EQ(joins.size(), 2u);
             // Index 1 is the join from this reconnect.
             EXPECT_EQ(Words(joins[1].args.A), (std::vector<std::string>{"vez", "Bob"}));
         }},
        {"/connectselfBob", {kUndefined}, true, nullptr},
        // Words: "/demo", "/test", "/rule", "/status", "/quality", "/scene", "/disconnect".
        {"/demo ready run", {}, true, [] { EXPECT_EQ(g_DemoRecorder->m_FileName, "run.veskr"); }},
        {"/demo", {}, true, [] { EXPECT_EQ(g_DemoRecorder->m_FileName, "run.veskr"); }},
        {"/demox ready other", {kUndefined}, true, [] { EXPECT_EQ(g_DemoRecorder->m_FileName, "run.veskr"); }},
        {"/test ray 3", {}, true, [] { EXPECT_EQ(g_HUD.trail->m_Style, 3); }},
        {"/test camera", {}, true, [] { EXPECT_EQ(g_Camera->m_Wobble, 1); }},
        {"/test unknown", {}, true, [] { EXPECT_EQ(g_Camera->m_Wobble, 1); }},
        {"/testcamera", {kUndefined}, true, [] { EXPECT_EQ(g_Camera->m_Wobble, 1); }},
        {"/rule KillLimit 7", {}, true, [] { EXPECT_EQ(g_KernelLevelController->m_KillLimit, 7); }},
        {"/rule KillLimit abc", {" -> KillLimit needs a number: \"abc\" is none."}, true,
         [] { EXPECT_EQ(g_KernelLevelController->m_KillLimit, 7); }},
        {"/rule KillLimit", {" -> KillLimit needs a number: \"\" is none."}, true,
         [] { EXPECT_EQ(g_KernelLevelController->m_KillLimit, 7); }},
        {"/rule KillLimit -2", {}, true, [] { EXPECT_EQ(g_KernelLevelController->m_KillLimit, -2); }},
        {"/rule DeathLimit 3", {}, true, [] { EXPECT_EQ(g_KernelLevelController->m_KillLimit, -2); }},
        {"/system Name Zed", {}, true, [] { EXPECT_EQ(g_PlayerName, "Zed"); }},
        // "/setvolume " is a prefix with its space.
        {"/setvolume se -700", {}, true, nullptr},
        {"/setvolume", {kUndefined}, true, nullptr},
        {"/setvolumese 0", {kUndefined}, true, nullptr},
        {"/status", {"Switching Status."}, true, [] { EXPECT_EQ(g_StatsOverlayMode, 1); }},
        {"/status again", {"Switching Status."}, true, [] { EXPECT_EQ(g_StatsOverlayMode, 0); }},
        {"/statusx", {kUndefined}, true, [] { EXPECT_EQ(g_StatsOverlayMode, 0); }},
        {"/quality Sky.SetQuality 2", {}, true, [] { EXPECT_EQ(g_SkyQuality, 2); }},
        {"/qualitySky.SetQuality 1", {kUndefined}, true, [] { EXPECT_EQ(g_SkyQuality, 2); }},
        // "/debug " comes before the prefix "/debug": with a space it never
        // toggles the network debug modes.
        {"/debug caption Hi", {}, true, [] {
             // "/debug caption" shows a caption and leaves the client's verbose mode unchanged.
             EXPECT_FALSE(g_ComTelop->IsDead());
             // Verbose mode stays off, because "/debug " with a space never toggles the network
             // debug modes.
             EXPECT_FALSE(g_UDPClient->IsVerbose());
         }},
        {"/debug ", {}, true, [] { EXPECT_FALSE(g_UDPClient->IsVerbose()); }},
        {"/debug", {" -> Server: Enter Debug Mode."}, true, [] { EXPECT_TRUE(g_UDPClient->IsVerbose()); }},
        {"/debugger", {" -> Server: Leave Debug Mode."}, true, [] { EXPECT_FALSE(g_UDPClient->IsVerbose()); }},
        {"/scene", {}, true, [] { EXPECT_TRUE(g_StaticGrid->IsDead()); }},
        {"/scene Static.Grid.Show,1", {}, true, [] { EXPECT_FALSE(g_StaticGrid->IsDead()); }},
        // Prefixes without a space.
        {"/closegame now", {" -> Server: Closing.", " -> Server: Closen."}, true, nullptr},
        {"/copyframe 1", {}, true, nullptr},
        {"/setplayertype 2", {}, true, nullptr},
        {"/setplayertype", {kUndefined}, true, nullptr},
        {"/idisconnect", {"CUDPClient::IllegalDisconnect()"}, false, isConnected(false)},
        // The demo stops before the client leaves.
        {"/disconnect", {"CUDPClient::Disconnect() {", " -> Not Connected.", "}", "call: load os"}, true,
         [] { EXPECT_EQ(g_DemoRecorder->m_FileName, "") << "the armed recording is stopped"; }},
        {"/demo ready again", {}, true, nullptr},
        {"/disconnect now", {"CUDPClient::Disconnect() {", " -> Not Connected.", "}", "call: load os"}, true,
         [] { EXPECT_EQ(g_DemoRecorder->m_FileName, ""); }},
        {"/disconnected", {kUndefined}, true, nullptr},
        // "/exit" is the whole line.
        {"/exit ", {kUndefined}, true, [] { EXPECT_FALSE(DrainWindowMessages()); }},
        {"/exit", {}, true, [] { EXPECT_TRUE(DrainWindowMessages()); }},
        {"/nonsense", {kUndefined}, true, nullptr},
        {"", {}, true, nullptr},
    };
    // Each row clears the trace, runs its line, then checks the echo, the output and the state.
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string("line \"") + row.line + "\"");
        g_Trace.clear();
        // Runs the row through the command hook, whose prints and level loads land in g_Trace
        // through the hooks swapped in by SetUp.
        g_ExecuteCommand(row.line);
        ASSERT_FALSE(g_Trace.empty());
        // Even the empty line is echoed, so the trace is never empty.
        EXPECT_EQ(g_Trace.front(), row.line);  // the echo comes first
        std::vector<std::string> after(g_Trace.begin() + 1, g_Trace.end());
        if (row.exact) {
            // Exact rows compare the whole output after the echo.
            EXPECT_EQ(after, row.after);
        } else {
            // Loose rows do a greedy in-order match: each expected line must come after the one
            // before it, and any other lines may appear in between.
            size_t at = 0;
            for (const std::string& line : after)
                if (at < row.after.size() && line == row.after[at]) ++at;
            // The message names the first expected line that was not found in order.
            EXPECT_EQ(at, row.after.size()) << "missing or out of order: " << row.after[at < row.after.size() ? at : 0];
            // A loose row must still never fall through to the unmatched answer.
            for (const std::string& line : after) EXPECT_NE(line, kUndefined);
        }
        // The state check runs after the output check, so it sees what the command left behind.
        if (row.check) row.check();
    }
}

// Every "/system" and "/quality" row through the command hook, against the
// value it sets. (The renderer's resets and Begin/EndUpdate need a device:
// the renderer's own tests cover them.)
TEST_F(InterpreterTest, EverySettingRowSetsItsValue) {
    // Captures every global the rows touch when it is built and restores them in its destructor,
    // so the settings changed here do not leak into later tests even if this one ends early.
    struct Saved {
        uint8_t full = g_RendererFullScreen, interval = g_RendererIntervalMethod, limit = g_RendererFrameRateLimit;
        uint8_t edges = g_ShowBoundingEdges;
        uint32_t behavior = g_RendererBehaviorFlags, fb = g_RendererFrameBufferFormat, tex = g_RendererTextureFormat;
        int32_t drop = g_RendererFrameDropMethod, font = g_ErogeFontHeight, smoke = g_BombSmokeInterval,
                cartridge = g_EmptyCartridgeQuality, sparks = g_ImpactSparkCount, sky = g_SkyQuality,
                aa = g_DrawTextAAAlgorithm;
        ~Saved() {
            g_RendererFullScreen = full;
            g_RendererIntervalMethod = interval;
            g_RendererFrameRateLimit = limit;
            g_ShowBoundingEdges = edges;
            g_RendererBehaviorFlags = behavior;
            g_RendererFrameBufferFormat = fb;
            g_RendererTextureFormat = tex;
            g_RendererFrameDropMethod = drop;
            g_ErogeFontHeight = font;
            g_BombSmokeInterval = smoke;
            g_EmptyCartridgeQuality = cartridge;
            g_ImpactSparkCount = sparks;
            g_SkyQuality = sky;
            g_DrawTextAAAlgorithm = aa;
            // The Renderer.SetResolution rows change the screen size, so it is put back to 640 as
            // well.
            SetScreenSize(640);
        }
    } saved;
    // "%g" prints whole numbers without decimals and 1.5 as "1.5", so every expected value can be
    // written as plain text.
    auto num = [](double v) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", v);
        return std::string(text);
    };
    // Counts live NPC players of character type 250 across all server slots. The NPC.Add rows
    // expect 1 and then 2, so each call adds one NPC whatever argument it is given.
    auto npcs = [] {
        int n = 0;
        for (int i = 0; i < CUDPServer::kSlotCount; ++i) {
            const CPlayer* p = g_UDPServer->GetPlayer(i);
            if (p->m_Kind == CPlayer::kKindNPC && p->m_CharacterType == 250 && !p->IsDead()) ++n;
        }
        return n;
    };
    // Each row pairs a command with a reader of the value it sets and the text that value must
    // print as.
    struct Row {
        const char* line;
        std::function<std::string()> read;
        std::string want;
    };
    // The rows run in order on shared state. "/system Unknown 3" expects the sky quality of 1 left
    // by the Sky row above it, and "/quality Eroge.FontHeight 50" expects the 0 left by the
    // font-height row with no argument.
    const std::vector<Row> rows = {
        {"/system Eroge.FontHeight 24", [&] { return num(g_ErogeFontHeight); }, "24"},
        {"/system Eroge.FontHeight", [&] { return num(g_ErogeFontHeight); }, "0"},
        {"/system Eroge.MessageSpeed 3", [&] { return num(g_StaticEroge->m_MessageSpeed); }, "3"},
        {"/system Name Zed", [] { return g_PlayerName; }, "Zed"},
        {"/system Name", [] { return g_PlayerName; }, ""},
        {"/system NPC.Add", [&] { return num(npcs()); }, "1"},
        {"/system NPC.Add 9", [&] { return num(npcs()); }, "2"},
        {"/system Renderer.SetBoundingRayVisible 5", [&] { return num(g_ShowBoundingEdges); }, "1"},
        {"/system Renderer.SetBoundingRayVisible 0", [&] { return num(g_ShowBoundingEdges); }, "0"},
        {"/system Mouse.SetInvertFlag 2", [&] { return num(g_Input->IsMouseInverted()); }, "1"},
        {"/system Mouse.SetInvertFlag 0", [&] { return num(g_Input->IsMouseInverted()); }, "0"},
        {"/system Mouse.SetSensitivity 15", [&] { return num(g_Input->GetMouseSensitivity()); }, "1.5"},
        {"/system Mouse.SetSensitivity x", [&] { return num(g_Input->GetMouseSensitivity()); }, "0"},
        {"/system Renderer.SetShader 1", [&] { return num(g_RendererBehaviorFlags); }, num(kVertexProcessingSoftware)},
        {"/system Renderer.SetShader 2", [&] { return num(g_RendererBehaviorFlags); }, num(kVertexProcessingMixed)},
        {"/system Renderer.SetFrameDropMethod 1", [&] { return num(g_RendererFrameDropMethod); }, "1"},
        {"/system Renderer.SetFrameDropMethod 5", [&] { return num(g_RendererFrameDropMethod); }, "0"},
        {"/system Renderer.SetIntervalMethod 1", [&] { return num(g_RendererIntervalMethod); }, "0"},
        {"/system Renderer.SetIntervalMethod 0", [&] { return num(g_RendererIntervalMethod); }, "1"},
        {"/system Renderer.SetFrameBufferBitDepth 1", [&] { return num(g_RendererFrameBufferFormat); }, "22"},
        {"/system Renderer.SetFrameBufferBitDepth 0", [&] { return num(g_RendererFrameBufferFormat); }, "23"},
        {"/system Renderer.SetTextureBitDepth 1", [&] { return num(g_RendererTextureFormat); }, "26"},
        {"/system Renderer.SetTextureBitDepth 0", [&] { return num(g_RendererTextureFormat); }, "21"},
        {"/system Renderer.SetFrameRateLimitFlag 0", [&] { return num(g_RendererFrameRateLimit); }, "0"},
        {"/system Renderer.SetFrameRateLimitFlag 7", [&] { return num(g_RendererFrameRateLimit); }, "0"},
        {"/system Renderer.SetFrameRateLimitFlag 1", [&] { return num(g_RendererFrameRateLimit); }, "1"},
        {"/system Renderer.SetScreenMode 1", [&] { return num(g_RendererFullScreen); }, "1"},
        {"/system Renderer.SetScreenMode 5", [&] { return num(g_RendererFullScreen); }, "1"},
        {"/system Renderer.SetScreenMode -1", [&] { return num(g_RendererFullScreen); }, "0"},
        {"/system Renderer.SetScreenMode 0", [&] { return num(g_RendererFullScreen); }, "0"},
        {"/system Renderer.SetResolution 1", [&] { return num(g_ScreenWidth) + "x" + num(g_ScreenHeight); }, "800x600"},
        {"/system Renderer.SetResolution 2", [&] { return num(g_ScreenWidth) + "x" + num(g_ScreenHeight); }, "1024x768"},
        {"/system Renderer.SetResolution", [&] { return num(g_ScreenWidth) + "x" + num(g_ScreenHeight); }, "640x480"},
        {"/quality BombSmoke.SetGenerateInterval 0", [&] { return num(g_BombSmokeInterval); }, "0"},
        {"/quality BombSmoke.SetGenerateInterval 1", [&] { return num(g_BombSmokeInterval); }, "20"},
        {"/quality BombSmoke.SetGenerateInterval 2", [&] { return num(g_BombSmokeInterval); }, "10"},
        {"/quality BombSmoke.SetGenerateInterval 3", [&] { return num(g_BombSmokeInterval); }, "5"},
        {"/quality EmptyCartridge.SetQuality 7", [&] { return num(g_EmptyCartridgeQuality); }, "7"},
        {"/quality Recoil.SetQuality 0", [&] { return num(g_ImpactSparkCount); }, "0"},
        {"/quality Recoil.SetQuality 1", [&] { return num(g_ImpactSparkCount); }, "2"},
        {"/quality Recoil.SetQuality 2", [&] { return num(g_ImpactSparkCount); }, "4"},
        {"/quality Recoil.SetQuality 9", [&] { return num(g_ImpactSparkCount); }, "6"},
        {"/quality Sky.SetQuality 1", [&] { return num(g_SkyQuality); }, "1"},
        {"/quality DrawTextAAAlgorithm 2", [&] { return num(g_DrawTextAAAlgorithm); }, "2"},
        // Unknown names and a "/system" name under "/quality" do nothing.
        {"/system Unknown 3", [&] { return num(g_SkyQuality); }, "1"},
        {"/quality Eroge.FontHeight 50", [&] { return num(g_ErogeFontHeight); }, "0"},
        {"/system", [&] { return num(g_ErogeFontHeight); }, "0"},
    };
    // Runs every setting row in order and compares the value it sets.
    for (const Row& row : rows) {
        g_Trace.clear();
        g_ExecuteCommand(row.line);
        // The value is read right after the command, and the row's line is streamed so a failure
        // names it.
        EXPECT_EQ(row.read(), row.want) << row.line;
        // Settings print nothing beyond the echo.
        EXPECT_EQ(g_Trace, std::vector<std::string>{row.line}) << row.line;
    }
}
