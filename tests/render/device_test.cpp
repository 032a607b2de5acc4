// The renderer's device and frame: creation and its log, settings, the
// drop flag, flashes, resets, captures and screenshots.
#include <algorithm>
#include <cstring>
#include <utility>
#include <sstream>

#include "app/frame.h"
#include "app/settings.h"
#include "device_fixture.h"
#include "engine/task.h"
#include "platform/sys/files.h"

using namespace render_test;

namespace {

// Splits on '\n' and drops one trailing '\r' from each line, so a log written with CRLF endings
// compares equal to the plain expected strings. A trailing newline adds no empty entry, and empty
// text gives an empty vector.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
    }
    return out;
}

// Reads four bytes little-endian from offset at, which needs at + 3 inside b. For example, bytes
// 80 02 00 00 give 0x280, which is 640.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

}  // namespace

// Empty subclass that gives these tests their own suite name over the shared fixture.
class RendererDevice : public RendererFixture {};

TEST_F(RendererDevice, CreationLogsItsStepsInOrder) {
    // The modes are set before opening so that enumeration logs them. Each 640x480 mode is
    // followed by " -> Selected.", whatever its refresh rate.
    platform::SetNullDisplayModes({{640, 480, 75}, {640, 480, 60}, {800, 600, 60}});
    RENDERER_OPEN(false);
    // The null display's mode list outlives the test. It is put back to the three-mode list the
    // other tests expect before any ASSERT below can leave the test early.
    platform::SetNullDisplayModes({{640, 480, 60}, {800, 600, 60}, {1024, 768, 60}});
    const std::vector<std::string> expected = {
        "Create Direct3D9 Object.", " -> Finished.", "Enumerate Display Modes.", " -> Using 32bpp.",
        " 640x480 75hz 22", " -> Selected.", " 640x480 60hz 22", " -> Selected.", " 800x600 60hz 22", " -> Finished.",
        "Initialize Direct3D9 Device (Primary).", " -> Using HT/L.", " -> Finished.", "List Caps.",
        " 2.0 - Vertex Shader Version", " 2.0 - Pixel Shader Version", " OK - PSIZE Function",
        "Initialize Render States.", " -> Finished."};
    // The log file holds the creation's steps, in order, as whole lines. The console lines
    // captured through g_ConsolePrint go to a separate channel and are checked next.
    EXPECT_EQ(Lines(dir_.Read("log/torvi.txt")), expected);
    EXPECT_EQ(PrintedLines(), (std::vector<std::string>{"Creating INVISIBLE Vertex Shader.", " -> Success."}));
    EXPECT_TRUE(bc_->IsReady());
    // The defaults the creation leaves.
    using platform::RenderState;
    EXPECT_EQ(dev_->GetRenderState(RenderState::ZEnable), 0u);
    EXPECT_EQ(dev_->GetRenderState(RenderState::ZWriteEnable), 0u);
    EXPECT_EQ(dev_->GetRenderState(RenderState::CullMode), uint32_t(platform::kCullCCW));
    EXPECT_EQ(dev_->GetRenderState(RenderState::Lighting), 1u);
    EXPECT_EQ(dev_->GetRenderState(RenderState::FogEnable), 0u);
    EXPECT_EQ(dev_->GetSamplerState(0, platform::SamplerState::MagFilter), uint32_t(platform::kFilterNone));
    // Creation sets light 0 up as an enabled directional light; only a few of its components are
    // sampled here.
    platform::Light light;
    ASSERT_TRUE(dev_->GetLight(0, light));
    EXPECT_TRUE(dev_->IsLightEnabled(0));
    EXPECT_EQ(light.type, platform::LightType::Directional);
    EXPECT_FLOAT_EQ(light.diffuse.r, 0.75f);
    EXPECT_FLOAT_EQ(light.ambient.g, 0.5f);
    EXPECT_FLOAT_EQ(light.direction.z, 0.75f);
    // Exactly two capture targets exist: index 0 is 1024 wide and index 1 is 256 high. Index 2
    // returns null rather than a texture.
    ASSERT_TRUE(bc_->GetCaptureTexture(0) && bc_->GetCaptureTexture(1));
    EXPECT_EQ(bc_->GetCaptureTexture(0)->Width(), 1024u);
    EXPECT_EQ(bc_->GetCaptureTexture(1)->Height(), 256u);
    EXPECT_EQ(bc_->GetCaptureTexture(2), nullptr);
}

