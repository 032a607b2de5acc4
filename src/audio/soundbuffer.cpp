#include "audio/soundbuffer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "audio/audio.h"

namespace {

constexpr uint32_t kStaticFlags = platform::kBufferGlobalFocus | platform::kBufferCtrlVolume |
                                  platform::kBufferCtrlFrequency | platform::kBufferLocSoftware;
constexpr uint32_t kStreamFlags = kStaticFlags | platform::kBufferCtrlPositionNotify;
// 3D buffers take the 3D control in place of pan.
uint32_t WithPanOr3D(uint32_t flags, bool use3D) {
    return flags | (use3D ? platform::kBufferCtrl3D : platform::kBufferCtrlPan);
}

int32_t TruncHundredths(double x) { return static_cast<int32_t>(std::trunc(std::floor(x + 0.05) / 100.0)); }

// What a static sound reserves before it knows its decoded size (about 24 s
// of stereo 44.1 kHz); longer sounds grow past it.
constexpr uint64_t kStaticReserveMax = uint64_t(4) << 20;

// Frames to bytes, kept below 4 GiB on whole frames.
uint32_t FramesToBytes(uint64_t frames, uint32_t blockAlign) {
    uint64_t bytes = frames * blockAlign;
    uint64_t cap = (uint64_t(UINT32_MAX) / blockAlign) * blockAlign;
    return static_cast<uint32_t>(std::min(bytes, cap));
}

}  // namespace

// --- scales ---

int32_t CSoundBuffer::VolumeToRaw(int v) {
    v = std::clamp(v, 1, 10000);
    return TruncHundredths(250000.0 * std::log10(v / 10000.0));
}

int CSoundBuffer::RawToVolume(int32_t raw) { return TruncHundredths(100.0 * 10000.0 * std::pow(10.0, raw / 2500.0)); }

int32_t CSoundBuffer::PanToRaw(int p) {
    if (p == 0) return 0;
    if (p < 0) {
        int y = std::max(p + 10000, 1);
        return TruncHundredths(250000.0 * std::log10(y / 10000.0));
    }
    int y = std::min(p, 9999);
    return TruncHundredths(-250000.0 * std::log10((10000 - y) / 10000.0));
}

int CSoundBuffer::RawToPan(int32_t raw) {
    if (raw == 0) return 0;
    double value = raw < 0 ? -(10001.0 - 10000.0 / std::pow(10.0, -raw / 2500.0))
                           : 10001.0 - 10000.0 / std::pow(10.0, raw / 2500.0);
    return TruncHundredths(100.0 * value);
}

bool CSoundBuffer::SetVolume(int v) { return SetVolumeRaw(VolumeToRaw(v)); }

bool CSoundBuffer::GetVolume(int* v) {
    int32_t raw = 0;
    if (!GetVolumeRaw(&raw)) return false;
    *v = RawToVolume(raw);
    return true;
}

bool CSoundBuffer::SetPan(int p) { return SetPanRaw(PanToRaw(p)); }

bool CSoundBuffer::GetPan(int* p) {
    int32_t raw = 0;
    if (!GetPanRaw(&raw)) return false;
    *p = RawToPan(raw);
    return true;
}

// --- static ---

CStaticSoundBuffer::~CStaticSoundBuffer() {
    if (m_Buffer) m_Buffer->Stop();
}

bool CStaticSoundBuffer::Create(CSoundDevice* device, CSoundStream* stream) {
    platform::SoundDevice* dev = device ? device->GetDevice() : nullptr;
    if (!dev || !stream) return false;
    PcmFormat format;
    stream->GetFormat(&format);
    if (!platform::IsSupportedFormat(format)) {
        AudioLog("CStaticSoundBuffer::Create: unsupported PCM format");
        return false;
    }
    // The stream's length is only what its last page claims: the buffer is
    // sized by what decodes, so a file that lies costs what its data does.
    const uint32_t cap = platform::kBufferSizeMax / format.blockAlign * format.blockAlign;
    const uint64_t claimed = uint64_t(stream->GetLength()) * format.blockAlign;
    stream->Seek(0);  // a stream read before still gives the whole sound
    std::vector<uint8_t> pcm;
    pcm.reserve(static_cast<size_t>(std::min<uint64_t>({claimed, cap, kStaticReserveMax})));
    constexpr uint32_t kChunk = 64 * 1024;
    for (;;) {
        const size_t at = pcm.size();
        const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(kChunk, cap - at));
        if (want == 0) break;
        pcm.resize(at + want);
        uint32_t got = 0;
        if (!stream->Read(pcm.data() + at, want, &got)) return false;
        pcm.resize(at + got);
        if (got < want) break;  // the end of the data
    }
    pcm.resize(pcm.size() / format.blockAlign * format.blockAlign);
    if (pcm.empty()) {
        AudioLog("CStaticSoundBuffer::Create: sound length out of range");
        return false;
    }
    std::string error;
    auto buffer = dev->CreateBuffer(WithPanOr3D(kStaticFlags, Is3D()), static_cast<uint32_t>(pcm.size()), format, &error);
    if (!buffer) {
        AudioLog("CStaticSoundBuffer::Create: " + error);
        return false;
    }
    uint32_t usable = 0;
    uint8_t* dst = buffer->Lock(0, static_cast<uint32_t>(pcm.size()), &usable);
    const bool ok = dst && usable == pcm.size();
    if (ok) std::memcpy(dst, pcm.data(), usable);
    buffer->Unlock();
    if (!ok) return false;
    if (m_Buffer) m_Buffer->Stop();
    m_Buffer = std::move(buffer);
    m_Stream = stream;
    return true;
}

