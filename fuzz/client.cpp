// Datagrams from the server, handed straight to the client's dispatch (no
// socket): the sixteen player copies and the local player exist, the level
// hooks are empty, and the effects a message makes are removed after each
// input so that inputs do not pile up.
#include <cstddef>
#include <cstdint>

#include "console/hooks.h"
#include "engine/tasklist.h"
#include "net/udpclient.h"
#include "render/resourcemanager.h"
#include "world/player.h"

namespace {

void Quiet(const char*) {}

void MakeWorld() {
    g_ConsolePrint = Quiet;
    g_ResourceManager = new CResourceManager();
    g_ResourceManager->LoadSounds();
    for (int i = 0; i < CPlayer::kSlotCount; ++i) g_Players[i] = new CPlayer(i, true);
    g_LocalPlayer = new CPlayer(0, true);
    g_LocalPlayer->m_LocalId = 2;
    g_UDPClient = new CUDPClient();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool made = (MakeWorld(), true);
    (void)made;
    g_UDPClient->HandleDatagram(data, static_cast<int>(size > 4096 ? 4096 : size));
    TaskListClear(g_EffectTasks);
    return 0;
}