// Open is not called here, so the console hook is installed by hand. Saving the old hook in
// savedPrint_ lets TearDown restore it, and bc_ stays null, so TearDown's delete does nothing.
TEST_F(RendererDevice, CreationChoicesAndRefusals) {
    savedPrint_ = g_ConsolePrint;
    g_ConsolePrint = CapturePrint;
    auto window = platform::CreateNullWindow(640, 480, 0, 0);
    // A display without the configured size still gets a device; software
    // vertex processing says so; 16-bit frame buffers say so.
    platform::SetNullDisplayModes({{1280, 1024, 60}});
    {
        // Each controller lives in its own block, so it is destroyed before the log is read and
        // before the next one is created.
        CBitmapController bc;
        EXPECT_TRUE(bc.CreateDevice(window.get(), 640, 480, 4.0f / 3, platform::kFmtR5G6B5, 1, 1,
                                    kVertexProcessingSoftware));
    }
    const std::string log = dir_.Read("log/torvi.txt");
    // The only mode is 1280x1024, so nothing matches 640x480 and no line is marked selected, yet
    // creation still succeeds.
    EXPECT_EQ(log.find(" -> Selected."), std::string::npos);
    // R5G6B5 shows up as 16bpp and software vertex processing as ST/L, against 32bpp and HT/L in
    // the first test.
    EXPECT_NE(log.find(" -> Using 16bpp."), std::string::npos);
    EXPECT_NE(log.find(" -> Using ST/L."), std::string::npos);
    // No display modes at all fails the creation.
    platform::SetNullDisplayModes({});
    {
        CBitmapController bc;
        // With an empty mode list, creation returns false and leaves GetDevice null.
        EXPECT_FALSE(bc.CreateDevice(window.get(), 640, 480, 4.0f / 3, platform::kFmtX8R8G8B8, 1, 1, 0x40));
        EXPECT_EQ(bc.GetDevice(), nullptr);
    }
    // The standard modes are restored before Initialize below needs them and before any ASSERT can
    // return.
    platform::SetNullDisplayModes({{640, 480, 60}, {800, 600, 60}, {1024, 768, 60}});
    // The log was not removed since the last creation, so the failed attempt's lines are searched
    // for among the earlier ones.
    EXPECT_NE(dir_.Read("log/torvi.txt").find("Enumerate Display Modes.\n -> Using 32bpp.\n -> Failed."), std::string::npos);
    // Any other frame-buffer format stops right after the enumeration line.
    platform::RemoveFile("log\\torvi.txt");
    {
        CBitmapController bc;
        // The log was removed just before this, so the three-line comparison below shows the exact
        // point where a format code other than the two named ones stops creation.
        EXPECT_FALSE(bc.CreateDevice(window.get(), 640, 480, 4.0f / 3, 24, 1, 1, 0x40));
        EXPECT_FALSE(bc.IsReady());
    }
    EXPECT_EQ(Lines(dir_.Read("log/torvi.txt")),
              (std::vector<std::string>{"Create Direct3D9 Object.", " -> Finished.", "Enumerate Display Modes."}));
    // Initialize reads the model quality from torvi.ini.
    dir_.Write("torvi.ini", "ModelQuality,3\n");
    CBitmapController bc;
    // Initialize takes the model quality from torvi.ini in the test's game folder. It takes the
    // 640 width from the screen size, which the fixture's tear-down resets to 640.
    EXPECT_TRUE(bc.Initialize(window.get()));
    EXPECT_EQ(bc.m_ModelQuality, 3);
    EXPECT_EQ(bc.m_PresentParams.width, 640u);
    // A second creation lets go of the first device and its targets.
    EXPECT_TRUE(bc.Initialize(window.get()));
    EXPECT_TRUE(bc.IsReady());
    ASSERT_TRUE(bc.GetCaptureTexture(1));
    EXPECT_TRUE(bc.SetVertexMode(4));
    // Mode 4, the INVISIBLE mode, binds capture target 1 as texture stage 0, which shows the new
    // target is in place.
    EXPECT_EQ(bc.GetDevice()->GetTexture(0), bc.GetCaptureTexture(1));
}