bool CStaticSoundBuffer::Play(bool resume) {
    if (!m_Buffer) return false;
    m_Buffer->Stop();
    if (!resume) m_Buffer->SetCurrentPosition(0);
    return m_Buffer->Play(m_Stream && m_Stream->GetLoopCount() < 0);
}

bool CStaticSoundBuffer::Stop() { return m_Buffer && m_Buffer->Stop(); }
bool CStaticSoundBuffer::IsPlaying() { return m_Buffer && (m_Buffer->GetStatus() & platform::kStatusPlaying); }
bool CStaticSoundBuffer::SetVolumeRaw(int32_t v) { return m_Buffer && m_Buffer->SetVolume(v); }
bool CStaticSoundBuffer::GetVolumeRaw(int32_t* v) { return m_Buffer && m_Buffer->GetVolume(v); }
bool CStaticSoundBuffer::SetPanRaw(int32_t p) { return m_Buffer && m_Buffer->SetPan(p); }
bool CStaticSoundBuffer::GetPanRaw(int32_t* p) { return m_Buffer && m_Buffer->GetPan(p); }
bool CStaticSoundBuffer::SetPosition(uint32_t bytes) { return m_Buffer && m_Buffer->SetCurrentPosition(bytes); }

bool CStaticSoundBuffer::GetPosition(uint32_t* pos) {
    if (!m_Buffer || !pos) return false;
    *pos = m_Buffer->GetCurrentPosition();
    return true;
}

bool CStaticSoundBuffer::SetFrequency(uint32_t hz) { return m_Buffer && m_Buffer->SetFrequency(hz); }
bool CStaticSoundBuffer::GetFrequency(uint32_t* hz) { return m_Buffer && m_Buffer->GetFrequency(hz); }

// --- streaming ---

// The buffer lock as any thread but the refill thread takes it.
class CStreamSoundBuffer::CallerLock {
public:
    explicit CallerLock(CStreamSoundBuffer& b) : b_(b) {
        ++b_.m_Callers;
        b_.m_Lock.Lock();
    }
    ~CallerLock() {
        b_.m_Lock.Unlock();
        if (--b_.m_Callers == 0) b_.m_CallersGone.Set();
    }
    CallerLock(const CallerLock&) = delete;
    CallerLock& operator=(const CallerLock&) = delete;

private:
    CStreamSoundBuffer& b_;
};

uint32_t CStreamSoundBuffer::SegmentSize(const PcmFormat& format) {
    uint64_t ba = format.blockAlign ? format.blockAlign : 1;
    uint64_t bytes = ba * format.samplesPerSec * 3 / 16;
    bytes = (bytes + ba - 1) / ba * ba;
    return static_cast<uint32_t>(std::min<uint64_t>(bytes, platform::kBufferSizeMax / kSegments));
}

CStreamSoundBuffer::~CStreamSoundBuffer() { ReleaseAll(); }

void CStreamSoundBuffer::ReleaseAll() {
    {
        CallerLock g(*this);
        if (m_Buffer) {
            m_Buffer->Stop();
            m_Buffer->SetNotificationPositions({});
            m_Buffer.reset();
        }
    }
    // The refill thread may be waiting for the lock just left: it finds no
    // buffer and ends, or it sees the quit event.
    if (m_QuitEvent) m_QuitEvent->Set();
    if (m_Thread.joinable()) m_Thread.join();
    m_NotifyEvent.reset();
    m_QuitEvent.reset();
}

