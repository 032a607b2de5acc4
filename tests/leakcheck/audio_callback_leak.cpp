// Plays a sound through the game's mixer on SDL's audio device, and leaks
// 777 bytes once inside the mixer, on SDL's audio thread: the mixer calls
// Event::Set for a position notification, and this program is linked with
// that call wrapped. The leak checker, with the tests' list, must report it.
#include <atomic>
#include <cstdio>
#include <string>

#include "platform/sound/sound.h"
#include "platform/sys/sync.h"

namespace {
std::atomic<bool> g_leaked{false};
void* volatile g_lastBlock = nullptr;
}  // namespace

// platform::Event::Set, as the linker's --wrap names it.
extern "C" void __real__ZN8platform5Event3SetEv(platform::Event* self);
extern "C" void __wrap__ZN8platform5Event3SetEv(platform::Event* self) {
    if (!g_leaked.exchange(true)) {
        g_lastBlock = new char[777];
        g_lastBlock = nullptr;  // the only reference, dropped
    }
    __real__ZN8platform5Event3SetEv(self);
}

int main() {
    std::string error;
    auto device = platform::SoundDevice::Open(platform::SoundOutputKind::Sdl, &error);
    if (!device) {
        std::fprintf(stderr, "sound device: %s\n", error.c_str());
        return 2;
    }
    const platform::PcmFormat format = platform::MakePcmFormat(1, 44100, 16);
    auto buffer = device->CreateBuffer(platform::kBufferCtrlPositionNotify, 8820, format, &error);
    if (!buffer) {
        std::fprintf(stderr, "sound buffer: %s\n", error.c_str());
        return 2;
    }
    platform::Event reached;
    buffer->SetNotificationPositions({{buffer->GetSize() / 2, &reached}});
    buffer->Play(true);
    const bool mixed = reached.Wait(60000);
    buffer.reset();
    device.reset();  // closes the device and joins its thread
    if (!mixed || !g_leaked) {
        std::fprintf(stderr, "the mixer never reached the notification\n");
        return 2;
    }
    std::printf("leaked 777 bytes in the mixer\n");
    return 0;
}
