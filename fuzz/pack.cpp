// Pack archives: the fuzz bytes become the one archive named in
// "init\archives.txt" of a scratch program folder; it is mounted and every
// entry it lists is loaded through the pack list.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "foundation/pack.h"
#include "foundation/util.h"
#include "platform/sys/files.h"

namespace {

// Kept in a plain array: it must outlive the exit handler that removes it.
char g_scratch[] = "/tmp/torvi-fuzz-pack-XXXXXX";

void MakeScratchDir() {
    static bool made = false;
    if (made) return;
    made = true;
    if (!::mkdtemp(g_scratch)) std::abort();
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(g_scratch, ec);
    });
    platform::SetProgramDir(g_scratch);
    platform::MakeDirectory("init");
    const char list[] = "fuzz.nga\r\n";
    platform::WriteWholeFile("init\\archives.txt", list, sizeof(list) - 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static unsigned runs = 0;
    MakeScratchDir();
    if (!platform::WriteWholeFile("fuzz.nga", data, size)) return 0;
    // Broken archives are logged; keep the log from filling the disk.
    if (++runs % 256 == 0) WriteLogLine("log\\torvi.txt", nullptr);

    CPackList list;
    list.Mount(GetProgramDir() + "init\\archives.txt");
    if (list.GetPackCount() != 1) std::abort();
    std::vector<std::string> names;
    for (const auto& [key, entry] : list.GetPack(0)->GetIndex()) names.push_back(entry->GetName());
    for (const std::string& name : names) {
        PackBuffer buffer;
        uint32_t n = 0;
        if (list.LoadFile(&buffer, name, &n)) {
            // Touch every byte so a short buffer shows up under ASan.
            volatile uint8_t sum = 0;
            for (uint32_t i = 0; i < n; ++i) sum = sum + buffer[i];
        }
        list.UnloadFile(name);
    }
    return 0;
}
