// What the texture and mesh tests share: a null device for the resources,
// captured log lines, a fresh program folder and a way to mount one pack.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/consolehooks.h"
#include "foundation/pack.h"
#include "foundation/packwriter.h"
#include "render/texture.h"
#include "support/test_support.h"

// A file under tests/fixtures as a string.
inline std::string FixtureString(const std::string& rel) {
    auto b = torvi_test::ReadBytes(torvi_test::FixturePath(rel));
    return std::string(b.begin(), b.end());
}

// Each test gets its own device, console capture and program folder, and may also get a pack list;
// TearDown undoes each of them, so the next test starts without them.
class ResourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        device_ = platform::CreateNullGfxDevice(platform::PresentParams());
        // The device is set before any test body runs, so every resource a test loads is created
        // on this null device.
        SetResourceDevice(device_.get());
        savedPrint_ = g_ConsolePrint;
        g_ConsolePrint = Capture;
        // Capture is a plain function with no object to reach, so it finds this fixture's lines
        // through the static slot in Lines().
        Lines() = &lines_;
    }
    void TearDown() override {
        // The slot is cleared before the old print hook comes back, so nothing is ever pushed into
        // lines_ after the fixture is gone.
        Lines() = nullptr;
        g_ConsolePrint = savedPrint_;
        SetResourceDevice(nullptr);
        // packs_ is destroyed along with the fixture, so the global is cleared when it still
        // points there; otherwise it would dangle into the next test.
        if (g_PackList == packs_.get()) g_PackList = nullptr;
    }

    int Count(const std::string& line) const {
        int n = 0;
        // Only exact whole lines count; a substring does not match.
        for (const std::string& l : lines_) n += l == line;
        return n;
    }
    bool Logged(const std::string& line) const { return Count(line) > 0; }

    // Mounts one archive of (name, bytes) as g_PackList.
    void MountPack(const std::vector<std::pair<std::string, std::string>>& files) {
        std::vector<PackSource> sources;
        for (const auto& f : files) {
            PackSource s;
            s.name = f.first;
            s.bytes.assign(f.second.begin(), f.second.end());
            s.flags = kPackCompressed;
            sources.push_back(s);
        }
        std::string err;
        // A failing ASSERT here returns from MountPack only, and the test body then goes on
        // running.
        ASSERT_TRUE(WritePackArchive(dir_.path() + "test.nga", sources, &err)) << err;
        dir_.Write("archives.txt", "test.nga\r\n");
        packs_ = std::make_unique<CPackList>();
        // Mount is given the list file, and the list file names test.nga.
        packs_->Mount("archives.txt");
        ASSERT_EQ(packs_->GetPackCount(), 1u);
        g_PackList = packs_.get();
    }

    static std::string Fixture(const std::string& rel) { return FixtureString(rel); }

    torvi_test::ScopedGameDir dir_;
    std::unique_ptr<platform::GfxDevice> device_;
    std::unique_ptr<CPackList> packs_;
    std::vector<std::string> lines_;
    ConsolePrintProc savedPrint_ = nullptr;

private:
    static std::vector<std::string>*& Lines() {
        static std::vector<std::string>* lines = nullptr;
        return lines;
    }
    static void Capture(const char* text) {
        // Lines printed while no fixture is set are dropped.
        if (Lines()) Lines()->push_back(text);
    }
};