// The "/system Renderer.*" settings as the device reads them, and the resets
// the screen ones cause once the device is ready.
TEST_F(RendererDevice, SettingsCommandsAndTheirResets) {
    RENDERER_OPEN(false);
    // The default member initializers read each global when saved is declared, and the destructor
    // writes them back. Other tests therefore see the original settings even after a failed
    // expectation.
    struct Saved {
        uint8_t full = g_RendererFullScreen, interval = g_RendererIntervalMethod, limit = g_RendererFrameRateLimit;
        uint32_t behavior = g_RendererBehaviorFlags, fb = g_RendererFrameBufferFormat, tex = g_RendererTextureFormat;
        int32_t drop = g_RendererFrameDropMethod;
        ~Saved() {
            g_RendererFullScreen = full;
            g_RendererIntervalMethod = interval;
            g_RendererFrameRateLimit = limit;
            g_RendererBehaviorFlags = behavior;
            g_RendererFrameBufferFormat = fb;
            g_RendererTextureFormat = tex;
            g_RendererFrameDropMethod = drop;
        }
    } saved;
    // A row holds a setting name, its argument, the expected stored value, and a capture-less
    // lambda that decays to a function pointer reading the global.
    struct Row {
        const char* name;
        const char* value;
        uint32_t want;
        uint32_t (*read)();
    };
    // Rows run in order, so each second row also shows the value moving away from the first.
    // SetIntervalMethod inverts its argument, "1" storing 0, and SetFrameRateLimitFlag "2" stores
    // 0 like "0".
    const Row rows[] = {
        {"Renderer.SetShader", "0", kVertexProcessingMixed, [] { return g_RendererBehaviorFlags; }},
        {"Renderer.SetShader", "1", kVertexProcessingSoftware, [] { return g_RendererBehaviorFlags; }},
        {"Renderer.SetIntervalMethod", "1", 0, [] { return uint32_t(g_RendererIntervalMethod); }},
        {"Renderer.SetIntervalMethod", "0", 1, [] { return uint32_t(g_RendererIntervalMethod); }},
        {"Renderer.SetFrameBufferBitDepth", "1", 22, [] { return g_RendererFrameBufferFormat; }},
        {"Renderer.SetFrameBufferBitDepth", "32", 23, [] { return g_RendererFrameBufferFormat; }},
        {"Renderer.SetTextureBitDepth", "1", 26, [] { return g_RendererTextureFormat; }},
        {"Renderer.SetTextureBitDepth", "2", 21, [] { return g_RendererTextureFormat; }},
        {"Renderer.SetFrameRateLimitFlag", "0", 0, [] { return uint32_t(g_RendererFrameRateLimit); }},
        {"Renderer.SetFrameRateLimitFlag", "2", 0, [] { return uint32_t(g_RendererFrameRateLimit); }},
        {"Renderer.SetFrameDropMethod", "0", 0, [] { return uint32_t(g_RendererFrameDropMethod); }},
        {"Renderer.SetFrameDropMethod", "1", 1, [] { return uint32_t(g_RendererFrameDropMethod); }},
    };
    for (const Row& r : rows) {
        ExecuteSystemSetting(r.name, r.value);
        EXPECT_EQ(r.read(), r.want) << r.name << " " << r.value;
    }

    // Screen mode: -1 toggles, twice returns; any other value changes
    // nothing but still resets the device.
    g_RendererFullScreen = 0;
    // Clearing here makes the count below cover only the three screen-mode calls.
    PrintedLines().clear();
    ExecuteSystemSetting("Renderer.SetScreenMode", "-1");
    EXPECT_EQ(g_RendererFullScreen, 1);
    EXPECT_FALSE(dev_->Params().windowed);
    ExecuteSystemSetting("Renderer.SetScreenMode", "-1");
    EXPECT_EQ(g_RendererFullScreen, 0);
    EXPECT_TRUE(dev_->Params().windowed);
    ExecuteSystemSetting("Renderer.SetScreenMode", "5");
    EXPECT_EQ(g_RendererFullScreen, 0);
    // Each of the three calls printed a Reset line, including "5", which left the mode alone. The
    // last reset succeeded.
    EXPECT_EQ(std::count(PrintedLines().begin(), PrintedLines().end(), std::string("CBitmapController::Reset()")), 3);
    EXPECT_EQ(PrintedLines().back(), " -> Success.");

    // Resolution: 1 and 2 choose 800 and 1024, anything else 640; the reset
    // gives the device the new size.
    for (const auto& [arg, width] : {std::pair{"1", 800}, std::pair{"2", 1024}, std::pair{"3", 640}}) {
        ExecuteSystemSetting("Renderer.SetResolution", arg);
        EXPECT_EQ(g_ScreenWidth, width) << arg;
        EXPECT_EQ(dev_->Params().width, uint32_t(width)) << arg;
        EXPECT_EQ(dev_->Params().height, uint32_t(width * 3 / 4)) << arg;
    }

    // Between BeginUpdate and EndUpdate only the last reset happens.
    PrintedLines().clear();
    // BeginUpdate suspends resets, so the next two settings only change globals.
    ExecuteSystemSetting("Renderer.BeginUpdate", "");
    ExecuteSystemSetting("Renderer.SetResolution", "1");
    // "1" sets full screen outright instead of toggling, which is why windowed ends false.
    ExecuteSystemSetting("Renderer.SetScreenMode", "1");
    // The device still has the 640 width from the loop's last row and the windowed mode left
    // above.
    EXPECT_EQ(dev_->Params().width, 640u);
    EXPECT_TRUE(dev_->Params().windowed);
    ExecuteSystemSetting("Renderer.EndUpdate", "");
    EXPECT_EQ(dev_->Params().width, 800u);
    EXPECT_FALSE(dev_->Params().windowed);
    // Both changes land in one reset at EndUpdate, so only one success line is printed.
    EXPECT_EQ(std::count(PrintedLines().begin(), PrintedLines().end(), std::string(" -> Success.")), 1);
}

