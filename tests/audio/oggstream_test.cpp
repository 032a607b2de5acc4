/*
 * Tests COggStream on Ogg Vorbis fixtures: how loop tags are read and kept in range, and that file
 * and memory sources decode and seek to the same PCM. Bad, cut or undecodable data must be refused
 * at open, and the memory source callbacks must stay inside their block. Tags must come back in
 * CP932, IsLong must hold only past three seconds, and the shipped sound data and its name lists
 * must match. Fixtures are changed in memory with WithComments and WithLastGranule, so each case
 * needs only the base file.
 */
#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

#include "audio/audio_support.h"
#include "audio/oggstream.h"
#include "support/test_support.h"

using namespace audio_test;

namespace {

// Reads 4096-byte chunks until Read fails or returns a short chunk; the guard bounds the loop in
// case a stream never reports a short read.
std::vector<uint8_t> DecodeAll(COggStream& s) {
    std::vector<uint8_t> pcm;
    uint8_t chunk[4096];
    for (int guard = 0; guard < 100000; ++guard) {
        uint32_t got = 0;
        if (!s.Read(chunk, sizeof chunk, &got)) break;
        pcm.insert(pcm.end(), chunk, chunk + got);
        if (got < sizeof chunk) break;
    }
    return pcm;
}

}  // namespace

TEST(OggStream, LoopTagsTable) {
    const std::vector<uint8_t> base = ReadFixture("music_stereo.ogg");  // 176400 frames
    ASSERT_FALSE(base.empty());
    struct Case {
        std::vector<std::string> tags;
        uint32_t start, end;
        int32_t count;
    };
    const uint32_t len = 176400;
    // Tag names match in any case. looplength gives the end as start plus length (1000+500 =
    // 1500). Without a count tag, any loop tag makes the count −1; with no tags at all it stays 0.
    // Positions past the data are clamped to the length, and a negative start becomes 0.
    const Case cases[] = {
        {{}, 0, len, 0},
        {{"LOOPSTART=44100"}, 44100, len, -1},
        {{"loopend=88200"}, 0, 88200, -1},
        {{"loopstart=1000", "looplength=500"}, 1000, 1500, -1},
        {{"loopstart=1000", "looplength=500", "loopcount=2"}, 1000, 1500, 2},
        {{"LoopIn=10", "LoopOut=20"}, 10, 20, -1},
        {{"loopstart=500", "loopcount=0"}, 500, len, 0},
        {{"loopstart=1", "loopstart=7"}, 7, len, -1},           // the later tag wins
        {{"loopstart=42abc", "ARTIST=x"}, 42, len, -1},         // leading digits only
        {{"loopcount=3"}, 0, len, 3},                           // a count alone changes nothing else
        {{"xloopstart=5", "TITLE=loopstart=9"}, 0, len, 0},     // prefixes only at the start
        {{"loopstart=900000"}, len, len, -1},                   // kept inside the data
        {{"loopstart=100", "looplength=9000000"}, 100, len, -1},
        {{"loopstart=-5"}, 0, len, -1},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> ogg = WithComments(base, c.tags);
        COggStream s;
        ASSERT_TRUE(s.OpenMemory(ogg.data(), static_cast<uint32_t>(ogg.size())));
        std::string label = c.tags.empty() ? "(none)" : c.tags[0];
        EXPECT_EQ(s.GetLength(), len) << label;
        EXPECT_EQ(s.GetLoopStart(), c.start) << label;
        EXPECT_EQ(s.GetLoopEnd(), c.end) << label;
        EXPECT_EQ(s.GetLoopCount(), c.count) << label;
    }
}