bool CStreamSoundBuffer::Create(CSoundDevice* device, CSoundStream* stream) {
    platform::SoundDevice* dev = device ? device->GetDevice() : nullptr;
    if (!dev || !stream) return false;
    ReleaseAll();
    PcmFormat format;
    stream->GetFormat(&format);
    if (!platform::IsSupportedFormat(format)) {
        AudioLog("CStreamSoundBuffer::Create: unsupported PCM format");
        return false;
    }
    uint32_t segment = SegmentSize(format);
    uint32_t size = segment * kSegments;
    std::string error;
    auto buffer = dev->CreateBuffer(WithPanOr3D(kStreamFlags, Is3D()), size, format, &error);
    if (!buffer) {
        AudioLog("CStreamSoundBuffer::Create: " + error);
        return false;
    }
    auto notify = std::make_unique<platform::Event>();
    auto quit = std::make_unique<platform::Event>();
    std::vector<platform::SoundNotify> positions;
    for (uint32_t i = 0; i < kSegments; ++i) positions.push_back({(i + 1) * segment, notify.get()});
    if (!buffer->SetNotificationPositions(positions)) {
        AudioLog("CStreamSoundBuffer::Create: notifications refused");
        return false;
    }
    {
        CallerLock g(*this);
        m_Buffer = std::move(buffer);
        m_BufferSize = size;
        m_SegmentSize = segment;
        m_Format = format;
        m_Stream = stream;
        m_NotifyEvent = std::move(notify);
        m_QuitEvent = std::move(quit);
        m_WriteOffset = m_ReadPosition = m_LoopStart = m_LoopEnd = m_DataEnd = m_PlaySegment = 0;
        m_LoopCount = m_PendingCount = 0;
        m_SegmentsOwed = m_LoopDataBytes = m_LoopRepeatBytes = 0;
        m_StreamSynced = true;
        m_LoopData.assign(segment, 0);
    }
    m_Thread = std::thread([this] { RefillLoop(); });
    return true;
}

void CStreamSoundBuffer::RefillLoop() {
    platform::Event* events[2] = {m_NotifyEvent.get(), m_QuitEvent.get()};
    for (;;) {
        int which = platform::WaitAny(events, 2);
        if (which != 0) return;  // quit, or a failed wait
        // One segment per hold of the lock: the main thread never waits
        // behind more than one segment's decoding.
        for (bool more = true; more;) {
            // A thread waiting for the lock goes first: taken straight back,
            // the lock would keep it out for segment after segment.
            while (m_Callers.load() > 0) m_CallersGone.Wait();
            platform::LockGuard g(m_Lock);
            if (!m_Buffer) return;
            CountCrossings();
            more = m_SegmentsOwed > 0;
            if (more) {
                --m_SegmentsOwed;
                FillSegment();
            }
        }
    }
}

void CStreamSoundBuffer::CountCrossings() {
    // Count the segment ends the play cursor has passed since the last
    // look: a notification left over from before a restart finds the cursor
    // where the restart put it and counts nothing against the new play, and
    // ends passed while this thread was late all count.
    const uint32_t segment = m_Buffer->GetCurrentPosition() / m_SegmentSize % kSegments;
    for (uint32_t crossed = (segment + kSegments - m_PlaySegment) % kSegments; crossed > 0; --crossed) {
        if (m_PendingCount > 0) --m_PendingCount;
        if (m_PendingCount == 0 && m_LoopCount == 0 && m_ReadPosition == m_DataEnd) m_Buffer->Stop();
        if (m_PendingCount + int32_t(m_SegmentsOwed) < static_cast<int32_t>(kSegments) - 1) ++m_SegmentsOwed;
        m_RefillCount.fetch_add(1);
    }
    m_PlaySegment = segment;
}

void CStreamSoundBuffer::EndData() {
    m_LoopCount = 0;
    m_DataEnd = m_ReadPosition;
}

bool CStreamSoundBuffer::JumpToLoopStart() {
    if (LoopKept()) {
        m_StreamSynced = false;  // the kept copy plays; the stream stays where it was
    } else {
        m_StreamSynced = m_Stream->Seek(m_LoopStart / m_Format.blockAlign);
        if (!m_StreamSynced) return false;
    }
    m_ReadPosition = m_LoopStart;
    return true;
}

bool CStreamSoundBuffer::SyncStream() {
    if (!m_StreamSynced) m_StreamSynced = m_Stream->Seek(m_ReadPosition / m_Format.blockAlign);
    return m_StreamSynced;
}

