// zlib streams that collect their output in a growing memory block. Data is
// written piece by piece; zlib works through a fixed work buffer whose full
// chunks are appended to the block. The pack reader inflates every compressed
// entry through one of these.
#pragma once
#include <cstdint>

#include <zlib.h>

class CZStream {
public:
    explicit CZStream(uint32_t bufferSize);
    virtual ~CZStream();
    CZStream(const CZStream&) = delete;
    CZStream& operator=(const CZStream&) = delete;

    // Starts a stream into a new block sized for `expected` bytes, closing an
    // open one first; null when zlib or the block cannot be set up (the
    // stream then stays closed). Memory mode only: the streams of this
    // system never write to a FILE.
    uint8_t* Open(uint32_t expected);
    // Feeds data through zlib: the bytes consumed, 0 on a zlib error, -1
    // without a sink or when the block cannot grow.
    int Write(const void* data, uint32_t length);
    // The output size (the block is cut to it), -2 when that cut fails, -1
    // without a sink.
    virtual int Finish() = 0;
    // Ends zlib's state and frees the block; 0, also when already closed.
    virtual int Close();

    uint8_t* GetBuffer() const { return m_Memory; }
    // Bytes held in the memory block so far.
    uint32_t GetSize() const { return static_cast<uint32_t>(m_WritePos - m_Memory); }
    uint32_t GetCapacity() const { return m_Capacity; }
    uint32_t GetGrowthStep() const { return m_GrowthStep; }
    bool IsOpen() const { return m_Memory != nullptr; }

protected:
    virtual int Begin() = 0;  // inflateInit / deflateInit
    virtual void End() = 0;   // inflateEnd / deflateEnd
    virtual int Code(int flush) = 0;  // inflate / deflate
    // Runs zlib with `flush` until it stops making progress, keeps what the
    // work buffer holds and cuts the block to size.
    int Drain(int flush);

    z_stream m_Stream;
    uint8_t* m_Memory = nullptr;
    uint8_t* m_WritePos = nullptr;
    uint8_t* m_WorkBuffer = nullptr;
    uint32_t m_BufferSize;
    uint32_t m_GrowthStep = 4096;
    uint32_t m_Capacity = 0;

private:
    // One zlib call after making output room; INT_MIN when the block
    // cannot grow.
    int Step(int flush);
    bool AppendChunk(uint32_t bytes);
    void FreeSink();

    bool m_Direct = false;  // zlib's output points into the block itself
};

class CInflateStream : public CZStream {
public:
    explicit CInflateStream(uint32_t bufferSize = 4096) : CZStream(bufferSize) {}
    ~CInflateStream() override { Close(); }

    // A data error or a lack of input ends the stream as its end does: what
    // was produced so far is kept.
    int Finish() override { return Drain(Z_NO_FLUSH); }

protected:
    int Begin() override;
    void End() override { inflateEnd(&m_Stream); }
    int Code(int flush) override { return inflate(&m_Stream, flush); }
};

class CDeflateStream : public CZStream {
public:
    CDeflateStream() : CZStream(4096) {}
    ~CDeflateStream() override { Close(); }

    int Finish() override { return Drain(Z_FINISH); }

protected:
    int Begin() override;
    void End() override { deflateEnd(&m_Stream); }
    int Code(int flush) override { return deflate(&m_Stream, flush); }

private:
    int m_Level = -1;  // zlib's default compression level
};
