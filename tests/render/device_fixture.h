// A renderer on a null device (always) or on a GL window (skipped without a
// display), with its program folder and the console lines it printed.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "foundation/consolehooks.h"
#include "engine/frameloop.h"
#include "platform/sys/files.h"
#include "platform/video/gfx.h"
#include "platform/video/window.h"
#include "render/bitmapcontroller.h"
#include "render/resourcemanager.h"
#include "support/test_support.h"

// Opens the renderer; leaves the test when it was skipped or failed.
#define RENDERER_OPEN(gl)                                       \
    do {                                                        \
        Open(gl);                                               \
        if (IsSkipped() || HasFatalFailure()) return;           \
    } while (0)

namespace render_test {

inline std::vector<std::string>& PrintedLines() {
    static std::vector<std::string> lines;
    return lines;
}
inline void CapturePrint(const char* text) { PrintedLines().push_back(text ? text : ""); }

class RendererFixture : public ::testing::Test {
protected:
    // gl: a real window and GL device; the test is skipped without a display.
    void Open(bool gl, int width = 640) {
        savedPrint_ = g_ConsolePrint;
        g_ConsolePrint = CapturePrint;
        PrintedLines().clear();
        SetScreenSize(width);
        g_DropFrame = 0;
        window_ = gl ? platform::CreateMainWindow(g_ScreenWidth, g_ScreenHeight, 0, 0)
                     : platform::CreateNullWindow(g_ScreenWidth, g_ScreenHeight, 0, 0);
        if (gl && window_->IsNull()) GTEST_SKIP() << "no display";
        bc_ = new CBitmapController;
        g_BitmapController = bc_;
        ASSERT_TRUE(bc_->CreateDevice(window_.get(), g_ScreenWidth, g_ScreenHeight, 4.0f / 3.0f,
                                      platform::kFmtX8R8G8B8, 1, 1, kVertexProcessingHardware));
        dev_ = bc_->GetDevice();
        ASSERT_EQ(dev_->IsNull(), !gl);
        dev_->SetViewport(g_Viewport);
        bc_->SetProjection(0.5f, 4.0f / 3.0f);
    }
    // The sample game's textures by name ("texture\\string_ascii"), its
    // fonts for the draws: a resource manager on data/, gone at tear-down.
    void LoadSampleTextures(std::initializer_list<const char*> names) {
        if (!sampleTextures_) {
            sampleTextures_ = true;
            previousDir_ = platform::ProgramDir();
            platform::SetProgramDir(std::string(TORVI_SOURCE_DIR) + "/data/");
            g_ResourceManager = new CResourceManager();
        }
        for (const char* name : names) g_ResourceManager->LoadGlobalTexture(name);
    }
    void TearDown() override {
        if (sampleTextures_) {
            delete g_ResourceManager;
            g_ResourceManager = nullptr;
            platform::SetProgramDir(previousDir_);
        }
        delete bc_;
        g_BitmapController = nullptr;
        window_.reset();
        if (savedPrint_) g_ConsolePrint = savedPrint_;
        g_DropFrame = 0;
        SetScreenSize(640);
    }

    uint32_t Pixel(int x, int y) {
        std::vector<uint32_t> px;
        uint32_t w = 0, h = 0;
        EXPECT_TRUE(dev_->ReadBackBuffer(px, w, h));
        return px[size_t(y) * w + size_t(x)];
    }
    std::vector<uint32_t> Pixels() {
        std::vector<uint32_t> px;
        uint32_t w = 0, h = 0;
        EXPECT_TRUE(dev_->ReadBackBuffer(px, w, h));
        return px;
    }

    torvi_test::ScopedGameDir dir_;
    std::unique_ptr<platform::Window> window_;
    CBitmapController* bc_ = nullptr;
    platform::GfxDevice* dev_ = nullptr;
    ConsolePrintProc savedPrint_ = nullptr;
    bool sampleTextures_ = false;
    std::string previousDir_;
};

// Channels of two colours differ by at most tol.
inline bool Near(uint32_t a, uint32_t b, int tol = 2) {
    for (int s = 0; s < 32; s += 8) {
        const int d = int((a >> s) & 255) - int((b >> s) & 255);
        if (d > tol || d < -tol) return false;
    }
    return true;
}

inline std::string Hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}

}  // namespace render_test
