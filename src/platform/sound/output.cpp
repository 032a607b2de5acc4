// The outputs: SDL's audio device (its callback thread runs the mixer) and a
// null output that mixes into nowhere at the pace of the clock.
#include <SDL.h>

#include <chrono>
#include <condition_variable>
#include <thread>

#include "platform/sound/mixer.h"
#include "platform/sys/clock.h"
#include "platform/sys/sdl_subsystem.h"

namespace platform {
namespace {

class SdlOutput : public SoundOutput {
public:
    explicit SdlOutput(std::shared_ptr<SoundMixer> mixer) : mixer_(std::move(mixer)) {}
    ~SdlOutput() override {
        if (device_) SDL_CloseAudioDevice(device_);  // waits for the callback to return
        QuitSdlSubSystem(subsystem_ ? SDL_INIT_AUDIO : 0);
    }

    bool Open(std::string* error) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            if (error) *error = std::string("SDL audio: ") + SDL_GetError();
            return false;
        }
        subsystem_ = true;
        SDL_AudioSpec want{};
        want.freq = static_cast<int>(kMixRate);
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = 1024;
        want.callback = &SdlOutput::Callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);  // SDL converts if the device differs
        if (!device_) {
            if (error) *error = std::string("SDL audio device: ") + SDL_GetError();
            return false;
        }
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

private:
    static void Callback(void* self, Uint8* stream, int len) {
        auto* o = static_cast<SdlOutput*>(self);
        o->mixer_->Mix(reinterpret_cast<int16_t*>(stream), static_cast<uint32_t>(len) / 4);
    }

    std::shared_ptr<SoundMixer> mixer_;
    SDL_AudioDeviceID device_ = 0;
    bool subsystem_ = false;
};

class NullRealtimeOutput : public SoundOutput {
public:
    explicit NullRealtimeOutput(std::shared_ptr<SoundMixer> mixer) : mixer_(std::move(mixer)) {
        thread_ = std::thread([this] { Run(); });
    }
    ~NullRealtimeOutput() override {
        {
            std::lock_guard<std::mutex> g(m_);
            quit_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

private:
    void Run() {
        std::vector<int16_t> scratch;
        const int64_t start = NowNs();
        uint64_t mixed = 0;
        std::unique_lock<std::mutex> lk(m_);
        while (!quit_) {
            cv_.wait_for(lk, std::chrono::milliseconds(10), [this] { return quit_; });
            if (quit_) break;
            uint64_t due = static_cast<uint64_t>(NowNs() - start) * kMixRate / 1000000000ull;
            if (due <= mixed) continue;
            uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(due - mixed, kMixRate));
            scratch.resize(static_cast<size_t>(n) * 2);
            lk.unlock();
            mixer_->Mix(scratch.data(), n);
            lk.lock();
            mixed = due;  // a stall is not made up for
        }
    }

    std::shared_ptr<SoundMixer> mixer_;
    std::mutex m_;
    std::condition_variable cv_;
    bool quit_ = false;
    std::thread thread_;
};

}  // namespace

std::unique_ptr<SoundOutput> OpenSdlOutput(std::shared_ptr<SoundMixer> mixer, std::string* error) {
    auto out = std::make_unique<SdlOutput>(std::move(mixer));
    if (!out->Open(error)) return nullptr;
    return out;
}

std::unique_ptr<SoundOutput> OpenNullRealtimeOutput(std::shared_ptr<SoundMixer> mixer) {
    return std::make_unique<NullRealtimeOutput>(std::move(mixer));
}

}  // namespace platform
