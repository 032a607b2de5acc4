/*
 * Mixes every playing sound buffer into one interleaved stereo 16-bit block. Mix takes the mixer's
 * lock, zeroes a float accumulator and calls MixBuffer for each playing buffer. MixBuffer computes
 * left and right gains once per call, from 3D placement and distance or from pan. It then walks
 * the buffer in runs that stop at its end, advancing a 32.32 fixed-point position, signalling
 * notifications whose byte offsets were crossed, and looping or stopping at the end. Each run goes
 * to a MixRun instance chosen by sample width, channel count and interpolation.
 */
#include "platform/sound/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform {
namespace {

// 1.0 in the 32.32 positions: the high 32 bits are the frame index, the low 32 bits the fraction
// between it and the next frame.
constexpr uint64_t kOne = uint64_t(1) << 32;

template <int Bits>
inline float SampleAt(const uint8_t* p) {
    if constexpr (Bits == 16) {
        int16_t s;
        std::memcpy(&s, p, 2);
        return static_cast<float>(s);
    } else {
        // 8-bit samples are unsigned, with 128 as silence; centring and scaling by 256 puts them
        // on the 16-bit scale, so 255 becomes 32512 and 0 becomes -32768.
        return static_cast<float>((static_cast<int>(*p) - 128) * 256);
    }
}

// Mixes n output frames of one run that does not pass the end of the data:
// every source frame read is below frameCount. `wrapNext` says which frame
// follows the last one for interpolation (0 when looping, else the last).
template <int Bits, int Ch, bool Interp>
void MixRun(const uint8_t* pcm, uint32_t frameCount, uint32_t wrapNext, uint64_t& pos, uint64_t step, uint32_t n,
            float gl, float gr, float* acc) {
    constexpr int kBytes = Bits / 8;
    constexpr int kFrame = kBytes * Ch;
    for (uint32_t k = 0; k < n; ++k) {
        uint32_t idx = static_cast<uint32_t>(pos >> 32);
        const uint8_t* a = pcm + static_cast<size_t>(idx) * kFrame;
        float l, r;
        if constexpr (Interp) {
            uint32_t next = idx + 1 < frameCount ? idx + 1 : wrapNext;
            const uint8_t* b = pcm + static_cast<size_t>(next) * kFrame;
            // The low 32 bits of pos as a fraction in [0, 1): 0x80000000 gives 0.5, halfway
            // between frame a and frame b.
            float t = static_cast<float>(static_cast<uint32_t>(pos)) * (1.0f / 4294967296.0f);
            float l0 = SampleAt<Bits>(a), l1 = SampleAt<Bits>(b);
            l = l0 + (l1 - l0) * t;
            if constexpr (Ch == 2) {
                float r0 = SampleAt<Bits>(a + kBytes), r1 = SampleAt<Bits>(b + kBytes);
                r = r0 + (r1 - r0) * t;
            } else {
                r = l;
            }
        } else {
            l = SampleAt<Bits>(a);
            r = Ch == 2 ? SampleAt<Bits>(a + kBytes) : l;
        }
        acc[2 * k] += l * gl;
        acc[2 * k + 1] += r * gr;
        pos += step;
    }
}

using RunFn = void (*)(const uint8_t*, uint32_t, uint32_t, uint64_t&, uint64_t, uint32_t, float, float, float*);

// Any width other than 16 is mixed as 8-bit, and any channel count other than 2 as mono.
RunFn PickRun(int bits, int ch, bool interp) {
    if (bits == 16) {
        if (ch == 2) return interp ? MixRun<16, 2, true> : MixRun<16, 2, false>;
        return interp ? MixRun<16, 1, true> : MixRun<16, 1, false>;
    }
    if (ch == 2) return interp ? MixRun<8, 2, true> : MixRun<8, 2, false>;
    return interp ? MixRun<8, 1, true> : MixRun<8, 1, false>;
}

// Equal-power placement for a lateral position -1 (left) .. 1 (right),
// scaled so that the centre keeps full gain on both sides.
void PlaceLateral(float lateral, float* l, float* r) {
    lateral = std::clamp(lateral, -1.0f, 1.0f);
    // Maps -1..1 onto 0..pi/2; the centre lands on pi/4, where cos and sin are both 0.707, so the
    // sqrt(2) factor brings each side to 1.
    float angle = (lateral + 1.0f) * 0.78539816f;
    *l = std::min(1.0f, std::cos(angle) * 1.41421356f);
    *r = std::min(1.0f, std::sin(angle) * 1.41421356f);
    // At the hard edges the far side is set to exactly 0, since the float cosine of pi/2 is not
    // exactly zero.
    if (lateral >= 1.0f) *l = 0.0f;
    if (lateral <= -1.0f) *r = 0.0f;
}

void Gains(const SoundBuffer* b, const BufferState& s, const ListenerState& ls, float* gl, float* gr) {
    float vol = GainOfHundredthsDb(s.volume);
    if (b->GetFlags() & kBufferCtrl3D) {
        if (s.mode == Sound3DMode::Disable) {
            *gl = *gr = vol;
            return;
        }
        Vec3 rel;
        float lateral;
        if (s.mode == Sound3DMode::HeadRelative) {
            rel = s.position;
            float d = Vec3Length(rel);
            lateral = d > 0 ? rel.x / d : 0.0f;
        } else {
            rel = s.position - ls.position;
            float d = Vec3Length(rel);
            lateral = d > 0 ? Vec3Dot(rel, ls.right) / d : 0.0f;
        }
        float dist = Vec3Length(rel);
        // Distance is clamped to [minDistance, maxDistance], so the gain is 1 inside minDistance,
        // falls as 1/distance and stays fixed past maxDistance: min 1 at distance 4 gives 0.25.
        float d = std::max(s.minDistance, std::min(dist, s.maxDistance));
        float att = d > 0 ? s.minDistance / d : 1.0f;
        float l, r;
        PlaceLateral(lateral, &l, &r);
        *gl = vol * att * l;
        *gr = vol * att * r;
        return;
    }
    *gl = vol;
    *gr = vol;
    // A positive pan lowers the left side by pan hundredths of a dB, a negative pan the right; the
    // other side keeps the full volume.
    if (s.pan > 0) *gl *= GainOfHundredthsDb(-s.pan);
    if (s.pan < 0) *gr *= GainOfHundredthsDb(s.pan);
}

// Signals every notification whose offset lies in (from, to].
void Notify(const BufferState& s, uint32_t from, uint32_t to) {
    for (const SoundNotify& n : s.notify) {
        if (n.offset > from && n.offset <= to) n.event->Set();
    }
}

}  // namespace

