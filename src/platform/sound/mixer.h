// Inside the sound service: the mixer core shared by a device, its buffers
// and its listener, and the outputs that pull mixed frames from it.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sound/sound.h"

namespace platform {

struct BufferState {
    bool playing = false;
    bool looping = false;
    uint64_t pos = 0;  // frames, 32.32 fixed point
    int32_t volume = 0;
    int32_t pan = 0;
    uint32_t frequency = kFrequencyOriginal;
    Sound3DMode mode = Sound3DMode::Normal;
    Vec3 position;
    float minDistance = kDefaultMinDistance;
    float maxDistance = kDefaultMaxDistance;
    std::vector<SoundNotify> notify;
};

struct ListenerState {
    Vec3 position;
    Vec3 front{0, 0, 1};
    Vec3 top{0, 1, 0};
    Vec3 right{1, 0, 0};
    Vec3 velocity;
};

class SoundMixer {
public:
    // Mixes `frames` stereo frames into out (interleaved, overwritten).
    // Takes only the mixer's own lock.
    void Mix(int16_t* out, uint32_t frames);
    uint64_t FramesMixed() const { return framesMixed_.load(std::memory_order_relaxed); }

    std::mutex mutex;                   // a leaf: guards everything below and every BufferState
    std::vector<SoundBuffer*> buffers;  // every live buffer of this mixer
    ListenerState listener;
    ListenerState deferred;

private:
    void MixBuffer(SoundBuffer* b, float* acc, uint32_t frames);
    std::vector<float> acc_;
    std::atomic<uint64_t> framesMixed_{0};
};

// Where the mix goes. Open starts pulling from the mixer; the destructor
// stops and waits for the output's thread, after which Mix is not called.
class SoundOutput {
public:
    virtual ~SoundOutput() = default;
};

std::unique_ptr<SoundOutput> OpenSdlOutput(std::shared_ptr<SoundMixer> mixer, std::string* error);
std::unique_ptr<SoundOutput> OpenNullRealtimeOutput(std::shared_ptr<SoundMixer> mixer);

}  // namespace platform
