// Datagrams from the server, handed straight to the client's dispatch (no
// socket): the sixteen player copies and the local player exist, a client
// level names the map results are ranked under and changes to the level a
// CODE_MAP names (the one battle map there is, "arena", or none), the chat
// window keeps what is said, the other level hooks are empty, and the effects
// a message makes are removed after each input so that inputs do not pile up.
//
// What no datagram may do, checked after each input: print or show a control
// byte, add a name to the sound table, or store a rank outside 0..4 or under
// any map but the battle map.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/chatlog.h"
#include "foundation/consolehooks.h"
#include "engine/tasklist.h"
#include "foundation/keyvalue.h"
#include "level/levelcontroller.h"
#include "level/levelkernel.h"
#include "net/udpclient.h"
#include "platform/sys/files.h"
#include "render/resourcemanager.h"
#include "world/player.h"

namespace {

bool HasControlByte(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

void Checked(const char* line) {
    if (HasControlByte(line)) __builtin_trap();
}

CLevelControllerKernel* s_Level = nullptr;
size_t s_Sounds = 0;

void MakeWorld() {
    g_ConsolePrint = Checked;
    char pattern[] = "/tmp/torvi_fuzz_client_XXXXXX";
    if (!mkdtemp(pattern)) __builtin_trap();
    platform::SetProgramDir(std::string(pattern) + "/");
    platform::MakeDirectory("map");
    platform::MakeDirectory("map/arena");
    const char define[] = "Type,Battle\r\n";
    platform::WriteWholeFile("map/arena/define.txt", define, sizeof define - 1);
    g_ResourceManager = new CResourceManager();
    g_ResourceManager->LoadSounds();
    s_Sounds = g_ResourceManager->SETable().size();
    for (int i = 0; i < CPlayer::kSlotCount; ++i) g_Players[i] = new CPlayer(i, true);
    g_LocalPlayer = new CPlayer(0, true);
    g_LocalPlayer->m_LocalId = 2;
    g_ConsoleLog = new CConsoleLog();
    s_Level = new CLevelControllerKernel();
    s_Level->m_LevelName = "arena";
    g_PlayerWorld.GetClientLevel = []() -> CPlayerLevel* { return s_Level; };
    g_ClientHooks.LoadLevel = [](const char* name) { s_Level->ChangeLevel(name); };
    g_UDPClient = new CUDPClient();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool made = (MakeWorld(), true);
    (void)made;
    const int length = static_cast<int>(size > 4096 ? 4096 : size);
    g_UDPClient->HandleDatagram(data, length);
    TaskListClear(g_EffectTasks);

    if (g_ResourceManager->SETable().size() != s_Sounds) __builtin_trap();
    for (const CConsoleLog::Line& line : g_ConsoleLog->GetLines())
        if (HasControlByte(line.text)) __builtin_trap();
    PacketArgs args;
    if (Packet_DecodeQuiet(data, length, args.A, args.B, args.C, args.D) == CODE_RESULT) {
        CKeyValueFile scores(kLevelScorePath);
        for (const auto& [key, value] : scores.Entries()) {
            const int rank = std::atoi(value.c_str());
            if (key != LevelScoreKey(g_CharacterID, "arena") || rank < 0 ||
                rank >= CLevelControllerKernel::kRankCount)
                __builtin_trap();
        }
    }
    return 0;
}
