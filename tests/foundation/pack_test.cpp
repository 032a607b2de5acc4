/*
 * Tests the pack archive format, its reader and its writer. The helpers build archives from
 * PackSource entries with BuildPackImage and EncodePackImage or with WritePackArchive, mount them
 * through a list file with CPackList::Mount, and read names back with LoadFile and UnloadFile. The
 * format tests check the writer's bytes against an independent std::mt19937 key stream, which
 * masks the header, the index records and the scrambled data. Later tests cover case-insensitive
 * lookup, mount order and override, buffers that outlive the list, loose files and memory blocks,
 * and truncated or lying archives, which must either fail or load within bounds.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "foundation/pack.h"
#include "foundation/packwriter.h"
#include "foundation/util.h"
#include "support/test_support.h"

using torvi_test::ScopedGameDir;

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// compressible: a few letters; otherwise bytes zlib cannot shrink.
std::vector<uint8_t> Sample(size_t n, uint32_t seed, bool compressible) {
    std::mt19937 gen(seed);
    std::vector<uint8_t> v(n);
    // With a fixed seed each call gives the same bytes. The letters 'a' to 'e' compress well,
    // while full random bytes do not.
    for (auto& b : v) b = compressible ? static_cast<uint8_t>('a' + gen() % 5) : static_cast<uint8_t>(gen());
    return v;
}

PackSource Source(const std::string& name, const std::vector<uint8_t>& bytes, uint8_t flags = 0) {
    PackSource s;
    s.name = name;
    s.bytes = bytes;
    s.flags = flags;
    return s;
}

void WriteFile(const ScopedGameDir& dir, const std::string& rel, const std::vector<uint8_t>& bytes) {
    dir.Write(rel, std::string(bytes.begin(), bytes.end()));
}

std::vector<uint8_t> Encode(const std::vector<PackSource>& files) {
    PackImage image;
    std::string error;
    // A build failure fails the calling test with the builder's error text, but whatever the image
    // holds is still encoded.
    EXPECT_TRUE(BuildPackImage(files, image, &error)) << error;
    return EncodePackImage(image);
}

// Loads a name through the list; "<missing>" when LoadFile fails.
std::string LoadText(CPackList& list, const std::string& name) {
    PackBuffer buffer;
    uint32_t size = 0;
    if (!list.LoadFile(&buffer, name, &size)) return "<missing>";
    EXPECT_NE(buffer, nullptr);
    std::string text(reinterpret_cast<const char*>(buffer.get()), size);
    // Unloading after the copy leaves the entry unloaded, so the next call loads it fresh.
    list.UnloadFile(name);
    return text;
}

// Rewrites the scrambled header of an encoded archive.
void SetHeader(std::vector<uint8_t>& file, PackHeader header) {
    // Pack_CodeHeader masks the three words in place. They are then stored little-endian as magic,
    // dataBase and count at offsets 0, 4 and 8, the layout the format test reads.
    Pack_CodeHeader(header, kPackKey);
    const uint32_t words[3] = {header.magic, header.dataBase, header.count};
    for (int w = 0; w < 3; ++w)
        for (int i = 0; i < 4; ++i) file[w * 4 + i] = static_cast<uint8_t>(words[w] >> (8 * i));
}

void MountList(CPackList& list, const ScopedGameDir& dir, const std::string& lines) {
    dir.Write("init/archives.txt", lines);
    // Names in the list resolve against the game folder, not the list's init folder, as the mount
    // problem messages show.
    list.Mount(GetProgramDir() + "init\\archives.txt");
}

}  // namespace

// --- the format ---

TEST(PackKeyStream, IsTheReferenceMt19937) {
    // 5489 is std::mt19937's default seed, and 3499211612 is its well-known first output.
    Random_Seed(5489);
    EXPECT_EQ(Random_Next(), 3499211612u);
    Random_Seed(4203);
    std::mt19937 reference(4203);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(Random_Next(), reference()) << i;
}

// The writer's bytes checked against the format worked out with an
// independent MT19937, so reader and writer cannot share one mistake.
TEST(PackFormat, ArchiveBytesFollowTheFormat) {
    std::vector<uint8_t> plain = Bytes("hello");
    PackSource raw = Source("A.txt", plain);
    PackSource scrambled = Source("b", plain, kPackScrambled);
    scrambled.seed = 200;
    std::vector<uint8_t> file = Encode({raw, scrambled});

    auto u32 = [&](size_t at) {
        return uint32_t(file[at]) | uint32_t(file[at + 1]) << 8 | uint32_t(file[at + 2]) << 16 |
               uint32_t(file[at + 3]) << 24;
    };
    // The first three outputs of a generator seeded with 4203 mask the header words in the order
    // magic, count, data base, which differs from their storage order.
    std::mt19937 h(4203);
    uint32_t m1 = h(), m2 = h(), m3 = h();
    EXPECT_EQ(u32(0) ^ m1, kPackMagic);
    EXPECT_EQ(u32(8) ^ m2, 2u);                    // count
    // Each index entry is its name, a terminating zero and a 17-byte record: "A.txt" takes 5+1+17
    // and "b" takes 1+1+17, so the data starts at 12+23+19 = 54.
    const uint32_t base = 12 + (5 + 1 + 17) + (1 + 1 + 17);
    EXPECT_EQ(u32(4) ^ m3, base);                  // data base

    // A second generator with the same seed masks the index: each name byte and flag byte with an
    // output mod 255, and each 32-bit field with a whole output.
    std::mt19937 s(4203);
    size_t at = 12;
    for (char c : std::string("A.txt")) EXPECT_EQ(file[at++] ^ s() % 255, uint8_t(c));
    EXPECT_EQ(file[at++] ^ s() % 255, 0);
    // Record: 12-15, 16, 8-11, one skipped, 0-3, 4-7.
    EXPECT_EQ(u32(at + 12) ^ s(), 0u);
    EXPECT_EQ(file[at + 16] ^ s() % 255, 0);        // flags
    EXPECT_EQ(u32(at + 8) ^ s(), 0u);               // offset
    // One output falls between the offset and the unpacked size and masks nothing here. Drawing it
    // keeps the stream in step.
    s();
    EXPECT_EQ(u32(at + 0) ^ s(), 5u);               // unpacked
    EXPECT_EQ(u32(at + 4) ^ s(), 5u);               // stored
    // The record is 17 bytes, so at now points at the second name.
    at += 17;
    EXPECT_EQ(file[at++] ^ s() % 255, 'b');
    EXPECT_EQ(file[at++] ^ s() % 255, 0);
    EXPECT_EQ(u32(at + 12) ^ s(), 0u);
    EXPECT_EQ(file[at + 16] ^ s() % 255, kPackScrambled);
    // The second entry's data starts at offset 5, right after the first entry's five raw bytes.
    EXPECT_EQ(u32(at + 8) ^ s(), 5u);
    s();
    EXPECT_EQ(u32(at + 0) ^ s(), 5u);
    // Stored size 7 is the seed byte, the check byte and the 5 scrambled bytes.
    EXPECT_EQ(u32(at + 4) ^ s(), 7u);

    // 54 + 5 + 7 = 66 bytes in all. The raw entry's bytes are stored unchanged.
    ASSERT_EQ(file.size(), base + 5 + 7);
    EXPECT_EQ(std::string(file.begin() + base, file.begin() + base + 5), "hello");
    const uint8_t* e = file.data() + base + 5;
    // Scrambled data begins with its seed byte, then the byte sum of the plain text mod 256. Each
    // plain byte follows with the next output of a generator seeded with that seed, taken mod
    // 4203, added to it.
    EXPECT_EQ(e[0], 200);
    uint8_t sum = 0;
    for (uint8_t c : plain) sum = uint8_t(sum + c);
    EXPECT_EQ(e[1], sum);
    std::mt19937 d(200);
    for (size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(uint8_t(e[2 + i] - d() % 4203), plain[i]);
}

TEST(PackFormat, DescrambleReportsTheCheckByte) {
    std::vector<uint8_t> plain = Sample(1000, 4, false);
    std::vector<uint8_t> stored = Pack_Scramble(plain.data(), 1000, 77);
    std::vector<uint8_t> out(1000);
    // Length 1002 is the seed byte, the check byte and the 1000 data bytes. A return of 0 means
    // the check byte matched.
    EXPECT_EQ(Pack_Descramble(stored.data(), 1002, out.data(), kPackKey), 0);
    EXPECT_EQ(out, plain);
    stored[1] ^= 1;
    // Flipping a bit of the check byte at index 1 makes the result -1.
    EXPECT_EQ(Pack_Descramble(stored.data(), 1002, out.data(), kPackKey), -1);
    EXPECT_EQ(out, plain);  // the data is produced whatever the check says
    // A length of 1 holds only the seed, with no check byte, so it fails.
    EXPECT_EQ(Pack_Descramble(stored.data(), 1, out.data(), kPackKey), -1);
}

TEST(PackFormat, NamesIgnoreAsciiCaseAndKeepShiftJisWhole) {
    // Only ASCII letters are lowered, and the backslash stays.
    EXPECT_EQ(NormalizePackName("Tex\\Wall01.PNG"), "tex\\wall01.png");
    // 0x83 0x41 is one character: its 0x41 is not a letter A.
    EXPECT_EQ(NormalizePackName("A\x83\x41Z"), "a\x83\x41z");
    // The second pair's trail byte 0x5C is the backslash code, yet it stays part of its character.
    // A letter after the pairs is still lowered.
    EXPECT_EQ(NormalizePackName("\x83\x41\x83\x5C" "B"), "\x83\x41\x83\x5C" "b");
    EXPECT_EQ(NormalizePackName("x\xE0"), "x\xE0");  // a lead byte that ends the name
    EXPECT_EQ(NormalizePackName("\xC1\xDA"), "\xC1\xDA");  // half-width kana stay
}

// --- reading archives written by the writer ---

TEST(PackRead, RoundTripsEveryFlagCombination) {
    ScopedGameDir dir;
    const std::vector<std::vector<uint8_t>> contents = {
        {}, Bytes("x"), Sample(4096, 1, true), Sample(70000, 2, true), Sample(20000, 3, false)};
    std::vector<PackSource> files;
    // flags 0 to 3 cover every mix of bit 0 and bit 1, which the checks below read as m_Compressed
    // and m_Scrambled.
    for (uint8_t flags = 0; flags < 4; ++flags) {
        for (size_t c = 0; c < contents.size(); ++c) {
            PackSource s = Source("f" + std::to_string(flags) + "_" + std::to_string(c), contents[c], flags);
            // Each file gets its own seed, so no two scrambled entries share a key stream.
            s.seed = static_cast<uint8_t>(flags * 40 + c);
            files.push_back(s);
        }
    }
    std::string error;
    ASSERT_TRUE(WritePackArchive(dir.path() + "all.nga", files, &error)) << error;

    CPackList list;
    MountList(list, dir, "all.nga\n");
    ASSERT_EQ(list.GetPackCount(), 1u);
    EXPECT_EQ(list.GetPack(0)->GetEntryCount(), files.size());
    for (const PackSource& f : files) {
        SCOPED_TRACE(f.name);
        CPackEntry* e = list.GetPack(0)->FindEntry(f.name);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->m_Compressed, f.flags & 1);
        EXPECT_EQ(e->m_Scrambled, (f.flags >> 1) & 1);
        PackBuffer buffer;
        // size starts at a dummy value, so the check shows that LoadFile writes it.
        uint32_t size = 12345;
        ASSERT_TRUE(list.LoadFile(&buffer, f.name, &size));
        ASSERT_EQ(size, f.bytes.size());
        EXPECT_TRUE(std::equal(f.bytes.begin(), f.bytes.end(), buffer.get()));
        list.UnloadFile(f.name);
        // Unloading by name leaves the entry no longer loaded.
        EXPECT_FALSE(e->IsLoaded());
    }
}

TEST(PackRead, ArchiveNotKeptOpenIsReopenedForEachRead) {
    ScopedGameDir dir;
    ASSERT_TRUE(WritePackArchive(dir.path() + "a.nga", {Source("k", Bytes("kept"), kPackCompressed)}, nullptr));
    CPack pack;
    // The second argument is false, so the archive is not kept open and ReadEntry opens it again
    // from the stored path.
    ASSERT_TRUE(pack.Open(dir.path() + "a.nga", false));
    // The entry was stored as "k", so looking it up as "K" shows the lookup ignores case.
    CPackEntry* e = pack.FindEntry("K");
    ASSERT_NE(e, nullptr);
    uint8_t out[4];
    ASSERT_TRUE(pack.ReadEntry(out, e));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 4), "kept");
    // Close forgets the path and the whole index, so lookups then find nothing.
    pack.Close();
    EXPECT_EQ(pack.GetPath(), "");
    EXPECT_EQ(pack.GetEntryCount(), 0u);
    EXPECT_EQ(pack.FindEntry("k"), nullptr);
}

TEST(PackRead, LaterArchiveHidesEarlierOne) {
    ScopedGameDir dir;
    ASSERT_TRUE(WritePackArchive(dir.path() + "base.nga",
                                 {Source("x.txt", Bytes("old")), Source("only_base.txt", Bytes("base"))}, nullptr));
    ASSERT_TRUE(WritePackArchive(dir.path() + "patch.nga", {Source("X.TXT", Bytes("new"), kPackCompressed)}, nullptr));
    CPackList list;
    // Spaces around a name and CR LF line ends in the list are tolerated. patch.nga comes later in
    // the list, so its X.TXT wins for x.txt.
    MountList(list, dir, "base.nga\r\n  patch.nga  \r\n");
    ASSERT_EQ(list.GetPackCount(), 2u);
    EXPECT_EQ(LoadText(list, "x.txt"), "new");
    // A name found only in the older archive is still served.
    EXPECT_EQ(LoadText(list, "only_base.txt"), "base");

    // Unloading goes to the newest archive holding the name.
    PackBuffer buffer;
    uint32_t size = 0;
    ASSERT_TRUE(list.LoadFile(&buffer, "x.txt", &size));
    // GetPack(1) is patch.nga, the archive that served the load.
    EXPECT_TRUE(list.GetPack(1)->FindEntry("x.txt")->IsLoaded());
    list.UnloadFile("X.txt");
    EXPECT_FALSE(list.GetPack(1)->FindEntry("x.txt")->IsLoaded());

    // The other order serves the other copy.
    MountList(list, dir, "patch.nga\nbase.nga\n");
    // Mounting again replaces the previous set. base.nga now comes later and serves its own copy.
    EXPECT_EQ(LoadText(list, "x.txt"), "old");
}

TEST(PackRead, LookupsIgnoreCaseButNotShiftJisTrailBytes) {
    ScopedGameDir dir;
    const std::string sjis = "se\\\x83\x41" "b.ogg";  // 0x83 0x41 then "b.ogg"
    ASSERT_TRUE(WritePackArchive(dir.path() + "a.nga",
                                 {Source("tex\\wall.png", Bytes("png")), Source(sjis, Bytes("ogg"), kPackScrambled)},
                                 nullptr));
    CPackList list;
    MountList(list, dir, "a.nga\n");
    EXPECT_EQ(LoadText(list, "TEX\\WALL.PNG"), "png");
    EXPECT_EQ(LoadText(list, "Tex\\Wall.png"), "png");
    EXPECT_EQ(LoadText(list, "tex/wall.png"), "<missing>");  // separators are not rewritten
    // Letters around the pair are lowered, and the pair itself matches byte for byte.
    EXPECT_EQ(LoadText(list, "SE\\\x83\x41" "B.OGG"), "ogg");
    EXPECT_EQ(LoadText(list, "se\\\x83\x61" "b.ogg"), "<missing>");  // 0x41 is not an 'A'
}

TEST(PackRead, FirstOfDuplicateNamesIsServed) {
    ScopedGameDir dir;
    ASSERT_TRUE(WritePackArchive(dir.path() + "a.nga",
                                 {Source("d.txt", Bytes("first")), Source("D.TXT", Bytes("second")),
                                  Source("d.txt", Bytes("third"))},
                                 nullptr));
    CPackList list;
    MountList(list, dir, "a.nga\n");
    // The three names normalize to one key, so the index keeps a single entry, the first one
    // written.
    EXPECT_EQ(list.GetPack(0)->GetEntryCount(), 1u);
    EXPECT_EQ(LoadText(list, "d.txt"), "first");
    // GetName returns the first spelling stored, not a later one.
    EXPECT_EQ(list.GetPack(0)->FindEntry("d.txt")->GetName(), "d.txt");
}

TEST(PackRead, MissingNameLeavesTheOutValuesAlone) {
    ScopedGameDir dir;
    ASSERT_TRUE(WritePackArchive(dir.path() + "a.nga", {Source("a", Bytes("a"))}, nullptr));
    CPackList list;
    MountList(list, dir, "a.nga\n");
    // A one-byte allocation serves as a sentinel: on a miss, LoadFile must neither replace nor
    // reset the caller's pointer.
    PackBuffer sentinel(new uint8_t[1]);
    PackBuffer buffer = sentinel;
    uint32_t size = 777;
    EXPECT_FALSE(list.LoadFile(&buffer, "b", &size));
    EXPECT_EQ(buffer, sentinel);
    EXPECT_EQ(size, 777u);
    list.UnloadFile("b");  // nothing to do, no harm
}

// Lines naming nothing are skipped; a file that is not an archive (or a
// folder) still mounts, as a pack that holds no names.
TEST(PackMount, ListLinesAndNonArchives) {
    ScopedGameDir dir;
    WriteFile(dir, "data/good.nga", Encode({Source("n", Bytes("good"))}));
    dir.Write("junk.nga", "this is not an archive at all");
    dir.Write("short.nga", "NG");
    dir.Write("folder/x", "");
    CPackList list;
    MountList(list, dir, "missing.nga\ndata\\good.nga\njunk.nga\n\nshort.nga\nfolder\n");
    // Six lines give four packs: missing.nga and the blank line add none, leaving good, junk,
    // short and folder.
    ASSERT_EQ(list.GetPackCount(), 4u);
    EXPECT_EQ(list.GetPack(0)->GetEntryCount(), 1u);
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(list.GetPack(i)->GetEntryCount(), 0u);
        // A pack that failed to open keeps no path.
        EXPECT_EQ(list.GetPack(i)->GetPath(), "");
    }
    EXPECT_EQ(LoadText(list, "n"), "good");
    // Each listed archive that serves nothing is named once, with why.
    const std::string where = "\" (listed in \"" + dir.path() + "init/archives.txt\") ";
    dir.Write("empty.nga", "");
    MountList(list, dir, "missing.nga\ndata\\good.nga\njunk.nga\n\nshort.nga\nfolder\nempty.nga\n");
    // The problems appear in list order, one for each listed archive that serves nothing. good.nga
    // and the blank line add none.
    EXPECT_EQ(list.GetMountProblems(),
              (std::vector<std::string>{"Pack archive \"" + dir.path() + "missing.nga" + where + "is missing.",
                                        "Pack archive \"" + dir.path() + "junk.nga" + where + "is not a pack archive.",
                                        "Pack archive \"" + dir.path() + "short.nga" + where + "is not a pack archive.",
                                        "Pack archive \"" + dir.path() + "folder" + where + "cannot be read.",
                                        "Pack archive \"" + dir.path() + "empty.nga" + where + "is empty."}));

    // A missing list mounts nothing and drops what was mounted.
    list.Mount(GetProgramDir() + "init\\none.txt");
    // Mounting a list that does not exist also clears the earlier problems.
    EXPECT_EQ(list.GetPackCount(), 0u);
    EXPECT_TRUE(list.GetMountProblems().empty());
    EXPECT_EQ(LoadText(list, "n"), "<missing>");
}

// --- buffers handed to callers ---

TEST(PackBuffers, CallersKeepTheirBytesPastUnloadReloadAndClear) {
    ScopedGameDir dir;
    std::vector<uint8_t> ogg = Sample(5000, 8, true);
    ASSERT_TRUE(WritePackArchive(dir.path() + "a.nga", {Source("bgm.ogg", ogg, kPackCompressed | kPackScrambled)}, nullptr));
    auto list = std::make_unique<CPackList>();
    MountList(*list, dir, "a.nga\n");

    PackBuffer first, second;
    uint32_t size1 = 0, size2 = 0;
    ASSERT_TRUE(list->LoadFile(&first, "bgm.ogg", &size1));
    // Loaded again before unloading: a new copy; the first stays valid.
    ASSERT_TRUE(list->LoadFile(&second, "bgm.ogg", &size2));
    EXPECT_NE(first.get(), second.get());
    // Both loads are unloaded by name. The buffers handed out stay with their holders.
    list->UnloadFile("bgm.ogg");
    list->UnloadFile("bgm.ogg");
    // A sound keeps its bytes while the packs are cleared and deleted at shut-down.
    PackBuffer kept;
    uint32_t size3 = 0;
    ASSERT_TRUE(list->LoadFile(&kept, "bgm.ogg", &size3));
    list->Clear();
    // reset destroys the list itself. All three buffers are read after that.
    list.reset();
    for (const PackBuffer* b : {&first, &second, &kept}) {
        ASSERT_TRUE(std::equal(ogg.begin(), ogg.end(), b->get()));
    }
    EXPECT_EQ(size1, ogg.size());
    EXPECT_EQ(size2, ogg.size());
    EXPECT_EQ(size3, ogg.size());
}

TEST(PackEntries, LooseFilesAndMemoryBlocks) {
    ScopedGameDir dir;
    dir.Write("tex/loose.bmp", "loose bytes");
    CPackEntry loose;
    loose.Init(nullptr, "loose.bmp");
    // The entry points at a file on disk with its listed size, 11 bytes for "loose bytes". Load
    // returns 0 on success.
    loose.SetLooseFile("tex\\loose.bmp", 11);
    PackBuffer buffer;
    uint32_t size = 0;
    ASSERT_EQ(loose.Load(&buffer, &size), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.get()), size), "loose bytes");

    // The file shrank since it was listed: a failure, not stale bytes.
    loose.SetLooseFile("tex\\loose.bmp", 40);
    PackBuffer none;
    EXPECT_NE(loose.Load(&none, &size), 0);
    // On failure the out buffer stays null.
    EXPECT_EQ(none, nullptr);
    loose.SetLooseFile("tex\\gone.bmp", 4);
    EXPECT_NE(loose.Load(&none, &size), 0);

    CPackEntry block;
    block.Init(nullptr, "mem");
    // A memory block serves the bytes it was given, the same way a file would.
    block.SetMemoryBlock("abc", 3);
    ASSERT_EQ(block.Load(&buffer, &size), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.get()), size), "abc");
    // Free drops the block and resets the kind to kNone. Later loads fail, but the buffer handed
    // out earlier still holds its bytes.
    block.Free();
    EXPECT_EQ(block.GetKind(), CPackEntry::kNone);
    EXPECT_NE(block.Load(&none, &size), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.get()), 3), "abc");  // still the caller's
}

// --- damaged and hostile archives ---

// Every prefix of a valid archive: either it does not open, or each entry
// loads whole or fails; nothing reads outside the file.
TEST(PackHostile, TruncatedArchives) {
    ScopedGameDir dir;
    std::vector<uint8_t> full = Encode({Source("raw", Bytes("raw data")),
                                        Source("z", Sample(3000, 5, true), kPackCompressed),
                                        Source("s", Bytes("scrambled"), kPackScrambled),
                                        Source("zs", Sample(2000, 6, true), kPackCompressed | kPackScrambled)});
    size_t opened = 0;
    // Each pass writes one prefix of the archive, from zero bytes up to the whole file.
    for (size_t len = 0; len <= full.size(); ++len) {
        WriteFile(dir, "t.nga", std::vector<uint8_t>(full.begin(), full.begin() + len));
        CPack pack;
        if (!pack.Open(dir.path() + "t.nga", true)) {
            EXPECT_EQ(pack.GetEntryCount(), 0u);
            continue;
        }
        ++opened;
        // Once a prefix opens, its index is whole with all four entries, even if their data is cut
        // short.
        EXPECT_EQ(pack.GetEntryCount(), 4u);
        size_t loaded = 0;
        for (const auto& [key, entry] : pack.GetIndex()) {
            PackBuffer b;
            uint32_t n = 0;
            if (entry->Load(&b, &n) == 0) ++loaded;
        }
        // Only the full file must load all four entries. Shorter prefixes may load some of them.
        if (len == full.size()) {
            EXPECT_EQ(loaded, 4u);
        }
    }
    // Every prefix that holds the whole index opens, so more than the full file must open.
    EXPECT_GT(opened, 1u);
    // Prefixes that cut the index are logged as a broken index.
    EXPECT_NE(dir.Read("log/torvi.txt").find("broken index"), std::string::npos);
}

TEST(PackHostile, BrokenHeadersAndIndexesDoNotOpen) {
    ScopedGameDir dir;
    PackImage good;
    ASSERT_TRUE(BuildPackImage({Source("a", Bytes("aaaa")), Source("b", Bytes("bbbb"))}, good, nullptr));

    struct Case {
        const char* what;
        PackImage image;
    };
    std::vector<Case> cases;
    cases.push_back({"count far beyond the file", good});
    // 0x7FFFFFFF records cannot fit in a file this small.
    cases.back().image.header.count = 0x7FFFFFFF;
    cases.push_back({"count one too many", good});
    // One more record is claimed than the two written.
    cases.back().image.header.count = 3;
    cases.push_back({"name without an end", good});
    // A name of kPackMaxName bytes leaves no room for its terminating zero.
    cases.back().image.index[1].first = std::string(kPackMaxName, 'n');
    cases.back().image.header.count = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(dir, "h.nga", EncodePackImage(c.image));
        CPack pack;
        EXPECT_FALSE(pack.Open(dir.path() + "h.nga", true));
        EXPECT_EQ(pack.GetEntryCount(), 0u);
        // A failed open leaves no header and no entries.
        EXPECT_EQ(pack.GetHeader(), nullptr);
    }

    // The longest name allowed still reads.
    PackImage longName = good;
    // One byte shorter fits with its zero and still opens, and the upper-case lookup finds it.
    longName.index[1].first = std::string(kPackMaxName - 1, 'n');
    WriteFile(dir, "h.nga", EncodePackImage(longName));
    CPack pack;
    EXPECT_TRUE(pack.Open(dir.path() + "h.nga", true));
    EXPECT_NE(pack.FindEntry(std::string(kPackMaxName - 1, 'N')), nullptr);
}

// Records that lie about their data: the entry stays in the index (it still
// hides older archives) but loading it fails or yields at most its size.
TEST(PackHostile, LyingRecords) {
    ScopedGameDir dir;
    std::vector<uint8_t> text = Sample(3000, 9, true);
    PackImage good;
    ASSERT_TRUE(BuildPackImage({Source("e", text, kPackCompressed)}, good, nullptr));
    const PackRecord base = good.index[0].second;

    struct Case {
        const char* what;
        PackRecord record;
        uint32_t dataBase;
        bool loads;
        size_t intact;  // leading bytes equal to the text
    };
    // Copies the good record and applies one change to it.
    auto with = [&](auto change) {
        PackRecord r = base;
        change(r);
        return r;
    };
    const uint32_t db = good.header.dataBase;
    // Cases whose offset or sizes run past the file, whose sums with the data base wrap past 32
    // bits, that lack the seed or check byte scrambling needs, or whose raw size exceeds what is
    // stored must fail. The others stay in bounds and must load.
    std::vector<Case> cases = {
        {"offset past the end", with([](PackRecord& r) { r.offset = 1 << 30; }), db, false, 0},
        {"stored size past the end", with([](PackRecord& r) { r.storedSize += 1; }), db, false, 0},
        {"huge sizes claimed past the end",
         with([](PackRecord& r) { r.storedSize = 0x00400000; r.unpackedSize = 0xF0000000u; }), db, false, 0},
        {"data base wraps", base, 0xFFFFFFF0u, false, 0},
        {"offset wraps", with([](PackRecord& r) { r.offset = 0xFFFFFFFFu; }), db, false, 0},
        {"scrambled, no seed byte",
         with([](PackRecord& r) { r.flags = kPackScrambled; r.storedSize = 0; r.unpackedSize = 0; }), db, false, 0},
        {"scrambled, no check byte",
         with([](PackRecord& r) { r.flags = kPackScrambled | kPackCompressed; r.storedSize = 1; r.unpackedSize = 0; }),
         db, false, 0},
        {"unpacked size beyond any inflate", with([](PackRecord& r) { r.unpackedSize = 0xFFFFFFFFu; }), db, false, 0},
        {"raw, larger than stored", with([](PackRecord& r) { r.flags = 0; r.unpackedSize = r.storedSize + 1; }), db, false, 0},
        {"inflates to more than unpacked", with([](PackRecord& r) { r.unpackedSize = 1000; }), db, true, 1000},
        {"inflates to less than unpacked", with([](PackRecord& r) { r.unpackedSize = 3500; }), db, true, 3000},
        {"stream cut short", with([](PackRecord& r) { r.storedSize /= 2; }), db, true, 1},
        {"not a zlib stream", with([](PackRecord& r) { r.offset = 2; r.storedSize -= 2; }), db, true, 0},
        {"raw, shorter than stored", with([](PackRecord& r) { r.flags = 0; r.unpackedSize = 10; }), db, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PackImage image = good;
        image.index[0].second = c.record;
        std::vector<uint8_t> bytes = EncodePackImage(image);
        PackHeader header = good.header;
        header.dataBase = c.dataBase;
        // The header is rewritten too, so that the wrapping data base case takes effect.
        SetHeader(bytes, header);
        WriteFile(dir, "l.nga", bytes);
        CPackList list;
        MountList(list, dir, "l.nga\n");
        // Even a lying record stays in the index.
        ASSERT_NE(list.GetPack(0)->FindEntry("e"), nullptr);
        PackBuffer b;
        uint32_t n = 0;
        ASSERT_EQ(list.LoadFile(&b, "e", &n), c.loads);
        if (!c.loads) continue;
        // ASan guards the buffer's end; the unproduced rest is zero.
        ASSERT_EQ(n, c.record.unpackedSize);
        if (c.record.flags == 0) {
            // A raw entry yields the stored bytes themselves, here the start of the compressed
            // stream.
            for (size_t i = 0; i < n; ++i) ASSERT_EQ(b[i], good.data[i]);
            continue;
        }
        size_t produced = 0;  // the text has no zero byte
        while (produced < n && produced < text.size() && b[produced] == text[produced]) ++produced;
        // intact is the fewest leading bytes that must match: 1000 when the output is capped, 3000
        // when the text ends first, 1 when the stream is cut, 0 when it is not zlib.
        EXPECT_GE(produced, c.intact);
        // Every byte past what inflating produced must be zero.
        for (size_t i = produced; i < n; ++i) ASSERT_EQ(b[i], 0) << i;
    }
}
