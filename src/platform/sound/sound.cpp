/*
 * Implements the public buffer, 3D, listener and device calls on top of SoundMixer. Every change
 * to a BufferState or to the listener records is made under the mixer's mutex, the same lock the
 * header says guards everything Mix reads. Buffers add themselves to the mixer's list when built
 * and remove themselves when destroyed. A device creates the mixer first and then the output that
 * pulls from it. Listener setters always write the deferred record and also the live one unless
 * deferred; CommitDeferred copies the whole deferred record over the live one.
 */
#include <algorithm>
#include <cmath>

#include "platform/sound/mixer.h"

namespace platform {

PcmFormat MakePcmFormat(uint16_t channels, uint32_t rate, uint16_t bits) {
    PcmFormat f;
    f.formatTag = 1;
    f.channels = channels;
    f.samplesPerSec = rate;
    f.bitsPerSample = bits;
    // For 2 channels at 16 bits this gives 4 bytes a frame, and at 44100 Hz 176400 bytes a second.
    f.blockAlign = static_cast<uint16_t>(channels * (bits / 8));
    f.avgBytesPerSec = rate * f.blockAlign;
    return f;
}

bool IsSupportedFormat(const PcmFormat& f) {
    if (f.formatTag != 1) return false;
    if (f.channels != 1 && f.channels != 2) return false;
    if (f.bitsPerSample != 8 && f.bitsPerSample != 16) return false;
    if (f.samplesPerSec < kFrequencyMin || f.samplesPerSec > kFrequencyMax) return false;
    // The derived fields must match what MakePcmFormat would compute, so a record with a wrong
    // blockAlign or byte rate is refused even when the rest is valid.
    if (f.blockAlign != f.channels * (f.bitsPerSample / 8)) return false;
    return f.avgBytesPerSec == f.samplesPerSec * f.blockAlign;
}

float GainOfHundredthsDb(int32_t v) {
    if (v <= kVolumeMin) return 0.0f;
    if (v >= 0) return 1.0f;
    // Converts hundredths of a decibel to a linear gain: -2000 gives 10^-1 = 0.1, and -600 gives
    // about 0.5.
    return static_cast<float>(std::pow(10.0, v / 2000.0));
}

// --- buffers ---

SoundBuffer::SoundBuffer(std::shared_ptr<SoundMixer> mixer, uint32_t flags, const PcmFormat& format,
                         std::shared_ptr<std::vector<uint8_t>> pcm)
    : mixer_(std::move(mixer)),
      flags_(flags),
      format_(format),
      size_(static_cast<uint32_t>(pcm->size())),
      pcm_(std::move(pcm)),
      state_(std::make_unique<BufferState>()) {
    // Registering under the lock makes the buffer visible to the mixer's buffer list only once it
    // is fully built.
    std::lock_guard<std::mutex> g(mixer_->mutex);
    mixer_->buffers.push_back(this);
}

SoundBuffer::~SoundBuffer() {
    // Taking the lock waits for any current holder to finish before the pointer leaves the list.
    std::lock_guard<std::mutex> g(mixer_->mutex);
    auto& v = mixer_->buffers;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

// Writes go straight into the shared PCM without the mixer's lock. For example, with a size of
// 1000, offset 900 and 200 bytes, usable is 100; an offset equal to the size returns null.
uint8_t* SoundBuffer::Lock(uint32_t offset, uint32_t bytes, uint32_t* usable) {
    if (usable) *usable = 0;
    if (offset >= size_) return nullptr;
    uint32_t n = std::min(bytes, size_ - offset);
    if (usable) *usable = n;
    return pcm_->data() + offset;
}

bool SoundBuffer::Play(bool looping) {
    std::lock_guard<std::mutex> g(mixer_->mutex);
    // The cursor is left where it is, so Play after Stop resumes from the stopped position.
    state_->playing = true;
    state_->looping = looping;
    return true;
}

bool SoundBuffer::Stop() {
    std::lock_guard<std::mutex> g(mixer_->mutex);
    state_->playing = false;
    return true;
}

uint32_t SoundBuffer::GetStatus() const {
    std::lock_guard<std::mutex> g(mixer_->mutex);
    uint32_t s = 0;
    if (state_->playing) s |= kStatusPlaying;
    // The looping bit is reported only while the buffer is playing.
    if (state_->playing && state_->looping) s |= kStatusLooping;
    return s;
}

bool SoundBuffer::SetCurrentPosition(uint32_t bytes) {
    if (bytes > size_) return false;
    std::lock_guard<std::mutex> g(mixer_->mutex);
    // Rounds down to a whole frame: with blockAlign 4, byte 10 becomes frame 2, read back as 8. An
    // offset equal to the size maps to frame 0. The fixed-point fraction is cleared.
    uint64_t frame = bytes / format_.blockAlign;
    if (frame * format_.blockAlign >= size_) frame = 0;
    state_->pos = frame << 32;
    return true;
}

uint32_t SoundBuffer::GetCurrentPosition() const {
    std::lock_guard<std::mutex> g(mixer_->mutex);
    // The 32.32 cursor's fractional part is dropped before the frame count is converted back to
    // bytes.
    return static_cast<uint32_t>((state_->pos >> 32) * format_.blockAlign);
}

bool SoundBuffer::SetVolume(int32_t v) {
    // A missing capability or an out-of-range value returns false before the lock is taken and
    // leaves the stored volume unchanged.
    if (!(flags_ & kBufferCtrlVolume) || v < kVolumeMin || v > kVolumeMax) return false;
    std::lock_guard<std::mutex> g(mixer_->mutex);
    state_->volume = v;
    return true;
}

bool SoundBuffer::GetVolume(int32_t* v) const {
    if (!(flags_ & kBufferCtrlVolume) || !v) return false;
    std::lock_guard<std::mutex> g(mixer_->mutex);
    *v = state_->volume;
    return true;
}

bool SoundBuffer::SetPan(int32_t p) {
    if (!(flags_ & kBufferCtrlPan) || p < kPanLeft || p > kPanRight) return false;
    std::lock_guard<std::mutex> g(mixer_->mutex);
    state_->pan = p;
    return true;
}

bool SoundBuffer::GetPan(int32_t* p) const {
    if (!(flags_ & kBufferCtrlPan) || !p) return false;
    std::lock_guard<std::mutex> g(mixer_->mutex);
    *p = state_->pan;
    return true;
}

bool SoundBuffer::SetFrequency(uint32_t hz) {
    if (!(flags_ & kBufferCtrlFrequency)) return false;
    if (hz != kFrequencyOriginal && (hz < kFrequencyMin || hz > kFrequencyMax)) return false;
    std::lock_guard<std::mutex> g(mixer_->mutex);
    state_->frequency = hz;
    return true;
}

bool SoundBuffer::GetFrequency(uint32_t* hz) const {
    if (!(flags_ & kBufferCtrlFrequency) || !hz) return false;
    std::lock_guard<std::mutex> g(mixer_->mutex);
    *hz = state_->frequency ? state_->frequency : format_.samplesPerSec;
    return true;
}

bool SoundBuffer::SetNotificationPositions(const std::vector<SoundNotify>& list) {
    if (!(flags_ & kBufferCtrlPositionNotify)) return false;
    for (const SoundNotify& n : list) {
        // The whole list is checked before anything is stored, so a refused list leaves the
        // previous notifications in place.
        if (n.offset > size_ || !n.event) return false;
    }
    std::lock_guard<std::mutex> g(mixer_->mutex);
    state_->notify = list;
    for (SoundNotify& n : state_->notify) {
        // An entry at offset 0 is stored as the size, so it fires when a looping buffer wraps back
        // to the start.
        if (n.offset == 0) n.offset = size_;  // the start of the buffer is the wrap point
    }
    return true;
}

// --- 3D ---

std::shared_ptr<Sound3DBuffer> Sound3DBuffer::Query(const std::shared_ptr<SoundBuffer>& buffer) {
    // Only buffers created with kBufferCtrl3D get 3D controls. The returned object holds the
    // buffer's shared pointer.
    if (!buffer || !(buffer->flags_ & kBufferCtrl3D)) return nullptr;
    return std::shared_ptr<Sound3DBuffer>(new Sound3DBuffer(buffer));
}

bool Sound3DBuffer::SetMode(Sound3DMode mode) {
    // Rejects values cast into Sound3DMode that name none of its three modes.
    if (mode != Sound3DMode::Normal && mode != Sound3DMode::HeadRelative && mode != Sound3DMode::Disable)
        return false;
    std::lock_guard<std::mutex> g(buffer_->mixer_->mutex);
    buffer_->state_->mode = mode;
    return true;
}

Sound3DMode Sound3DBuffer::GetMode() const {
    std::lock_guard<std::mutex> g(buffer_->mixer_->mutex);
    return buffer_->state_->mode;
}

bool Sound3DBuffer::SetPosition(const Vec3& p) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
    std::lock_guard<std::mutex> g(buffer_->mixer_->mutex);
    buffer_->state_->position = p;
    return true;
}

Vec3 Sound3DBuffer::GetPosition() const {
    std::lock_guard<std::mutex> g(buffer_->mixer_->mutex);
    return buffer_->state_->position;
}

bool Sound3DBuffer::SetMinDistance(float d) {
    // The negated comparison also rejects NaN, because every comparison with NaN is false.
    if (!(d > 0) || !std::isfinite(d)) return false;
    std::lock_guard<std::mutex> g(buffer_->mixer_->mutex);
    buffer_->state_->minDistance = d;
    return true;
}

bool Sound3DBuffer::SetMaxDistance(float d) {
    if (!(d > 0) || !std::isfinite(d)) return false;
    std::lock_guard<std::mutex> g(buffer_->mixer_->mutex);
    buffer_->state_->maxDistance = d;
    return true;
}

float Sound3DBuffer::GetMinDistance() const {
    std::lock_guard<std::mutex> g(buffer_->mixer_->mutex);
    return buffer_->state_->minDistance;
}

float Sound3DBuffer::GetMaxDistance() const {
    std::lock_guard<std::mutex> g(buffer_->mixer_->mutex);
    return buffer_->state_->maxDistance;
}

// --- listener ---

void SoundListener::SetPosition(const Vec3& p, bool deferred) {
    std::lock_guard<std::mutex> g(mixer_->mutex);
    // The deferred record is updated even for immediate changes; otherwise a later CommitDeferred
    // would copy a stale position back over the live one.
    mixer_->deferred.position = p;
    if (!deferred) mixer_->listener.position = p;
}

Vec3 SoundListener::GetPosition() const {
    std::lock_guard<std::mutex> g(mixer_->mutex);
    return mixer_->listener.position;
}

bool SoundListener::SetOrientation(const Vec3& front, const Vec3& top, bool deferred) {
    Vec3 f = Vec3Normalized(front);
    Vec3 t = Vec3Normalized(top);
    Vec3 r = Vec3CrossOf(t, f);
    float len = Vec3Length(r);
    // A zero input or a parallel front and top gives a right vector that is zero or not finite.
    // Such a pair is refused before anything is stored.
    if (!std::isfinite(len) || len < 1e-6f) return false;
    std::lock_guard<std::mutex> g(mixer_->mutex);
    mixer_->deferred.front = f;
    mixer_->deferred.top = t;
    mixer_->deferred.right = r / len;
    if (!deferred) {
        mixer_->listener.front = f;
        mixer_->listener.top = t;
        mixer_->listener.right = r / len;
    }
    return true;
}

void SoundListener::GetOrientation(Vec3* front, Vec3* top) const {
    std::lock_guard<std::mutex> g(mixer_->mutex);
    if (front) *front = mixer_->listener.front;
    if (top) *top = mixer_->listener.top;
}

void SoundListener::SetVelocity(const Vec3& v, bool deferred) {
    std::lock_guard<std::mutex> g(mixer_->mutex);
    mixer_->deferred.velocity = v;
    if (!deferred) mixer_->listener.velocity = v;
}

Vec3 SoundListener::GetVelocity() const {
    std::lock_guard<std::mutex> g(mixer_->mutex);
    return mixer_->listener.velocity;
}

void SoundListener::CommitDeferred() {
    std::lock_guard<std::mutex> g(mixer_->mutex);
    // Copies every field at once, including changes that were already applied immediately.
    mixer_->listener = mixer_->deferred;
}

// --- device ---

std::unique_ptr<SoundDevice> SoundDevice::Open(SoundOutputKind kind, std::string* error) {
    std::unique_ptr<SoundDevice> d(new SoundDevice());
    d->kind_ = kind;
    // The mixer is created before the output, because each output starts pulling from it as soon
    // as it is opened.
    d->mixer_ = std::make_shared<SoundMixer>();
    switch (kind) {
        case SoundOutputKind::Sdl:
            d->output_ = OpenSdlOutput(d->mixer_, error);
            // Returning null destroys the partly built device together with its mixer.
            if (!d->output_) return nullptr;
            break;
        case SoundOutputKind::NullRealtime:
            d->output_ = OpenNullRealtimeOutput(d->mixer_);
            break;
        case SoundOutputKind::NullManual:
            // A manual device has no output; it mixes only when Advance is called.
            break;
    }
    return d;
}

// Stops the output, and with it any thread calling Mix, before the other members are destroyed.
// The mixer itself lives on in any buffer still holding it.
SoundDevice::~SoundDevice() { output_.reset(); }

std::shared_ptr<SoundBuffer> SoundDevice::CreateBuffer(uint32_t flags, uint32_t bytes, const PcmFormat& format,
                                                       std::string* error) {
    auto fail = [&](const char* why) -> std::shared_ptr<SoundBuffer> {
        if (error) *error = why;
        return nullptr;
    };
    if (flags & kBufferPrimary) return fail("a primary buffer is made by CreatePrimaryBuffer");
    if ((flags & kBufferCtrl3D) && (flags & kBufferCtrlPan)) return fail("3D buffers have no pan control");
    if (!IsSupportedFormat(format)) return fail("unsupported PCM format");
    // The format check runs first, which guarantees a nonzero blockAlign for the modulo.
    if (bytes == 0 || bytes > kBufferSizeMax || bytes % format.blockAlign != 0)
        return fail("buffer size out of range or not a whole number of frames");
    // Silence is 0x80 for unsigned 8-bit samples and 0 for signed 16-bit samples.
    auto pcm = std::make_shared<std::vector<uint8_t>>(bytes, format.bitsPerSample == 8 ? 0x80 : 0x00);
    return std::shared_ptr<SoundBuffer>(new SoundBuffer(mixer_, flags, format, std::move(pcm)));
}

std::shared_ptr<SoundBuffer> SoundDevice::DuplicateBuffer(const std::shared_ptr<SoundBuffer>& original) {
    if (!original) return nullptr;
    // The copy is built before the lock is taken because the constructor locks the same
    // non-recursive mutex. The copy shares the PCM and starts stopped at position 0.
    std::shared_ptr<SoundBuffer> copy(
        new SoundBuffer(original->mixer_, original->flags_, original->format_, original->pcm_));
    std::lock_guard<std::mutex> g(original->mixer_->mutex);
    copy->state_->volume = original->state_->volume;
    copy->state_->pan = original->state_->pan;
    copy->state_->frequency = original->state_->frequency;
    return copy;
}

bool SoundDevice::CreatePrimaryBuffer(bool with3D) {
    // A repeat call changes nothing, so asking for 3D on a second call creates no listener.
    if (primary_) return true;
    primary_ = true;
    primaryFormat_ = MakePcmFormat(2, kMixRate, 16);
    if (with3D) listener_ = std::make_shared<SoundListener>(mixer_);
    return true;
}

bool SoundDevice::SetPrimaryFormat(const PcmFormat& format) {
    if (!primary_ || !IsSupportedFormat(format)) return false;
    // The format is only stored; the mix keeps its fixed format.
    primaryFormat_ = format;
    return true;
}

bool SoundDevice::Advance(uint32_t frames, std::vector<int16_t>* out) {
    if (kind_ != SoundOutputKind::NullManual) return false;
    std::vector<int16_t> scratch;
    // Without an out vector, the frames are mixed into a local buffer that is thrown away, so
    // cursors and notifications still advance.
    std::vector<int16_t>& dst = out ? *out : scratch;
    size_t at = dst.size();
    // New samples are appended after any already in the vector, at two int16 values per frame.
    dst.resize(at + static_cast<size_t>(frames) * 2);
    mixer_->Mix(dst.data() + at, frames);
    return true;
}

uint64_t SoundDevice::GetFramesMixed() const { return mixer_->FramesMixed(); }

}  // namespace platform
