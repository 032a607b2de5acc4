#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <zlib.h>

#include "foundation/zstream.h"

namespace {

// Text-like bytes that compress well but not trivially.
std::vector<uint8_t> Sample(size_t n, uint32_t seed = 1) {
    std::vector<uint8_t> v(n);
    uint32_t x = seed;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        v[i] = static_cast<uint8_t>('a' + (x >> 16) % 6);
    }
    return v;
}

std::vector<uint8_t> ZlibCompress(const std::vector<uint8_t>& in) {
    uLongf n = compressBound(in.size());
    std::vector<uint8_t> out(n);
    EXPECT_EQ(compress(out.data(), &n, in.data(), in.size()), Z_OK);
    out.resize(n);
    return out;
}

}  // namespace

// Output sizes around the 4096-byte work buffer: exactly one chunk, one byte
// either side, a chunk plus a partial one, and many chunks.
TEST(InflateStream, InflatesToTheExpectedSizeWithoutGrowing) {
    for (size_t size : {size_t{1}, size_t{4095}, size_t{4096}, size_t{4097}, size_t{5000}, size_t{100000}}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> plain = Sample(size);
        std::vector<uint8_t> packed = ZlibCompress(plain);
        CInflateStream s;
        uint8_t* block = s.Open(static_cast<uint32_t>(size));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(s.Write(packed.data(), static_cast<uint32_t>(packed.size())), static_cast<int>(packed.size()));
        EXPECT_EQ(s.Finish(), static_cast<int>(size));
        // No growth and no cut: the block is the one Open made.
        EXPECT_EQ(s.GetBuffer(), block);
        EXPECT_EQ(s.GetCapacity(), size);
        EXPECT_EQ(std::memcmp(s.GetBuffer(), plain.data(), size), 0);
        EXPECT_EQ(s.Close(), 0);
    }
}

TEST(InflateStream, InputInPiecesGivesTheSameBytes) {
    std::vector<uint8_t> plain = Sample(30000, 7);
    std::vector<uint8_t> packed = ZlibCompress(plain);
    CInflateStream s;
    ASSERT_NE(s.Open(30000), nullptr);
    for (size_t at = 0; at < packed.size(); at += 100) {
        uint32_t n = static_cast<uint32_t>(std::min<size_t>(100, packed.size() - at));
        EXPECT_EQ(s.Write(packed.data() + at, n), static_cast<int>(n));
    }
    ASSERT_EQ(s.Finish(), 30000);
    EXPECT_EQ(std::memcmp(s.GetBuffer(), plain.data(), plain.size()), 0);
}

// An expected size far too small (0 included) must still grow in whole
// chunks and finish, not loop.
TEST(InflateStream, GrowsWhenTheOutputIsLargerThanExpected) {
    std::vector<uint8_t> plain = Sample(50000, 3);
    std::vector<uint8_t> packed = ZlibCompress(plain);
    for (uint32_t expected : {0u, 1u, 10u, 4096u}) {
        SCOPED_TRACE(expected);
        CInflateStream s;
        ASSERT_NE(s.Open(expected), nullptr);
        EXPECT_GE(s.GetGrowthStep(), 4096u);
        s.Write(packed.data(), static_cast<uint32_t>(packed.size()));
        ASSERT_EQ(s.Finish(), 50000);
        EXPECT_EQ(std::memcmp(s.GetBuffer(), plain.data(), plain.size()), 0);
    }
}

// An empty result keeps its block, so Close frees it exactly once.
TEST(InflateStream, EmptyOutputIsNotFreedTwice) {
    std::vector<uint8_t> packed = ZlibCompress({});
    for (uint32_t expected : {0u, 16u}) {
        CInflateStream s;
        ASSERT_NE(s.Open(expected), nullptr);
        s.Write(packed.data(), static_cast<uint32_t>(packed.size()));
        EXPECT_EQ(s.Finish(), 0);
        EXPECT_NE(s.GetBuffer(), nullptr);
        EXPECT_EQ(s.Close(), 0);
        EXPECT_EQ(s.GetBuffer(), nullptr);
    }
}

TEST(InflateStream, BrokenStreamsKeepWhatWasProduced) {
    std::vector<uint8_t> plain = Sample(20000, 5);
    std::vector<uint8_t> packed = ZlibCompress(plain);

    // Truncated: some prefix of the output, then the end.
    std::vector<uint8_t> half(packed.begin(), packed.begin() + packed.size() / 2);
    CInflateStream s;
    ASSERT_NE(s.Open(20000), nullptr);
    EXPECT_EQ(s.Write(half.data(), static_cast<uint32_t>(half.size())), static_cast<int>(half.size()));
    int n = s.Finish();
    ASSERT_GE(n, 0);
    EXPECT_LT(n, 20000);
    EXPECT_EQ(std::memcmp(s.GetBuffer(), plain.data(), static_cast<size_t>(n)), 0);

    // Not zlib at all: the write reports the error, finish still ends.
    std::vector<uint8_t> junk(300, 0xFF);
    ASSERT_NE(s.Open(100), nullptr);  // reopening closes the earlier stream
    EXPECT_EQ(s.Write(junk.data(), static_cast<uint32_t>(junk.size())), 0);
    EXPECT_EQ(s.Finish(), 0);
    EXPECT_EQ(s.Close(), 0);
}

TEST(InflateStream, ClosedStreamRefusesWork) {
    CInflateStream s;
    uint8_t b = 0;
    EXPECT_EQ(s.Write(&b, 1), -1);
    EXPECT_EQ(s.Finish(), -1);
    EXPECT_EQ(s.Close(), 0);
    ASSERT_NE(s.Open(10), nullptr);
    EXPECT_EQ(s.Close(), 0);
    EXPECT_EQ(s.Close(), 0);  // a second close does nothing
    EXPECT_EQ(s.Finish(), -1);
}

TEST(DeflateStream, CompressesWhatInflateReadsBack) {
    for (size_t size : {size_t{0}, size_t{4096}, size_t{70000}}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> plain = Sample(size, 9);
        CDeflateStream d;
        ASSERT_NE(d.Open(64), nullptr);
        EXPECT_EQ(d.Write(plain.data(), static_cast<uint32_t>(size)), static_cast<int>(size));
        int packedSize = d.Finish();
        ASSERT_GT(packedSize, 0);
        std::vector<uint8_t> out(size + 1);
        uLongf outSize = out.size();
        ASSERT_EQ(uncompress(out.data(), &outSize, d.GetBuffer(), static_cast<uLong>(packedSize)), Z_OK);
        out.resize(outSize);
        EXPECT_EQ(out, plain);
        EXPECT_EQ(d.Close(), 0);
    }
}
