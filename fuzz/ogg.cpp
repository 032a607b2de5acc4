// Ogg data from a pack or a loose file: opened from memory, tags read, then
// short reads from the start and after seeks across the stream.
//
// A mutated page fails its checksum and the decoder never sees it, so the
// mutator works on pages: it changes the body (or header) of one page and
// keeps the page's lacing and checksum right, or mutates the bytes freely
// and then redoes the checksum of every page that still parses.
#include <ogg/ogg.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "audio/oggstream.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

constexpr size_t kHeader = 27;

struct PageSpan {
    size_t at, headerLen, bodyLen;
};

// The well-formed pages laid one after another from `at`, skipping bytes
// up to the next capture pattern where one does not parse.
std::vector<PageSpan> FindPages(const uint8_t* data, size_t size) {
    std::vector<PageSpan> pages;
    size_t at = 0;
    while (at + kHeader <= size) {
        if (std::memcmp(data + at, "OggS", 4) != 0) {
            const void* next = memmem(data + at + 1, size - at - 1, "OggS", 4);
            if (!next) break;
            at = static_cast<const uint8_t*>(next) - data;
            continue;
        }
        const size_t segments = data[at + 26], headerLen = kHeader + segments;
        if (at + headerLen > size) break;
        size_t bodyLen = 0;
        for (size_t i = 0; i < segments; ++i) bodyLen += data[at + kHeader + i];
        if (at + headerLen + bodyLen > size) {
            ++at;
            continue;
        }
        pages.push_back({at, headerLen, bodyLen});
        at += headerLen + bodyLen;
    }
    return pages;
}

void RedoChecksum(uint8_t* data, const PageSpan& p) {
    ogg_page page{data + p.at, long(p.headerLen), data + p.at + p.headerLen, long(p.bodyLen)};
    ogg_page_checksum_set(&page);
}

// Lacing for a body of `len` bytes that keeps the page's packet ends where
// they still fit and ends the last packet (or leaves it open, as it was).
std::vector<uint8_t> Relace(const uint8_t* lacing, size_t segments, size_t len) {
    std::vector<uint8_t> out;
    const bool open = segments > 0 && lacing[segments - 1] == 255;
    size_t used = 0;
    for (size_t i = 0; i < segments && out.size() < 254; ++i) {
        if (used + lacing[i] >= len) break;
        out.push_back(lacing[i]);
        used += lacing[i];
    }
    // Whatever is left, as 255s and a closing value.
    size_t left = len - used;
    while (left >= 255 && out.size() < 255) {
        out.push_back(255);
        left -= 255;
    }
    if (out.size() < 255 && (left > 0 || !open)) out.push_back(static_cast<uint8_t>(left));
    return out;
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
    std::minstd_rand rng(seed);
    std::vector<PageSpan> pages = FindPages(data, size);
    if (pages.empty() || rng() % 4 == 0) {
        // Free mutation: every page that still parses gets a right checksum.
        size = LLVMFuzzerMutate(data, size, maxSize);
        for (const PageSpan& p : FindPages(data, size)) RedoChecksum(data, p);
        return size;
    }
    const PageSpan p = pages[rng() % pages.size()];
    std::vector<uint8_t> out(data, data + p.at);
    std::vector<uint8_t> header(data + p.at, data + p.at + p.headerLen);
    std::vector<uint8_t> body(data + p.at + p.headerLen, data + p.at + p.headerLen + p.bodyLen);
    const size_t tail = size - (p.at + p.headerLen + p.bodyLen);
    if (p.bodyLen == 0 || rng() % 8 == 0) {
        // Granule position, serial number or sequence number and flags.
        const size_t field = 5 + rng() % 17;
        header[field] = static_cast<uint8_t>(rng());
    } else {
        const size_t room = std::min<size_t>(255 * 255, maxSize > size ? maxSize - size + body.size() : body.size());
        body.resize(std::max<size_t>(room, 1));
        body.resize(LLVMFuzzerMutate(body.data(), p.bodyLen, body.size()));
        std::vector<uint8_t> lacing = Relace(header.data() + kHeader, p.headerLen - kHeader, body.size());
        size_t laced = 0;
        for (uint8_t v : lacing) laced += v;
        body.resize(laced);
        header.resize(kHeader);
        header[26] = static_cast<uint8_t>(lacing.size());
        header.insert(header.end(), lacing.begin(), lacing.end());
    }
    PageSpan np{out.size(), header.size(), body.size()};
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), body.begin(), body.end());
    out.insert(out.end(), data + size - tail, data + size);
    if (out.size() > maxSize) return size;  // keep the input as it was
    RedoChecksum(out.data(), np);
    std::memcpy(data, out.data(), out.size());
    return out.size();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    COggStream s;
    if (!s.OpenMemory(data, static_cast<uint32_t>(size))) return 0;
    std::string tag;
    for (int id = 0; id <= 7; ++id) s.GetTag(id, &tag);
    PcmFormat f;
    s.GetFormat(&f);
    // A little from the start, the loop start, the middle and the end: the
    // seeks reach every page without decoding all of a long stream.
    static uint8_t pcm[16384];
    for (int i = 0; i < 16; ++i)
        if (!s.Read(pcm, sizeof pcm, nullptr) || s.IsEOF()) break;
    const uint32_t length = s.GetLength();
    for (uint32_t frame : {s.GetLoopStart(), length / 2, length > 1000 ? length - 1000 : 0u})
        if (s.Seek(frame)) s.Read(pcm, sizeof pcm, nullptr);
    (void)s.Tell();
    return 0;
}
