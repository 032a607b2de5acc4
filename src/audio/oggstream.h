// Decoder streams: CSoundStream is what the sound buffers pull 16-bit PCM
// from; COggStream decodes Ogg Vorbis from a loose file or from a block of
// memory (the caller keeps the block alive while the stream is open), and
// reads the loop tags ("loopstart=", "loopin=", "loopend=", "loopout=",
// "looplength=", "loopcount=", any case) and the display tags.
#pragma once
#ifndef OV_EXCLUDE_STATIC_CALLBACKS
#define OV_EXCLUDE_STATIC_CALLBACKS
#endif
#include <vorbis/vorbisfile.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/sound/sound.h"

using PcmFormat = platform::PcmFormat;

class CSoundStream {
public:
    virtual ~CSoundStream() = default;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // Decodes up to `bytes` bytes; *got receives what came. True even when
    // fewer bytes came (the end-of-stream flag tells why).
    virtual bool Read(void* dst, uint32_t bytes, uint32_t* got) = 0;
    virtual bool Seek(uint32_t frame) = 0;
    virtual uint32_t Tell() = 0;
    virtual bool IsEOF() const = 0;
    virtual void GetFormat(PcmFormat* out) const = 0;
    virtual uint32_t GetLength() const = 0;  // sample frames
    virtual uint32_t GetLoopStart() const = 0;
    virtual void SetLoopStart(uint32_t frame) = 0;
    virtual uint32_t GetLoopEnd() const = 0;
    virtual void SetLoopEnd(uint32_t frame) = 0;
    // -1 loops endlessly, 0 plays once, n > 0 jumps back n more times.
    virtual int32_t GetLoopCount() const = 0;
    virtual void SetLoopCount(int32_t count) = 0;
    virtual bool IsLong() const = 0;
    // 1 TITLE, 2 ARTIST, 3 ALBUM, 4 COMMENT, 5 GENRE, 6 DATE, in CP932; "" otherwise.
    virtual void GetTag(int id, std::string* out) = 0;
};

// Where the decoder's bytes come from; the decoder callbacks get a pointer to it.
struct OggSource {
    enum Kind : uint32_t { kFile = 0, kMemory = 1 };
    uint32_t kind = kFile;
    const uint8_t* base = nullptr;  // memory
    FILE* file = nullptr;           // file
    uint32_t start = 0;             // offset of the data in the file
    uint32_t size = 0;
    uint32_t position = 0;          // memory read position

    void Reset() { *this = OggSource(); }
};

// The decoder's read, seek, close and tell callbacks over an OggSource.
const ov_callbacks& OggSourceCallbacks();

class COggStream : public CSoundStream {
public:
    static constexpr uint32_t kLongFrames = 132300;  // three seconds at 44100 Hz

    COggStream() = default;
    ~COggStream() override { Close(); }
    COggStream(const COggStream&) = delete;
    COggStream& operator=(const COggStream&) = delete;

    // A game path (relative to the program folder or absolute).
    bool OpenFile(const char* path);
    bool OpenMemory(const void* data, uint32_t size);

    void Close() override;
    bool IsOpen() const override { return m_Source.file != nullptr || m_Source.base != nullptr; }
    bool Read(void* dst, uint32_t bytes, uint32_t* got) override;
    bool Seek(uint32_t frame) override;
    uint32_t Tell() override;
    bool IsEOF() const override { return m_EOF != 0; }
    void GetFormat(PcmFormat* out) const override { *out = m_Format; }
    uint32_t GetLength() const override { return m_Length; }
    uint32_t GetLoopStart() const override { return m_LoopStart; }
    void SetLoopStart(uint32_t f) override { m_LoopStart = f; }
    uint32_t GetLoopEnd() const override { return m_LoopEnd; }
    void SetLoopEnd(uint32_t f) override { m_LoopEnd = f; }
    int32_t GetLoopCount() const override { return m_LoopCount; }
    void SetLoopCount(int32_t c) override { m_LoopCount = c; }
    bool IsLong() const override { return m_Length > kLongFrames; }
    void GetTag(int id, std::string* out) override;
    // The first value of a comment tag (name compared ignoring case), UTF-8
    // converted to CP932; "" when closed or missing.
    void GetComment(const char* name, std::string* out);

private:
    bool Open();
    bool EveryLinkDecodes();
    void ReadLoopTags();

    OggSource m_Source;
    OggVorbis_File m_Decoder{};
    bool m_DecoderOpen = false;
    PcmFormat m_Format{};
    uint32_t m_Length = 0;
    uint32_t m_LoopStart = 0;
    uint32_t m_LoopEnd = 0;
    int32_t m_LoopCount = 0;
    uint8_t m_EOF = 0;
};
