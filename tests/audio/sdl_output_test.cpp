// The sound manager through the real SDL output, on SDL's disk audio driver:
// the file it writes must hold sound exactly where the effect and the music
// play and silence everywhere else.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "audio/audio_support.h"
#include "audio/sound.h"
#include "platform/sys/clock.h"
#include "support/test_support.h"

using namespace audio_test;

namespace {

// Frames of a 44100 Hz stereo S16 stream whose samples are not both zero.
struct Span {
    int64_t first = -1, last = -1;
};

Span Audible(const std::vector<int16_t>& s, int64_t from, int64_t to) {
    Span span;
    for (int64_t f = from; f < to && 2 * f + 1 < int64_t(s.size()); ++f) {
        if (s[2 * f] != 0 || s[2 * f + 1] != 0) {
            if (span.first < 0) span.first = f;
            span.last = f;
        }
    }
    return span;
}

}  // namespace

TEST(SdlSoundOutput, DiskDriverHoldsSoundExactlyWhereItPlays) {
    torvi_test::ScopedGameDir dir;
    std::vector<uint8_t> tone = ReadFixture("tone_mono.ogg");  // 22050 frames at 44100 Hz
    dir.Write("se/beep.ogg", std::string(tone.begin(), tone.end()));
    // 176400 frames; loop 44100..88200 taken once: 88200 + 132300 frames in all.
    std::vector<uint8_t> music = ReadFixture("music_stereo.ogg");
    dir.Write("bgm/loop.ogg", std::string(music.begin(), music.end()));
    const std::string wav = dir.path() + "out.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", wav.c_str(), 1);

    CAudio* saved = g_Audio;
    auto audio = std::make_unique<CAudio>();
    audio->Initialize(platform::SoundOutputKind::Sdl);
    ASSERT_TRUE(audio->IsCreated()) << "SDL's disk audio driver did not open";
    g_Audio = audio.get();
    CSoundManager manager;
    g_SoundManager = &manager;
    platform::SoundDevice* dev = audio->GetSoundDevice()->GetDevice();
    auto waitFrames = [&](uint64_t frames) {
        uint64_t target = dev->GetFramesMixed() + frames;
        int64_t deadline = platform::NowNs() + 60'000'000'000;
        while (dev->GetFramesMixed() < target && platform::NowNs() < deadline) platform::SleepMs(5);
    };

    int64_t seFrom, seTo, bgmFrom, bgmTo;
    {
        auto beep = std::make_unique<CSound>("se\\beep");
        auto loop = std::make_unique<CSound>(CSound::kStream, "bgm\\loop");
        ASSERT_TRUE(beep->IsLoaded());
        ASSERT_TRUE(loop->IsLoaded());

        waitFrames(8192);
        seFrom = int64_t(dev->GetFramesMixed());
        SoundVoicePtr v = PlaySE(beep.get(), nullptr, false, true);
        seTo = int64_t(dev->GetFramesMixed());
        ASSERT_NE(v, nullptr);
        waitFrames(22050 + 22050);
        manager.Update();
        EXPECT_EQ(manager.GetVoiceCount(), 0u);

        QueueBGM(loop.get());
        bgmFrom = int64_t(dev->GetFramesMixed());
        manager.Update();
        bgmTo = int64_t(dev->GetFramesMixed());
        EXPECT_EQ(g_CurrentBGM, loop.get());
        waitFrames(220500 + 44100);
        EXPECT_FALSE(loop->GetSoundBuffer()->IsPlaying());  // played out and stopped by its thread
        waitFrames(8192);
    }
    g_SoundManager = nullptr;
    g_Audio = saved;
    audio.reset();  // closes the device: the file is complete

    std::vector<uint8_t> bytes = torvi_test::ReadBytes(wav);
    std::vector<int16_t> s(bytes.size() / 2);
    std::memcpy(s.data(), bytes.data(), s.size() * 2);
    const int64_t total = int64_t(s.size() / 2);
    ASSERT_GT(total, bgmTo + 220500);

    // The callback hands over 1024 frames at a time, so a sound starts at the
    // first callback boundary after the call.
    const int64_t chunk = 1024, edge = 8;  // Vorbis may decode a near-silent edge sample as 0
    Span se = Audible(s, 0, bgmFrom);
    ASSERT_GE(se.first, 0) << "no effect in the output";
    EXPECT_GE(se.first, seFrom);
    EXPECT_LE(se.first, seTo + chunk + edge);
    EXPECT_NEAR(double(se.last - se.first + 1), 22050.0, double(edge));

    Span bgm = Audible(s, se.last + 1, total);
    ASSERT_GE(bgm.first, 0) << "no music in the output";
    EXPECT_GE(bgm.first, bgmFrom);
    EXPECT_LE(bgm.first, bgmTo + chunk + edge);
    EXPECT_NEAR(double(bgm.last - bgm.first + 1), 220500.0, double(edge));
    // Silence between the effect and the music, and after the music.
    EXPECT_GT(bgm.first - se.last, 20000);
    EXPECT_GT(total - bgm.last, 8000);
}
