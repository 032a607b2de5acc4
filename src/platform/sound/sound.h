// Our sound service: a software mixer (stereo, 16-bit, 44.1 kHz) behind
// buffers that behave the way the game's audio code expects of a hardware
// sound API.
//
// - A device owns an output: an SDL audio device, or a null output that
//   either runs on its own real-time clock (headless runs) or only moves when
//   the caller advances it (tests).
// - Buffers hold PCM (1 or 2 channels, 8 or 16 bits, 100..200000 Hz) with a
//   play cursor in bytes; they play once or looping, stop keeps the cursor,
//   and a buffer that plays to its end stops with the cursor back at 0.
// - Volume is in hundredths of a decibel, -10000 (silence) .. 0, gain
//   10^(v / 2000); pan -10000 (left only) .. 10000 (right only); values
//   outside are refused and change nothing. Frequency 100..200000 Hz or 0
//   (the format's own rate).
// - Duplicates share the PCM but have their own cursor and state, and start
//   with the original's volume, pan and frequency.
// - 3D buffers (made with kBufferCtrl3D) are placed through Sound3DBuffer
//   relative to the listener: inverse-distance roll-off between the minimum
//   and maximum distance, pan from the listener's right vector.
// - Position notifications signal an Event each time the play cursor crosses
//   their byte offset; an offset equal to the buffer's size is the wrap point.
//
// Handles are shared pointers. Every buffer keeps the mixer it came from
// alive, so releasing a buffer after its device was closed is safe. The
// mixer runs on the output's thread and takes only its own lock; Event::Set
// is the only thing it calls outside this service.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/math/vecmath.h"
#include "platform/sys/sync.h"

namespace platform {

// PCM layout, the 16-byte wave format record.
struct PcmFormat {
    uint16_t formatTag = 1;  // 1: PCM
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
};
static_assert(sizeof(PcmFormat) == 16);

PcmFormat MakePcmFormat(uint16_t channels, uint32_t rate, uint16_t bits);
// PCM, 1 or 2 channels, 8 or 16 bits, 100..200000 Hz, consistent sizes.
bool IsSupportedFormat(const PcmFormat& format);

constexpr int32_t kVolumeMin = -10000;
constexpr int32_t kVolumeMax = 0;
constexpr int32_t kPanLeft = -10000;
constexpr int32_t kPanRight = 10000;
constexpr uint32_t kFrequencyOriginal = 0;
constexpr uint32_t kFrequencyMin = 100;
constexpr uint32_t kFrequencyMax = 200000;
constexpr uint32_t kBufferSizeMax = 0x0FFFFFFF;
constexpr uint32_t kMixRate = 44100;

// Linear gain of a volume or attenuation in hundredths of a decibel
// (-10000 and below: exactly 0).
float GainOfHundredthsDb(int32_t v);

// Buffer capabilities (the values the game's buffer descriptions use).
enum : uint32_t {
    kBufferPrimary = 0x0001,
    kBufferLocSoftware = 0x0008,
    kBufferCtrl3D = 0x0010,
    kBufferCtrlFrequency = 0x0020,
    kBufferCtrlPan = 0x0040,
    kBufferCtrlVolume = 0x0080,
    kBufferCtrlPositionNotify = 0x0100,
    kBufferGlobalFocus = 0x8000,
};

enum : uint32_t { kStatusPlaying = 0x1, kStatusLooping = 0x4 };

enum class Sound3DMode : uint32_t { Normal = 0, HeadRelative = 1, Disable = 2 };

constexpr float kDefaultMinDistance = 1.0f;
constexpr float kDefaultMaxDistance = 1000000000.0f;

struct SoundNotify {
    uint32_t offset = 0;      // bytes; the buffer's size stands for the wrap point
    Event* event = nullptr;   // not owned; must outlive the notification
};

class SoundMixer;
struct BufferState;

class SoundBuffer {
public:
    ~SoundBuffer();
    SoundBuffer(const SoundBuffer&) = delete;
    SoundBuffer& operator=(const SoundBuffer&) = delete;

    uint32_t GetFlags() const { return flags_; }
    uint32_t GetSize() const { return size_; }
    const PcmFormat& GetFormat() const { return format_; }

    // Direct access to the PCM for writing, [offset, offset + bytes) clipped
    // to the buffer (no wrap-around): returns the pointer and the usable
    // length, or null for an offset outside. Unlock is a no-op kept for the
    // callers' symmetry.
    uint8_t* Lock(uint32_t offset, uint32_t bytes, uint32_t* usable);
    void Unlock() {}

    bool Play(bool looping);
    bool Stop();
    uint32_t GetStatus() const;
    bool SetCurrentPosition(uint32_t bytes);  // refused beyond the size
    uint32_t GetCurrentPosition() const;

