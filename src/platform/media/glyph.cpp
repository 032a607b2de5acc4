/*
 * Renders single CP932 characters to grey-level glyph bitmaps and reports font cell metrics
 * through FreeType, using IPA font files looked up at fixed paths. All state lives in one
 * process-wide GlyphState guarded by its mutex. Each public function locks it and then calls the
 * *Locked helpers, which in turn pick a font path, read the whole file into memory, initialise
 * FreeType once and create a face sized to a (face, height) key. A SizedFace pointer is only good
 * while the lock is held, because a later request can free the whole cache.
 */
#include "platform/media/glyph.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "platform/sys/text.h"

namespace platform {
namespace {

// Debian's IPA fonts: the proportional faces, then the fixed-pitch ones and
// the alternatives links as fallbacks.
const char* const kGothicCandidates[] = {
    "/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf",
    "/usr/share/fonts/truetype/ipafont-gothic/ipagp.ttf",
    "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf",
    "/usr/share/fonts/truetype/fonts-japanese-gothic.ttf",
};
const char* const kMinchoCandidates[] = {
    "/usr/share/fonts/opentype/ipafont-mincho/ipamp.ttf",
    "/usr/share/fonts/truetype/ipafont-mincho/ipamp.ttf",
    "/usr/share/fonts/opentype/ipafont-mincho/ipam.ttf",
    "/usr/share/fonts/truetype/fonts-japanese-mincho.ttf",
};

// Sized faces kept at once; texts use a handful of heights.
constexpr size_t kMaxSizedFaces = 32;
// Beyond this a request is surely a mistake, and the bitmaps get huge.
constexpr int kMaxHeight = 1024;

// A FreeType face set to one pixel height, plus the cell metrics worked out for it. The map owns
// it and it is freed with FT_Done_Face when the cache is emptied.
struct SizedFace {
    FT_Face face = nullptr;
    FontMetrics metrics;
};

// The Tried flags make each lookup run only once, so a missing font or a failed FreeType start is
// reported once and never retried. fileBytes must outlive every face made from it, because
// FreeType memory faces read from the caller's buffer.
struct GlyphState {
    std::mutex mutex;
    FT_Library library = nullptr;
    bool libraryTried = false;
    std::string path[kGlyphFaceCount];
    bool pathTried[kGlyphFaceCount] = {};
    std::vector<uint8_t> fileBytes[kGlyphFaceCount];
    bool fileTried[kGlyphFaceCount] = {};
    std::map<std::pair<int, int>, SizedFace> sized;
};

GlyphState& State() {
    static GlyphState* s = new GlyphState;  // outlives every static destructor
    return *s;
}

// Picks the first candidate that opens for reading; the bound 4 matches both lists. Gives an empty
// string when none opens, and face 0 picks the gothic list while any other face picks the mincho
// list.
const std::string& PathLocked(GlyphState& s, int face) {
    if (!s.pathTried[face]) {
        s.pathTried[face] = true;
        const char* const* list = face == 0 ? kGothicCandidates : kMinchoCandidates;
        for (size_t i = 0; i < 4; ++i) {
            if (FILE* f = std::fopen(list[i], "rb")) {
                std::fclose(f);
                s.path[face] = list[i];
                break;
            }
        }
        if (s.path[face].empty())
            std::fprintf(stderr, "glyph: no font file for face %d (install fonts-ipafont-%s)\n", face,
                         face == 0 ? "gothic" : "mincho");
    }
    return s.path[face];
}

// Reads the whole file in 64 KiB chunks. A failed open still sets the flag, so every later call
// returns false.
bool LoadFileLocked(GlyphState& s, int face) {
    if (!s.fileTried[face]) {
        s.fileTried[face] = true;
        const std::string& path = PathLocked(s, face);
        if (path.empty()) return false;
        FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) return false;
        std::vector<uint8_t> bytes;
        uint8_t buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
        std::fclose(f);
        s.fileBytes[face] = std::move(bytes);
    }
    return !s.fileBytes[face].empty();
}

// Rounds to nearest with halves going up, for positive operands: 7/2 gives (14 + 2) / 4 = 4.
int RoundDiv(long long num, long long den) { return static_cast<int>((num * 2 + den) / (den * 2)); }

// The face at the height, made on first use. Null when unavailable.
SizedFace* SizedLocked(GlyphState& s, int face, int height) {
    // Height 0 and any magnitude above 1024 are rejected. A positive height is the whole cell and
    // a negative one is the em size.
    if (face < 0 || face >= kGlyphFaceCount || height == 0 || height > kMaxHeight || height < -kMaxHeight) {
        std::fprintf(stderr, "glyph: invalid font request (face %d, height %d)\n", face, height);
        return nullptr;
    }
    auto key = std::make_pair(face, height);
    auto it = s.sized.find(key);
    if (it != s.sized.end()) return &it->second;

    if (!s.libraryTried) {
        s.libraryTried = true;
        if (FT_Init_FreeType(&s.library) != 0) {
            s.library = nullptr;
            std::fprintf(stderr, "glyph: FreeType did not initialise\n");
        }
    }
    if (!s.library || !LoadFileLocked(s, face)) return nullptr;

    // Frees every face at once, which invalidates any SizedFace pointer handed out earlier.
    if (s.sized.size() >= kMaxSizedFaces) {
        for (auto& e : s.sized) FT_Done_Face(e.second.face);
        s.sized.clear();
    }
    FT_Face ft = nullptr;
    const std::vector<uint8_t>& bytes = s.fileBytes[face];
    if (FT_New_Memory_Face(s.library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &ft) != 0) {
        std::fprintf(stderr, "glyph: cannot open %s\n", s.path[face].c_str());
        return nullptr;
    }
    // The Windows cell is usWinAscent + usWinDescent scaled to the height.
    long long winAscent = ft->ascender, winDescent = -ft->descender;
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2))) {
        if (os2->usWinAscent + os2->usWinDescent > 0) {
            winAscent = os2->usWinAscent;
            winDescent = os2->usWinDescent;
        }
    }
    long long units = ft->units_per_EM > 0 ? ft->units_per_EM : 1000;
    // With no usable ascent or descent, the em is split 88/12; with 1000 units that gives 880 and
    // 120.
    if (winAscent + winDescent <= 0) {
        winAscent = units * 88 / 100;
        winDescent = units - winAscent;
    }
    SizedFace sf;
    sf.face = ft;
    long long em26;  // em size in 26.6 pixels
    // Example with 1000 units, winAscent 880 and winDescent 120: height 16 gives em26 = (1024000 +
    // 500) / 1000 = 1024, a 16 px em. The ascent is RoundDiv(14080, 1000) = 14 and the descent is
    // 2.
    if (height > 0) {
        em26 = (static_cast<long long>(height) * 64 * units + (winAscent + winDescent) / 2) / (winAscent + winDescent);
        sf.metrics.ascent = RoundDiv(winAscent * height, winAscent + winDescent);
        sf.metrics.descent = height - sf.metrics.ascent;
    } else {
        em26 = static_cast<long long>(-height) * 64;
        sf.metrics.ascent = RoundDiv(winAscent * -height, units);
        sf.metrics.descent = RoundDiv(winDescent * -height, units);
    }
    sf.metrics.height = sf.metrics.ascent + sf.metrics.descent;
    if (em26 < 1) em26 = 1;
    // At 72 dpi one point is one pixel, so em26 is the pixel em size in 26.6 format.
    if (FT_Set_Char_Size(ft, 0, static_cast<FT_F26Dot6>(em26), 72, 72) != 0) {
        std::fprintf(stderr, "glyph: cannot size face %d to %d\n", face, height);
        FT_Done_Face(ft);
        return nullptr;
    }
    return &s.sized.emplace(key, sf).first->second;
}

