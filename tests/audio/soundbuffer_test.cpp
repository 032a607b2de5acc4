#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <utility>

#include "audio/audio_support.h"
#include "audio/soundbuffer.h"
#include "platform/sys/clock.h"

using namespace audio_test;

TEST(SoundBufferScale, VolumeAndPanTable) {
    ManualAudio audio;
    RampStream ramp(1000);
    CStaticSoundBuffer b(false);
    ASSERT_TRUE(b.Create(audio.Audio()->GetSoundDevice(), &ramp));
    struct Row {
        int scaled;
        int32_t raw;
        int back;
    };
    const Row volume[] = {{10000, 0, 10000}, {20000, 0, 10000}, {5000, -752, 5002}, {100, -5000, 100},
                          {1, -10000, 1},    {0, -10000, 1},    {-7, -10000, 1}};
    for (const Row& r : volume) {
        ASSERT_TRUE(b.SetVolume(r.scaled)) << r.scaled;
        int32_t raw = 1;
        ASSERT_TRUE(b.GetVolumeRaw(&raw));
        EXPECT_EQ(raw, r.raw) << r.scaled;
        int back = 0;
        ASSERT_TRUE(b.GetVolume(&back));
        EXPECT_EQ(back, r.back) << r.scaled;
    }
    const Row pan[] = {{0, 0, 0},          {10000, 10000, 10000},   {-10000, -10000, -10000}, {5000, 752, 4998},
                       {-5000, -752, -4998}, {20000, 10000, 10000}, {-20000, -10000, -10000}, {1, 0, 0}};
    for (const Row& r : pan) {
        ASSERT_TRUE(b.SetPan(r.scaled)) << r.scaled;
        int32_t raw = 1;
        ASSERT_TRUE(b.GetPanRaw(&raw));
        EXPECT_EQ(raw, r.raw) << r.scaled;
        int back = 1;
        ASSERT_TRUE(b.GetPan(&back));
        EXPECT_EQ(back, r.back) << r.scaled;
    }
    // Raw values outside the range are refused and change nothing.
    ASSERT_TRUE(b.SetVolumeRaw(-300));
    EXPECT_FALSE(b.SetVolumeRaw(-10001));
    EXPECT_FALSE(b.SetVolumeRaw(1));
    int32_t raw = 0;
    b.GetVolumeRaw(&raw);
    EXPECT_EQ(raw, -300);

    // 3D buffers have no pan.
    CStaticSoundBuffer b3(true);
    ASSERT_TRUE(b3.Create(audio.Audio()->GetSoundDevice(), &ramp));
    EXPECT_FALSE(b3.SetPan(0));
    EXPECT_TRUE(b3.SetVolume(10000));
}

TEST(SoundBufferScale, SegmentSizesByFormat) {
    using platform::MakePcmFormat;
    EXPECT_EQ(CStreamSoundBuffer::SegmentSize(MakePcmFormat(2, 44100, 16)), 33076u);
    EXPECT_EQ(CStreamSoundBuffer::SegmentSize(MakePcmFormat(2, 44100, 16)) * 16, 529216u);
    EXPECT_EQ(CStreamSoundBuffer::SegmentSize(MakePcmFormat(1, 44100, 16)), 16538u);
    EXPECT_EQ(CStreamSoundBuffer::SegmentSize(MakePcmFormat(2, 22050, 16)), 16540u);
    EXPECT_EQ(CStreamSoundBuffer::SegmentSize(MakePcmFormat(1, 22050, 16)), 8268u);
    EXPECT_EQ(CStreamSoundBuffer::SegmentSize(MakePcmFormat(1, 44100, 8)), 8268u);
    EXPECT_EQ(CStreamSoundBuffer::SegmentSize(MakePcmFormat(2, 48000, 16)), 36000u);
}

TEST(StaticSoundBuffer, PlaysTheWholeSoundAndLoopsOnANegativeCount) {
    ManualAudio audio;
    RampStream ramp(500);
    CStaticSoundBuffer b(false);
    EXPECT_FALSE(b.Play(false));  // nothing made yet
    ASSERT_TRUE(b.Create(audio.Audio()->GetSoundDevice(), &ramp));
    ASSERT_TRUE(b.Play(false));
    std::vector<int16_t> out;
    audio.Device()->Advance(600, &out);
    std::vector<int16_t> l = Left(out);
    EXPECT_EQ(std::vector<int16_t>(l.begin(), l.begin() + 500), Ramp(0, 500));
    EXPECT_EQ(l[500], 0);
    EXPECT_FALSE(b.IsPlaying());

    ramp.SetLoopCount(-1);
    b.Play(false);
    out.clear();
    audio.Device()->Advance(700, &out);
    EXPECT_EQ(Left(out)[600], RampStream::Value(100));
    EXPECT_TRUE(b.IsPlaying());
    b.Stop();
    uint32_t pos = 0;
    b.GetPosition(&pos);
    EXPECT_EQ(pos, 400u);  // 200 frames into the second lap
    b.Play(true);          // resume
    out.clear();
    audio.Device()->Advance(1, &out);
    EXPECT_EQ(out[0], RampStream::Value(200));
}