TEST_F(RendererDevice, PresentParametersFollowTheScreenMode) {
    // No device is opened. SetPresentParameters works on a bare controller and looks only at
    // g_RendererFullScreen and its arguments.
    CBitmapController bc;
    platform::PresentParams p;
    g_RendererFullScreen = 0;
    bc.SetPresentParameters(&p, 800, 600, platform::kFmtR5G6B5, 1);
    EXPECT_TRUE(p.windowed);
    // In windowed mode the back buffer takes X8R8G8B8 whatever format is asked for, and vsync
    // stays off even with the last argument at 1.
    EXPECT_EQ(p.backBufferFormat, platform::kFmtX8R8G8B8);  // the desktop's
    EXPECT_FALSE(p.waitForVsync);
    g_RendererFullScreen = 1;
    bc.SetPresentParameters(&p, 800, 600, platform::kFmtR5G6B5, 1);
    EXPECT_FALSE(p.windowed);
    // Full screen uses the requested format, and the last argument alone switches vsync on (1) or
    // off (0).
    EXPECT_EQ(p.backBufferFormat, platform::kFmtR5G6B5);
    EXPECT_TRUE(p.waitForVsync);
    bc.SetPresentParameters(&p, 800, 600, platform::kFmtR5G6B5, 0);
    EXPECT_FALSE(p.waitForVsync);
    // Puts the global back to the windowed value the other tests start from. Width and height were
    // copied as given in every mode.
    g_RendererFullScreen = 0;
    EXPECT_EQ(p.width, 800u);
    EXPECT_EQ(p.height, 600u);
}

