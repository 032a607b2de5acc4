#include "foundation/zstream.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {
// The zlib version the streams ask for; zlib only checks the major number.
const char kZlibVersion[] = "1.1.4";
// Step's result when the block cannot grow; no zlib code has this value.
constexpr int kNoRoom = INT_MIN;
}  // namespace

CZStream::CZStream(uint32_t bufferSize) : m_BufferSize(bufferSize) {
    std::memset(&m_Stream, 0, sizeof(m_Stream));
    if (m_BufferSize == 0) m_BufferSize = 4096;
    m_WorkBuffer = static_cast<uint8_t*>(std::malloc(m_BufferSize));
}

CZStream::~CZStream() {
    // Derived destructors close the stream; this only guards against a leak.
    std::free(m_Memory);
    std::free(m_WorkBuffer);
}

uint8_t* CZStream::Open(uint32_t expected) {
    if (IsOpen()) Close();
    if (!m_WorkBuffer) return nullptr;
    std::memset(&m_Stream, 0, sizeof(m_Stream));
    if (Begin() != Z_OK) return nullptr;
    // A growth step below the work buffer's size could make a stream that
    // keeps producing grow in steps too small to ever take a whole chunk.
    m_GrowthStep = std::max(expected, m_BufferSize);
    // Never a zero-sized block: the sink must exist while the stream is open.
    uint32_t capacity = std::max<uint32_t>(expected, 1);
    m_Memory = static_cast<uint8_t*>(std::malloc(capacity));
    if (!m_Memory) {
        End();
        return nullptr;
    }
    m_Capacity = capacity;
    m_WritePos = m_Memory;
    // zlib writes straight into the block while it has room; only output
    // beyond the expected size passes through the work buffer.
    m_Direct = true;
    m_Stream.next_out = m_Memory;
    m_Stream.avail_out = capacity;
    return m_Memory;
}

int CZStream::Close() {
    if (!IsOpen()) return 0;
    End();
    FreeSink();
    return 0;
}

void CZStream::FreeSink() {
    std::free(m_Memory);
    m_Memory = nullptr;
    m_WritePos = nullptr;
    m_Capacity = 0;
    m_Direct = false;
    m_Stream.next_in = nullptr;
    m_Stream.avail_in = 0;
    m_Stream.next_out = nullptr;
    m_Stream.avail_out = 0;
}

bool CZStream::AppendChunk(uint32_t bytes) {
    m_Stream.next_out = m_WorkBuffer;
    m_Stream.avail_out = m_BufferSize;
    if (bytes == 0) return true;
    uint64_t held = static_cast<uint64_t>(m_WritePos - m_Memory);
    uint64_t capacity = m_Capacity;
    if (capacity - held < bytes) {
        while (capacity - held < bytes) capacity += m_GrowthStep;
        if (capacity > UINT32_MAX) return false;
        uint8_t* grown = static_cast<uint8_t*>(std::realloc(m_Memory, static_cast<size_t>(capacity)));
        if (!grown) return false;
        m_Memory = grown;
        m_WritePos = grown + held;
        m_Capacity = static_cast<uint32_t>(capacity);
    }
    std::memcpy(m_WritePos, m_WorkBuffer, bytes);
    m_WritePos += bytes;
    return true;
}

int CZStream::Step(int flush) {
    if (m_Stream.avail_out == 0) {
        if (m_Direct) {
            // The block is full: what follows goes through the work buffer.
            m_Direct = false;
            m_Stream.next_out = m_WorkBuffer;
            m_Stream.avail_out = m_BufferSize;
        } else if (!AppendChunk(m_BufferSize)) {
            return kNoRoom;
        }
    }
    int r = Code(flush);
    if (m_Direct) m_WritePos = m_Stream.next_out;
    return r;
}

int CZStream::Write(const void* data, uint32_t length) {
    if (!m_Memory) return -1;
    m_Stream.next_in = static_cast<Bytef*>(const_cast<void*>(data));
    m_Stream.avail_in = length;
    int result = -1;
    for (;;) {
        if (m_Stream.avail_in == 0) {
            result = static_cast<int>(std::min<uint32_t>(length, INT_MAX));
            break;
        }
        int r = Step(Z_NO_FLUSH);
        if (r == Z_STREAM_END) {
            result = static_cast<int>(std::min<uint32_t>(length - m_Stream.avail_in, INT_MAX));
            break;
        }
        if (r != Z_OK) {
            result = r == kNoRoom ? -1 : 0;
            break;
        }
    }
    // The caller's data is not ours to keep pointing at.
    m_Stream.next_in = nullptr;
    m_Stream.avail_in = 0;
    return result;
}

int CZStream::Drain(int flush) {
    if (!m_Memory) return -1;
    int r;
    do {
        r = Step(flush);
    } while (r == Z_OK);
    if (r == kNoRoom) return -1;
    // Only what this last chunk actually holds is appended.
    if (!m_Direct && !AppendChunk(m_BufferSize - m_Stream.avail_out)) return -1;
    uint32_t held = GetSize();
    // An empty result keeps its block: realloc to 0 would free it under us.
    if (held == 0) return 0;
    if (held != m_Capacity) {
        uint8_t* cut = static_cast<uint8_t*>(std::realloc(m_Memory, held));
        if (!cut) return -2;
        m_Memory = cut;
        m_WritePos = cut + held;
        m_Capacity = held;
        if (m_Direct) {
            m_Stream.next_out = m_WritePos;
            m_Stream.avail_out = 0;
        }
    }
    return held > INT_MAX ? -1 : static_cast<int>(held);
}

int CInflateStream::Begin() {
    return inflateInit_(&m_Stream, kZlibVersion, static_cast<int>(sizeof(z_stream)));
}

int CDeflateStream::Begin() {
    return deflateInit_(&m_Stream, m_Level, kZlibVersion, static_cast<int>(sizeof(z_stream)));
}
