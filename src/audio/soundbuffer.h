// Sound buffers: a decoder stream turned into a platform sound buffer.
// CStaticSoundBuffer decodes the whole sound at load; CStreamSoundBuffer
// plays through a sixteen-segment ring that its own refill thread keeps
// fifteen segments ahead, honouring the stream's loop points and count.
//
// Volume and pan come raw (hundredths of a decibel, -10000..0 and
// -10000..10000) or scaled (volume 1..10000 where 10000 is full, pan
// -10000..10000) through the base class.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/oggstream.h"
#include "platform/sound/sound.h"
#include "platform/sys/sync.h"

class CSoundDevice;

class CSoundBuffer {
public:
    explicit CSoundBuffer(bool use3D) : m_3D(use3D) {}
    virtual ~CSoundBuffer() = default;
    CSoundBuffer(const CSoundBuffer&) = delete;
    CSoundBuffer& operator=(const CSoundBuffer&) = delete;

    virtual bool Play(bool flag) = 0;
    virtual bool Stop() = 0;
    virtual bool IsPlaying() = 0;
    virtual bool SetVolumeRaw(int32_t v) = 0;
    virtual bool GetVolumeRaw(int32_t* v) = 0;
    virtual bool SetVolume(int v);
    virtual bool GetVolume(int* v);
    virtual bool SetPanRaw(int32_t p) = 0;
    virtual bool GetPanRaw(int32_t* p) = 0;
    virtual bool SetPan(int p);
    virtual bool GetPan(int* p);
    virtual bool SetPosition(uint32_t bytes) = 0;
    virtual bool GetPosition(uint32_t* pos) = 0;
    virtual bool SetFrequency(uint32_t hz) = 0;
    virtual bool GetFrequency(uint32_t* hz) = 0;

    // The scales, shared with anything that converts volume or pan.
    static int32_t VolumeToRaw(int v);  // 1..10000 (clamped) -> -10000..0
    static int RawToVolume(int32_t raw);
    static int32_t PanToRaw(int p);     // -10000..10000 -> -10000..10000
    static int RawToPan(int32_t raw);

    bool Is3D() const { return m_3D != 0; }
    CSoundStream* GetStream() const { return m_Stream; }
    // The platform buffer (null until created); a sound's own voice and the
    // volume commands use it directly.
    virtual std::shared_ptr<platform::SoundBuffer> GetBuffer() = 0;

protected:
    uint8_t m_3D;
    CSoundStream* m_Stream = nullptr;  // not owned
};

class CStaticSoundBuffer : public CSoundBuffer {
public:
    explicit CStaticSoundBuffer(bool use3D) : CSoundBuffer(use3D) {}
    ~CStaticSoundBuffer() override;

    bool Create(CSoundDevice* device, CSoundStream* stream);
    // Plays from the start, or with `resume` from where the cursor stands;
    // loops the whole sound when the stream's loop count is negative.
    bool Play(bool resume) override;
    bool Stop() override;
    bool IsPlaying() override;
    bool SetVolumeRaw(int32_t v) override;
    bool GetVolumeRaw(int32_t* v) override;
    bool SetPanRaw(int32_t p) override;
    bool GetPanRaw(int32_t* p) override;
    bool SetPosition(uint32_t bytes) override;  // the play cursor
    bool GetPosition(uint32_t* pos) override;
    bool SetFrequency(uint32_t hz) override;
    bool GetFrequency(uint32_t* hz) override;
    std::shared_ptr<platform::SoundBuffer> GetBuffer() override { return m_Buffer; }

private:
    std::shared_ptr<platform::SoundBuffer> m_Buffer;
};

class CStreamSoundBuffer : public CSoundBuffer {
public:
    static constexpr uint32_t kSegments = 16;

    explicit CStreamSoundBuffer(bool use3D) : CSoundBuffer(use3D) {}
    ~CStreamSoundBuffer() override;

    // 3/16 s of the stream's format, rounded up to whole frames.
    static uint32_t SegmentSize(const PcmFormat& format);

    bool Create(CSoundDevice* device, CSoundStream* stream);
    // With `restart` refills from the start of the stream; without it
    // resumes where it stopped.
    bool Play(bool restart) override;
    bool Stop() override;
    bool IsPlaying() override;
    bool SetVolumeRaw(int32_t v) override;
    bool GetVolumeRaw(int32_t* v) override;
    bool SetPanRaw(int32_t p) override;
    bool GetPanRaw(int32_t* p) override;
    // Bytes of decoded PCM: moves both the stream and the read position
    // (the ring is not refilled). GetPosition gives the stream's frame.
    bool SetPosition(uint32_t bytes) override;
    bool GetPosition(uint32_t* pos) override;
    bool SetFrequency(uint32_t hz) override;
    bool GetFrequency(uint32_t* hz) override;
    std::shared_ptr<platform::SoundBuffer> GetBuffer() override;

    uint32_t GetBufferSize() const { return m_BufferSize; }
    uint32_t GetSegmentSize() const { return m_SegmentSize; }
    int32_t GetPendingCount();
    // A display tag of the stream (COggStream::GetTag ids), read under the
    // buffer lock like every other use of the stream.
    void GetTag(int id, std::string* out);
    // Segment ends the refill thread has handled (tests wait on it).
    uint32_t GetRefillCount() const { return m_RefillCount.load(); }
    // Segments the refill thread still has to write ahead of the play cursor.
    uint32_t GetSegmentsOwed();

private:
    class CallerLock;

    bool FillSegment();
    void EndData();
    void EndLoopHere();
    void RepeatKeptLoop();
    void CountCrossings();
    bool JumpToLoopStart();
    bool SyncStream();
    void KeepLoopData(const uint8_t* data, uint32_t bytes);
    bool LoopKept() const { return m_LoopStart < m_LoopEnd && m_LoopDataBytes == m_LoopEnd - m_LoopStart; }
    void RefillLoop();
    void ReleaseAll();

    platform::RecursiveLock m_Lock;
    // Threads other than the refill thread waiting for or holding the lock;
    // the refill thread leaves it to them between two segments.
    std::atomic<int> m_Callers{0};
    platform::Event m_CallersGone;
    uint32_t m_BufferSize = 0;
    uint32_t m_SegmentSize = 0;
    std::unique_ptr<platform::Event> m_NotifyEvent;
    std::unique_ptr<platform::Event> m_QuitEvent;
    PcmFormat m_Format{};
    std::thread m_Thread;
    uint32_t m_WriteOffset = 0;
    uint32_t m_ReadPosition = 0;
    uint32_t m_LoopStart = 0;
    uint32_t m_LoopEnd = 0;
    uint32_t m_DataEnd = 0;
    int32_t m_LoopCount = 0;
    int32_t m_PendingCount = 0;
    uint32_t m_PlaySegment = 0;  // the segment the play cursor was in at the last refill
    uint32_t m_SegmentsOwed = 0;  // written by the refill thread, one per hold of the lock
    // A loop no longer than a segment is decoded once, on its first pass,
    // and copied on every later pass, so a refill costs one segment's
    // decoding however short the loop.
    std::vector<uint8_t> m_LoopData;  // a segment's room, made by Create
    uint32_t m_LoopDataBytes = 0;     // kept from the loop start on
    uint32_t m_LoopRepeatBytes = 0;   // whole passes of the kept loop in m_LoopData
    bool m_StreamSynced = true;       // the stream stands at the read position
    std::shared_ptr<platform::SoundBuffer> m_Buffer;
    std::atomic<uint32_t> m_RefillCount{0};
};