    bool SetVolume(int32_t v);  // needs kBufferCtrlVolume
    bool GetVolume(int32_t* v) const;
    bool SetPan(int32_t p);     // needs kBufferCtrlPan
    bool GetPan(int32_t* p) const;
    bool SetFrequency(uint32_t hz);  // needs kBufferCtrlFrequency
    bool GetFrequency(uint32_t* hz) const;

    // Needs kBufferCtrlPositionNotify; offsets 0..size. An empty list clears.
    bool SetNotificationPositions(const std::vector<SoundNotify>& list);

private:
    friend class SoundDevice;
    friend class Sound3DBuffer;
    friend class SoundMixer;
    SoundBuffer(std::shared_ptr<SoundMixer> mixer, uint32_t flags, const PcmFormat& format,
                std::shared_ptr<std::vector<uint8_t>> pcm);

    std::shared_ptr<SoundMixer> mixer_;
    uint32_t flags_;
    PcmFormat format_;
    uint32_t size_;
    std::shared_ptr<std::vector<uint8_t>> pcm_;
    std::unique_ptr<BufferState> state_;  // guarded by the mixer's lock
};

// The 3D controls of a buffer made with kBufferCtrl3D; keeps it alive.
class Sound3DBuffer {
public:
    static std::shared_ptr<Sound3DBuffer> Query(const std::shared_ptr<SoundBuffer>& buffer);  // null without 3D

    bool SetMode(Sound3DMode mode);
    Sound3DMode GetMode() const;
    bool SetPosition(const Vec3& p);
    Vec3 GetPosition() const;
    bool SetMinDistance(float d);  // > 0
    bool SetMaxDistance(float d);  // > 0
    float GetMinDistance() const;
    float GetMaxDistance() const;

private:
    explicit Sound3DBuffer(std::shared_ptr<SoundBuffer> b) : buffer_(std::move(b)) {}
    std::shared_ptr<SoundBuffer> buffer_;
};

// The one listener of a device. Deferred changes wait for CommitDeferred.
class SoundListener {
public:
    explicit SoundListener(std::shared_ptr<SoundMixer> mixer) : mixer_(std::move(mixer)) {}
    void SetPosition(const Vec3& p, bool deferred);
    Vec3 GetPosition() const;
    // Both vectors are normalised; a zero vector or a parallel pair is
    // refused (false) and the previous orientation stays.
    bool SetOrientation(const Vec3& front, const Vec3& top, bool deferred);
    void GetOrientation(Vec3* front, Vec3* top) const;
    void SetVelocity(const Vec3& v, bool deferred);
    Vec3 GetVelocity() const;
    void CommitDeferred();

private:
    std::shared_ptr<SoundMixer> mixer_;
};

enum class SoundOutputKind {
    Sdl,           // the default SDL audio device
    NullRealtime,  // discards the mix, paced by the clock
    NullManual,    // mixes only inside Advance()
};

class SoundOutput;

class SoundDevice {
public:
    // Null (with the reason in *error) when the output cannot be opened.
    static std::unique_ptr<SoundDevice> Open(SoundOutputKind kind, std::string* error);
    ~SoundDevice();  // closes the output; buffers and the listener stay usable handles
    SoundDevice(const SoundDevice&) = delete;
    SoundDevice& operator=(const SoundDevice&) = delete;

    // Null (with a reason) for an unsupported format, a size outside
    // 1..kBufferSizeMax or not a whole number of frames, or a 3D buffer
    // asked for with pan control. Contents start silent.
    std::shared_ptr<SoundBuffer> CreateBuffer(uint32_t flags, uint32_t bytes, const PcmFormat& format,
                                              std::string* error);
    std::shared_ptr<SoundBuffer> DuplicateBuffer(const std::shared_ptr<SoundBuffer>& original);

    // The primary buffer: only its format (informational: the mix is always
    // stereo 16-bit at kMixRate) and, when made with 3D, the listener.
    bool CreatePrimaryBuffer(bool with3D);
    bool HasPrimaryBuffer() const { return primary_; }
    bool SetPrimaryFormat(const PcmFormat& format);
    PcmFormat GetPrimaryFormat() const { return primaryFormat_; }
    std::shared_ptr<SoundListener> GetListener() const { return listener_; }

    SoundOutputKind GetOutputKind() const { return kind_; }
    // Manual null output only: mixes `frames` frames, appending the
    // interleaved stereo samples to *out when given. False for other outputs.
    bool Advance(uint32_t frames, std::vector<int16_t>* out);
    // Frames mixed since the device opened.
    uint64_t GetFramesMixed() const;

private:
    SoundDevice() = default;
    SoundOutputKind kind_ = SoundOutputKind::NullManual;
    std::shared_ptr<SoundMixer> mixer_;
    std::unique_ptr<SoundOutput> output_;
    bool primary_ = false;
    PcmFormat primaryFormat_;
    std::shared_ptr<SoundListener> listener_;
};

}  // namespace platform