void CStreamSoundBuffer::KeepLoopData(const uint8_t* data, uint32_t bytes) {
    const uint32_t loop = m_LoopEnd - m_LoopStart;
    if (m_LoopStart >= m_LoopEnd || loop > m_LoopData.size()) return;
    // Only what continues the kept part from the loop start, up to the loop end.
    uint32_t from = m_ReadPosition, to = m_ReadPosition + bytes;
    const uint32_t keptEnd = m_LoopStart + m_LoopDataBytes;
    if (from > keptEnd || to <= keptEnd) return;
    to = std::min(to, m_LoopEnd);
    if (to <= keptEnd) return;
    std::memcpy(m_LoopData.data() + m_LoopDataBytes, data + (keptEnd - from), to - keptEnd);
    m_LoopDataBytes += to - keptEnd;
    RepeatKeptLoop();
}

void CStreamSoundBuffer::EndLoopHere() {
    // What the decoder could not give is never asked again: the loop is what
    // came, and a loop with nothing in it ends the sound.
    if (m_ReadPosition <= m_LoopStart) {
        EndData();
        return;
    }
    m_LoopEnd = m_ReadPosition;
    RepeatKeptLoop();
}

void CStreamSoundBuffer::RepeatKeptLoop() {
    const uint32_t loop = m_LoopEnd - m_LoopStart;
    if (m_LoopStart >= m_LoopEnd || loop > m_LoopData.size() || m_LoopDataBytes < loop) return;
    // Whole: repeated through the room, so that a segment takes a few copies
    // however short the loop.
    m_LoopRepeatBytes = static_cast<uint32_t>(m_LoopData.size()) / loop * loop;
    for (uint32_t at = loop; at < m_LoopRepeatBytes;) {
        const uint32_t n = std::min(at, m_LoopRepeatBytes - at);
        std::memcpy(m_LoopData.data() + at, m_LoopData.data(), n);
        at += n;
    }
}

bool CStreamSoundBuffer::FillSegment() {
    uint32_t usable = 0;
    uint8_t* dst = m_Buffer ? m_Buffer->Lock(m_WriteOffset, m_SegmentSize, &usable) : nullptr;
    if (!dst || usable < m_SegmentSize || !m_Stream) return false;
    uint32_t filled = 0;
    bool jumped = false;
    while (filled < m_SegmentSize) {
        const bool atEnd = m_StreamSynced && m_Stream->IsEOF();
        if (m_LoopCount != 0 && (m_ReadPosition >= m_LoopEnd || atEnd)) {
            if (m_LoopStart >= m_LoopEnd) {
                if (m_LoopCount <= 0) {  // an endless loop over nothing: the data ends here
                    EndData();
                    break;
                }
                m_LoopCount = 0;
            }
            if (!JumpToLoopStart()) {
                EndData();
                break;
            }
            if (m_LoopCount > 0) --m_LoopCount;
            jumped = true;
        }
        uint32_t limit = m_LoopCount != 0 ? m_LoopEnd : m_DataEnd;
        uint32_t n = std::min(limit > m_ReadPosition ? limit - m_ReadPosition : 0u, m_SegmentSize - filled);
        if (n == 0) {
            if (m_LoopCount == 0) EndData();
            break;
        }
        if (m_LoopCount != 0 && !m_StreamSynced && LoopKept() && m_ReadPosition >= m_LoopStart) {
            // Inside a kept loop: as many passes at once as the copy holds
            // and the count allows, each pass past the end one jump back.
            const uint32_t loop = m_LoopEnd - m_LoopStart, at = m_ReadPosition - m_LoopStart;
            uint64_t can = m_LoopRepeatBytes - at;
            if (m_LoopCount > 0) can = std::min<uint64_t>(can, loop - at + uint64_t(m_LoopCount) * loop);
            const uint32_t copy = static_cast<uint32_t>(std::min<uint64_t>(can, m_SegmentSize - filled));
            std::memcpy(dst + filled, m_LoopData.data() + at, copy);
            filled += copy;
            const uint32_t end = at + copy, jumps = (end - 1) / loop;
            m_ReadPosition = m_LoopStart + (end - jumps * loop);
            if (m_LoopCount > 0) m_LoopCount -= static_cast<int32_t>(jumps);
            jumped = false;
            continue;
        }
        if (!SyncStream()) {
            EndData();
            break;
        }
        if (m_LoopCount == 0 && m_Stream->IsEOF()) {
            EndData();
            break;
        }
        uint32_t got = 0;
        if (!m_Stream->Read(dst + filled, n, &got)) {
            EndData();
            break;
        }
        if (got > 0) jumped = false;
        KeepLoopData(dst + filled, got);
        filled += got;
        m_ReadPosition += got;
        // A pass of the loop that the decoder ended early (the data is
        // shorter than claimed, or a page is damaged) would be decoded again
        // for a frame or two on every pass.
        if (m_LoopCount != 0 && m_Stream->IsEOF() && m_ReadPosition < m_LoopEnd &&
            (jumped || m_ReadPosition > m_LoopStart))
            EndLoopHere();
    }
    if (filled > 0) ++m_PendingCount;
    std::memset(dst + filled, m_Format.bitsPerSample == 8 ? 0x80 : 0x00, m_SegmentSize - filled);
    m_WriteOffset += m_SegmentSize;
    if (m_WriteOffset >= m_BufferSize) m_WriteOffset = 0;
    m_Buffer->Unlock();
    return true;
}