TEST(StaticSoundBuffer, IsSizedByWhatDecodesNotByTheClaimedLength) {
    struct Case {
        const char* name;
        uint32_t claimed, readable;
        uint32_t frames;  // 0: refused
    } cases[] = {
        {"honest", 500, 500, 500},
        {"claims sixty million frames", 60000000, 500, 500},
        {"data shorter than claimed", 500, 300, 300},
        {"claims nothing but has data", 0, 200, 200},
        {"no data", 500, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManualAudio audio;
        RampStream ramp(c.claimed);
        ramp.SetReadable(c.readable);
        CStaticSoundBuffer b(false);
        ASSERT_EQ(b.Create(audio.Audio()->GetSoundDevice(), &ramp), c.frames > 0);
        if (c.frames == 0) continue;
        EXPECT_EQ(b.GetBuffer()->GetSize(), c.frames * 2);
        ASSERT_TRUE(b.Play(false));
        std::vector<int16_t> out;
        audio.Device()->Advance(c.frames + 10, &out);
        std::vector<int16_t> l = Left(out);
        EXPECT_EQ(std::vector<int16_t>(l.begin(), l.begin() + c.frames), Ramp(0, c.frames));
    }

    // An Ogg file whose last page claims 60,000,000 frames of 4 bytes.
    ManualAudio audio;
    std::vector<uint8_t> bytes = ReadFixture("claims_60m_frames.ogg");
    COggStream ogg;
    ASSERT_TRUE(ogg.OpenMemory(bytes.data(), uint32_t(bytes.size())));
    EXPECT_EQ(ogg.GetLength(), 60000000u);
    CStaticSoundBuffer b(true);
    ASSERT_TRUE(b.Create(audio.Audio()->GetSoundDevice(), &ogg));
    // What the pages hold (176400 frames, give or take the last block's trim).
    EXPECT_GE(b.GetBuffer()->GetSize(), 176400u * 4);
    EXPECT_LT(b.GetBuffer()->GetSize(), 180000u * 4);
}

namespace {

// Drives a streaming buffer on the manual output in chunks shorter than a
// segment and, after each chunk that crossed a segment end, waits until the
// refill thread has handled that notification, so runs are repeatable.
class StreamDriver {
public:
    // `handled`: the segment ends the buffer has already handled.
    StreamDriver(ManualAudio& audio, CStreamSoundBuffer& buffer, uint32_t handled = 0)
        : audio_(audio), buffer_(buffer), crossings_(handled) {}

    // Advances `frames` frames (or until the buffer stops), collecting the left channel.
    void Run(uint32_t frames, std::vector<int16_t>& out) {
        WaitForRefill();  // the segments a restart left to the refill thread
        auto pb = buffer_.GetBuffer();
        const uint32_t seg = buffer_.GetSegmentSize();
        uint32_t done = 0;
        while (done < frames) {
            uint32_t n = std::min<uint32_t>(1024, frames - done);
            bool playing = pb->GetStatus() & platform::kStatusPlaying;
            uint32_t before = pb->GetCurrentPosition();
            std::vector<int16_t> chunk;
            audio_.Device()->Advance(n, &chunk);
            uint32_t after = pb->GetCurrentPosition();
            if (playing && (after < before || after / seg > before / seg)) {
                ++crossings_;
                WaitForRefill();
            }
            std::vector<int16_t> l = Left(chunk);
            out.insert(out.end(), l.begin(), l.end());
            done += n;
        }
    }

    void WaitForRefill() {
        int64_t deadline = platform::NowNs() + 10'000'000'000;
        while ((buffer_.GetRefillCount() < crossings_ || buffer_.GetSegmentsOwed() > 0) && platform::NowNs() < deadline)
            platform::SleepMs(1);
        ASSERT_EQ(buffer_.GetRefillCount(), crossings_);
        ASSERT_EQ(buffer_.GetSegmentsOwed(), 0u);
    }

    uint32_t Crossings() const { return crossings_; }

private:
    ManualAudio& audio_;
    CStreamSoundBuffer& buffer_;
    uint32_t crossings_;
};

std::vector<int16_t> Concat(std::initializer_list<std::vector<int16_t>> parts) {
    std::vector<int16_t> v;
    for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
}

// The data before the trailing silence.
std::vector<int16_t> Played(std::vector<int16_t> v) {
    while (!v.empty() && v.back() == 0) v.pop_back();
    return v;
}

struct StreamCase {
    const char* name;
    uint32_t length, readable;
    uint32_t loopStart, loopEnd;
    int32_t count;
    bool failSeeks;
    std::vector<int16_t> expected;
};

}  // namespace

TEST(StreamSoundBuffer, PlaysLoopsAndEndsAsTagged) {
    const uint32_t seg = 16538 / 2;  // frames in a mono segment
    const StreamCase cases[] = {
        {"once", 100000, 100000, 0, 100000, 0, false, Ramp(0, 100000)},
        {"loop count 1", 100000, 100000, 20000, 60000, 1, false, Concat({Ramp(0, 60000), Ramp(20000, 100000)})},
        {"loop count 2", 100000, 100000, 1000, 1500, 2, false,
         Concat({Ramp(0, 1500), Ramp(1000, 1500), Ramp(1000, 100000)})},
        {"short sound", 3 * seg + 100, 3 * seg + 100, 0, 3 * seg + 100, 0, false, Ramp(0, 3 * seg + 100)},
        // Degenerate tags and broken data still come to an end.
        {"empty loop, endless", 50000, 50000, 30000, 30000, -1, false, Ramp(0, 30000)},
        {"empty loop, counted", 50000, 50000, 40000, 30000, 3, false, Concat({Ramp(0, 30000), Ramp(40000, 50000)})},
        {"loop beyond the data", 50000, 20000, 30000, 40000, -1, false, Ramp(0, 20000)},
        {"seek refused", 50000, 50000, 100, 10000, -1, true, Ramp(0, 10000)},
        {"data shorter than claimed", 50000, 25000, 0, 50000, 0, false, Ramp(0, 25000)},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        ManualAudio audio;
        RampStream ramp(c.length);
        ramp.SetReadable(c.readable);
        ramp.SetLoopStart(c.loopStart);
        ramp.SetLoopEnd(c.loopEnd);
        ramp.SetLoopCount(c.count);
        CStreamSoundBuffer b(false);
        ASSERT_TRUE(b.Create(audio.Audio()->GetSoundDevice(), &ramp));
        EXPECT_EQ(b.GetBufferSize(), 16538u * 16);
        ramp.FailSeeks(c.failSeeks);
        ASSERT_TRUE(b.Play(true));
        StreamDriver drive(audio, b);
        std::vector<int16_t> out;
        // Long enough for every case, and then some: a stopped buffer adds silence.
        uint32_t budget = static_cast<uint32_t>(c.expected.size()) + 20 * seg;
        drive.Run(budget, out);
        EXPECT_FALSE(b.IsPlaying());
        std::vector<int16_t> played = Played(out);
        EXPECT_EQ(played.size(), c.expected.size());
        EXPECT_TRUE(played == c.expected);
        if (std::string(c.name) == "short sound") {
            EXPECT_EQ(drive.Crossings(), 4u);
        }
    }
}

TEST(StreamSoundBuffer, EndlessLoopPausesAndRestarts) {
    ManualAudio audio;
    RampStream ramp(60000);
    ramp.SetLoopStart(10000);
    ramp.SetLoopEnd(50000);
    ramp.SetLoopCount(-1);
    CStreamSoundBuffer b(false);
    ASSERT_TRUE(b.Create(audio.Audio()->GetSoundDevice(), &ramp));
    ASSERT_TRUE(b.Play(true));
    StreamDriver drive(audio, b);
    drive.WaitForRefill();
    EXPECT_EQ(b.GetPendingCount(), 15);
    std::vector<int16_t> out;
    drive.Run(300000, out);
    EXPECT_TRUE(b.IsPlaying());
    std::vector<int16_t> expected = Ramp(0, 50000);
    while (expected.size() < out.size()) {
        std::vector<int16_t> lap = Ramp(10000, 50000);
        expected.insert(expected.end(), lap.begin(), lap.end());
    }
    expected.resize(out.size());
    EXPECT_TRUE(out == expected);

    // Stop keeps the place; Play(false) resumes without refilling.
    b.Stop();
    std::vector<int16_t> paused;
    drive.Run(5000, paused);
    EXPECT_EQ(Played(paused).size(), 0u);
    uint32_t refills = b.GetRefillCount();
    ASSERT_TRUE(b.Play(false));
    std::vector<int16_t> resumed;
    drive.Run(10, resumed);
    EXPECT_EQ(resumed[0], RampStream::Value(10000 + (300000 - 50000) % 40000));  // where it stopped
    EXPECT_EQ(b.GetRefillCount(), refills);

    // Play(true) starts over from the first frame.
    ASSERT_TRUE(b.Play(true));
    std::vector<int16_t> again;
    drive.Run(100, again);
    EXPECT_TRUE(again == Ramp(0, 100));
}

TEST(StreamSoundBuffer, ARestartNeverCountsANotificationOfThePlayBefore) {
    // The refill thread is kept from a segment's notification (the buffer's
    // lock is held from inside GetTag) while the sound restarts; the whole
    // sound must still play from the restart.
    class HeldStream : public RampStream {
    public:
        using RampStream::RampStream;
        std::function<void()> onTag;
        void GetTag(int, std::string* out) override {
            out->clear();
            if (auto f = std::exchange(onTag, nullptr)) f();
        }
    };
    const uint32_t length = 40000;  // five segments, the last one short
    ManualAudio audio;
    HeldStream ramp(length);
    CStreamSoundBuffer b(false);
    ASSERT_TRUE(b.Create(audio.Audio()->GetSoundDevice(), &ramp));
    ASSERT_TRUE(b.Play(true));
    std::vector<int16_t> first;
    StreamDriver(audio, b).Run(8000, first);  // just short of the first segment's end

    std::promise<void> holding, advanced;
    std::future<void> held = holding.get_future(), moved = advanced.get_future();
    ramp.onTag = [&] {
        holding.set_value();
        moved.wait();
        b.Play(true);
    };
    std::thread holder([&] {
        std::string tag;
        b.GetTag(1, &tag);
    });
    held.wait();
    audio.Device()->Advance(1000, nullptr);  // the first segment ends: its notification waits for the lock
    advanced.set_value();
    holder.join();

    StreamDriver drive(audio, b, b.GetRefillCount());
    std::vector<int16_t> out;
    drive.Run(length + 20 * 8269, out);
    EXPECT_FALSE(b.IsPlaying());
    std::vector<int16_t> played = Played(out);
    EXPECT_EQ(played.size(), length);
    EXPECT_TRUE(played == Ramp(0, length));
}

TEST(StreamSoundBuffer, SetPositionMovesTheReadPosition) {
    ManualAudio audio;
    RampStream ramp(300000);
    CStreamSoundBuffer b(false);
    ASSERT_TRUE(b.Create(audio.Audio()->GetSoundDevice(), &ramp));
    ASSERT_TRUE(b.Play(true));
    b.Stop();
    StreamDriver(audio, b).WaitForRefill();
    // Jump the stream to frame 290000: what is refilled after the fifteen
    // segments already queued continues from there, and the sound still
    // ends where the data ends.
    ASSERT_TRUE(b.SetPosition(290000 * 2));
    uint32_t frame = 0;
    ASSERT_TRUE(b.GetPosition(&frame));
    EXPECT_EQ(frame, 290000u);
    ASSERT_TRUE(b.Play(false));
    StreamDriver drive(audio, b);
    std::vector<int16_t> out;
    drive.Run(15 * 8269 + 30 * 8269, out);
    EXPECT_FALSE(b.IsPlaying());
    std::vector<int16_t> played = Played(out);
    ASSERT_GE(played.size(), 15u * 8269);
    EXPECT_EQ(played.size(), 15u * 8269 + 10000);
    EXPECT_EQ(played[15 * 8269 - 1], RampStream::Value(15 * 8269 - 1));
    EXPECT_EQ(played[15 * 8269], RampStream::Value(290000));
    EXPECT_EQ(played.back(), RampStream::Value(299999));
}

TEST(StreamSoundBuffer, DestroyingAPlayingBufferNeverDeadlocks) {
    std::string err;
    CAudio audio;
    audio.Initialize(platform::SoundOutputKind::NullRealtime);
    ASSERT_TRUE(audio.IsCreated());
    auto run = std::async(std::launch::async, [&] {
        for (int i = 0; i < 20; ++i) {
            RampStream ramp(400000);
            ramp.SetLoopCount(-1);
            auto b = std::make_unique<CStreamSoundBuffer>(false);
            if (!b->Create(audio.GetSoundDevice(), &ramp)) return false;
            b->SetFrequency(200000);  // notifications every 40 ms
            b->Play(true);
            platform::SleepMs(static_cast<uint32_t>(i * 7 % 60));
            b->SetVolumeRaw(-100);
            b.reset();
        }
        // Never played, and never created.
        { CStreamSoundBuffer idle(false); }
        RampStream ramp(1000);
        CStreamSoundBuffer made(false);
        return made.Create(audio.GetSoundDevice(), &ramp);
    });
    ASSERT_EQ(run.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_TRUE(run.get());
}

namespace {

// Passes every call on to a stream and counts the decoding asked of it:
// what the thread that made it asks, and what any other thread asks.
class CountingStream : public CSoundStream {
public:
    explicit CountingStream(CSoundStream& inner) : in_(inner), owner_(std::this_thread::get_id()) {}

    struct Work {
        std::atomic<uint64_t> bytes{0};
        std::atomic<uint32_t> seeks{0};
    };
    Work mine, others;
    // Seeks beyond this many fail, so that work without end ends.
    uint32_t seekBudget = UINT32_MAX;
    // Called before a read on another thread, with the frames to read from
    // and to.
    std::function<void(uint32_t, uint32_t)> beforeOthersRead;
    // Called on a seek by the thread that made the stream.
    std::function<void()> onOwnerSeek;

    void Close() override { in_.Close(); }
    bool IsOpen() const override { return in_.IsOpen(); }
    bool Read(void* dst, uint32_t bytes, uint32_t* got) override {
        Here().bytes += bytes;
        if (&Here() == &others && beforeOthersRead) {
            PcmFormat f;
            in_.GetFormat(&f);
            beforeOthersRead(in_.Tell(), in_.Tell() + bytes / f.blockAlign);
        }
        return in_.Read(dst, bytes, got);
    }
    bool Seek(uint32_t frame) override {
        if (mine.seeks + others.seeks >= seekBudget) return false;
        ++Here().seeks;
        if (&Here() == &mine && onOwnerSeek) onOwnerSeek();
        return in_.Seek(frame);
    }
    uint32_t Tell() override { return in_.Tell(); }
    bool IsEOF() const override { return in_.IsEOF(); }
    void GetFormat(PcmFormat* out) const override { in_.GetFormat(out); }
    uint32_t GetLength() const override { return in_.GetLength(); }
    uint32_t GetLoopStart() const override { return in_.GetLoopStart(); }
    void SetLoopStart(uint32_t f) override { in_.SetLoopStart(f); }
    uint32_t GetLoopEnd() const override { return in_.GetLoopEnd(); }
    void SetLoopEnd(uint32_t f) override { in_.SetLoopEnd(f); }
    int32_t GetLoopCount() const override { return in_.GetLoopCount(); }
    void SetLoopCount(int32_t c) override { in_.SetLoopCount(c); }
    bool IsLong() const override { return in_.IsLong(); }
    void GetTag(int id, std::string* out) override { in_.GetTag(id, out); }

private:
    Work& Here() { return std::this_thread::get_id() == owner_ ? mine : others; }
    CSoundStream& in_;
    std::thread::id owner_;
};

// Plays `segments` segments one at a time, each of which must have cost the
// refill thread at most a segment's decoding and one seek.
void RunBoundedRefills(StreamDriver& drive, CountingStream& counted, uint32_t segBytes, uint32_t segments,
                       std::vector<int16_t>& out) {
    PcmFormat f;
    counted.GetFormat(&f);
    for (uint32_t i = 0; i < segments; ++i) {
        const uint64_t bytes = counted.others.bytes, seeks = counted.others.seeks;
        drive.Run(segBytes / f.blockAlign, out);
        const bool bounded = counted.others.bytes - bytes <= segBytes && counted.others.seeks - seeks <= 1;
        EXPECT_TRUE(bounded) << "segment " << i << ": " << counted.others.bytes - bytes << " bytes, "
                             << counted.others.seeks - seeks << " seeks";
        if (!bounded) break;
    }
}

// Frames from 0 to the loop end, then the loop [start, start + length) over
// and over, `frames` in all.
template <typename FrameAt>
std::vector<int16_t> LoopedForever(uint32_t start, uint32_t length, size_t frames, FrameAt at) {
    std::vector<int16_t> v;
    for (uint32_t f = 0; v.size() < frames; f = f + 1 == start + length ? start : f + 1) v.push_back(at(f));
    return v;
}

}  // namespace

TEST(StreamSoundBuffer, ShortLoopsPlayTheirSamplesAndCostOneSegmentPerRefill) {
    const uint32_t segBytes = 16538, seg = segBytes / 2;
    const uint32_t loopStart = 1000, length = 100000;
    struct Case {
        uint32_t loop;  // frames
        int32_t count;
    } cases[] = {{1, -1},   {10, -1},   {1000, -1},  {seg, -1},   {seg + 1, -1},
                 {1, 3},    {10, 2000}, {1000, 5},   {20000, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "loop " << c.loop << " count " << c.count);
        ManualAudio audio;
        RampStream ramp(length);
        ramp.SetLoopStart(loopStart);
        ramp.SetLoopEnd(loopStart + c.loop);
        ramp.SetLoopCount(c.count);
        CountingStream counted(ramp);
        CStreamSoundBuffer b(false);
        ASSERT_TRUE(b.Create(audio.Audio()->GetSoundDevice(), &counted));

        // The start decodes one segment on the caller's thread; the refill
        // thread writes the rest of the ring.
        ASSERT_TRUE(b.Play(true));
        EXPECT_LE(counted.mine.bytes, segBytes);
        EXPECT_LE(counted.mine.seeks, 2u);
        StreamDriver drive(audio, b);
        drive.WaitForRefill();
        EXPECT_LE(counted.others.bytes, 14u * segBytes);
        EXPECT_LE(counted.others.seeks, 14u);

        std::vector<int16_t> expected;
        if (c.count < 0) {
            expected = LoopedForever(loopStart, c.loop, 40 * seg, RampStream::Value);
        } else {
            expected = Ramp(0, loopStart + c.loop);
            for (int32_t i = 0; i < c.count; ++i) {
                std::vector<int16_t> lap = Ramp(loopStart, loopStart + c.loop);
                expected.insert(expected.end(), lap.begin(), lap.end());
            }
            std::vector<int16_t> rest = Ramp(loopStart + c.loop, length);
            expected.insert(expected.end(), rest.begin(), rest.end());
        }
        // Each segment played is one refill: one segment's decoding and at
        // most one seek, however short the loop.
        std::vector<int16_t> out;
        const uint32_t segments = static_cast<uint32_t>(expected.size() / seg) + (c.count < 0 ? 0 : 20);
        RunBoundedRefills(drive, counted, segBytes, segments, out);
        EXPECT_LE(counted.mine.bytes, segBytes);  // the main thread decoded nothing more
        if (c.count < 0) {
            EXPECT_TRUE(b.IsPlaying());
            out.resize(expected.size());
            EXPECT_TRUE(out == expected);
        } else {
            EXPECT_FALSE(b.IsPlaying());
            std::vector<int16_t> played = Played(out);
            EXPECT_EQ(played.size(), expected.size());
            EXPECT_TRUE(played == expected);
        }
    }
}

TEST(StreamSoundBuffer, ShortOggLoopsPlayTheDecodedSamples) {
    // The loop kept from its first pass holds what a decoder gives there.
    const std::vector<uint8_t> file = ReadFixture("music_stereo.ogg");
    std::vector<int16_t> decoded;  // left channel
    {
        COggStream whole;
        ASSERT_TRUE(whole.OpenMemory(file.data(), uint32_t(file.size())));
        std::vector<int16_t> pcm(whole.GetLength() * 2);
        uint32_t got = 0;
        ASSERT_TRUE(whole.Read(pcm.data(), uint32_t(pcm.size() * 2), &got));
        decoded = Left(pcm);
    }
    for (uint32_t loop : {1u, 10u, 1000u}) {
        SCOPED_TRACE(testing::Message() << "loop " << loop);
        std::vector<uint8_t> tagged =
            WithComments(file, {"LOOPSTART=1000", "LOOPLENGTH=" + std::to_string(loop)});
        ManualAudio audio;
        COggStream ogg;
        ASSERT_TRUE(ogg.OpenMemory(tagged.data(), uint32_t(tagged.size())));
        ASSERT_EQ(ogg.GetLoopEnd(), 1000 + loop);
        ASSERT_EQ(ogg.GetLoopCount(), -1);
        CStreamSoundBuffer b(false);
        ASSERT_TRUE(b.Create(audio.Audio()->GetSoundDevice(), &ogg));
        ASSERT_TRUE(b.Play(true));
        StreamDriver drive(audio, b);
        std::vector<int16_t> out;
        drive.Run(20 * b.GetSegmentSize() / 4, out);
        std::vector<int16_t> expected =
            LoopedForever(1000, loop, out.size(), [&](uint32_t f) { return decoded.at(f); });
        EXPECT_TRUE(out == expected);
    }
}

namespace {

// Loops that decoding cannot deliver whole: the stream's data ends inside the
// loop (its last page claims sixty million frames), or a page inside the loop
// is damaged and the decoder stops there. `before` frames of each loop decode.
// (A loop that starts at a damaged page is no such loop: the seek to its
// start goes past the page.)
struct BrokenLoop {
    enum Kind {
        kCut,      // the music cut after its fourth page, which makes the claim
        kDamaged,  // the music's fourth page damaged
        kLate,     // the whole music making the claim: the loop lies beyond the first fill of the ring
    };
    const char* name;
    Kind kind;
    uint32_t before, length;
};

const BrokenLoop kBrokenLoops[] = {
    {"claim, loop of 1 at the end", BrokenLoop::kCut, 0, 1},
    {"claim, loop of 2", BrokenLoop::kCut, 1, 2},
    {"claim, loop of 1000", BrokenLoop::kCut, 500, 1000},
    {"damaged page, loop of 2", BrokenLoop::kDamaged, 1, 2},
    {"damaged page, loop of 1000", BrokenLoop::kDamaged, 500, 1000},
};

// The file of a case, with its loop tagged; `decoded` receives the left
// channel of what a decoder gives from the start until it stops, and `start`
// the loop start.
std::vector<uint8_t> BrokenLoopFile(const BrokenLoop& c, std::vector<int16_t>* decoded, uint32_t* start) {
    const std::vector<uint8_t> music = ReadFixture("music_stereo.ogg");
    // The fourth page starts a little over half a second in; it is damaged
    // after the tags are written, which lay the pages anew.
    const int64_t damagedPage = Pages(music).at(3).granule;
    auto damage = [&](std::vector<uint8_t> ogg) {
        return c.kind == BrokenLoop::kDamaged ? WithDamagedPage(std::move(ogg), damagedPage) : ogg;
    };
    const std::vector<uint8_t> file = c.kind == BrokenLoop::kDamaged ? music
                                      : c.kind == BrokenLoop::kCut   ? WithLastGranule(FirstPages(music, 4), 60000000)
                                                                     : ReadFixture("claims_60m_frames.ogg");
    const std::vector<uint8_t> broken = damage(file);
    COggStream whole;
    EXPECT_TRUE(whole.OpenMemory(broken.data(), uint32_t(broken.size())));
    std::vector<int16_t> pcm(size_t(1) << 20);
    uint32_t got = 0;
    EXPECT_TRUE(whole.Read(pcm.data(), uint32_t(pcm.size() * 2), &got));
    pcm.resize(got / 2);
    *decoded = Left(pcm);
    *start = uint32_t(decoded->size()) - c.before;
    return damage(WithComments(file, {"LOOPSTART=" + std::to_string(*start), "LOOPLENGTH=" + std::to_string(c.length)}));
}

}  // namespace

TEST(StreamSoundBuffer, LoopsThatDoNotDecodeWholeCostBoundedWorkPerRefill) {
    for (const BrokenLoop& c : kBrokenLoops) {
        SCOPED_TRACE(c.name);
        std::vector<int16_t> decoded;
        uint32_t start = 0;
        const std::vector<uint8_t> file = BrokenLoopFile(c, &decoded, &start);
        ASSERT_LT(decoded.size(), 60000u);  // the decoder stops early
        ManualAudio audio;
        COggStream ogg;
        ASSERT_TRUE(ogg.OpenMemory(file.data(), uint32_t(file.size())));
        ASSERT_EQ(ogg.GetLoopEnd(), start + c.length);
        ASSERT_EQ(ogg.GetLoopCount(), -1);
        CountingStream counted(ogg);
        counted.seekBudget = 1000;
        CStreamSoundBuffer b(false);
        ASSERT_TRUE(b.Create(audio.Audio()->GetSoundDevice(), &counted));
        ASSERT_TRUE(b.Play(true));
        const uint32_t segBytes = b.GetSegmentSize();
        StreamDriver drive(audio, b);
        drive.WaitForRefill();
        EXPECT_LE(counted.others.seeks, 14u);

        // Each segment played is one refill of at most a segment's decoding
        // and one seek, however often the loop comes round in it.
        std::vector<int16_t> out;
        RunBoundedRefills(drive, counted, segBytes, 40, out);
        // The loop is what the decoder gave of it on its first pass: on a
        // pass from the start, what came before it stopped; where that is
        // nothing, what a seek to the loop start gives. A loop of which
        // nothing comes ends the sound where the data ends.
        std::vector<int16_t> loop(decoded.begin() + start, decoded.end());
        if (loop.empty()) {
            COggStream again;
            ASSERT_TRUE(again.OpenMemory(file.data(), uint32_t(file.size())));
            std::vector<int16_t> pcm(2 * c.length);
            uint32_t got = 0;
            if (again.Seek(start) && again.Read(pcm.data(), uint32_t(pcm.size() * 2), &got)) pcm.resize(got / 2);
            loop = Left(pcm);
        }
        EXPECT_EQ(b.IsPlaying(), !loop.empty());
        if (loop.empty()) {
            EXPECT_TRUE(Played(out) == Played(decoded));
        } else {
            std::vector<int16_t> expected(decoded.begin(), decoded.begin() + start);
            while (expected.size() < out.size()) expected.insert(expected.end(), loop.begin(), loop.end());
            expected.resize(out.size());
            EXPECT_TRUE(out == expected);
        }
    }
}

TEST(StreamSoundBuffer, CallsWaitForAtMostOneSegmentOfTheRefillThread) {
    // The music plays until its next refill decodes into the loop; the refill
    // thread is held there long enough for the call to wait for the buffer's
    // lock. The call then waits for the rest of that segment only, not for
    // passes of a loop that does not decode whole.
    struct Call {
        const char* name;
        bool restarts;
        std::function<void(std::unique_ptr<CStreamSoundBuffer>&)> run;
    } calls[] = {
        {"Play", true, [](auto& b) { b->Play(true); }},
        {"SetVolume", false, [](auto& b) { b->SetVolume(5000); }},
        {"Stop", false, [](auto& b) { b->Stop(); }},
        {"release", false, [](auto& b) { b.reset(); }},
    };
    const BrokenLoop loops[] = {
        {"claim, loop of 1 at the end", BrokenLoop::kLate, 0, 1},
        {"claim, loop of 2", BrokenLoop::kLate, 1, 2},
        {"claim, loop of 1000", BrokenLoop::kLate, 500, 1000},
    };
    for (const BrokenLoop& c : loops) {
        std::vector<int16_t> decoded;
        uint32_t start = 0;
        const std::vector<uint8_t> file = BrokenLoopFile(c, &decoded, &start);
        for (const Call& call : calls) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << call.name);
            ManualAudio audio;
            COggStream ogg;
            ASSERT_TRUE(ogg.OpenMemory(file.data(), uint32_t(file.size())));
            CountingStream counted(ogg);
            counted.seekBudget = 1000;
            std::promise<void> reached;
            std::atomic<bool> armed{false};
            counted.beforeOthersRead = [&](uint32_t, uint32_t to) {
                if (to < start || !armed.exchange(false)) return;
                reached.set_value();
                platform::SleepMs(50);
            };
            // A restart seeks the stream once it holds the lock.
            uint64_t bytesAtLock = 0;
            uint32_t seeksAtLock = 0;
            counted.onOwnerSeek = [&] { bytesAtLock = counted.others.bytes, seeksAtLock = counted.others.seeks; };
            auto b = std::make_unique<CStreamSoundBuffer>(false);
            ASSERT_TRUE(b->Create(audio.Audio()->GetSoundDevice(), &counted));
            const uint32_t segBytes = b->GetSegmentSize(), seg = segBytes / 4;
            ASSERT_TRUE(b->Play(true));
            StreamDriver drive(audio, *b);
            std::vector<int16_t> out;
            for (uint32_t frame = 0; b->GetPosition(&frame) && frame + seg < start;) drive.Run(seg, out);
            ASSERT_LT(out.size(), decoded.size());  // the loop was not reached yet
            armed = true;
            audio.Device()->Advance(seg, nullptr);  // one segment has played: its refill decodes into the loop
            ASSERT_EQ(reached.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
            const uint64_t bytes = counted.others.bytes, mineBytes = counted.mine.bytes;
            const uint32_t seeks = counted.others.seeks;
            call.run(b);
            // A restart is counted once it holds the lock (it then owes the
            // ring anew); any other call once it has returned, as nothing
            // more was owed to the ring.
            EXPECT_LE((call.restarts ? bytesAtLock : counted.others.bytes.load()) - bytes, segBytes);
            EXPECT_LE((call.restarts ? seeksAtLock : counted.others.seeks.load()) - seeks, 1u);
            EXPECT_LE(counted.mine.bytes - mineBytes, segBytes);  // a restart decodes its first segment
        }
    }
}

TEST(StreamSoundBuffer, AWaitingCallGetsTheLockBetweenTwoSegments) {
    // A restart called while the refill thread writes the first fill of the
    // ring waits for the segment being written, not for the rest of the fill.
    const std::vector<uint8_t> file = ReadFixture("music_stereo.ogg");
    ManualAudio audio;
    COggStream ogg;
    ASSERT_TRUE(ogg.OpenMemory(file.data(), uint32_t(file.size())));
    CountingStream counted(ogg);
    std::promise<void> reached;
    std::atomic<bool> armed{true};
    counted.beforeOthersRead = [&](uint32_t, uint32_t) {
        if (!armed.exchange(false)) return;
        reached.set_value();
        platform::SleepMs(50);
    };
    uint64_t bytesAtLock = 0;
    counted.onOwnerSeek = [&] { bytesAtLock = counted.others.bytes; };
    CStreamSoundBuffer b(false);
    ASSERT_TRUE(b.Create(audio.Audio()->GetSoundDevice(), &counted));
    ASSERT_TRUE(b.Play(true));
    ASSERT_EQ(reached.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const uint64_t bytes = counted.others.bytes;
    ASSERT_TRUE(b.Play(true));
    // The held segment was counted when it began; at most one more began
    // before the call asked for the lock.
    EXPECT_LE(bytesAtLock - bytes, b.GetSegmentSize());
}
