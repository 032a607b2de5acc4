// Helpers for the audio tests: a synthetic PCM stream with exact sample
// values, the fixtures, and a device on the manual null output.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "audio/oggstream.h"
#include "support/ogg_edit.h"

namespace audio_test {

using namespace torvi_test::ogg_edit;

// Mono 16-bit at 44100 Hz; frame i holds Value(i), never 0, so silence is
// told apart from data. Reads stop at `readable` frames (<= length) to stand
// for data that ends before the length the stream claims.
class RampStream : public CSoundStream {
public:
    explicit RampStream(uint32_t length) : length_(length), readable_(length), loopEnd_(length) {}
    static int16_t Value(uint32_t frame) { return static_cast<int16_t>(frame % 20000 + 1); }

    void SetReadable(uint32_t frames) { readable_ = frames; }
    void FailSeeks(bool fail) { failSeeks_ = fail; }

    void Close() override {}
    bool IsOpen() const override { return true; }
    bool Read(void* dst, uint32_t bytes, uint32_t* got) override;
    bool Seek(uint32_t frame) override;
    uint32_t Tell() override { return pos_; }
    bool IsEOF() const override { return eof_; }
    void GetFormat(PcmFormat* out) const override { *out = platform::MakePcmFormat(1, 44100, 16); }
    uint32_t GetLength() const override { return length_; }
    uint32_t GetLoopStart() const override { return loopStart_; }
    void SetLoopStart(uint32_t f) override { loopStart_ = f; }
    uint32_t GetLoopEnd() const override { return loopEnd_; }
    void SetLoopEnd(uint32_t f) override { loopEnd_ = f; }
    int32_t GetLoopCount() const override { return loopCount_; }
    void SetLoopCount(int32_t c) override { loopCount_ = c; }
    bool IsLong() const override { return length_ > 132300; }
    void GetTag(int, std::string* out) override { out->clear(); }

private:
    uint32_t length_, readable_;
    uint32_t pos_ = 0;
    bool eof_ = false;
    bool failSeeks_ = false;
    uint32_t loopStart_ = 0, loopEnd_;
    int32_t loopCount_ = 0;
};

// The ramp values of frames [from, to).
std::vector<int16_t> Ramp(uint32_t from, uint32_t to);

std::vector<uint8_t> ReadFixture(const std::string& name);  // tests/audio/fixtures/<name>
// g_Audio on the manual null output for the life of the object.
class ManualAudio {
public:
    ManualAudio();
    ~ManualAudio();
    platform::SoundDevice* Device() const { return audio_->GetSoundDevice()->GetDevice(); }
    CAudio* Audio() const { return audio_.get(); }

private:
    std::unique_ptr<CAudio> audio_;
    CAudio* previous_;
};

// Left channel of interleaved stereo.
std::vector<int16_t> Left(const std::vector<int16_t>& stereo);

}  // namespace audio_test