// The rendered grey levels scaled onto 0..64, rows top first, into out's
// bits (already sized to pitch x rows).
void CopyGrayLevels(const FT_Bitmap& bm, GlyphBitmap& out) {
    // The top level maps to 64: with 256 grays, 255 becomes (16320 + 127) / 255 = 64.
    const unsigned grays = bm.num_grays > 1 ? bm.num_grays - 1 : 255;
    for (unsigned r = 0; r < bm.rows; ++r) {
        const uint8_t* src = bm.buffer + static_cast<ptrdiff_t>(r) * bm.pitch;
        // A negative pitch is read from the far end of the buffer so that out's rows stay top
        // first.
        if (bm.pitch < 0) src = bm.buffer + static_cast<ptrdiff_t>(bm.rows - 1 - r) * -bm.pitch;
        uint8_t* dst = out.bits.data() + static_cast<size_t>(r) * out.pitch;
        for (unsigned c = 0; c < bm.width; ++c) dst[c] = static_cast<uint8_t>((src[c] * 64u + grays / 2) / grays);
    }
}

}  // namespace

// Returns the cached path string, which is set only once. Gives "" for an out-of-range face or
// when no font file was found.
const char* GlyphFontPath(int face) {
    if (face < 0 || face >= kGlyphFaceCount) return "";
    GlyphState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return PathLocked(s, face).c_str();
}

bool GetFontMetrics(int face, int height, FontMetrics& out) {
    GlyphState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    SizedFace* sf = SizedLocked(s, face, height);
    if (!sf) return false;
    out = sf->metrics;
    return true;
}

bool GetGlyph(int face, int height, const char* mbChar, size_t length, GlyphBitmap& out) {
    out = GlyphBitmap();
    // A CP932 character is one or two bytes. It must decode to exactly one code point that is not
    // U+FFFD.
    if (!mbChar || length == 0 || length > 2) return false;
    std::u32string u = Cp932ToUtf32(std::string(mbChar, length));
    if (u.size() != 1 || u[0] == 0xFFFD) return false;

    GlyphState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    SizedFace* sf = SizedLocked(s, face, height);
    if (!sf) return false;
    FT_Face ft = sf->face;
    FT_UInt index = FT_Get_Char_Index(ft, u[0]);
    if (FT_Load_Glyph(ft, index, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL) != 0 ||
        FT_Render_Glyph(ft->glyph, FT_RENDER_MODE_NORMAL) != 0) {
        std::fprintf(stderr, "glyph: cannot render U+%04X\n", static_cast<unsigned>(u[0]));
        return false;
    }
    const FT_GlyphSlot slot = ft->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    // Advances are in 26.6 format; adding 32 and shifting by 6 rounds them to whole pixels.
    out.cellIncX = static_cast<int>((slot->advance.x + 32) >> 6);
    out.cellIncY = static_cast<int>((slot->advance.y + 32) >> 6);
    out.originX = slot->bitmap_left;
    out.originY = slot->bitmap_top;
    // A glyph with no grey pixels, such as a space, still succeeds, with only advance and origin
    // set.
    if (bm.width == 0 || bm.rows == 0 || bm.pixel_mode != FT_PIXEL_MODE_GRAY || !bm.buffer) return true;

    out.blackBoxX = bm.width;
    out.blackBoxY = bm.rows;
    // The row stride is rounded up to a multiple of 4: width 5 gives 8.
    out.pitch = (bm.width + 3u) & ~3u;
    out.bits.assign(static_cast<size_t>(out.pitch) * bm.rows, 0);
    CopyGrayLevels(bm, out);
    return true;
}

}  // namespace platform