TEST(OggStream, FileAndMemoryDecodeTheSamePcm) {
    torvi_test::ScopedGameDir dir;
    std::vector<uint8_t> bytes = ReadFixture("music_stereo.ogg");
    // Saved as "Music.ogg" but opened below as "bgm\\music.ogg", so the open must find it despite
    // the backslash and the different case.
    dir.Write("bgm/Music.ogg", std::string(bytes.begin(), bytes.end()));

    COggStream file, memory;
    ASSERT_TRUE(file.OpenFile("bgm\\music.ogg"));
    ASSERT_TRUE(memory.OpenMemory(bytes.data(), static_cast<uint32_t>(bytes.size())));
    EXPECT_FALSE(file.OpenMemory(bytes.data(), 10));  // already open
    PcmFormat f;
    file.GetFormat(&f);
    EXPECT_EQ(f.channels, 2);
    EXPECT_EQ(f.samplesPerSec, 44100u);
    EXPECT_EQ(f.blockAlign, 4);
    EXPECT_EQ(f.avgBytesPerSec, 176400u);
    EXPECT_EQ(f.bitsPerSample, 16);
    // The fixture's own tags give a count of 1 and an end at 88200.
    EXPECT_EQ(file.GetLoopCount(), 1);
    EXPECT_EQ(file.GetLoopEnd(), 88200u);

    std::vector<uint8_t> a = DecodeAll(file), b = DecodeAll(memory);
    // Four bytes per frame: two channels of 16 bits.
    EXPECT_EQ(a.size(), size_t(file.GetLength()) * 4);
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(file.IsEOF());

    // Seeking comes back to the same samples from both sources.
    ASSERT_TRUE(file.Seek(50000));
    ASSERT_TRUE(memory.Seek(50000));
    EXPECT_FALSE(file.IsEOF());
    EXPECT_EQ(file.Tell(), 50000u);
    uint8_t x[400], y[400];
    file.Read(x, sizeof x, nullptr);
    memory.Read(y, sizeof y, nullptr);
    EXPECT_EQ(0, std::memcmp(x, y, sizeof x));
    // Frame 50000 starts 50000×4 bytes into the full decode.
    EXPECT_EQ(0, std::memcmp(x, a.data() + 50000 * 4, sizeof x));

    file.Close();
    EXPECT_FALSE(file.IsOpen());
    // Once closed, reads and seeks fail and the position reads 0.
    EXPECT_FALSE(file.Read(x, 4, nullptr));
    EXPECT_FALSE(file.Seek(0));
    EXPECT_EQ(file.Tell(), 0u);
    EXPECT_FALSE(COggStream().OpenFile("bgm\\missing.ogg"));
}

TEST(OggStream, BadDataFailsCleanly) {
    std::vector<uint8_t> good = ReadFixture("tone_mono.ogg");
    std::vector<uint8_t> text(5000, 'x');
    COggStream s;
    EXPECT_FALSE(s.OpenMemory(text.data(), static_cast<uint32_t>(text.size())));
    EXPECT_FALSE(s.IsOpen());
    EXPECT_FALSE(s.OpenMemory(good.data(), 0));
    EXPECT_FALSE(s.OpenMemory(good.data(), 200));  // cut inside the headers
    EXPECT_FALSE(s.IsOpen());

    // Cut inside the audio: opens on what is there and reads to its end.
    for (size_t cut : {good.size() / 2, good.size() - 7}) {
        std::vector<uint8_t> part(good.begin(), good.begin() + cut);
        COggStream t;
        if (!t.OpenMemory(part.data(), static_cast<uint32_t>(part.size()))) continue;
        std::vector<uint8_t> pcm = DecodeAll(t);
        EXPECT_LE(pcm.size(), size_t(t.GetLength()) * 2 + 8192);
        EXPECT_TRUE(t.IsEOF());
    }
}

