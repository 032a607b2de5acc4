// Times music with short loops (1, 10 and 1,000 frames from frame 1000) on
// the real-time null output: what starting it costs the caller (the first
// start also pays for touching fresh memory; a restart does not), and the
// longest a volume change waits on the refill thread while it plays, each
// against the time to decode one segment straight. Both ratios should stay
// near 1 however short the loop.
//   bench_music_loop [seconds of play per loop, default 3]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "audio/oggstream.h"
#include "audio/soundbuffer.h"
#include "platform/sys/clock.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// The median time of a seek to the start and one segment's read.
double SegmentMs(const std::vector<uint8_t>& file) {
    COggStream s;
    if (!s.OpenMemory(file.data(), uint32_t(file.size()))) return 0;
    PcmFormat f;
    s.GetFormat(&f);
    std::vector<uint8_t> pcm(CStreamSoundBuffer::SegmentSize(f));
    std::vector<double> times;
    for (int i = 0; i < 51; ++i) {
        auto t = Clock::now();
        s.Seek(0);
        s.Read(pcm.data(), uint32_t(pcm.size()), nullptr);
        times.push_back(MsSince(t));
    }
    std::nth_element(times.begin(), times.begin() + 25, times.end());
    return times[25];
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    std::ifstream in(std::string(TORVI_SOURCE_DIR) + "/tests/audio/fixtures/music_stereo.ogg", std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    CAudio audio;
    audio.Initialize(platform::SoundOutputKind::NullRealtime);
    if (file.empty() || !audio.IsCreated()) {
        std::fprintf(stderr, "bench_music_loop: no fixture or no null output\n");
        return 1;
    }
    const double segment = SegmentMs(file);
    std::printf("one segment decoded: %.3f ms\n", segment);
    std::printf("%-6s %10s %11s %10s %12s %10s %7s\n", "loop", "start ms", "restart ms", "x segment", "max wait ms",
                "x segment", "waits");
    for (uint32_t loop : {1u, 10u, 1000u}) {
        COggStream ogg;
        ogg.OpenMemory(file.data(), uint32_t(file.size()));
        ogg.SetLoopStart(1000);
        ogg.SetLoopEnd(1000 + loop);
        ogg.SetLoopCount(-1);
        CStreamSoundBuffer b(false);
        if (!b.Create(audio.GetSoundDevice(), &ogg)) return 1;
        PcmFormat format;
        ogg.GetFormat(&format);
        b.SetFrequency(format.samplesPerSec * 4);  // four times the refills a second
        auto t = Clock::now();
        b.Play(true);
        const double first = MsSince(t);
        platform::SleepMs(100);
        t = Clock::now();
        b.Play(true);
        const double start = MsSince(t);
        double worst = 0;
        int waits = 0;
        for (auto end = Clock::now() + std::chrono::duration<double>(seconds); Clock::now() < end; ++waits) {
            auto w = Clock::now();
            b.SetVolume(10000 - waits % 2);
            worst = std::max(worst, MsSince(w));
            platform::SleepMs(1);
        }
        std::printf("%-6u %10.3f %11.3f %10.2f %12.3f %10.2f %7d\n", loop, first, start, start / segment, worst,
                    worst / segment, waits);
    }
    return 0;
}