TEST_F(RendererDevice, ResetWithoutDeviceOnlyPrints) {
    // The hook is saved for TearDown, as in the other tests that skip Open.
    savedPrint_ = g_ConsolePrint;
    g_ConsolePrint = CapturePrint;
    PrintedLines().clear();
    CBitmapController bc;
    bc.BeginUpdate();
    bc.EndUpdate();
    // Without a device, the reset that EndUpdate triggers prints its header only, with no success
    // or failure line.
    EXPECT_EQ(PrintedLines(), std::vector<std::string>{"CBitmapController::Reset()"});
    // The BeginUpdate and EndUpdate pair brings the suspension count back to zero.
    EXPECT_EQ(bc.m_Suspended, 0);
}

TEST_F(RendererDevice, ResetWhileSuspendedWaitsForEndUpdate) {
    RENDERER_OPEN(false);
    PrintedLines().clear();
    bc_->BeginUpdate();
    SetScreenSize(800);
    // While suspended, Reset prints its header but keeps the device at 640 until EndUpdate.
    bc_->Reset();
    EXPECT_EQ(dev_->Params().width, 640u);
    EXPECT_EQ(PrintedLines(), std::vector<std::string>{"CBitmapController::Reset()"});
    bc_->EndUpdate();
    EXPECT_EQ(dev_->Params().width, 800u);
    EXPECT_EQ(dev_->Params().height, 600u);
    EXPECT_EQ(PrintedLines().back(), " -> Success.");
    // The deferred reset also resizes the viewport and recreates capture target 1 and the sprite.
    EXPECT_EQ(dev_->GetViewport().width, 800u);
    ASSERT_TRUE(bc_->GetCaptureTexture(1));
    ASSERT_TRUE(bc_->GetSprite());
}

TEST_F(RendererDevice, FailedResetLeavesTheDeviceLostUntilAResetWorks) {
    RENDERER_OPEN(false);
    PrintedLines().clear();
    // Asking for 9000 wide makes the reset fail, and the targets and sprite are dropped.
    SetScreenSize(9000);  // more than the device takes
    bc_->Reset();
    EXPECT_EQ(PrintedLines(), (std::vector<std::string>{"CBitmapController::Reset()", " -> Failure."}));
    EXPECT_EQ(bc_->GetCaptureTexture(1), nullptr);
    EXPECT_EQ(bc_->GetSprite(), nullptr);
    // A lost frame draws, captures and presents without its targets.
    dev_->ResetStats();
    bc_->BeginScene();
    bc_->Clear();
    bc_->DrawShadeBox(10, 10, 40, 40);
    bc_->CaptureScreen(0);
    bc_->CaptureScreen(1);
    // Mode 4 still reports success though its capture target is gone.
    EXPECT_TRUE(bc_->SetVertexMode(4));
    bc_->EndScene();
    bc_->Present();
    // Neither capture reached the device, and the device kept its old 640 parameters.
    EXPECT_EQ(dev_->Stats().captures, 0u);
    EXPECT_EQ(dev_->Params().width, 640u);
    SetScreenSize(800);
    // A later reset with a size the device accepts brings the targets back, and captures count
    // again.
    bc_->Reset();
    EXPECT_EQ(PrintedLines().back(), " -> Success.");
    EXPECT_EQ(dev_->Params().width, 800u);
    ASSERT_TRUE(bc_->GetCaptureTexture(1));
    EXPECT_TRUE(bc_->GetSprite());
    bc_->CaptureScreen(1);
    EXPECT_EQ(dev_->Stats().captures, 1u);
}

