// Time the mixer spends on 32 playing voices, as a fraction of the real
// time the mixed audio lasts (the "rt_fraction" counter; aim: under 0.01).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/sound/sound.h"

namespace {

using namespace platform;

// Sets up 32 voices on a manually advanced null device and times only the mixing in each
// iteration. With resample, the sources are 22050 Hz instead of 44100. With positioned, each
// buffer gets the 3D control in place of pan.
void MixVoices(benchmark::State& state, bool resample, bool positioned) {
    std::string err;
    auto dev = SoundDevice::Open(SoundOutputKind::NullManual, &err);
    dev->CreatePrimaryBuffer(true);
    dev->GetListener()->SetPosition(Vec3(0, 0, 0), false);
    const uint32_t rate = resample ? 22050 : 44100;
    const uint32_t flags = kBufferCtrlVolume | kBufferCtrlFrequency | (positioned ? kBufferCtrl3D : kBufferCtrlPan);
    std::vector<std::shared_ptr<SoundBuffer>> voices;
    std::vector<std::shared_ptr<Sound3DBuffer>> placed;
    for (int v = 0; v < 32; ++v) {
        // The size is rate*2*2 bytes: 16-bit mono is rate*2 bytes a second, so each buffer holds
        // two seconds; at 22050 Hz that is 88200 bytes.
        auto b = dev->CreateBuffer(flags, rate * 2 * 2, MakePcmFormat(1, rate, 16), &err);
        uint32_t n = 0;
        uint8_t* p = b->Lock(0, b->GetSize(), &n);
        // Writes n/2 two-byte samples. The step 0.01 + v*0.003 gives each voice its own pitch
        // (voice 10 steps 0.04 radians a sample), and the amplitude 8000 stays within int16 range.
        for (uint32_t i = 0; i < n / 2; ++i) {
            int16_t s = static_cast<int16_t>(8000 * std::sin(i * (0.01 + v * 0.003)));
            // memcpy stores the sample without assuming the locked pointer is aligned for int16_t.
            std::memcpy(p + 2 * i, &s, 2);
        }
        b->SetVolume(-600);
        if (positioned) {
            auto b3 = Sound3DBuffer::Query(b);
            // v%8 and v/8 lay the voices on an 8 x 4 grid around the listener at the origin: x
            // from -40 to 30, z from 0 to 30, in steps of 10.
            b3->SetPosition(Vec3(float(v % 8) * 10 - 40, 0, float(v / 8) * 10));
            b3->SetMinDistance(100);
            b3->SetMaxDistance(200);
            placed.push_back(b3);
        } else {
            // The pans cycle through -4000, -2000, 0, 2000 and 4000.
            b->SetPan((v % 5) * 2000 - 4000);
        }
        b->Play(true);
        voices.push_back(b);
    }
    std::vector<int16_t> out;
    // Capacity is reserved before timing; clear() keeps it, so each iteration reuses the same
    // storage.
    out.reserve(kMixRate * 2);
    double busy = 0;
    for (auto _ : state) {
        out.clear();
        auto t0 = std::chrono::steady_clock::now();
        dev->Advance(kMixRate, &out);  // one second of audio
        // Only Advance lies between the two clock reads, so clearing and loop overhead stay out of
        // busy.
        busy += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(out.data());
    }
    // Each iteration mixes one second: seconds spent per second of audio.
    state.counters["rt_fraction"] = busy / double(state.iterations());
}

void BM_Mix32Voices(benchmark::State& s) { MixVoices(s, false, false); }
void BM_Mix32VoicesResampled(benchmark::State& s) { MixVoices(s, true, false); }
// The 3D case also resamples, so compare it with the resampled case to see what positioning alone
// costs.
void BM_Mix32Voices3D(benchmark::State& s) { MixVoices(s, true, true); }

// Each iteration is one second of audio, so 10 ms an iteration matches an rt_fraction of 0.01.
BENCHMARK(BM_Mix32Voices)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mix32VoicesResampled)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mix32Voices3D)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
