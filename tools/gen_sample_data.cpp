// Writes the sample game's textures, meshes and resource lists into a data
// folder: gen_sample_data <data folder>. Every picture is drawn here (text
// through the game's own glyph rasteriser) and saved as PNG; meshes are text
// .x files built from boxes. Run it again after changing it and commit the
// output.
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "foundation/packwriter.h"
#include "foundation/tokenizer.h"
#include "platform/media/glyph.h"
#include "platform/sys/files.h"

namespace {

// Absolute path set once in main before any writing; it always ends in '/', so every relative name
// is simply appended.
std::string g_Out;  // the data folder, ending in '/'
// Counts write, glyph and archive failures; work carries on after each one, and main turns any
// nonzero count into exit status 1.
int g_Failures = 0;
// Files that go into the sample archive instead of the folder, so start-up
// reads from both.
std::vector<PackSource> g_Packed;
// The archive's path under the data folder, written with '/'; kArchiveListLine is the same path
// with backslashes, the form stored in and matched against init/archives.txt.
constexpr const char* kArchive = "pack/sample.nga";
constexpr const char* kArchiveListLine = "pack\\sample.nga";

// kLoose writes a file into the folder; the other three queue it into g_Packed with no flags,
// compression, or compression plus scrambling.
enum Where { kLoose, kPacked, kPackedCompressed, kPackedScrambled };

// ---------------------------------------------------------------- files --

bool EnsureFolderFor(const std::string& rel) {
    // Walks each '/' in the name and creates every parent folder that does not exist:
    // "texture/a/b.png" makes "texture" then "texture/a". The part after the last '/' is the file
    // and is never created. The result is always true.
    size_t pos = 0;
    while ((pos = rel.find('/', pos)) != std::string::npos) {
        std::string dir = g_Out + rel.substr(0, pos);
        if (!platform::IsDirectory(dir)) platform::MakeDirectory(dir);
        ++pos;
    }
    return true;
}

// Packed entries are only queued here; they reach disk when main writes the archive after all
// generators have run.
void WriteFile(const std::string& rel, const std::string& bytes, Where where = kLoose) {
    if (where != kLoose) {
        PackSource src;
        src.name = rel;
        // Names inside the archive use backslashes, like the game's resource lists.
        for (char& c : src.name)
            if (c == '/') c = '\\';
        src.bytes.assign(bytes.begin(), bytes.end());
        if (where == kPackedCompressed) src.flags = kPackCompressed;
        if (where == kPackedScrambled) src.flags = kPackCompressed | kPackScrambled;
        g_Packed.push_back(std::move(src));
        platform::RemoveFile(g_Out + rel);  // an older loose copy would hide the packed one
        return;
    }
    EnsureFolderFor(rel);
    // A failed write is reported and counted, and generation continues with the next file.
    if (!platform::WriteWholeFile(g_Out + rel, bytes.data(), bytes.size())) {
        std::fprintf(stderr, "gen_sample_data: cannot write %s\n", rel.c_str());
        ++g_Failures;
    }
}

// Text files of the game are CR LF.
void WriteLines(const std::string& rel, const std::vector<std::string>& lines) {
    // Every line, the last included, gets CR LF; an empty list writes an empty file.
    std::string s;
    for (const std::string& l : lines) s += l + "\r\n";
    WriteFile(rel, s);
}

// ------------------------------------------------------------- pictures --

uint32_t Argb(int a, int r, int g, int b) {
    // Each channel is masked to 8 bits, so an out-of-range value wraps instead of clamping: 256
    // gives 0 and -1 gives 255.
    return uint32_t(a & 255) << 24 | uint32_t(r & 255) << 16 | uint32_t(g & 255) << 8 | uint32_t(b & 255);
}
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kBlack = 0xFF000000;
constexpr uint32_t kClear = 0x00000000;

// Pixels are stored row by row at index y * w + x, each as 0xAARRGGBB with straight alpha; a new
// canvas starts fully transparent unless a fill is given.
struct Canvas {
    int w, h;
    std::vector<uint32_t> px;
    Canvas(int w_, int h_, uint32_t fill = kClear) : w(w_), h(h_), px(size_t(w_) * h_, fill) {}

    // Source-over with straight alpha; `cover` (0..1) scales the source alpha.
    void Blend(int x, int y, uint32_t c, float cover = 1.0f) {
        // Points outside the canvas and zero coverage are ignored; coverage above 1 is clamped, so
        // a boosted glyph cannot exceed the source alpha.
        if (x < 0 || y < 0 || x >= w || y >= h || cover <= 0) return;
        float sa = float(c >> 24) / 255.0f * std::min(cover, 1.0f);
        uint32_t& d = px[size_t(y) * w + x];
        float da = float(d >> 24) / 255.0f;
        // Resulting alpha: a half-transparent source over a half-transparent pixel gives 0.5 + 0.5
        // * 0.5 = 0.75.
        float oa = sa + da * (1 - sa);
        // Both source and destination transparent: the pixel is set to zero so no stray colour
        // stays under alpha 0.
        if (oa <= 0) {
            d = 0;
            return;
        }
        auto ch = [&](int shift) {
            float s = float((c >> shift) & 255), t = float((d >> shift) & 255);
            // Each colour channel is the alpha-weighted mix of source and destination divided by
            // the output alpha, which keeps the result straight rather than premultiplied.
            return int(std::lround((s * sa + t * da * (1 - sa)) / oa));
        };
        d = Argb(int(std::lround(oa * 255)), ch(16), ch(8), ch(0));
    }
    // Overwrites without blending, clipped to the canvas; used where a generator computes the
    // final pixel itself.
    void Put(int x, int y, uint32_t c) {
        if (x >= 0 && y >= 0 && x < w && y < h) px[size_t(y) * w + x] = c;
    }
    // Half-open rectangle: x0..x1-1 by y0..y1-1, blended, so translucent colours build up over
    // what is already there.
    void Fill(int x0, int y0, int x1, int y1, uint32_t c) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) Blend(x, y, c);
    }
    // Top and bottom bands span the full width, and the side bands start and end t pixels inside
    // them, so no corner pixel is blended twice with a translucent colour.
    void Frame(int x0, int y0, int x1, int y1, int t, uint32_t c) {
        Fill(x0, y0, x1, y0 + t, c);
        Fill(x0, y1 - t, x1, y1, c);
        Fill(x0, y0 + t, x0 + t, y1 - t, c);
        Fill(x1 - t, y0 + t, x1, y1 - t, c);
    }
    // Anti-aliased disc or ring (inner radius > 0) centred on (cx, cy).
    void Ring(float cx, float cy, float outer, float inner, uint32_t c) {
        // Scans the bounding square plus one pixel of margin. Coverage is taken from the pixel
        // centre's distance: a centre exactly at the outer radius gets 0.5, giving a one-pixel
        // soft edge.
        for (int y = int(cy - outer - 1); y <= int(cy + outer + 1); ++y)
            for (int x = int(cx - outer - 1); x <= int(cx + outer + 1); ++x) {
                float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
                float a = std::clamp(outer + 0.5f - d, 0.0f, 1.0f);
                // The inner edge fades in the same way, and the smaller of the two coverages wins,
                // which leaves a hole of the inner radius.
                if (inner > 0) a = std::min(a, std::clamp(d - inner + 0.5f, 0.0f, 1.0f));
                Blend(x, y, c, a);
            }
    }
    void Disc(float cx, float cy, float r, uint32_t c) { Ring(cx, cy, r, 0, c); }
    // A thick anti-aliased segment.
    void Line(float x0, float y0, float x1, float y1, float width, uint32_t c) {
        // The scan box is padded by the full width on each side, more than the half width the
        // stroke reaches.
        float minx = std::min(x0, x1) - width, maxx = std::max(x0, x1) + width;
        float miny = std::min(y0, y1) - width, maxy = std::max(y0, y1) + width;
        float dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
        for (int y = int(miny); y <= int(maxy); ++y)
            for (int x = int(minx); x <= int(maxx); ++x) {
                float px_ = x + 0.5f - x0, py_ = y + 0.5f - y0;
                // Projects the pixel centre onto the segment and clamps the result to its ends, so
                // the ends come out round; a zero-length segment becomes a dot at its start.
                float t = len2 > 0 ? std::clamp((px_ * dx + py_ * dy) / len2, 0.0f, 1.0f) : 0;
                float d = std::hypot(px_ - t * dx, py_ - t * dy);
                // Full coverage within half the width of the segment, fading to none over the next
                // pixel.
                Blend(x, y, c, std::clamp(width / 2 + 0.5f - d, 0.0f, 1.0f));
            }
    }
    void Triangle(float ax, float ay, float bx, float by, float cx_, float cy_, uint32_t c) {
        auto edge = [](float x0, float y0, float x1, float y1, float x, float y) {
            return (x1 - x0) * (y - y0) - (y1 - y0) * (x - x0);
        };
        // The sign of this area gives the triangle's winding; the inside test below flips its
        // inequality to match, so corners may come in either order.
        float area = edge(ax, ay, bx, by, cx_, cy_);
        for (int y = int(std::min({ay, by, cy_})); y <= int(std::max({ay, by, cy_})); ++y)
            for (int x = int(std::min({ax, bx, cx_})); x <= int(std::max({ax, bx, cx_})); ++x) {
                int in = 0;
                // Samples a 4 x 4 grid inside each pixel; the fraction of samples inside becomes
                // the coverage, in steps of 1/16.
                for (int sy = 0; sy < 4; ++sy)
                    for (int sx = 0; sx < 4; ++sx) {
                        float X = x + (sx + 0.5f) / 4, Y = y + (sy + 0.5f) / 4;
                        float e0 = edge(ax, ay, bx, by, X, Y), e1 = edge(bx, by, cx_, cy_, X, Y),
                              e2 = edge(cx_, cy_, ax, ay, X, Y);
                        if (area > 0 ? (e0 >= 0 && e1 >= 0 && e2 >= 0) : (e0 <= 0 && e1 <= 0 && e2 <= 0)) ++in;
                    }
                Blend(x, y, c, in / 16.0f);
            }
    }
};