bool CStreamSoundBuffer::Play(bool restart) {
    CallerLock g(*this);
    if (!m_Buffer || !m_Stream) return false;
    m_Buffer->Stop();
    if (restart) {
        const uint32_t ba = m_Format.blockAlign;
        m_Buffer->SetCurrentPosition(0);
        m_PlaySegment = 0;
        m_Stream->Seek(0);
        m_StreamSynced = true;
        m_WriteOffset = 0;
        m_ReadPosition = 0;
        m_LoopStart = FramesToBytes(m_Stream->GetLoopStart(), ba);
        m_LoopEnd = FramesToBytes(m_Stream->GetLoopEnd(), ba);
        m_DataEnd = FramesToBytes(m_Stream->GetLength(), ba);
        m_LoopCount = m_Stream->GetLoopCount();
        m_LoopDataBytes = m_LoopRepeatBytes = 0;
        m_PendingCount = 0;
        // The first segment is written here so the sound starts on its own
        // data; the refill thread writes the other fourteen well before the
        // cursor reaches them, one at a time.
        FillSegment();
        m_SegmentsOwed = kSegments - 2;
        m_NotifyEvent->Set();
    }
    return m_Buffer->Play(true);
}

bool CStreamSoundBuffer::Stop() {
    CallerLock g(*this);
    return m_Buffer && m_Buffer->Stop();
}

bool CStreamSoundBuffer::IsPlaying() {
    CallerLock g(*this);
    return m_Buffer && (m_Buffer->GetStatus() & platform::kStatusPlaying);
}

bool CStreamSoundBuffer::SetVolumeRaw(int32_t v) {
    CallerLock g(*this);
    return m_Buffer && m_Buffer->SetVolume(v);
}

bool CStreamSoundBuffer::GetVolumeRaw(int32_t* v) {
    CallerLock g(*this);
    return m_Buffer && m_Buffer->GetVolume(v);
}

bool CStreamSoundBuffer::SetPanRaw(int32_t p) {
    CallerLock g(*this);
    return m_Buffer && m_Buffer->SetPan(p);
}

bool CStreamSoundBuffer::GetPanRaw(int32_t* p) {
    CallerLock g(*this);
    return m_Buffer && m_Buffer->GetPan(p);
}

bool CStreamSoundBuffer::SetPosition(uint32_t bytes) {
    CallerLock g(*this);
    if (!m_Stream || m_Format.blockAlign == 0) return false;
    uint32_t frame = bytes / m_Format.blockAlign;
    if (!m_Stream->Seek(frame)) return false;
    m_ReadPosition = frame * m_Format.blockAlign;
    m_StreamSynced = true;
    return true;
}

bool CStreamSoundBuffer::GetPosition(uint32_t* pos) {
    CallerLock g(*this);
    if (!m_Stream || !pos) return false;
    *pos = m_Stream->Tell();
    return true;
}

bool CStreamSoundBuffer::SetFrequency(uint32_t hz) {
    auto b = GetBuffer();
    return b && b->SetFrequency(hz);
}

bool CStreamSoundBuffer::GetFrequency(uint32_t* hz) {
    auto b = GetBuffer();
    return b && b->GetFrequency(hz);
}

std::shared_ptr<platform::SoundBuffer> CStreamSoundBuffer::GetBuffer() {
    CallerLock g(*this);
    return m_Buffer;
}

void CStreamSoundBuffer::GetTag(int id, std::string* out) {
    CallerLock g(*this);
    if (m_Stream)
        m_Stream->GetTag(id, out);
    else
        out->clear();
}

uint32_t CStreamSoundBuffer::GetSegmentsOwed() {
    CallerLock g(*this);
    return m_SegmentsOwed;
}

int32_t CStreamSoundBuffer::GetPendingCount() {
    CallerLock g(*this);
    return m_PendingCount;
}
