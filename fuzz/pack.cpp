// Pack archives: the fuzz bytes are opened as an archive (through a stream
// over memory) and every entry its index lists is loaded.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "foundation/log.h"
#include "foundation/pack.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SetLogFilesEnabled(false);  // broken archives are logged
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One spare byte: a stream over memory needs a buffer, also for no input.
    std::vector<uint8_t> bytes(data, data + size);
    bytes.push_back(0);
    FILE* stream = fmemopen(bytes.data(), size, "rb");
    if (!stream) return 0;
    CPack pack;
    if (!pack.OpenStream(stream, "fuzz.nga")) return 0;
    for (const auto& [key, entry] : pack.GetIndex()) {
        PackBuffer buffer;
        uint32_t n = 0;
        if (entry->Load(&buffer, &n) == 0) {
            // Touch every byte so a short buffer shows up under ASan.
            volatile uint8_t sum = 0;
            for (uint32_t i = 0; i < n; ++i) sum = sum + buffer[i];
        }
        entry->Unload();
    }
    return 0;
}