// Calls fn(char bytes, length) for each CP932 character.
void ForEachChar(const std::string& text, const std::function<void(const char*, size_t)>& fn) {
    for (size_t i = 0; i < text.size();) {
        // A lead byte followed by another byte makes a two-byte character; a lead byte at the very
        // end is passed on alone.
        size_t n = platform::IsSjisLeadByte(uint8_t(text[i])) && i + 1 < text.size() ? 2 : 1;
        fn(text.data() + i, n);
        i += n;
    }
}

// Sums the cell advances of the glyphs; characters the rasteriser cannot supply add nothing to the
// width.
int TextWidth(const std::string& text, int height, int face = 0) {
    int pen = 0;
    ForEachChar(text, [&](const char* c, size_t n) {
        platform::GlyphBitmap g;
        if (platform::GetGlyph(face, height, c, n, g)) pen += g.cellIncX;
    });
    return pen;
}

// Draws one glyph with its inked box at (left, top), clipped to the clip box.
void DrawGlyphBox(Canvas& cv, const platform::GlyphBitmap& g, int left, int top, uint32_t colour, int cx0, int cy0,
                  int cx1, int cy1, float boost = 1.0f) {
    // Glyph values are read through the row pitch and divided by 64, so 64 means full coverage; a
    // boost above 1 thickens faint edges, and Blend caps the result.
    for (uint32_t r = 0; r < g.blackBoxY; ++r)
        for (uint32_t c = 0; c < g.blackBoxX; ++c) {
            int x = left + int(c), y = top + int(r);
            if (x < cx0 || y < cy0 || x >= cx1 || y >= cy1) continue;
            cv.Blend(x, y, colour, g.bits[r * g.pitch + c] / 64.0f * boost);
        }
}

// Text with its cell's top-left at (x, y); returns the advance.
int DrawText(Canvas& cv, int x, int y, const std::string& text, int height, uint32_t colour, int face = 0) {
    // The font's ascent is needed to turn the cell top into a baseline; without metrics nothing is
    // drawn and a failure is counted.
    platform::FontMetrics m;
    if (!platform::GetFontMetrics(face, height, m)) {
        ++g_Failures;
        return 0;
    }
    int pen = 0;
    ForEachChar(text, [&](const char* c, size_t n) {
        platform::GlyphBitmap g;
        if (!platform::GetGlyph(face, height, c, n, g)) return;
        // The inked box's top sits ascent minus originY below the cell top, so all glyphs share
        // one baseline whatever their height.
        DrawGlyphBox(cv, g, x + pen + g.originX, y + m.ascent - g.originY, colour, 0, 0, cv.w, cv.h);
        pen += g.cellIncX;
    });
    return pen;
}

void DrawTextCentred(Canvas& cv, int cx, int y, const std::string& text, int height, uint32_t colour, int face = 0) {
    // Starts half the measured width left of the centre; integer division moves odd widths half a
    // pixel left.
    DrawText(cv, cx - TextWidth(text, height, face) / 2, y, text, height, colour, face);
}

// Text with a dark outline, readable on any background.
void DrawTextOutlined(Canvas& cv, int cx, int y, const std::string& text, int height, uint32_t colour) {
    // The eight neighbouring offsets are drawn first in translucent black, then the text itself on
    // top, which leaves a one-pixel dark rim.
    int x = cx - TextWidth(text, height) / 2;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (dx || dy) DrawText(cv, x + dx, y + dy, text, height, 0xC0000000);
    DrawText(cv, x, y, text, height, colour);
}

// One character centred in a font cell and clipped to it.
void DrawCell(Canvas& cv, int l, int t, int r, int b, const char* ch, size_t n, int height, int baselineFromTop,
              uint32_t colour = kWhite, float boost = 1.4f) {
    platform::GlyphBitmap g;
    if (!platform::GetGlyph(0, height, ch, n, g)) {
        ++g_Failures;
        return;
    }
    // Centres the inked box in the cell: a 6-wide cell and a 3-wide glyph give (6 - 3 + 1) / 2 = 2
    // pixels from the left.
    int left = l + (r - l - int(g.blackBoxX) + 1) / 2;
    // Vertical placement is by baseline, not by box, so letters of one font line up; anything
    // outside the cell is clipped.
    DrawGlyphBox(cv, g, left, t + baselineFromTop - g.originY, colour, l, t, r, b, boost);
}

// ------------------------------------------------------------------ PNG --

void Be32(std::string& s, uint32_t v) {
    // Big-endian, most significant byte first, as PNG lengths, sizes and checksums require.
    for (int i = 3; i >= 0; --i) s += char((v >> (8 * i)) & 255);
}

