// A demo file from arbitrary bytes: opened by the demo player and played to
// its end (at double speed, so steps of several frames are covered) into the
// sixteen slot players, with the camera and sounds present and no renderer
// device. Every input must end the playback and read no frame past the file.
// The player reads the bytes through a stream over memory.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "foundation/consolehooks.h"
#include "engine/tasklist.h"
#include "level/demo.h"
#include "render/resourcemanager.h"
#include "world/camera.h"
#include "world/player.h"

namespace {

void Quiet(const char*) {}

void MakeWorld() {
    g_ConsolePrint = Quiet;
    g_ResourceManager = new CResourceManager();
    g_ResourceManager->LoadSounds();
    g_Camera = new CCamera();
    g_DemoPlayer = new CDemoPlayer();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool made = (MakeWorld(), true);
    (void)made;
    // One spare byte: a stream over memory needs a buffer, also for no input.
    std::vector<uint8_t> bytes(data, data + size);
    bytes.push_back(0);
    FILE* stream = fmemopen(bytes.data(), size, "rb");
    if (!stream) return 0;
    for (CPlayer*& p : g_Players) {
        delete p;
        p = new CPlayer(static_cast<int32_t>(&p - g_Players), true);
    }
    if (g_DemoPlayer->OpenStream(stream, "fuzz.veskr")) {
        g_DemoPlayer->SetSpeed(2.0f);
        // Each frame takes at least its 4-byte end mark.
        const size_t limit = size / 4 + 2;
        size_t steps = 0;
        while (g_DemoPlayer->IsAlive()) {
            g_DemoPlayer->PlayFrame();
            if (++steps > limit) __builtin_trap();
        }
        if (g_DemoPlayer->m_File) __builtin_trap();
    }
    g_DemoPlayer->Close();
    TaskListClear(g_EffectTasks);
    return 0;
}
