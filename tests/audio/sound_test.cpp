#include <gtest/gtest.h>

#include <cmath>

#include "audio/audio_support.h"
#include "audio/sound.h"
#include "foundation/pack.h"
#include "foundation/packwriter.h"
#include "support/test_support.h"

using namespace audio_test;

namespace {

struct Levels {
    double left = 0, right = 0;
};

Levels Peak(const std::vector<int16_t>& s) {
    Levels l;
    for (size_t i = 0; i + 1 < s.size(); i += 2) {
        l.left = std::max(l.left, std::fabs(double(s[i])));
        l.right = std::max(l.right, std::fabs(double(s[i + 1])));
    }
    return l;
}

// A program folder with an effect and two pieces of music, g_Audio on the
// manual output and a sound manager.
struct SoundWorld {
    torvi_test::ScopedGameDir dir;
    ManualAudio audio;
    CSoundManager manager;

    SoundWorld() {
        std::vector<uint8_t> tone = ReadFixture("tone_mono.ogg");
        dir.Write("se/beep.ogg", std::string(tone.begin(), tone.end()));
        std::vector<uint8_t> music = ReadFixture("music_stereo.ogg");
        dir.Write("bgm/plain.ogg", std::string(music.begin(), music.end()));
        std::vector<uint8_t> titled = WithComments(music, {"TITLE=Theme \xE2\x99\xAA", "LOOPSTART=0"});
        dir.Write("bgm/titled.ogg", std::string(titled.begin(), titled.end()));
        g_SoundManager = &manager;
        g_CurrentBGM = nullptr;
        audio.Audio()->SetListener(Vec3(0, 0, 0), Vec3(0, 0, 1), Vec3(0, 1, 0), Vec3(0, 0, 0));
    }
    ~SoundWorld() {
        g_SoundManager = nullptr;
        g_CurrentBGM = nullptr;
        g_BGMTitleHandler = nullptr;
    }
    std::vector<int16_t> Advance(uint32_t frames) {
        std::vector<int16_t> out;
        audio.Device()->Advance(frames, &out);
        return out;
    }
};

std::vector<std::string> g_Titles;
void RecordTitle(const std::string& t) { g_Titles.push_back(t); }

}  // namespace

TEST(Sound, LoadsByNameAndPlaysVoices) {
    SoundWorld w;
    CSound se("se\\beep");
    ASSERT_TRUE(se.IsLoaded());
    EXPECT_EQ(se.GetKind(), CSound::kStatic3D);
    EXPECT_EQ(se.GetName(), "se\\beep");

    // Kept voices belong to the manager, which deletes them once stopped.
    SoundVoicePtr v = PlaySE(&se, nullptr, false, true);
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->m_Near);
    EXPECT_TRUE(v->m_Keep);
    w.manager.Update();
    EXPECT_EQ(w.manager.GetVoiceCount(), 1u);
    std::vector<int16_t> out = w.Advance(23000);  // the tone lasts 22050 frames
    EXPECT_GT(Peak(out).left, 10000);
    w.manager.Update();
    EXPECT_EQ(w.manager.GetVoiceCount(), 0u);

    // A looped voice the caller owns plays until stopped.
    SoundVoicePtr mine = PlaySE(&se, nullptr, true, false);
    ASSERT_NE(mine, nullptr);
    w.Advance(50000);
    EXPECT_TRUE(mine->IsPlaying());
    StopSound(mine.get());
    EXPECT_FALSE(mine->IsPlaying());
    mine.reset();
    StopSound(nullptr);

    // Two requests for one effect in one step: two voices that overlap,
    // sample for sample twice one voice.
    SoundVoicePtr one = PlaySE(&se, nullptr, false, false);
    std::vector<int16_t> single = Left(w.Advance(1000));
    w.Advance(22050);
    one.reset();
    QueueSE(&se, nullptr);
    QueueSE(&se, nullptr);
    EXPECT_EQ(w.manager.GetRequestCount(), 2u);
    w.manager.Update();
    EXPECT_EQ(w.manager.GetRequestCount(), 0u);
    EXPECT_EQ(w.manager.GetVoiceCount(), 2u);
    std::vector<int16_t> two = Left(w.Advance(1000));
    int compared = 0;
    for (size_t i = 0; i < single.size(); ++i) {
        if (std::abs(single[i]) > 16000) continue;  // the pair clips there
        EXPECT_NEAR(two[i], 2 * single[i], 1) << i;
        ++compared;
    }
    EXPECT_GT(compared, 300);
}

// Cues played and forgotten (menu moves, the low-health beep) must not pile
// up voices: each goes when its sound ends. A voice someone holds stays
// usable after that.
TEST(Sound, UnheldVoicesEndWithTheirSound) {
    SoundWorld w;
    CSound se("se\\beep");
    auto held = PlaySE(&se, nullptr, false, false);
    ASSERT_TRUE(held);
    for (int i = 0; i < 50; ++i) PlaySE(&se, nullptr, false, false);
    w.manager.Update();
    EXPECT_EQ(w.manager.GetVoiceCount(), 51u);
    w.Advance(23000);  // the tone lasts 22050 frames
    w.manager.Update();
    EXPECT_EQ(w.manager.GetVoiceCount(), 0u);
    EXPECT_FALSE(held->IsPlaying());
    StopSound(&*held);
}