TEST(OggStream, ASetupTheDecoderRefusesOnlyWhenDecodingIsRefusedAtOpen) {
    // tone_mono.ogg with one codeword length changed in its setup header
    // (checksum redone): the header reads, but the code it gives is not a
    // whole prefix code, which the decoder finds only when it gets ready to
    // decode, and then it divided by zero on the next read.
    const std::vector<uint8_t> bad = ReadFixture("empty_codebook.ogg");
    const std::vector<uint8_t> good = ReadFixture("tone_mono.ogg");
    // The same as the second section of a chain (its pages given another serial number).
    std::vector<uint8_t> chain = good;
    // Walks the bad file page by page: byte 26 of an Ogg page header is its segment count, and the
    // lacing values after the 27-byte header add up to the body length. Byte 14 starts the serial
    // number, so flipping a bit there gives another stream. The checksum is redone so each page
    // still verifies before it is appended to the good file.
    for (size_t at = 0; at + 27 <= bad.size();) {
        size_t header = 27 + bad[at + 26], body = 0;
        for (size_t i = 0; i < bad[at + 26]; ++i) body += bad[at + 27 + i];
        std::vector<uint8_t> page(bad.begin() + at, bad.begin() + at + header + body);
        page[14] ^= 0x40;
        ogg_page og{page.data(), long(header), page.data() + header, long(body)};
        ogg_page_checksum_set(&og);
        chain.insert(chain.end(), page.begin(), page.end());
        at += header + body;
    }
    struct Case {
        const char* name;
        const std::vector<uint8_t>& bytes;
    } cases[] = {{"alone", bad}, {"second in a chain", chain}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        COggStream s;
        EXPECT_FALSE(s.OpenMemory(c.bytes.data(), uint32_t(c.bytes.size())));
        EXPECT_FALSE(s.IsOpen());
        const auto path = std::filesystem::temp_directory_path() / "torvi_empty_codebook.ogg";
        // The same bytes are written to a temporary file so the file path is checked as well as
        // the memory path.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(c.bytes.data()), c.bytes.size());
        EXPECT_FALSE(s.OpenFile(path.string().c_str()));
        std::filesystem::remove(path);
    }
    // The good section alone still opens and decodes whole.
    COggStream s;
    ASSERT_TRUE(s.OpenMemory(good.data(), uint32_t(good.size())));
    // The mono fixture decodes to two bytes a frame.
    EXPECT_EQ(DecodeAll(s).size(), size_t(s.GetLength()) * 2);
}