void SoundMixer::MixBuffer(SoundBuffer* b, float* acc, uint32_t frames) {
    BufferState& s = *b->state_;
    const PcmFormat& f = b->GetFormat();
    const uint32_t ba = f.blockAlign;
    const uint32_t frameCount = b->GetSize() / ba;
    const uint64_t end = static_cast<uint64_t>(frameCount) << 32;
    const uint32_t rate = s.frequency ? s.frequency : f.samplesPerSec;
    // Source frames per output frame in 32.32: a source at half kMixRate gives kOne / 2.
    const uint64_t step = (static_cast<uint64_t>(rate) << 32) / kMixRate;
    const uint8_t* pcm = b->pcm_->data();

    float gl, gr;
    Gains(b, s, listener, &gl, &gr);
    const bool audible = gl != 0.0f || gr != 0.0f;

    uint32_t done = 0;
    while (done < frames && s.playing) {
        if (s.pos >= end) s.pos %= end;
        uint64_t remain = end - s.pos;
        // Output frames until the position reaches the end, rounded up, so every frame the run
        // reads stays below frameCount: at frame 7.5 of 10 with step 1.0, remain is 2.5 and the
        // run reads 7.5, 8.5 and 9.5.
        uint64_t toEnd = (remain + step - 1) / step;
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(frames - done, toEnd));
        uint32_t fromByte = static_cast<uint32_t>((s.pos >> 32) * ba);
        if (audible) {
            // Interpolation is skipped only when the step is exactly one frame and the position
            // sits on a whole frame, so each output lands on a source frame.
            bool interp = step != kOne || (s.pos & 0xFFFFFFFFu) != 0;
            RunFn run = PickRun(f.bitsPerSample, f.channels, interp);
            run(pcm, frameCount, s.looping ? 0 : frameCount - 1, s.pos, step, n, gl, gr, acc + 2 * done);
        } else {
            // A silent buffer still advances, so its timing and its notifications stay as if it
            // played.
            s.pos += step * n;
        }
        done += n;
        bool atEnd = s.pos >= end;
        // A run that reaches the end counts up to the buffer's size, so a notification at that
        // offset still fires.
        uint32_t toByte = atEnd ? b->GetSize() : static_cast<uint32_t>((s.pos >> 32) * ba);
        if (!s.notify.empty()) {
            Notify(s, fromByte, toByte);
            // A step longer than the whole buffer laps it: every offset is crossed.
            if (atEnd && s.pos - end >= end && s.looping) Notify(s, 0, b->GetSize());
        }
        if (atEnd) {
            if (s.looping) {
                s.pos %= end;
                // After wrapping, offsets already passed in the new lap, from 0 up to the new
                // position, are signalled too.
                if (!s.notify.empty() && s.pos > 0) Notify(s, 0, static_cast<uint32_t>((s.pos >> 32) * ba));
            } else {
                s.playing = false;
                s.pos = 0;
            }
        }
    }
}

void SoundMixer::Mix(int16_t* out, uint32_t frames) {
    std::lock_guard<std::mutex> g(mutex);
    // Zeroes the accumulator and sizes it to two interleaved floats per frame.
    acc_.assign(static_cast<size_t>(frames) * 2, 0.0f);
    for (SoundBuffer* b : buffers) {
        if (b->state_->playing) MixBuffer(b, acc_.data(), frames);
    }
    for (size_t i = 0; i < acc_.size(); ++i) {
        float v = acc_[i];
        // Clamping before lrintf keeps the conversion within int16 range.
        v = v > 32767.0f ? 32767.0f : (v < -32768.0f ? -32768.0f : v);
        out[i] = static_cast<int16_t>(std::lrintf(v));
    }
    framesMixed_.fetch_add(frames, std::memory_order_relaxed);
}

}  // namespace platform