TEST(Sound, NearThresholdDecidesPositioning) {
    SoundWorld w;
    CSound se("se\\beep");
    Vec3 inside(4.9f, 0, 0), at(5.0f, 0, 0);
    SoundVoicePtr a = se.Play(&inside, false, false, false);
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->m_Near);
    EXPECT_EQ(a->m_Buffer3D->GetMode(), platform::Sound3DMode::Disable);
    Levels centred = Peak(w.Advance(500));
    EXPECT_NEAR(centred.left, centred.right, 1);
    StopSound(a.get());
    a.reset();

    SoundVoicePtr b = se.Play(&at, false, false, false);
    ASSERT_TRUE(b);
    EXPECT_FALSE(b->m_Near);
    EXPECT_EQ(b->m_Buffer3D->GetMode(), platform::Sound3DMode::Normal);
    EXPECT_EQ(b->m_Buffer3D->GetMinDistance(), 100.0f);
    EXPECT_EQ(b->m_Buffer3D->GetMaxDistance(), 200.0f);
    EXPECT_EQ(b->m_Buffer3D->GetPosition(), at);
    Levels right = Peak(w.Advance(500));
    EXPECT_GT(right.right, 2 * right.left);
    StopSound(b.get());
    b.reset();

    // The same through the queue: positioned requests are not near.
    QueueSE(&se, &at);
    w.manager.Update();
    EXPECT_EQ(w.manager.GetVoiceCount(), 1u);
    Levels queued = Peak(w.Advance(500));
    EXPECT_GT(queued.right, 2 * queued.left);
}

TEST(Sound, MusicStartsPausesAndResumes) {
    SoundWorld w;
    g_Titles.clear();
    g_BGMTitleHandler = RecordTitle;
    CSound plain(CSound::kStream, "bgm\\plain");
    CSound titled(CSound::kStream, "bgm\\titled");
    ASSERT_TRUE(plain.IsLoaded());
    ASSERT_TRUE(titled.IsLoaded());
    // The primary buffer stays 44100 Hz mono 16-bit whatever the sounds are.
    const platform::PcmFormat primary = w.audio.Device()->GetPrimaryFormat();
    EXPECT_EQ(primary.channels, 1);
    EXPECT_EQ(primary.samplesPerSec, 44100u);
    EXPECT_EQ(primary.bitsPerSample, 16);

    // Music starts at full volume whatever it was left at.
    plain.GetSoundBuffer()->SetVolumeRaw(-10000);
    QueueBGM(&plain);
    w.manager.Update();
    EXPECT_EQ(g_CurrentBGM, &plain);
    int32_t raw = -1;
    plain.GetSoundBuffer()->GetVolumeRaw(&raw);
    EXPECT_EQ(raw, 0);
    EXPECT_TRUE(plain.GetSoundBuffer()->IsPlaying());
    EXPECT_TRUE(g_Titles.empty());  // no TITLE tag, no text
    EXPECT_GT(Peak(w.Advance(4000)).left, 1000);

    // Queuing the current music again does nothing, also when paused.
    StopBGM();
    EXPECT_FALSE(plain.GetSoundBuffer()->IsPlaying());
    EXPECT_EQ(g_CurrentBGM, &plain);
    QueueBGM(&plain);
    w.manager.Update();
    EXPECT_FALSE(plain.GetSoundBuffer()->IsPlaying());
    EXPECT_EQ(Peak(w.Advance(1000)).left, 0);
    ResumeBGM();
    EXPECT_TRUE(plain.GetSoundBuffer()->IsPlaying());

    // Another piece replaces it and shows its title in CP932.
    Audio_StartBGM(&titled);
    EXPECT_EQ(g_CurrentBGM, &titled);
    EXPECT_FALSE(plain.GetSoundBuffer()->IsPlaying());
    EXPECT_TRUE(titled.GetSoundBuffer()->IsPlaying());
    ASSERT_EQ(g_Titles.size(), 1u);
    EXPECT_EQ(g_Titles[0], "Theme \x81\xF4");  // the note sign

    // Effects are not music.
    CSound se("se\\beep");
    Audio_StartBGM(&se);
    EXPECT_EQ(g_CurrentBGM, &titled);
}