TEST_F(RendererDevice, DropFlagSkipsTheWholeFrame) {
    RENDERER_OPEN(false);
    dev_->ResetStats();
    // While g_DropFrame is set, clears, scene calls, captures and the present all leave the device
    // stats at zero.
    g_DropFrame = 1;
    bc_->Clear();
    bc_->ClearZ();
    bc_->BeginScene();
    bc_->CaptureScreen(0);
    bc_->CaptureScreen(1);
    bc_->EndScene();
    bc_->Present();
    EXPECT_EQ(dev_->Stats().clears, 0u);
    EXPECT_EQ(dev_->Stats().captures, 0u);
    EXPECT_EQ(dev_->Stats().presents, 0u);
    g_DropFrame = 0;
    bc_->Clear();
    bc_->CaptureScreen(0);
    bc_->CaptureScreen(7);  // anything but 1 is target 0
    bc_->CaptureScreen(1);
    bc_->Present();
    EXPECT_EQ(dev_->Stats().clears, 1u);
    // Every CaptureScreen call counts once, including index 7, which goes to target 0. ClearZ was
    // not repeated, so clears is 1.
    EXPECT_EQ(dev_->Stats().captures, 3u);
    EXPECT_EQ(dev_->Stats().presents, 1u);
}

TEST_F(RendererDevice, ClearColourAndFlashCounter) {
    RENDERER_OPEN(false);
    // Both 0x1FF and -1 come out as FF, and alpha is FF, giving 0xFFFFFF30.
    bc_->SetClearColor(0x1FF, -1, 0x30);
    EXPECT_EQ(bc_->m_ClearColor, 0xFFFFFF30u);
    bc_->SetClearColor(10, 20, 30);
    bc_->Clear();
    // The channels 10, 20 and 30 read back as ARGB 0xFF0A141E from the back buffer.
    EXPECT_EQ(Pixel(5, 5), 0xFF0A141Eu);
    bc_->SetFlash(3);
    std::vector<int> phases;
    for (int i = 0; i < 5; ++i) {
        // SetFlash(3) keeps IsFlashing true for three updates. The phase goes 1, 0, 1 while
        // flashing and then stays at 1.
        EXPECT_EQ(bc_->IsFlashing(), i < 3);
        bc_->UpdateScreenEffects();
        phases.push_back(bc_->m_FlashPhase);
    }
    EXPECT_EQ(phases, (std::vector<int>{1, 0, 1, 1, 1}));
}

TEST_F(RendererDevice, VertexBufferHoldsTheBytes) {
    RENDERER_OPEN(false);
    float data[16];
    for (int i = 0; i < 16; ++i) data[i] = float(i);
    // The 16 floats, 64 bytes in all, are copied into a buffer tagged with the lit vertex format.
    platform::VertexBuffer* vb = bc_->CreateVertexBuffer(data, sizeof data);
    ASSERT_TRUE(vb);
    EXPECT_EQ(vb->Fvf(), platform::kFvfLit);
    EXPECT_EQ(std::memcmp(vb->Data(), data, sizeof data), 0);
    vb->Release();
    // Null data or a zero size yields no buffer.
    EXPECT_EQ(bc_->CreateVertexBuffer(nullptr, 16), nullptr);
    EXPECT_EQ(bc_->CreateVertexBuffer(data, 0), nullptr);
}

TEST_F(RendererDevice, ReleaseLogsAndDropsTargets) {
    RENDERER_OPEN(false);
    platform::RemoveFile("log\\torvi.txt");
    // Release writes its own two log lines and drops the capture targets and the sprite. TearDown
    // still deletes the released controller afterwards.
    bc_->Release();
    EXPECT_EQ(Lines(dir_.Read("log/torvi.txt")),
              (std::vector<std::string>{"Release Direct3D9 Device.", " -> Finished."}));
    EXPECT_EQ(bc_->GetCaptureTexture(0), nullptr);
    EXPECT_EQ(bc_->GetSprite(), nullptr);
    // Mode 4 fails once its program has been released with the device.
    EXPECT_FALSE(bc_->SetVertexMode(4));  // the INVISIBLE program went with it
}

