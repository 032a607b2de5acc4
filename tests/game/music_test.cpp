// Music played by the whole game through its own start-up, main loop and
// shut-down on SDL's dummy audio output (which plays in real time), nothing
// filled by hand: a title theme whose short loop the decoder cannot give
// whole leaves the game as quick to answer and to leave as any other music.
// No game is created: these tests leave the game port alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/sound.h"
#include "audio/soundbuffer.h"
#include "foundation/consolehooks.h"
#include "support/game_fixture.h"
#include "support/game_process.h"
#include "support/ogg_edit.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class GameMusic : public torvi_test::InProcessGame<> {
protected:
    void SetUp() override {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        dir_ = torvi_test::CopyGameFolder("music_" + name);
        // Its last page claims sixty million frames; about 177,536 decode,
        // so one frame of this loop of two does.
        const std::vector<uint8_t> music = torvi_test::ogg_edit::WithComments(
            ReadBytes(std::string(TORVI_SOURCE_DIR) + "/tests/audio/fixtures/claims_60m_frames.ogg"),
            {"TITLE=Broken Loop", "LOOPSTART=177535", "LOOPLENGTH=2"});
        ASSERT_FALSE(music.empty());
        std::ofstream(dir_ + "bgm/theme.ogg", std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(music.data()), std::streamsize(music.size()));
        const char* driver = std::getenv("SDL_AUDIODRIVER");
        driver_ = driver ? driver : "";
        hadDriver_ = driver != nullptr;
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        UsePrivateDisplay();
        StartGame(dir_);
    }
    void TearDown() override {
        StopGame();
        if (hadDriver_)
            setenv("SDL_AUDIODRIVER", driver_.c_str(), 1);
        else
            unsetenv("SDL_AUDIODRIVER");
        std::error_code ec;
        if (!HasFailure()) fs::remove_all(dir_, ec);
    }

    static CStreamSoundBuffer* Music() { return g_CurrentBGM ? g_CurrentBGM->GetStreamBuffer() : nullptr; }

    std::string dir_, driver_;
    bool hadDriver_ = false;
};

}  // namespace

TEST_F(GameMusic, ALoopThatDoesNotDecodeWholeKeepsPlayingAndTheGameAnswersAndLeaves) {
    ASSERT_TRUE(AtTitle()) << torvi_test::CurrentLevelName();
    ASSERT_NE(Music(), nullptr) << "the title theme did not start";
    ASSERT_TRUE(Music()->GetBuffer()) << "no sound output";
    // Until the music has come round its loop many times: the decoder
    // stands at the loop, and the ring has been written past it.
    const uint32_t start = Music()->GetRefillCount();
    ASSERT_TRUE(StepUntil(
        [&] {
            uint32_t frame = 0;
            return Music()->GetPosition(&frame) && frame >= 177535 && Music()->GetRefillCount() >= start + 30;
        },
        100000));
    EXPECT_TRUE(Music()->IsPlaying());
    // The command's volume is raw, in hundredths of a decibel.
    g_ExecuteCommand("/setvolume bgm -5000");
    Steps(2);
    int32_t volume = 0;
    ASSERT_TRUE(Music()->GetVolumeRaw(&volume));
    EXPECT_EQ(volume, -5000);
    // TearDown leaves with "/exit", which must arrive within a few steps.
}
