/*
 * Implements the audio test helpers: RampStream reads and seeks over synthetic mono samples whose
 * values are known exactly. Ramp and Left build expected and extracted sample vectors, ReadFixture
 * loads a fixture file, and ManualAudio swaps g_Audio for a device on the manual null output for
 * the life of the object.
 */
#include "audio/audio_support.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace audio_test {

bool RampStream::Read(void* dst, uint32_t bytes, uint32_t* got) {
    // Two bytes per mono 16-bit frame. Trace: at position 90 with 100 readable, a 40-byte read
    // wants 20 frames, gets 10, sets end of stream and reports 20 bytes.
    uint32_t want = bytes / 2;
    uint32_t n = pos_ < readable_ ? std::min(want, readable_ - pos_) : 0;
    auto* out = static_cast<uint8_t*>(dst);
    for (uint32_t i = 0; i < n; ++i) {
        int16_t v = Value(pos_ + i);
        std::memcpy(out + 2 * i, &v, 2);
    }
    pos_ += n;
    if (n < want) eof_ = true;
    if (got) *got = n * 2;
    // Returns true even on a short or empty read; the end shows only through *got and IsEOF.
    return true;
}

bool RampStream::Seek(uint32_t frame) {
    // The bound is the claimed length, not the readable count, so a seek may land past the
    // readable data.
    if (failSeeks_ || frame > length_) return false;
    pos_ = frame;
    eof_ = false;
    return true;
}

std::vector<int16_t> Ramp(uint32_t from, uint32_t to) {
    std::vector<int16_t> v;
    for (uint32_t i = from; i < to; ++i) v.push_back(RampStream::Value(i));
    return v;
}

std::vector<uint8_t> ReadFixture(const std::string& name) {
    std::ifstream in(std::string(TORVI_SOURCE_DIR) + "/tests/audio/fixtures/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ManualAudio::ManualAudio() : audio_(std::make_unique<CAudio>()), previous_(g_Audio) {
    audio_->Initialize(platform::SoundOutputKind::NullManual);
    // The previous global is kept and put back by the destructor.
    g_Audio = audio_.get();
}

ManualAudio::~ManualAudio() { g_Audio = previous_; }

std::vector<int16_t> Left(const std::vector<int16_t>& stereo) {
    std::vector<int16_t> l;
    for (size_t i = 0; i < stereo.size(); i += 2) l.push_back(stereo[i]);
    return l;
}

}  // namespace audio_test