// Screenshots, on either device.
class RendererSnapshot : public RendererFixture, public ::testing::WithParamInterface<bool> {};

// Runs on both devices. The null device only clears, so the drawn rectangles are checked on GL
// alone.
TEST_P(RendererSnapshot, WritesTheDrawnFrameTopRowFirstAndNeverOverwrites) {
    RENDERER_OPEN(GetParam());
    bc_->SetClearColor(0, 0, 255);
    bc_->BeginScene();
    bc_->Clear();
    if (!dev_->IsNull()) {
        bc_->DrawPlainRect(0, 0, 2, 1, 1, 1, 0, 0);      // red at the top-left
        bc_->DrawPlainRect(639, 479, 1, 1, 1, 0, 1, 0);  // green at the bottom-right
    }
    bc_->EndScene();
    bc_->Present();
    const std::string first = bc_->SaveSnapshot();
    // Two snapshots taken in a row get different names, so the first file is not overwritten.
    const std::string second = bc_->SaveSnapshot();
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_NE(first, second);
    EXPECT_EQ(first.rfind("snapshot\\", 0), 0u);
    // The name is "snapshot\" plus fourteen characters and ".bmp".
    EXPECT_EQ(first.size(), std::string("snapshot\\20240101120000.bmp").size());
    std::vector<uint8_t> bmp;
    ASSERT_TRUE(platform::ReadWholeFile(first, bmp));
    // A 54-byte header precedes 480 rows of 640 * 3 = 1920 bytes. 1920 is a multiple of 4, so the
    // rows carry no padding.
    ASSERT_EQ(bmp.size(), 54u + 640u * 480u * 3u);
    EXPECT_EQ(Le32(bmp, 18), 640u);
    EXPECT_EQ(Le32(bmp, 22), 480u);  // positive height: the bottom row is stored first
    auto at = [&](int x, int y) {    // B, G, R of screen pixel (x, y)
        // Row 479 - y is used because the bottom row is stored first. For example, at(0, 0) reads
        // offset 54 + 479 * 1920 = 919734, and the bytes are reassembled from B, G, R into
        // 0xRRGGBB.
        const size_t o = 54 + size_t(479 - y) * 640 * 3 + size_t(x) * 3;
        return uint32_t(bmp[o + 2]) << 16 | uint32_t(bmp[o + 1]) << 8 | bmp[o];
    };
    if (dev_->IsNull()) {
        EXPECT_EQ(at(0, 0), 0x0000FFu);
        EXPECT_EQ(at(639, 479), 0x0000FFu);
    } else {
        EXPECT_EQ(at(0, 0), 0xFF0000u);
        EXPECT_EQ(at(1, 0), 0xFF0000u);
        EXPECT_EQ(at(2, 0), 0x0000FFu);
        EXPECT_EQ(at(0, 1), 0x0000FFu);
        EXPECT_EQ(at(639, 479), 0x00FF00u);
        EXPECT_EQ(at(320, 240), 0x0000FFu);
    }
}

