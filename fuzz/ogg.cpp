// Ogg data from a pack or a loose file: opened from memory, tags read,
// decoded to the end, then a seek and a short read.
#include <cstddef>
#include <cstdint>
#include <string>

#include "audio/oggstream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    COggStream s;
    if (!s.OpenMemory(data, static_cast<uint32_t>(size))) return 0;
    std::string tag;
    for (int id = 0; id <= 7; ++id) s.GetTag(id, &tag);
    PcmFormat f;
    s.GetFormat(&f);
    static uint8_t pcm[16384];
    // The decoded size is bounded by the input: stop well past any honest ratio.
    uint64_t total = 0;
    for (int i = 0; i < 4096; ++i) {
        uint32_t got = 0;
        if (!s.Read(pcm, sizeof pcm, &got) || got < sizeof pcm) break;
        total += got;
    }
    if (s.Seek(s.GetLoopStart())) s.Read(pcm, 4096, nullptr);
    (void)s.Tell();
    (void)total;
    return 0;
}