TEST(Sound, ASoundThatDidNotLoadNeverCrashes) {
    SoundWorld w;
    CSound missing("se\\missing");
    EXPECT_FALSE(missing.IsLoaded());
    EXPECT_EQ(PlaySE(&missing, nullptr, false, true), nullptr);
    Vec3 p(1, 2, 3);
    EXPECT_EQ(missing.Play(&p, true, false, false), nullptr);
    missing.PlayLooped();
    missing.Reset();
    QueueSE(&missing, &p);
    QueueSE(nullptr, nullptr);
    QueueBGM(&missing);
    QueueBGM(nullptr);
    w.manager.Update();
    EXPECT_EQ(w.manager.GetVoiceCount(), 0u);
    EXPECT_EQ(g_CurrentBGM, nullptr);
    EXPECT_EQ(PlaySE(nullptr, nullptr, false, false), nullptr);
    StopBGM();
    ResumeBGM();

    // Garbage where an Ogg file should be.
    w.dir.Write("se/broken.ogg", std::string(3000, '\x7f'));
    CSound broken("se\\broken");
    EXPECT_FALSE(broken.IsLoaded());
    EXPECT_EQ(PlaySE(&broken, nullptr, false, false), nullptr);
    CSound music(CSound::kStream, "bgm\\broken");
    Audio_StartBGM(&music);
    EXPECT_EQ(g_CurrentBGM, nullptr);

    // Non-3D effects cannot be played as voices.
    CSound flat(CSound::kStatic, "se\\beep");
    ASSERT_TRUE(flat.IsLoaded());
    EXPECT_EQ(PlaySE(&flat, nullptr, false, false), nullptr);
}

TEST(Sound, NoDeviceMeansSilentSounds) {
    torvi_test::ScopedGameDir dir;
    std::vector<uint8_t> tone = ReadFixture("tone_mono.ogg");
    dir.Write("se/beep.ogg", std::string(tone.begin(), tone.end()));
    CAudio* saved = g_Audio;
    CAudio closed;  // never initialised
    g_Audio = &closed;
    EXPECT_FALSE(closed.SetListener(Vec3(), Vec3(0, 0, 1), Vec3(0, 1, 0), Vec3()));
    CSound se("se\\beep");
    EXPECT_FALSE(se.IsLoaded());
    EXPECT_EQ(se.Load("se\\beep"), -1);
    EXPECT_EQ(PlaySE(&se, nullptr, false, false), nullptr);
    g_Audio = nullptr;
    CSound none("se\\beep");
    EXPECT_FALSE(none.IsLoaded());
    g_Audio = saved;
}

TEST(Sound, DeletingSoundsClearsTheMusicAndQueuedRequests) {
    SoundWorld w;
    auto music = std::make_unique<CSound>(CSound::kStream, "bgm\\plain");
    auto se = std::make_unique<CSound>("se\\beep");
    Audio_StartBGM(music.get());
    ASSERT_EQ(g_CurrentBGM, music.get());
    QueueSE(se.get(), nullptr);
    QueueBGM(music.get());
    music.reset();
    se.reset();
    EXPECT_EQ(g_CurrentBGM, nullptr);
    StopBGM();
    w.manager.Update();  // the requests for the deleted sounds do nothing
    EXPECT_EQ(w.manager.GetVoiceCount(), 0u);
    EXPECT_EQ(g_CurrentBGM, nullptr);
}

TEST(Sound, PackedSoundsKeepTheirOwnCopy) {
    SoundWorld w;
    std::vector<uint8_t> tone = ReadFixture("tone_mono.ogg");
    std::string error;
    ASSERT_TRUE(WritePackArchive(w.dir.path() + "sounds.nga", {{"se\\packed.ogg", tone, kPackCompressed}}, &error))
        << error;
    CPackList* saved = g_PackList;
    CPackList packs;
    w.dir.Write("init/archives.txt", "sounds.nga\r\n");
    packs.Mount(w.dir.path() + "init\\archives.txt");
    ASSERT_EQ(packs.GetPackCount(), 1u);
    g_PackList = &packs;
    CSound se("se\\packed");
    EXPECT_TRUE(se.IsLoaded());
    CPackEntry* entry = packs.GetPack(0)->FindEntry("se\\packed.ogg");
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(entry->IsLoaded());  // released at once
    packs.Clear();                    // the sound does not need the archive any more
    SoundVoicePtr v = PlaySE(&se, nullptr, false, false);
    ASSERT_TRUE(v);
    EXPECT_GT(Peak(w.Advance(1000)).left, 10000);
    g_PackList = saved;
}

TEST(Sound, VoicesAndBuffersOutliveTheDevice) {
    torvi_test::ScopedGameDir dir;
    std::vector<uint8_t> tone = ReadFixture("tone_mono.ogg");
    dir.Write("se/beep.ogg", std::string(tone.begin(), tone.end()));
    std::vector<uint8_t> music = ReadFixture("music_stereo.ogg");
    dir.Write("bgm/plain.ogg", std::string(music.begin(), music.end()));
    CAudio* saved = g_Audio;
    g_Audio = new CAudio();
    g_Audio->Initialize(platform::SoundOutputKind::NullRealtime);
    auto manager = std::make_unique<CSoundManager>();
    g_SoundManager = manager.get();
    auto se = std::make_unique<CSound>("se\\beep");
    auto bgm = std::make_unique<CSound>(CSound::kStream, "bgm\\plain");
    PlaySE(se.get(), nullptr, true, true);
    Audio_StartBGM(bgm.get());
    // Shut-down order: sounds, then the device, then the manager with its voices.
    se.reset();
    bgm.reset();
    delete g_Audio;
    g_Audio = saved;
    manager.reset();
    g_SoundManager = nullptr;
    EXPECT_EQ(g_CurrentBGM, nullptr);
}