// Names the instances Null and Gl. The Gl instance is skipped without a display.
INSTANTIATE_TEST_SUITE_P(Devices, RendererSnapshot, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Gl" : "Null"; });

TEST_F(RendererDevice, CapturesKeepScreenRowOrder) {
    // Needs GL, because the null device does not draw rectangles.
    RENDERER_OPEN(true);
    bc_->SetClearColor(0, 0, 0);
    bc_->Clear();
    bc_->DrawPlainRect(0, 0, 640, 240, 1, 1, 0, 0);    // top half red
    bc_->DrawPlainRect(0, 240, 640, 240, 1, 0, 1, 0);  // bottom half green
    bc_->CaptureScreen(0);
    bc_->CaptureScreen(1);
    std::vector<uint32_t> t0, t1;
    ASSERT_TRUE(dev_->ReadRenderTarget(bc_->GetCaptureTexture(0), t0));
    ASSERT_TRUE(dev_->ReadRenderTarget(bc_->GetCaptureTexture(1), t1));
    // Target 0: unscaled in the top-left corner, row 0 the top of the screen.
    EXPECT_EQ(t0[0], 0xFFFF0000u);
    // Target 0 is 1024 wide, so screen pixel (x, y) sits at y * 1024 + x. Row 239 is the last red
    // row and row 240 the first green one.
    EXPECT_EQ(t0[size_t(479) * 1024 + 639], 0xFF00FF00u);
    EXPECT_EQ(t0[size_t(239) * 1024], 0xFFFF0000u);
    EXPECT_EQ(t0[size_t(240) * 1024], 0xFF00FF00u);
    // Target 1: the whole screen shrunk to 256 x 256.
    EXPECT_EQ(t1[size_t(10) * 256 + 10], 0xFFFF0000u);
    // Rows 10 and 250 of the 256-row target fall well inside the red top half and the green bottom
    // half.
    EXPECT_EQ(t1[size_t(250) * 256 + 10], 0xFF00FF00u);
}

TEST_F(RendererDevice, TasksReachTheDeviceTransformsWhileItExists) {
    RENDERER_OPEN(false);
    // Device creation connects g_TaskRenderTarget to this device.
    ASSERT_NE(g_TaskRenderTarget, nullptr);
    g_TaskRenderTarget->SetWorldTransform(platform::MatrixTranslation(4, 5, 6));
    // Translations sit in row 3 of the matrix, so the 5 given as y appears at m[3][1].
    EXPECT_EQ(dev_->GetTransform(platform::TransformType::World).m[3][1], 5);
    dev_->SetTransform(platform::TransformType::View, platform::MatrixTranslation(1, 0, 0));
    EXPECT_EQ(g_TaskRenderTarget->GetViewTransform().m[3][0], 1);
    // Another renderer that never got a device leaves this one's in place.
    delete new CBitmapController;
    EXPECT_NE(g_TaskRenderTarget, nullptr);
    delete bc_;
    // Nulling bc_ stops TearDown from deleting it a second time.
    bc_ = nullptr;
    g_BitmapController = nullptr;
    EXPECT_EQ(g_TaskRenderTarget, nullptr);
}

// The draw step copies the back buffer for the INVISIBLE mode only while
// that mode draws: from the step after its first use, at the step's capture
// point; the first INVISIBLE draw finds no capture and takes one itself.
TEST_F(RendererDevice, DrawStepCapturesOnlyForTheInvisibleMode) {
    // Step 2 is the first INVISIBLE use, so the draw takes its own capture. Step 3's frame
    // captures at its capture point, and step 4's frame captures too, because step 3 drew
    // INVISIBLE. Step 5 follows a step without such draws, so the count stays at 3.
    RENDERER_OPEN(false);
    dev_->ResetStats();
    struct Row {
        bool invisibleDraw;
        uint64_t capturesAfter;
    };
    const Row rows[] = {{false, 0}, {false, 0}, {true, 1}, {true, 2}, {false, 3}, {false, 3}, {false, 3}};
    int step = 0;
    for (const Row& r : rows) {
        DrawFrame();
        if (r.invisibleDraw) {
            ASSERT_TRUE(bc_->SetVertexMode(4));
            // A second draw in the same frame reuses the frame's capture and adds none.
            ASSERT_TRUE(bc_->SetVertexMode(4));  // a second object in the same frame
        }
        EXPECT_EQ(dev_->Stats().captures, r.capturesAfter) << "step " << step;
        ++step;
    }
    // What the renderer is asked to capture directly is still captured.
    bc_->CaptureScreen(1);
    // A direct capture request is counted on top of the draw-step ones.
    EXPECT_EQ(dev_->Stats().captures, 4u);
}