// The length covers the data only, while the CRC covers the four type bytes plus the data.
void Chunk(std::string& png, const char* type, const std::string& data) {
    Be32(png, uint32_t(data.size()));
    std::string body = std::string(type, 4) + data;
    png += body;
    Be32(png, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

void SavePng(const std::string& rel, const Canvas& cv, Where where = kLoose) {
    std::string raw;
    // Each row holds one filter byte and four bytes per pixel.
    raw.reserve(size_t(cv.w * 4 + 1) * cv.h);
    for (int y = 0; y < cv.h; ++y) {
        raw += char(0);  // no filter
        for (int x = 0; x < cv.w; ++x) {
            uint32_t p = cv.px[size_t(y) * cv.w + x];
            // Colour under alpha 0 is invisible, so it is zeroed; identical bytes compress better.
            if ((p >> 24) == 0) p = 0;  // keep transparent pixels uniform so they pack well
            // Reorders the canvas's ARGB into the R, G, B, A byte order of the PNG image data.
            raw += char((p >> 16) & 255);
            raw += char((p >> 8) & 255);
            raw += char(p & 255);
            raw += char(p >> 24);
        }
    }
    // The buffer is sized for the worst case and shrunk to the real compressed length afterwards;
    // level 9 is the strongest zlib setting.
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::string packed(packedSize, '\0');
    compress2(reinterpret_cast<Bytef*>(&packed[0]), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
              uLong(raw.size()), 9);
    packed.resize(packedSize);

    // The PNG file signature, followed by the header, one data chunk and the empty end chunk.
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    Be32(ihdr, uint32_t(cv.w));
    Be32(ihdr, uint32_t(cv.h));
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA
    Chunk(png, "IHDR", ihdr);
    Chunk(png, "IDAT", packed);
    Chunk(png, "IEND", "");
    WriteFile(rel, png, where);
}

// ------------------------------------------------------------- textures --

// A panel that names itself: for pictures whose look only matters in that
// they are recognisable on screen.
Canvas LabelPanel(int w, int h, const std::string& caption, uint32_t tint, const std::string& sub = "") {
    // The tint's own alpha is replaced by 0xC0, so every panel is slightly see-through.
    Canvas cv(w, h);
    cv.Fill(0, 0, w, h, (tint & 0x00FFFFFF) | 0xC0000000);
    // Border thickness is a 32nd of the shorter side, at least one pixel: 64 x 64 gives 2, 512 x
    // 512 gives 16.
    cv.Frame(0, 0, w, h, std::max(1, std::min(w, h) / 32), kWhite);
    // The caption height is limited by a third of the height and by the width per character, then
    // clamped to 9..48: a 64 x 64 "101" gets min(21, 128 / 5 = 25) = 21.
    int height = std::clamp(std::min(h / 3, w * 2 / std::max<int>(3, int(caption.size()) + 2)), 9, 48);
    // Centred vertically; with a subtitle the caption moves up by a third of its height to make
    // room below.
    int y = (h - height) / 2 - (sub.empty() ? 0 : height / 3);
    DrawTextCentred(cv, w / 2, y, caption, height, kWhite);
    if (!sub.empty()) {
        // The subtitle is half the caption's height, never below 9, and sits two pixels under it.
        int sh = std::max(9, height / 2);
        DrawTextCentred(cv, w / 2, y + height + 2, sub, sh, 0xFFE0E0E0);
    }
    return cv;
}

// Capitals of the small font, 5 x 7 pixels from the cap line down to the
// baseline: the glyph font's capitals are wider than the 6-pixel cell, and
// clipped to it "O" and "Q" come out as "C" and "D" loses its bow.
const char* const kSmallCapitals[26][7] = {
    {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"},  // A
    {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."},  // B
    {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."},  // C
    {"###..", "#..#.", "#...#", "#...#", "#...#", "#..#.", "###.."},  // D
    {"#####", "#....", "#....", "####.", "#....", "#....", "#####"},  // E
    {"#####", "#....", "#....", "####.", "#....", "#....", "#...."},  // F
    {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"},  // G
    {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"},  // H
    {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."},  // I
    {"..###", "...#.", "...#.", "...#.", "#..#.", "#..#.", ".##.."},  // J
    {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"},  // K
    {"#....", "#....", "#....", "#....", "#....", "#....", "#####"},  // L
    {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"},  // M
    {"#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"},  // N
    {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."},  // O
    {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."},  // P
    {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"},  // Q
    {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"},  // R
    {".####", "#....", "#....", ".###.", "....#", "....#", "####."},  // S
    {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."},  // T
    {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."},  // U
    {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."},  // V
    {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."},  // W
    {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"},  // X
    {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."},  // Y
    {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"},  // Z
};

// The small ASCII font: cells 6 x 11 in three rows, the layout the sprite text uses.
Canvas SmallFont() {
    // Row 0 holds the digits and then the punctuation from x = 60, row 1 the lower case from the
    // glyph font, and row 2 the capitals from the bitmap table. The 32 punctuation cells end at x
    // = 252, inside the 256-pixel width.
    Canvas cv(256, 64);
    // Glyph height 11 with the baseline 9 pixels below each cell's top.
    const int H = 11, base = 9;
    for (int d = 0; d < 10; ++d) {
        char c = char('0' + d);
        DrawCell(cv, 6 * d, 0, 6 * d + 6, 11, &c, 1, H, base);
    }
    const char* punct = "!\"#$%&'()-=^~\\|@`[{;+:*]},<.>/?_";
    for (int i = 0; punct[i]; ++i) DrawCell(cv, 60 + 6 * i, 0, 66 + 6 * i, 11, &punct[i], 1, H, base);
    for (int i = 0; i < 26; ++i) {
        char lo = char('a' + i);
        DrawCell(cv, 6 * i, 11, 6 * i + 6, 22, &lo, 1, H, base);
        // The cap line sits where the glyph font's capitals start, two rows down.
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 5; ++x)
                if (kSmallCapitals[i][y][x] == '#') cv.Put(6 * i + x, 22 + 2 + y, kWhite);
    }
    // An 11-pixel cell with a two-byte character at height 12, baseline 10.
    DrawCell(cv, 156, 11, 167, 22, "\x81\xF4", 2, 12, 10);  // the note sign
    return cv;
}

// The large font for scores and ranks, 26 pixels high.
Canvas LargeFont() {
    // Ten 18-pixel digit cells in the first 26-pixel row; the second row uses cells of varying
    // width listed by their left and right edges.
    Canvas cv(256, 64);
    const int H = 30, base = 23;
    for (int d = 0; d < 10; ++d) {
        char c = char('0' + d);
        DrawCell(cv, 18 * d, 0, 18 * d + 18, 26, &c, 1, H, base, kWhite, 1.2f);
    }
    struct Cell {
        char c;
        int l, r;
    };
    const Cell cells[] = {{'%', 0, 23},  {'/', 23, 35},  {'.', 35, 43},   {':', 43, 50},   {'S', 50, 65},
                          {'A', 65, 92}, {'B', 92, 112}, {'C', 112, 138}, {'D', 138, 162}};
    // The baseline argument works out to base, the same offset inside the second row's cells as in
    // the first.
    for (const Cell& c : cells) DrawCell(cv, c.l, 26, c.r, 52, &c.c, 1, H, 26 + base - 26, kWhite, 1.2f);
    return cv;
}

// The digit font: cells 6 x 16 ("0".."9", "/", ".", "-").
Canvas DigitFont() {
    // Thirteen 6-pixel cells take the first 78 columns; the baseline at 12 equals the glyph
    // height, so glyphs sit on the cell's bottom.
    Canvas cv(128, 16);
    const char* chars = "0123456789/.-";
    for (int i = 0; chars[i]; ++i) DrawCell(cv, 6 * i, 0, 6 * i + 6, 16, &chars[i], 1, 12, 12, kWhite, 1.5f);
    return cv;
}

// The status panel: labels for the readouts the status display writes.
// Textures are made with power-of-two sides here, since sprites are cut
// from the device texture: a 128 x 256 picture with the panel in its top.
Canvas StatusPanel() {
    Canvas cv(128, 256);
    // The dark background stops at row 236; the bottom 20 rows of the texture stay transparent.
    cv.Fill(0, 0, 128, 236, 0x90000000);
    cv.Fill(0, 0, 128, 12, 0xE0206040);
    DrawText(cv, 3, 0, "STATUS", 12, kWhite);
    cv.Frame(0, 0, 128, 236, 1, 0xFF40A070);
    const char* labels[] = {"FPS", "MEM", "CAM X", "CAM Y", "CAM Z", "ROT X", "ROT Y", "ROT Z",
                            "DIR X", "DIR Y", "DIR Z", "SERVER", "CLIENT", "DRAW1", "DRAW2", "DRAW3"};
    // The readouts' screen rows; the panel itself sits 8 pixels down.
    int ys[] = {21, 34, 47, 60, 73, 86, 99, 112, 125, 138, 151, 164, 177, 190, 203, 216};
    // Each label goes at its readout's row minus the 8-pixel panel offset, plus 2: the FPS label
    // at row 21 lands at 15.
    for (int i = 0; i < 16; ++i) DrawText(cv, 4, ys[i] - 8 + 2, labels[i], 11, 0xFFA0E0C0);
    return cv;
}

Canvas RoundCorners() {
    // 8 x 8: the four 4 x 4 corners of a rounded box, white.
    Canvas cv(8, 8);
    // A disc of radius 4 centred in the 8 x 8 square; each quarter of it is one rounded corner.
    cv.Disc(4, 4, 4, kWhite);
    return cv;
}

Canvas NowLoading() {
    Canvas cv(64, 32);
    cv.Fill(0, 0, 64, 32, 0xC0102040);
    cv.Frame(0, 0, 64, 32, 1, 0xFF80C0FF);
    DrawTextCentred(cv, 32, 3, "NOW", 12, kWhite);
    DrawTextCentred(cv, 32, 16, "LOADING", 12, kWhite);
    return cv;
}

Canvas HitMarker() {
    // Four 8 x 8 cells: corner brackets pointing at the centre.
    Canvas cv(16, 16);
    // Four strokes, each running from a corner towards the centre.
    cv.Line(1, 1, 6, 6, 2, kWhite);
    cv.Line(15, 1, 10, 6, 2, kWhite);
    cv.Line(1, 15, 6, 10, 2, kWhite);
    cv.Line(15, 15, 10, 10, 2, kWhite);
    return cv;
}

Canvas DamageArrow() {
    Canvas cv(64, 32);
    // A triangle with its tip at the top middle and its base along the bottom.
    cv.Triangle(32, 2, 62, 30, 2, 30, kWhite);
    return cv;
}

Canvas Ring32() {
    Canvas cv(32, 32);
    // A ring 4 pixels thick with a small dot in its middle.
    cv.Ring(16, 16, 15, 11, kWhite);
    cv.Disc(16, 16, 3, kWhite);
    return cv;
}

Canvas Glow(int size) {
    Canvas cv(size, size);
    float c = size / 2.0f;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Alpha falls with the square of the remaining distance: full at the centre, 63
            // halfway out, none at the edge.
            float d = std::hypot(x + 0.5f - c, y + 0.5f - c) / c;
            float a = std::clamp(1 - d, 0.0f, 1.0f);
            cv.Put(x, y, Argb(int(a * a * 255), 255, 255, 255));
        }
    return cv;
}

Canvas PauseIcon() {
    Canvas cv(32, 32);
    cv.Disc(16, 16, 15, 0xA0000000);
    cv.Fill(10, 8, 14, 24, kWhite);
    cv.Fill(18, 8, 22, 24, kWhite);
    return cv;
}

Canvas Lamp(bool lit) {
    Canvas cv(16, 16);
    // The disc is drawn first, then a darker ring over its edge as a rim.
    cv.Disc(6, 6, 5.5f, lit ? 0xFF40FF60 : 0xFF404040);
    cv.Ring(6, 6, 5.5f, 4.5f, lit ? 0xFF108020 : 0xFF202020);
    return cv;
}

// The explosion sheet: 8 columns and 2 rows of 128 x 128 cells, read left to
// right then down (cell c at column c mod 8, row c div 8). A white-hot flash
// swells into a lumpy fireball that cools through orange and red into a
// thinning cloud of smoke.
Canvas BombSheet() {
    // 8 x 2 cells of 128 pixels make a 1024 x 256 sheet.
    constexpr int kCell = 128, kColumns = 8, kCells = 16;
    Canvas cv(kColumns * kCell, kCells / kColumns * kCell);
    // Colour by heat, from cold smoke to white.
    struct Stop {
        float heat, r, g, b;
    };
    const Stop ramp[] = {{0.0f, 55, 50, 48},     {0.3f, 190, 60, 25},   {0.55f, 255, 140, 30},
                         {0.8f, 255, 220, 110},  {1.0f, 255, 255, 235}};
    // Finds the first stop at or above the heat and interpolates from the one before: heat 0.4
    // lies 0.4 of the way from 0.3 to 0.55, giving (216, 92, 27). The clamp holds heat beyond the
    // ends at the end colours.
    auto heatColour = [&](float h, float* rgb) {
        for (size_t k = 1; k < std::size(ramp); ++k)
            if (h <= ramp[k].heat || k + 1 == std::size(ramp)) {
                float f = std::clamp((h - ramp[k - 1].heat) / (ramp[k].heat - ramp[k - 1].heat), 0.0f, 1.0f);
                rgb[0] = ramp[k - 1].r + (ramp[k].r - ramp[k - 1].r) * f;
                rgb[1] = ramp[k - 1].g + (ramp[k].g - ramp[k - 1].g) * f;
                rgb[2] = ramp[k - 1].b + (ramp[k].b - ramp[k - 1].b) * f;
                return;
            }
    };
    // Levels in steps of 8: the gradients still look smooth and the picture packs to a third.
    auto step = [](float v) { return std::min(255, int(std::lround(v / 8)) * 8); };
    // Lumps round the centre, fixed so each frame grows out of the last.
    struct Lump {
        float angle, dist, size;
    };
    const Lump lumps[] = {{0.3f, 0.55f, 0.5f}, {1.4f, 0.6f, 0.45f}, {2.3f, 0.5f, 0.55f},
                          {3.3f, 0.62f, 0.42f}, {4.2f, 0.52f, 0.5f}, {5.3f, 0.58f, 0.46f}};
    for (int i = 0; i < kCells; ++i) {
        const int left = (i % kColumns) * kCell, top = (i / kColumns) * kCell;
        const float cx = left + kCell / 2.0f, cy = top + kCell / 2.0f;
        // Runs from 0 in the first cell to 1 in the last, driving size, rise, cooling and fading.
        const float t = i / float(kCells - 1);
        const float radius = 8 + 46 * std::sqrt(t);  // with the lumps, at most ~57: inside the cell
        const float rise = 6 * t;                    // the cloud drifts up as it cools
        // Fully opaque until t reaches 0.35, then falling linearly to 0.15 in the last cell.
        const float fade = t < 0.35f ? 1.0f : 1 - 0.85f * (t - 0.35f) / 0.65f;
        for (int y = top; y < top + kCell; ++y)
            for (int x = left; x < left + kCell; ++x) {
                // Adding the rise to the sample offset moves the drawn cloud up by that many
                // pixels.
                const float px = x + 0.5f - cx, py = y + 0.5f - cy + rise;
                const float theta = std::atan2(py, px);
                // The radius varies with the angle: a five-lobed term that shifts from frame to
                // frame, plus a finer fixed one.
                const float wobble = 1 + 0.07f * std::sin(5 * theta + i * 0.7f) + 0.04f * std::sin(11 * theta);
                // Field is 1 at the centre and 0 on the wobbly edge; negative outside.
                float field = 1 - std::hypot(px, py) / (radius * wobble);
                for (const Lump& l : lumps) {
                    const float a = l.angle + 0.3f * t;
                    const float lx = std::cos(a) * l.dist * radius, ly = std::sin(a) * l.dist * radius;
                    // The cloud is the union of the main body and the lumps: each pixel keeps the
                    // largest field, and the lumps turn 0.3 rad over the sequence.
                    field = std::max(field, 1 - std::hypot(px - lx, py - ly) / (l.size * radius));
                }
                if (field <= 0) continue;
                // Coverage is full wherever the field reaches 1/6, so only a thin rim is soft.
                const float cover = std::clamp(field * 6, 0.0f, 1.0f);
                // Hotter towards the middle and cooler as t grows: the centre of the first cell
                // gets 1.45 * 1.15, clamped to 1, which is white.
                const float heat = std::clamp((0.45f + field) * (1.15f - t), 0.0f, 1.0f);
                float rgb[3];
                heatColour(heat, rgb);
                // Each pixel is written once per cell, so Put replaces rather than blends.
                cv.Put(x, y, Argb(step(cover * fade * 255), step(rgb[0]), step(rgb[1]), step(rgb[2])));
            }
        char n[8];
        std::snprintf(n, sizeof n, "%d", i);
        // The frame number in faint white in the cell's corner.
        DrawText(cv, left + 3, top + 1, n, 12, 0x60FFFFFF);
    }
    return cv;
}

Canvas Spark() {
    Canvas cv(32, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 32; ++x) {
            // Alpha peaks on the two middle rows and fades towards the top and bottom, and it
            // grows from the left end to the right.
            float a = (1 - std::fabs(y + 0.5f - 4) / 4) * (x + 0.5f) / 32;
            cv.Put(x, y, Argb(int(a * 255), 255, 230, 150));
        }
    return cv;
}

Canvas Scope() {
    // 320 x 240, drawn scaled over the screen: black outside the circle.
    Canvas cv(512, 256);
    // Only the top-left 320 x 240 is filled; the rest of the power-of-two texture stays clear.
    // Transparent within radius 110, opaque black beyond after a one-pixel edge.
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            float d = std::hypot(x + 0.5f - 160, y + 0.5f - 120);
            float a = std::clamp(d - 110.0f, 0.0f, 1.0f);
            cv.Put(x, y, Argb(int(a * 255), 0, 0, 0));
        }
    cv.Line(160, 10, 160, 230, 1, kBlack);
    cv.Line(50, 120, 270, 120, 1, kBlack);
    return cv;
}

Canvas Face(const std::string& who, const std::string& mood, uint32_t hair) {
    Canvas cv(256, 256);
    cv.Fill(0, 0, 256, 256, 0xFF203040);
    cv.Disc(128, 118, 80, hair);
    cv.Disc(128, 132, 66, 0xFFF0C8A0);  // skin
    cv.Fill(62, 60, 194, 96, hair);     // fringe
    uint32_t eye = 0xFF202020;
    // Moods are matched exactly; any other word than these gets open eyes and a straight mouth.
    if (mood == "damege") {
        cv.Line(92, 118, 112, 130, 4, eye);
        cv.Line(92, 130, 112, 118, 4, eye);
        cv.Line(144, 118, 164, 130, 4, eye);
        cv.Line(144, 130, 164, 118, 4, eye);
        cv.Ring(128, 172, 10, 6, 0xFF802020);
    } else {
        cv.Disc(102, 124, 8, eye);
        cv.Disc(154, 124, 8, eye);
        if (mood == "fire") {
            cv.Fill(108, 164, 148, 176, 0xFF802020);
            cv.Line(86, 106, 116, 114, 3, eye);
            cv.Line(170, 106, 140, 114, 3, eye);
        } else if (mood == "blade") {
            cv.Line(110, 170, 146, 166, 3, 0xFF802020);
            cv.Line(40, 230, 220, 30, 6, 0xFFE0F0FF);
        } else {
            cv.Line(112, 168, 144, 168, 3, 0xFF802020);
        }
    }
    DrawTextOutlined(cv, 128, 214, who, 20, kWhite);
    DrawTextOutlined(cv, 128, 4, mood, 14, 0xFFFFE080);
    return cv;
}

Canvas MessageWindow(bool overlay) {
    Canvas cv(512, 128);
    if (overlay) {
        // Alpha falls one step per row, from 255 at the top to 128 at the bottom.
        for (int y = 0; y < 128; ++y) cv.Fill(0, y, 512, y + 1, Argb(255 - y, 40, 80, 160));
    } else {
        cv.Fill(0, 0, 512, 128, 0xC0101828);
        cv.Frame(0, 0, 512, 128, 2, 0xFFC0D0FF);
        cv.Frame(6, 6, 506, 122, 1, 0x80C0D0FF);
    }
    return cv;
}

Canvas SkySide(int i) {
    Canvas cv(256, 256);
    for (int y = 0; y < 256; ++y) {
        float t = y / 255.0f;
        // Each row is a flat colour brightening from top to bottom.
        cv.Fill(0, y, 256, y + 1, Argb(255, int(40 + 100 * t), int(80 + 120 * t), int(200 + 50 * t)));
    }
    char n[16];
    std::snprintf(n, sizeof n, "sky_%d", i);
    DrawTextCentred(cv, 128, 110, n, 28, 0x80FFFFFF);
    return cv;
}

// A translucent black band between rows 8 and 56, edged with two-pixel stripes of the banner
// colour, with the text in that colour.
Canvas Banner(const std::string& text, uint32_t colour) {
    Canvas cv(256, 64);
    cv.Fill(0, 8, 256, 56, 0xA0000000);
    cv.Fill(0, 8, 256, 10, colour);
    cv.Fill(0, 54, 256, 56, colour);
    DrawTextCentred(cv, 128, 21, text, 22, colour);
    return cv;
}

// A character standing at full height, for the selector's slide-in
// picture: a figure in the colours of the character's model, named on top.
Canvas StandPicture(const std::string& who, uint32_t suit, uint32_t trim) {
    // Parts are drawn back to front with blending, so later parts such as the torso cover the tops
    // of the arms; reordering changes the picture.
    Canvas cv(128, 256);
    const uint32_t skin = 0xFFF0C8A0;
    cv.Line(34, 248, 94, 248, 8, 0x60000000);         // shadow under the feet
    cv.Line(38, 84, 26, 150, 12, suit);               // arms
    cv.Line(90, 84, 102, 150, 12, suit);
    cv.Disc(26, 156, 7, skin);
    cv.Disc(102, 156, 7, skin);
    cv.Fill(44, 146, 62, 236, suit);                  // legs
    cv.Fill(66, 146, 84, 236, suit);
    cv.Fill(42, 228, 63, 244, trim);                  // boots
    cv.Fill(65, 228, 86, 244, trim);
    cv.Fill(38, 76, 90, 150, suit);                   // torso
    cv.Fill(38, 138, 90, 146, trim);                  // belt
    cv.Fill(58, 66, 70, 78, skin);                    // neck
    cv.Disc(64, 50, 19, skin);                        // head
    cv.Fill(44, 28, 84, 42, trim);                    // hair or helmet
    cv.Fill(52, 47, 76, 52, trim);                    // visor
    DrawTextOutlined(cv, 64, 4, who, 16, kWhite);
    return cv;
}

// The Where argument on each call decides whether a picture lands in the folder or in the archive.
void MakeTextures() {
    const std::string T = "texture/";
    // The start-up set and the loading picture.
    SavePng(T + "windowedge.png", RoundCorners());
    SavePng(T + "171.png", DigitFont());
    SavePng(T + "number_large.png", LargeFont());
    SavePng(T + "status.png", StatusPanel());
    SavePng(T + "nowloading.png", NowLoading());
    // The built-in names.
    SavePng(T + "string_ascii.png", SmallFont());
    SavePng(T + "101.png", LabelPanel(64, 64, "101", 0xFF303060), kPacked);
    SavePng(T + "102.png", LabelPanel(64, 64, "102", 0xFF303060), kPacked);
    SavePng(T + "bomb.png", BombSheet(), kPackedScrambled);
    SavePng(T + "104.png", LabelPanel(64, 64, "104", 0xFF303060), kPacked);
    SavePng(T + "105.png", DamageArrow());
    SavePng(T + "106.png", LabelPanel(64, 64, "106", 0xFF303060), kPacked);
    SavePng(T + "107.png", LabelPanel(128, 64, "107", 0xFF404010, "LOCK ON"));
    SavePng(T + "108.png", LabelPanel(64, 64, "108", 0xFF303060), kPacked);
    SavePng(T + "109.png", LabelPanel(64, 64, "109", 0xFF303060), kPacked);
    SavePng(T + "110.png", HitMarker());
    SavePng(T + "111.png", Glow(32));
    SavePng(T + "113.png", LabelPanel(64, 32, "REC", 0xFF800000));
    SavePng(T + "114.png", LabelPanel(64, 64, "114", 0xFF303060), kPacked);
    SavePng(T + "115.png", Ring32());
    SavePng(T + "126.png", MessageWindow(false));
    SavePng(T + "127.png", MessageWindow(true));
    SavePng(T + "128.png", LabelPanel(64, 32, "PLAY", 0xFF006000));
    SavePng(T + "129.png", LabelPanel(64, 32, "FF", 0xFF004080));
    SavePng(T + "130.png", LabelPanel(64, 32, "END", 0xFF404040));
    SavePng(T + "video_pause.png", PauseIcon(), kPacked);
    SavePng(T + "200.png", LabelPanel(64, 64, "200", 0xFF306030));
    SavePng(T + "201.png", LabelPanel(64, 64, "201", 0xFF306030));
    SavePng(T + "202.png", LabelPanel(64, 64, "202", 0xFF306030));
    SavePng(T + "604.png", Lamp(true));
    SavePng(T + "605.png", Lamp(false));
    SavePng(T + "900.png", LabelPanel(128, 64, "900", 0xFF603030));
    SavePng(T + "2150.png", LabelPanel(128, 64, "2150", 0xFF603030));
    struct FaceDef {
        const char* file;
        const char* who;
        const char* mood;
        uint32_t hair;
    };
    const FaceDef faces[] = {
        {"face_okari_normal", "OKARI", "normal", 0xFF802020},  {"face_okari_damege", "OKARI", "damege", 0xFF802020},
        {"face_okari_fire", "OKARI", "fire", 0xFF802020},      {"face_okari_blade", "OKARI", "blade", 0xFF802020},
        {"face_ilsu_normal", "ILSU", "normal", 0xFF203080},    {"face_commander_normal", "COMMANDER", "normal", 0xFF505050},
        {"face_operator1_normal", "OPERATOR 1", "normal", 0xFF206040},
        {"face_operator0_normal", "OPERATOR 0", "normal", 0xFF604020},
    };
    // All face pictures go into the archive uncompressed.
    for (const FaceDef& f : faces) SavePng(T + f.file + ".png", Face(f.who, f.mood, f.hair), kPacked);

    // Listed in "init\texture.txt": pictures other parts fetch by name.
    SavePng(T + "spark.png", Spark());
    SavePng(T + "scope.png", Scope());
    SavePng(T + "missioncomplete.png", Banner("MISSION COMPLETE", 0xFF60FF80));
    SavePng(T + "missionfailure.png", Banner("MISSION FAILURE", 0xFFFF6060));
    SavePng(T + "cutin_okari.png", LabelPanel(512, 512, "CUT-IN", 0xFF802020, "OKARI"));
    SavePng(T + "profile_okari.png", LabelPanel(128, 128, "OKARI", 0xFF802020, "profile"));
    SavePng(T + "profile_ilsu.png", LabelPanel(128, 128, "ILSU", 0xFF203080, "profile"));
    SavePng(T + "profile_quen.png", LabelPanel(128, 128, "QUEN", 0xFF208030, "profile"));
    SavePng(T + "stand_okari.png", StandPicture("OKARI", 0xFFCC3333, 0xFF4D1A1A));
    SavePng(T + "stand_ilsu.png", StandPicture("ILSU", 0xFF334DCC, 0xFF1A1A4D));
    SavePng(T + "stand_quen.png", StandPicture("QUEN", 0xFF33B24D, 0xFFE6E6E6));
    // Six sides, numbered 0 to 5 to match the names in the texture list.
    for (int i = 0; i < 6; ++i) SavePng(T + "sky_" + std::to_string(i) + ".png", SkySide(i));
}

// --------------------------------------------------------------- meshes --

struct V3 {
    float x, y, z;
};
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

struct Material {
    float r, g, b, a;
};

// Quads with flat normals; each quad gets its own four vertices so normals
// do not blend across edges.
struct MeshBuilder {
    // pos and nrm hold one entry per vertex and uv two floats per vertex, so all three grow
    // together; faces index pos, and faceMaterial holds one material index per face.
    std::vector<V3> pos, nrm;
    std::vector<float> uv;
    std::vector<std::vector<int>> faces;
    std::vector<int> faceMaterial;
    std::vector<Material> materials;

    // Returns the new material's index for use in faces.
    int AddMaterial(Material m) {
        materials.push_back(m);
        return int(materials.size()) - 1;
    }
    // Corners in any order around the quad; turned so the front faces out
    // (clockwise seen from outside, as Direct3D culls).
    void Quad(V3 a, V3 b, V3 c, V3 d, V3 outward, int mat) {
        // Swapping b and d reverses the winding while keeping a and c as opposite corners.
        if (Dot(Cross(b - a, c - a), outward) < 0) std::swap(b, d);
        int base = int(pos.size());
        V3 q[4] = {a, b, c, d};
        // After any swap the corners get (0,0), (1,0), (1,1) and (0,1) in order, so each quad
        // shows the whole texture.
        float uvs[8] = {0, 0, 1, 0, 1, 1, 0, 1};
        for (int i = 0; i < 4; ++i) {
            pos.push_back(q[i]);
            nrm.push_back(outward);
            uv.push_back(uvs[2 * i]);
            uv.push_back(uvs[2 * i + 1]);
        }
        faces.push_back({base, base + 1, base + 2, base + 3});
        faceMaterial.push_back(mat);
    }
    // An axis-aligned box from its centre and half sizes, optionally tilted
    // about the X axis (radians) around its centre.
    void Box(V3 c, V3 h, int mat, float tiltX = 0) {
        // The same rotation is applied to corner offsets and normals, so tilted faces keep normals
        // at right angles to them.
        float cs = std::cos(tiltX), sn = std::sin(tiltX);
        auto P = [&](float sx, float sy, float sz) {
            float y = sy * h.y, z = sz * h.z;
            return V3{c.x + sx * h.x, c.y + y * cs - z * sn, c.z + y * sn + z * cs};
        };
        auto N = [&](float x, float y, float z) { return V3{x, y * cs - z * sn, y * sn + z * cs}; };
        // The six faces list their corners in ring order and Quad fixes the winding, so no face
        // needs a hand-picked order.
        Quad(P(-1, -1, -1), P(1, -1, -1), P(1, 1, -1), P(-1, 1, -1), N(0, 0, -1), mat);
        Quad(P(-1, -1, 1), P(1, -1, 1), P(1, 1, 1), P(-1, 1, 1), N(0, 0, 1), mat);
        Quad(P(-1, -1, -1), P(-1, -1, 1), P(-1, 1, 1), P(-1, 1, -1), N(-1, 0, 0), mat);
        Quad(P(1, -1, -1), P(1, -1, 1), P(1, 1, 1), P(1, 1, -1), N(1, 0, 0), mat);
        Quad(P(-1, -1, -1), P(1, -1, -1), P(1, -1, 1), P(-1, -1, 1), N(0, -1, 0), mat);
        Quad(P(-1, 1, -1), P(1, 1, -1), P(1, 1, 1), P(-1, 1, 1), N(0, 1, 0), mat);
    }
    // A pyramid on a square base (the base faces down).
    void Pyramid(V3 c, float half, float height, int mat) {
        // The base square's corners run a, b, d, e around its edge at the pyramid's base height.
        V3 a{c.x - half, c.y, c.z - half}, b{c.x + half, c.y, c.z - half}, d{c.x + half, c.y, c.z + half},
            e{c.x - half, c.y, c.z + half}, top{c.x, c.y + height, c.z};
        Quad(a, b, d, e, {0, -1, 0}, mat);
        V3 base[4] = {a, b, d, e};
        for (int i = 0; i < 4; ++i) {
            V3 p = base[i], q = base[(i + 1) % 4];
            V3 n = Cross(q - p, top - p);
            // The horizontal direction from the centre to the edge's midpoint points outwards; a
            // normal against it is flipped.
            V3 mid{(p.x + q.x) / 2 - c.x, 0, (p.z + q.z) / 2 - c.z};
            if (Dot(n, mid) < 0) n = {-n.x, -n.y, -n.z};
            float l = std::sqrt(Dot(n, n));
            n = {n.x / l, n.y / l, n.z / l};
            int baseIdx = int(pos.size());
            V3 tri[3] = {p, q, top};
            // The corners are reordered when their winding disagrees with the corrected normal.
            if (Dot(Cross(q - p, top - p), n) < 0) std::swap(tri[1], tri[2]);
            for (int k = 0; k < 3; ++k) {
                pos.push_back(tri[k]);
                nrm.push_back(n);
                // The two base corners take the bottom of the texture and the apex its top middle.
                uv.push_back(k == 2 ? 0.5f : float(k));
                uv.push_back(k == 2 ? 0.0f : 1.0f);
            }
            faces.push_back({baseIdx, baseIdx + 1, baseIdx + 2});
            faceMaterial.push_back(mat);
        }
    }

    std::string ToX(const std::string& name) const {
        // Text DirectX mesh with CR LF line ends, like the game's other text files.
        std::string s = "xof 0303txt 0032\r\n\r\n";
        char buf[160];
        s += "Mesh " + name + " {\r\n";
        // A count, then one vector per line; entries end in ',' and the last in ';', closing the
        // list.
        auto vecList = [&](const std::vector<V3>& v) {
            std::snprintf(buf, sizeof buf, " %zu;\r\n", v.size());
            s += buf;
            for (size_t i = 0; i < v.size(); ++i) {
                std::snprintf(buf, sizeof buf, " %.4f;%.4f;%.4f;%s\r\n", v[i].x, v[i].y, v[i].z,
                              i + 1 < v.size() ? "," : ";");
                s += buf;
            }
        };
        // Each face is written as its corner count and indices; the last face closes the list with
        // ";;".
        auto faceList = [&]() {
            std::snprintf(buf, sizeof buf, " %zu;\r\n", faces.size());
            s += buf;
            for (size_t i = 0; i < faces.size(); ++i) {
                s += " " + std::to_string(faces[i].size()) + ";";
                for (size_t k = 0; k < faces[i].size(); ++k)
                    s += std::to_string(faces[i][k]) + (k + 1 < faces[i].size() ? "," : "");
                s += i + 1 < faces.size() ? ";,\r\n" : ";;\r\n";
            }
        };
        vecList(pos);
        faceList();
        s += " MeshNormals {\r\n";
        vecList(nrm);
        // Normals reuse the same face list because every vertex carries its own normal.
        faceList();
        s += " }\r\n MeshTextureCoords {\r\n";
        std::snprintf(buf, sizeof buf, " %zu;\r\n", pos.size());
        s += buf;
        for (size_t i = 0; i < pos.size(); ++i) {
            std::snprintf(buf, sizeof buf, " %.4f;%.4f;%s\r\n", uv[2 * i], uv[2 * i + 1], i + 1 < pos.size() ? "," : ";");
            s += buf;
        }
        s += " }\r\n MeshMaterialList {\r\n";
        // Material count, then face count, then one material index per face.
        std::snprintf(buf, sizeof buf, " %zu;\r\n %zu;\r\n", materials.size(), faces.size());
        s += buf;
        for (size_t i = 0; i < faceMaterial.size(); ++i)
            s += " " + std::to_string(faceMaterial[i]) + (i + 1 < faceMaterial.size() ? ",\r\n" : ";\r\n");
        for (const Material& m : materials) {
            // Each material gets the mesh colour as diffuse with its alpha, power 8, a grey
            // specular of 0.2 and no emission.
            std::snprintf(buf, sizeof buf,
                          " Material {\r\n  %.3f;%.3f;%.3f;%.3f;;\r\n  8.000;\r\n  0.200;0.200;0.200;;\r\n"
                          "  0.000;0.000;0.000;;\r\n }\r\n",
                          m.r, m.g, m.b, m.a);
            s += buf;
        }
        s += " }\r\n}\r\n";
        return s;
    }
};

// A standing figure about 1.8 units tall, feet at y -0.9, facing +Z.
void Figure(MeshBuilder& m, Material suit, Material trim, bool flying, bool slumped = false) {
    // Every call adds three new materials, so each figure goes into its own fresh builder.
    int body = m.AddMaterial(suit), skin = m.AddMaterial({0.94f, 0.78f, 0.63f, 1}), acc = m.AddMaterial(trim);
    // Flying leans the body forward by 0.5 rad, slumped leans it back by 0.35, standing stays
    // upright.
    float tilt = flying ? 0.5f : (slumped ? -0.35f : 0.0f);
    m.Box({0, 0.15f, 0}, {0.25f, 0.35f, 0.15f}, body, tilt);                           // torso
    // A slumped figure's head and hair move back to sit over the leaning torso.
    m.Box({0, 0.68f, slumped ? -0.12f : 0}, {0.14f, 0.16f, 0.14f}, skin);              // head
    m.Box({0, 0.78f, slumped ? -0.12f : 0}, {0.15f, 0.05f, 0.15f}, acc);               // hair or helmet
    m.Box({0, 0.66f, slumped ? 0.0f : 0.13f}, {0.1f, 0.03f, 0.02f}, acc);              // visor / eyes, in front
    m.Box({-0.33f, 0.15f, 0}, {0.07f, 0.32f, 0.07f}, body, flying ? 0.9f : 0.0f);      // arms
    m.Box({0.33f, 0.15f, 0}, {0.07f, 0.32f, 0.07f}, body, flying ? 0.9f : 0.0f);
    // Legs lean a little more than the torso, and in flight they also sit further back.
    m.Box({-0.12f, -0.55f, flying ? -0.2f : 0}, {0.09f, 0.35f, 0.09f}, body, tilt * 1.2f);  // legs
    m.Box({0.12f, -0.55f, flying ? -0.2f : 0}, {0.09f, 0.35f, 0.09f}, body, tilt * 1.2f);
    if (flying) {
        m.Box({0, 0.2f, -0.22f}, {0.18f, 0.25f, 0.08f}, acc, tilt);  // thruster pack
        m.Box({-0.45f, 0.3f, -0.22f}, {0.25f, 0.02f, 0.12f}, acc);   // wings
        m.Box({0.45f, 0.3f, -0.22f}, {0.25f, 0.02f, 0.12f}, acc);
    }
}

void SaveMesh(const std::string& rel, const std::string& name, const MeshBuilder& m, Where where = kLoose) {
    WriteFile(rel, m.ToX(name), where);
}

void MakeMeshes() {
    struct Character {
        const char* name;
        Material suit, trim;
    };
    const Character characters[] = {
        {"okari", {0.8f, 0.2f, 0.2f, 1}, {0.3f, 0.1f, 0.1f, 1}},
        {"ilsu", {0.2f, 0.3f, 0.8f, 1}, {0.1f, 0.1f, 0.3f, 1}},
        {"quen", {0.2f, 0.7f, 0.3f, 1}, {0.9f, 0.9f, 0.9f, 1}},
    };
    for (const Character& c : characters) {
        MeshBuilder fly, stand;
        Figure(fly, c.suit, c.trim, true);
        Figure(stand, c.suit, c.trim, false);
        SaveMesh(std::string("model/fly_") + c.name + ".x", std::string("fly_") + c.name, fly);
        SaveMesh(std::string("model/stand_") + c.name + ".x", std::string("stand_") + c.name, stand);
    }
    {
        MeshBuilder dav, inactive;
        Figure(dav, {0.55f, 0.55f, 0.6f, 1}, {1.0f, 0.1f, 0.1f, 1}, false);
        Figure(inactive, {0.3f, 0.3f, 0.33f, 1}, {0.15f, 0.15f, 0.15f, 1}, false, true);
        // Both robot models go into the archive compressed and scrambled.
        SaveMesh("model/dav.x", "dav", dav, kPackedScrambled);
        SaveMesh("model/dav_inactive.x", "dav_inactive", inactive, kPackedScrambled);
    }
    {
        MeshBuilder cube;
        int m = cube.AddMaterial({0.8f, 0.9f, 1.0f, 1});
        cube.Box({0, 0, 0}, {0.5f, 0.5f, 0.5f}, m);
        SaveMesh("model/reflect_cube.x", "reflect_cube", cube);
    }
    // The numbered models: small distinct shapes, each in its own colour.
    struct Shape {
        const char* name;
        Material colour;
        int kind;  // 0 box, 1 pyramid, 2 cross of boxes, 3 flat plate
    };
    const Shape shapes[] = {
        {"103", {1.0f, 0.6f, 0.1f, 1}, 1}, {"104", {0.1f, 0.8f, 1.0f, 1}, 2}, {"109", {0.9f, 0.9f, 0.2f, 1}, 0},
        {"111", {0.7f, 0.3f, 0.9f, 1}, 1}, {"112", {0.3f, 0.9f, 0.5f, 1}, 2}, {"113", {0.9f, 0.4f, 0.6f, 1}, 3},
        {"114", {0.5f, 0.5f, 1.0f, 1}, 0}, {"115", {1.0f, 1.0f, 1.0f, 1}, 3}, {"120", {0.6f, 0.4f, 0.2f, 1}, 2},
    };
    for (const Shape& s : shapes) {
        MeshBuilder m;
        int mat = m.AddMaterial(s.colour);
        switch (s.kind) {
            case 0: m.Box({0, 0, 0}, {0.25f, 0.25f, 0.25f}, mat); break;
            case 1: m.Pyramid({0, -0.25f, 0}, 0.25f, 0.5f, mat); break;
            case 2:
                m.Box({0, 0, 0}, {0.3f, 0.06f, 0.06f}, mat);
                m.Box({0, 0, 0}, {0.06f, 0.3f, 0.06f}, mat);
                m.Box({0, 0, 0}, {0.06f, 0.06f, 0.3f}, mat);
                break;
            default: m.Box({0, 0, 0}, {0.4f, 0.02f, 0.4f}, mat); break;
        }
        // The mesh's name inside the file gets an "m" prefix; the files go into the archive
        // compressed.
        SaveMesh(std::string("model/") + s.name + ".x", std::string("m") + s.name, m, kPackedCompressed);
    }
}

// ---------------------------------------------------------------- lists --

void MakeLists() {
    // Entries are backslash paths without extensions; the names listed for the other generator are
    // only referenced here.
    WriteLines("init/texture.txt",
               {"texture\\spark", "texture\\scope", "texture\\missioncomplete", "texture\\missionfailure",
                "texture\\cutin_okari", "texture\\profile_okari", "texture\\profile_ilsu", "texture\\profile_quen",
                "texture\\stand_okari", "texture\\stand_ilsu", "texture\\stand_quen",
                "texture\\sky_0", "texture\\sky_1", "texture\\sky_2", "texture\\sky_3", "texture\\sky_4",
                "texture\\sky_5",
                // Drawn by tools/gen_fx_data.py.
                "texture\\cloud", "texture\\terrain", "texture\\smoke", "texture\\flash", "texture\\trace_0",
                "texture\\trace_1"});
    WriteLines("init/model.txt", {"model\\reflect_cube", "model\\fly_okari", "model\\fly_ilsu", "model\\fly_quen",
                                  "model\\stand_okari", "model\\stand_ilsu", "model\\stand_quen",
                                  // Built by tools/gen_fx_data.py.
                                  "model\\tube", "model\\grenade"});
    // Other archives may be listed too: keep their lines, add ours once.
    std::vector<std::string> archives;
    // Existing lines are kept and ours is appended only if absent, so running again does not add a
    // second entry.
    LoadTextLines(archives, g_Out + "init/archives.txt");
    if (std::find(archives.begin(), archives.end(), kArchiveListLine) == archives.end())
        archives.push_back(kArchiveListLine);
    WriteLines("init/archives.txt", archives);
    // The sound lists belong to the sounds; only make sure they exist.
    for (const char* rel : {"init/se.txt", "init/bgm.txt"})
        if (!platform::PathExists(g_Out + rel)) WriteFile(rel, "");
}

}  // namespace

int main(int argc, char** argv) {
    // Exactly one argument, the data folder; a wrong count exits with 2, other problems with 1.
    if (argc != 2) {
        std::fprintf(stderr, "usage: gen_sample_data <data folder>\n");
        return 2;
    }
    g_Out = argv[1];
    if (g_Out.empty() || g_Out[0] != '/') {
        // Game paths are taken from the program folder; make ours absolute.
        char cwd[4096];
        // Without the current folder there is no absolute path to build, so it stops before
        // writing anything.
        if (!getcwd(cwd, sizeof cwd)) return 1;
        g_Out = std::string(cwd) + "/" + g_Out;
    }
    // Guarantees the trailing '/' every relative name relies on.
    if (g_Out.empty() || g_Out.back() != '/') g_Out += '/';
    if (!platform::IsDirectory(g_Out)) {
        std::fprintf(stderr, "gen_sample_data: %s is not a folder\n", g_Out.c_str());
        return 1;
    }
    // An empty font path for face 0 means no glyphs can be drawn, so it stops before any file is
    // written.
    if (!platform::GlyphFontPath(0)[0]) {
        std::fprintf(stderr, "gen_sample_data: the IPA fonts are needed (scripts/deps.sh)\n");
        return 1;
    }
    // Textures and meshes must run first: they queue the packed entries that the archive below is
    // built from.
    MakeTextures();
    MakeMeshes();
    MakeLists();
    // Creates the archive's folder; the archive file is written directly and does not go through
    // WriteFile.
    EnsureFolderFor(kArchive);
    std::string error;
    if (!WritePackArchive(g_Out + kArchive, g_Packed, &error)) {
        std::fprintf(stderr, "gen_sample_data: %s: %s\n", kArchive, error.c_str());
        ++g_Failures;
    }
    // Any counted failure makes the run fail, even though the other files were written.
    if (g_Failures) {
        std::fprintf(stderr, "gen_sample_data: %d failures\n", g_Failures);
        return 1;
    }
    std::printf("gen_sample_data: wrote %s\n", g_Out.c_str());
    return 0;
}
