/*
 * Tests the software sound device through a null output. It covers format validation, per-buffer
 * volume, pan and frequency limits and their effect on mixed samples, play-once and looping
 * cursors, duplicates sharing PCM, position notifications, 3D positioning against the listener,
 * and buffers outliving the device. Most tests open a NullManual device, fill a buffer with
 * Constant, start it and call Advance. Advance mixes a given number of frames into interleaved
 * stereo 16-bit samples, which Peak then scans. Cursor positions and notification offsets are in
 * bytes, so a mono 16-bit frame counts as 2.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/sound/sound.h"

using namespace platform;

namespace {

// A buffer accepts setter calls only for the controls named in its flags, as the range test shows,
// so most tests ask for these.
constexpr uint32_t kBasic = kBufferCtrlVolume | kBufferCtrlPan | kBufferCtrlFrequency | kBufferGlobalFocus;

std::unique_ptr<SoundDevice> ManualDevice() {
    std::string err;
    // The tests drive mixing themselves through Advance, which gives exact sample counts and
    // cursor positions.
    auto d = SoundDevice::Open(SoundOutputKind::NullManual, &err);
    EXPECT_TRUE(d) << err;
    return d;
}

// A mono 16-bit buffer at 44100 Hz holding one constant value.
std::shared_ptr<SoundBuffer> Constant(SoundDevice& d, uint32_t frames, int16_t value, uint32_t flags = kBasic) {
    std::string err;
    // The size is in bytes: two per mono 16-bit frame.
    auto b = d.CreateBuffer(flags, frames * 2, MakePcmFormat(1, 44100, 16), &err);
    EXPECT_TRUE(b) << err;
    if (!b) return b;
    uint32_t n = 0;
    uint8_t* p = b->Lock(0, frames * 2, &n);
    // Fills only the n bytes that Lock reports, as n / 2 copies of value.
    for (uint32_t i = 0; i < n / 2; ++i) std::memcpy(p + 2 * i, &value, 2);
    b->Unlock();
    return b;
}

struct Levels {
    double left = 0, right = 0;
};

Levels Peak(const std::vector<int16_t>& s, size_t fromFrame = 0) {
    Levels l;
    // Samples alternate left and right. fromFrame * 2 skips whole frames, and the i + 1 bound
    // ignores a trailing lone sample.
    for (size_t i = fromFrame * 2; i + 1 < s.size(); i += 2) {
        l.left = std::max(l.left, std::fabs(double(s[i])));
        l.right = std::max(l.right, std::fabs(double(s[i + 1])));
    }
    return l;
}

}  // namespace

TEST(SoundFormat, AcceptsWhatTheGameUsesAndRefusesTheRest) {
    EXPECT_TRUE(IsSupportedFormat(MakePcmFormat(1, 44100, 16)));
    EXPECT_TRUE(IsSupportedFormat(MakePcmFormat(2, 22050, 8)));
    // Rates from 100 to 200000 Hz inclusive pass, with one or two channels of 8 or 16 bits.
    EXPECT_TRUE(IsSupportedFormat(MakePcmFormat(2, 100, 16)));
    EXPECT_TRUE(IsSupportedFormat(MakePcmFormat(1, 200000, 16)));
    EXPECT_FALSE(IsSupportedFormat(MakePcmFormat(3, 44100, 16)));
    EXPECT_FALSE(IsSupportedFormat(MakePcmFormat(0, 44100, 16)));
    EXPECT_FALSE(IsSupportedFormat(MakePcmFormat(1, 44100, 24)));
    EXPECT_FALSE(IsSupportedFormat(MakePcmFormat(1, 99, 16)));
    EXPECT_FALSE(IsSupportedFormat(MakePcmFormat(1, 200001, 16)));
    PcmFormat bad = MakePcmFormat(2, 44100, 16);
    // A stereo 16-bit frame is 4 bytes, so a blockAlign of 2 contradicts the channels and bits and
    // is refused.
    bad.blockAlign = 2;
    EXPECT_FALSE(IsSupportedFormat(bad));

    auto d = ManualDevice();
    std::string err;
    EXPECT_FALSE(d->CreateBuffer(kBasic, 0, MakePcmFormat(1, 44100, 16), &err));
    EXPECT_FALSE(d->CreateBuffer(kBasic, 3, MakePcmFormat(1, 44100, 16), &err));  // half a frame
    EXPECT_FALSE(d->CreateBuffer(kBasic, kBufferSizeMax + 1, MakePcmFormat(1, 44100, 8), &err));
    // Asking for 3D control together with pan is refused.
    EXPECT_FALSE(d->CreateBuffer(kBufferCtrl3D | kBufferCtrlPan, 4, MakePcmFormat(1, 44100, 16), &err));
    EXPECT_FALSE(d->CreateBuffer(kBasic, 4, MakePcmFormat(4, 44100, 16), &err));
    // Only the last failure's message is checked, and it must be non-empty.
    EXPECT_FALSE(err.empty());
}

TEST(SoundBuffer, VolumePanFrequencyRangesAreEnforced) {
    auto d = ManualDevice();
    auto b = Constant(*d, 16, 0);
    int32_t v = 1;
    EXPECT_TRUE(b->SetVolume(-2500));
    // Volume runs from -10000 to 0 and pan from -10000 to 10000. Calls outside those ranges fail
    // and keep the previous value, as the Get calls show.
    EXPECT_FALSE(b->SetVolume(-10001));
    EXPECT_FALSE(b->SetVolume(1));
    ASSERT_TRUE(b->GetVolume(&v));
    EXPECT_EQ(v, -2500);
    EXPECT_TRUE(b->SetPan(10000));
    EXPECT_FALSE(b->SetPan(10001));
    EXPECT_FALSE(b->SetPan(-10001));
    ASSERT_TRUE(b->GetPan(&v));
    EXPECT_EQ(v, 10000);
    uint32_t hz = 0;
    ASSERT_TRUE(b->GetFrequency(&hz));
    EXPECT_EQ(hz, 44100u);
    EXPECT_TRUE(b->SetFrequency(22050));
    EXPECT_FALSE(b->SetFrequency(99));
    EXPECT_FALSE(b->SetFrequency(200001));
    ASSERT_TRUE(b->GetFrequency(&hz));
    EXPECT_EQ(hz, 22050u);
    // kFrequencyOriginal brings back the rate from the buffer's format.
    EXPECT_TRUE(b->SetFrequency(kFrequencyOriginal));
    ASSERT_TRUE(b->GetFrequency(&hz));
    EXPECT_EQ(hz, 44100u);

    // Controls that were not asked for are refused.
    auto plain = Constant(*d, 16, 0, 0);
    EXPECT_FALSE(plain->SetVolume(0));
    EXPECT_FALSE(plain->SetPan(0));
    EXPECT_FALSE(plain->SetFrequency(22050));
    EXPECT_FALSE(plain->SetNotificationPositions({}));
    // Without kBufferCtrl3D there is no 3D interface to obtain.
    EXPECT_FALSE(Sound3DBuffer::Query(plain));
}

TEST(SoundBuffer, GainFollowsHundredthsOfADecibel) {
    // The expected values fit 10^(value / 2000): -2000 gives 0.1 and -600 about 0.5012. The -10000
    // minimum gives exactly 0 rather than 10^-5.
    EXPECT_EQ(GainOfHundredthsDb(0), 1.0f);
    EXPECT_EQ(GainOfHundredthsDb(-10000), 0.0f);
    EXPECT_NEAR(GainOfHundredthsDb(-2000), 0.1f, 1e-6);
    EXPECT_NEAR(GainOfHundredthsDb(-600), 0.5012f, 1e-4);

    auto d = ManualDevice();
    auto b = Constant(*d, 4410, 10000);
    ASSERT_TRUE(b->SetVolume(-2000));
    b->Play(true);
    std::vector<int16_t> out;
    d->Advance(1000, &out);
    // 10000 scaled by 0.1 is 1000 on both sides, since a mono source at centre pan reaches each
    // side at full gain.
    EXPECT_EQ(out[0], 1000);
    EXPECT_EQ(out[1], 1000);
}

TEST(SoundMixer, SilenceAtMinimumVolume) {
    auto d = ManualDevice();
    auto b = Constant(*d, 4410, 30000);
    ASSERT_TRUE(b->SetVolume(-10000));
    b->Play(true);
    std::vector<int16_t> out;
    d->Advance(2000, &out);
    Levels l = Peak(out);
    EXPECT_EQ(l.left, 0);
    EXPECT_EQ(l.right, 0);
    // 2000 frames of 2 bytes is 4000, still short of the 8820-byte buffer's end, so the cursor has
    // not wrapped.
    EXPECT_EQ(b->GetCurrentPosition(), 4000u);  // time passes while silent
}

TEST(SoundMixer, PanExtremesSilenceOneSide) {
    auto d = ManualDevice();
    auto b = Constant(*d, 4410, 20000);
    b->Play(true);
    for (int32_t pan : {kPanRight, kPanLeft}) {
        ASSERT_TRUE(b->SetPan(pan));
        std::vector<int16_t> out;
        d->Advance(500, &out);
        Levels l = Peak(out);
        if (pan > 0) {
            EXPECT_EQ(l.left, 0);
            // At either extreme the near side keeps full level and the far side is silent.
            EXPECT_EQ(l.right, 20000);
        } else {
            EXPECT_EQ(l.left, 20000);
            EXPECT_EQ(l.right, 0);
        }
    }
    ASSERT_TRUE(b->SetPan(2000));  // right of centre: the left side drops by 20 dB
    std::vector<int16_t> out;
    d->Advance(500, &out);
    // Pan 2000 scales only the left side, by 0.1, so 20000 becomes 2000 while the right stays at
    // 20000.
    EXPECT_EQ(Peak(out).left, 2000);
    EXPECT_EQ(Peak(out).right, 20000);
}

TEST(SoundMixer, PlayOnceStopsAtTheEndWithTheCursorBackAtZero) {
    auto d = ManualDevice();
    auto b = Constant(*d, 100, 1000);
    b->Play(false);
    EXPECT_EQ(b->GetStatus(), kStatusPlaying);
    std::vector<int16_t> out;
    d->Advance(150, &out);
    // The 100-frame buffer has run out within the 150 frames: its status clears and the cursor
    // returns to 0 instead of resting at the end.
    EXPECT_EQ(b->GetStatus(), 0u);
    EXPECT_EQ(b->GetCurrentPosition(), 0u);
    EXPECT_EQ(out[2 * 99], 1000);
    EXPECT_EQ(out[2 * 100], 0);  // exactly 100 frames of sound
}

TEST(SoundMixer, StopKeepsTheCursorAndLoopingWraps) {
    auto d = ManualDevice();
    auto b = Constant(*d, 100, 1000);
    b->Play(true);
    EXPECT_EQ(b->GetStatus(), kStatusPlaying | kStatusLooping);
    d->Advance(130, nullptr);
    // 100 frames are 200 bytes, and 130 frames is one lap plus 30, which is byte 60.
    EXPECT_EQ(b->GetCurrentPosition(), 60u);  // 30 frames into the second lap
    b->Stop();
    d->Advance(50, nullptr);
    EXPECT_EQ(b->GetCurrentPosition(), 60u);
    EXPECT_TRUE(b->SetCurrentPosition(20));
    EXPECT_EQ(b->GetCurrentPosition(), 20u);
    // 202 lies past the 200-byte buffer, so the call fails and the cursor stays at 20.
    EXPECT_FALSE(b->SetCurrentPosition(202));
    EXPECT_EQ(b->GetCurrentPosition(), 20u);
}

TEST(SoundMixer, FrequencyResamples) {
    auto d = ManualDevice();
    auto b = Constant(*d, 441, 8000);
    ASSERT_TRUE(b->SetFrequency(22050));  // half speed: lasts twice as long
    b->Play(false);
    std::vector<int16_t> out;
    d->Advance(1000, &out);
    size_t last = 0;
    for (size_t i = 0; i < out.size(); i += 2)
        if (out[i] != 0) last = i / 2;
    // At half speed the 441 frames stretch over 882 output frames, making 881 the last non-zero
    // one, as expected for output at 44100 frames a second.
    EXPECT_EQ(last, 881u);

    // 8-bit stereo at 11025 Hz: a quarter-speed source, linearly interpolated.
    std::string err;
    // 4 * 2 bytes hold four 8-bit stereo frames.
    auto s8 = d->CreateBuffer(kBasic, 4 * 2, MakePcmFormat(2, 11025, 8), &err);
    ASSERT_TRUE(s8) << err;
    uint8_t* p = s8->Lock(0, 8, nullptr);
    const uint8_t frames[8] = {128, 128, 192, 64, 128, 128, 128, 128};  // L/R pairs
    std::memcpy(p, frames, 8);
    s8->Play(false);
    out.clear();
    d->Advance(8, &out);
    EXPECT_EQ(out[0], 0);
    // 8-bit samples centre on 128 and scale by 256, so frame 1's 192 and 64 become +16384 and
    // -16384. Output frame 1 lies a quarter of the way past source frame 0, and output frame 4
    // lands on source frame 1.
    EXPECT_EQ(out[2], 4096);  // a quarter of the way to +64 * 256
    EXPECT_EQ(out[3], -4096);
    EXPECT_EQ(out[8], 16384);
    EXPECT_EQ(out[9], -16384);
}

TEST(SoundMixer, DuplicateSharesPcmAndInheritsVolume) {
    auto d = ManualDevice();
    auto b = Constant(*d, 1000, 10000);
    ASSERT_TRUE(b->SetVolume(-2000));
    ASSERT_TRUE(b->SetPan(-10000));
    // The copy takes the original's volume and pan but starts stopped.
    auto dup = d->DuplicateBuffer(b);
    ASSERT_TRUE(dup);
    int32_t v = 0;
    ASSERT_TRUE(dup->GetVolume(&v));
    EXPECT_EQ(v, -2000);
    ASSERT_TRUE(dup->GetPan(&v));
    EXPECT_EQ(v, -10000);
    EXPECT_EQ(dup->GetStatus(), 0u);

    // Own cursor: the original stays stopped while the copy plays.
    dup->Play(false);
    std::vector<int16_t> out;
    d->Advance(100, &out);
    EXPECT_EQ(out[0], 1000);
    // Pan -10000 sends everything left: 10000 at 0.1 gain gives 1000 left and 0 right.
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(b->GetCurrentPosition(), 0u);
    // Only the copy's cursor moves, 100 frames to byte 200.
    EXPECT_EQ(dup->GetCurrentPosition(), 200u);

    // Shared PCM: a write through the original is heard from the copy.
    int16_t loud = 20000;
    // Byte 400 is frame 200. The copy, now at frame 100, reaches it as the 100th frame of the next
    // Advance, where 20000 at 0.1 gain gives 2000.
    uint8_t* p = b->Lock(400, 2, nullptr);
    std::memcpy(p, &loud, 2);
    out.clear();
    d->Advance(150, &out);
    EXPECT_EQ(out[2 * 100], 2000);

    // Released original: the copy still plays from the shared bytes.
    b.reset();
    out.clear();
    d->Advance(10, &out);
    EXPECT_EQ(out[0], 1000);
}

TEST(SoundMixer, NotificationsOncePerCrossing) {
    auto d = ManualDevice();
    auto b = Constant(*d, 1000, 0, kBasic | kBufferCtrlPositionNotify);
    Event mid, end;
    ASSERT_FALSE(b->SetNotificationPositions({{2001, &mid}}));  // beyond the size
    // The offsets fall inside the 2000-byte buffer; the size itself is accepted and fires at the
    // wrap.
    ASSERT_TRUE(b->SetNotificationPositions({{1000, &mid}, {2000, &end}}));  // size = the wrap point
    b->Play(true);
    d->Advance(400, nullptr);  // cursor 800
    EXPECT_FALSE(mid.Wait(0));
    // A signal fires when the cursor lands exactly on an offset, not only when it moves past one.
    d->Advance(100, nullptr);  // exactly reaches 1000
    EXPECT_TRUE(mid.Wait(0));
    EXPECT_FALSE(mid.Wait(0));  // auto-reset, and not signalled again while the cursor moves on
    d->Advance(100, nullptr);
    EXPECT_FALSE(mid.Wait(0));
    EXPECT_FALSE(end.Wait(0));
    // From byte 1200, 400 frames cover 800 bytes and reach 2000, the wrap, which fires end but not
    // mid.
    d->Advance(400, nullptr);  // wraps
    EXPECT_TRUE(end.Wait(0));
    EXPECT_FALSE(mid.Wait(0));
    // From byte 0, 500 frames reach 1000 bytes, so mid fires again on the new lap.
    d->Advance(500, nullptr);  // the second lap crosses 1000 again
    EXPECT_TRUE(mid.Wait(0));
    EXPECT_FALSE(end.Wait(0));

    // A play-once buffer signals its end offset when it runs out.
    auto once = Constant(*d, 100, 0, kBasic | kBufferCtrlPositionNotify);
    Event last;
    ASSERT_TRUE(once->SetNotificationPositions({{200, &last}}));
    once->Play(false);
    // 300 frames overrun the 100-frame buffer, so the end offset 200 fires and the buffer stops.
    d->Advance(300, nullptr);
    EXPECT_TRUE(last.Wait(0));
    EXPECT_EQ(once->GetStatus(), 0u);
}

TEST(Sound3D, SourceOnTheRightIsLouderOnTheRight) {
    auto d = ManualDevice();
    // Passing true is what gives the device a listener; the next test shows that false leaves
    // none.
    ASSERT_TRUE(d->CreatePrimaryBuffer(true));
    auto lis = d->GetListener();
    ASSERT_TRUE(lis);
    auto b = Constant(*d, 44100, 20000, kBufferCtrl3D | kBufferCtrlVolume | kBufferCtrlFrequency);
    auto b3 = Sound3DBuffer::Query(b);
    ASSERT_TRUE(b3);
    EXPECT_EQ(b3->GetMinDistance(), kDefaultMinDistance);
    b->Play(true);

    auto levels = [&](const Vec3& pos) {
        b3->SetPosition(pos);
        std::vector<int16_t> out;
        // Each call mixes 256 new frames into a fresh vector, so each position is measured on its
        // own samples.
        d->Advance(256, &out);
        return Peak(out);
    };
    Levels right = levels({5, 0, 0});
    // With the default orientation, +x is on the listener's right and +z straight ahead, as these
    // three cases require.
    EXPECT_GT(right.right, right.left * 2);
    Levels left = levels({-5, 0, 0});
    EXPECT_GT(left.left, left.right * 2);
    Levels ahead = levels({0, 0, 5});
    EXPECT_NEAR(ahead.left, ahead.right, 1);

    // Turning the listener round (facing -z) swaps the sides.
    ASSERT_TRUE(lis->SetOrientation({0, 0, -1}, {0, 1, 0}, false));
    Levels turned = levels({5, 0, 0});
    EXPECT_GT(turned.left, turned.right * 2);

    // Distance: full gain inside the minimum distance, halved at twice it,
    // constant beyond the maximum.
    ASSERT_TRUE(b3->SetMinDistance(100.0f));
    ASSERT_TRUE(b3->SetMaxDistance(200.0f));
    EXPECT_NEAR(levels({0, 0, 50}).left, 20000, 1);
    // With a minimum of 100, distance 200 is twice the minimum and halves the gain to 10000. At
    // 800, past the 200 maximum, the level stays at its value for 200.
    EXPECT_NEAR(levels({0, 0, 200}).left, 10000, 1);
    EXPECT_NEAR(levels({0, 0, 800}).left, 10000, 1);

    // Positioning off: centred, no roll-off.
    ASSERT_TRUE(b3->SetMode(Sound3DMode::Disable));
    Levels off = levels({0, 0, 1000});
    // With positioning disabled, even a distance of 1000 gives full level on both sides.
    EXPECT_EQ(off.left, 20000);
    EXPECT_EQ(off.right, 20000);
}

TEST(Sound3D, ListenerNormalisesAndKeepsOrientationOnDegenerateInput) {
    auto d = ManualDevice();
    d->CreatePrimaryBuffer(true);
    auto lis = d->GetListener();
    ASSERT_TRUE(lis->SetOrientation({0, 0, 10}, {0, 3, 0}, false));
    Vec3 f, t;
    lis->GetOrientation(&f, &t);
    // Front and top are stored normalised, so lengths 10 and 3 read back as 1.
    EXPECT_EQ(f, Vec3(0, 0, 1));
    EXPECT_EQ(t, Vec3(0, 1, 0));
    EXPECT_FALSE(lis->SetOrientation({0, 0, 0}, {0, 1, 0}, false));
    EXPECT_FALSE(lis->SetOrientation({0, 2, 0}, {0, 1, 0}, false));  // parallel
    lis->GetOrientation(&f, &t);
    // The failed calls kept the last good orientation.
    EXPECT_EQ(f, Vec3(0, 0, 1));

    // Deferred settings wait for the commit.
    lis->SetPosition({1, 2, 3}, true);
    // A deferred position stays at its default of 0,0,0 until CommitDeferred applies it.
    EXPECT_EQ(lis->GetPosition(), Vec3(0, 0, 0));
    lis->CommitDeferred();
    EXPECT_EQ(lis->GetPosition(), Vec3(1, 2, 3));

    auto noListener = ManualDevice();
    noListener->CreatePrimaryBuffer(false);
    EXPECT_FALSE(noListener->GetListener());
}

TEST(SoundDevice, BuffersOutliveTheirDevice) {
    std::string err;
    auto d = SoundDevice::Open(SoundOutputKind::NullRealtime, &err);
    ASSERT_TRUE(d);
    auto b = Constant(*d, 44100, 100);
    auto dup = d->DuplicateBuffer(b);
    b->Play(true);
    dup->Play(false);
    // The device goes first while both buffers are still held and playing. The buffers must stay
    // usable, as the Stop call checks, and must be releasable afterwards.
    d.reset();
    EXPECT_TRUE(b->Stop());
    b.reset();
    dup.reset();
}