TEST(OggStream, MemorySourceStaysInsideItsBlock) {
    const ov_callbacks& cb = OggSourceCallbacks();
    const uint8_t block[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    OggSource src;
    src.kind = OggSource::kMemory;
    src.base = block;
    src.size = sizeof block;
    src.position = 4;
    // Targets before the block or past its end are refused and leave the position.
    const struct {
        ogg_int64_t offset;
        int whence;
        int result;
        long position;
    } seeks[] = {
        {-1, SEEK_SET, -1, 4},  {11, SEEK_SET, -1, 4}, {-5, SEEK_CUR, -1, 4}, {7, SEEK_CUR, -1, 4},
        {1, SEEK_END, -1, 4},   {-11, SEEK_END, -1, 4}, {INT64_MAX, SEEK_SET, -1, 4}, {INT64_MAX, SEEK_CUR, -1, 4},
        {INT64_MAX, SEEK_END, -1, 4}, {INT64_MIN, SEEK_CUR, -1, 4},
        {10, SEEK_SET, 0, 10},  {-3, SEEK_END, 0, 7},  {-7, SEEK_CUR, 0, 0},  {2, SEEK_CUR, 0, 2},
    };
    for (const auto& c : seeks) {
        EXPECT_EQ(cb.seek_func(&src, c.offset, c.whence), c.result) << c.offset << " " << c.whence;
        EXPECT_EQ(cb.tell_func(&src), c.position) << c.offset << " " << c.whence;
    }
    // Reads deliver whole elements up to the end of the block.
    uint8_t out[16] = {};
    ASSERT_EQ(cb.seek_func(&src, 5, SEEK_SET), 0);
    // From 5, asking for four 2-byte elements finds only 5 bytes left, so it gives 2 whole
    // elements (bytes 5 to 8) and leaves the position at 9.
    EXPECT_EQ(cb.read_func(out, 2, 4, &src), 2u);
    EXPECT_EQ(out[0], 5);
    EXPECT_EQ(out[3], 8);
    EXPECT_EQ(cb.tell_func(&src), 9);
    EXPECT_EQ(cb.read_func(out, 1, 16, &src), 1u);
    EXPECT_EQ(cb.read_func(out, 1, 16, &src), 0u);
    // Closing clears the source's base pointer.
    EXPECT_EQ(cb.close_func(&src), 0);
    EXPECT_EQ(src.base, nullptr);
}

TEST(OggStream, TagsComeBackInCp932) {
    // A UTF-8 title is given; GetTag must return it converted to CP932.
    std::vector<uint8_t> ogg = WithComments(ReadFixture("tone_mono.ogg"),
                                            {"title=\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88\xE6\x9B\xB2", "ARTIST=Torvi",
                                             "DATE=2024"});
    COggStream s;
    ASSERT_TRUE(s.OpenMemory(ogg.data(), static_cast<uint32_t>(ogg.size())));
    std::string v;
    // Indexes 1, 2 and 6 return the three tags given; 0, 3 and 7 return empty here. GetComment
    // finds a tag by name in any case, and on a stream that was never opened it clears the output.
    s.GetTag(1, &v);
    EXPECT_EQ(v, "\x83\x65\x83\x58\x83\x67\x8B\xC8");  // "テスト曲"
    s.GetTag(2, &v);
    EXPECT_EQ(v, "Torvi");
    s.GetTag(6, &v);
    EXPECT_EQ(v, "2024");
    s.GetTag(3, &v);
    EXPECT_EQ(v, "");
    s.GetTag(7, &v);
    EXPECT_EQ(v, "");
    s.GetTag(0, &v);
    EXPECT_EQ(v, "");
    s.GetComment("artist", &v);
    EXPECT_EQ(v, "Torvi");
    EXPECT_FALSE(s.IsLong());
    COggStream closed;
    closed.GetComment("TITLE", &v);
    EXPECT_EQ(v, "");
}

TEST(OggStream, IsLongOnlyPastThreeSeconds) {
    // The same pages claiming lengths about 132300 frames.
    const std::vector<uint8_t> music = ReadFixture("music_stereo.ogg");
    // Three seconds at 44100 Hz is 132300 frames; only a length strictly above that counts as
    // long.
    for (auto [frames, isLong] : {std::pair<int64_t, bool>{132299, false}, {132300, false}, {132301, true}}) {
        std::vector<uint8_t> bytes = WithLastGranule(music, frames);
        COggStream s;
        ASSERT_TRUE(s.OpenMemory(bytes.data(), uint32_t(bytes.size()))) << frames;
        EXPECT_EQ(s.GetLength(), uint32_t(frames));
        EXPECT_EQ(s.IsLong(), isLong) << frames;
    }
}

// Every sound effect must open, be mono and have frames, and there must be at least 60 of them. At
// least one music file must have both a title and a non-zero loop count. Each name in the two
// lists must have its .ogg file, with CR endings dropped and backslashes turned into slashes
// before the check.
TEST(OggStream, SampleDataIsWellFormed) {
    namespace fs = std::filesystem;
    const fs::path data = fs::path(TORVI_SOURCE_DIR) / "data";
    int effects = 0;
    for (const auto& e : fs::directory_iterator(data / "se")) {
        COggStream s;
        ASSERT_TRUE(s.OpenFile(e.path().string().c_str())) << e.path();
        PcmFormat f;
        s.GetFormat(&f);
        EXPECT_EQ(f.channels, 1) << e.path();
        EXPECT_GT(s.GetLength(), 0u) << e.path();
        ++effects;
    }
    EXPECT_GE(effects, 60);
    int looped = 0;
    for (const auto& e : fs::directory_iterator(data / "bgm")) {
        COggStream s;
        ASSERT_TRUE(s.OpenFile(e.path().string().c_str())) << e.path();
        PcmFormat f;
        s.GetFormat(&f);
        EXPECT_EQ(f.channels, 2) << e.path();
        std::string title;
        s.GetTag(1, &title);
        if (!title.empty() && s.GetLoopCount() != 0) ++looped;
    }
    EXPECT_GE(looped, 1);
    // Every name the lists give has its file.
    for (const char* list : {"se.txt", "bgm.txt"}) {
        std::ifstream in(data / "init" / list, std::ios::binary);
        std::string line;
        int lines = 0;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty()) continue;
            std::replace(line.begin(), line.end(), '\\', '/');
            EXPECT_TRUE(fs::exists(data / (line + ".ogg"))) << line;
            ++lines;
        }
        EXPECT_GT(lines, 0) << list;
    }
}
