/*
 * Adapts libvorbisfile to the engine's stream interface. An OggSource describing either an open
 * file or a memory block is the datasource handed to ov_open_callbacks, together with the read,
 * seek, close and tell callbacks defined here. Open checks the stream and gets every logical
 * stream's decoder ready once. It then derives a 16-bit PCM format and frame length, and reads
 * loop points from the comment tags. Read, Seek and Tell drive the decoder afterwards. Close
 * clears the decoder, which closes the source through SourceClose.
 */
#include "audio/oggstream.h"

#include <strings.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "foundation/util.h"
#include "platform/sys/files.h"

namespace {

// --- decoder callbacks over an OggSource ---

size_t SourceRead(void* dst, size_t size, size_t count, void* data) {
    // In the file branch fread is asked for size*count one-byte items, so the result counts bytes.
    auto* s = static_cast<OggSource*>(data);
    if (s->kind == OggSource::kFile) {
        if (!s->file) return 0;
        return std::fread(dst, 1, size * count, s->file);
    }
    if (s->position > s->size) return static_cast<size_t>(-1);
    if (size == 0 || count == 0) return 0;
    // Only whole elements are copied: with size 4 and 10 bytes left, 2 elements (8 bytes) arrive
    // and position advances by 8. A return of 0 tells the decoder the data has ended.
    size_t elements = std::min<size_t>(count, (s->size - s->position) / size);
    std::memcpy(dst, s->base + s->position, elements * size);
    s->position += static_cast<uint32_t>(elements * size);
    return elements;
}

int SourceSeek(void* data, ogg_int64_t offset, int whence) {
    auto* s = static_cast<OggSource*>(data);
    if (s->kind == OggSource::kFile) {
        if (!s->file) return -1;
        int64_t base;
        switch (whence) {
            // File offsets are relative to start, the data's first byte in the file, so SEEK_SET 0
            // lands on start and SEEK_END 0 on start + size.
            case SEEK_SET: base = s->start; break;
            case SEEK_CUR: base = ftello(s->file); break;
            case SEEK_END: base = int64_t(s->start) + s->size; break;
            default: return -1;
        }
        int64_t target;
        // A failed tell, an overflowing sum or a negative target returns -1 without moving;
        // otherwise the file is positioned absolutely.
        if (base < 0 || __builtin_add_overflow(base, offset, &target) || target < 0) return -1;
        return fseeko(s->file, static_cast<off_t>(target), SEEK_SET) == 0 ? 0 : -1;
    }
    int64_t base;
    switch (whence) {
        case SEEK_SET: base = 0; break;
        case SEEK_CUR: base = s->position; break;
        case SEEK_END: base = s->size; break;
        default: return 0;
    }
    // Neither before the block nor past its end.
    int64_t target;
    // With size 1000 and position 900, SEEK_CUR +200 gives 1100 and is refused, while SEEK_END
    // -100 gives 900 and is accepted.
    if (__builtin_add_overflow(base, offset, &target) || target < 0 || target > int64_t(s->size)) return -1;
    s->position = static_cast<uint32_t>(target);
    return 0;
}

int SourceClose(void* data) {
    auto* s = static_cast<OggSource*>(data);
    int result = 0;
    if (s->kind == OggSource::kFile && s->file) result = std::fclose(s->file) == 0 ? 0 : -1;
    // Resetting clears file and base, the two fields IsOpen tests, so the stream reads as closed
    // even when fclose reported an error.
    s->Reset();
    return result;
}

long SourceTell(void* data) {
    auto* s = static_cast<OggSource*>(data);
    // Positions are reported relative to start, matching the SEEK_SET base in SourceSeek.
    if (s->kind == OggSource::kFile) return s->file ? static_cast<long>(ftello(s->file) - s->start) : -1;
    return static_cast<long>(s->position);
}

const ov_callbacks kCallbacks = {SourceRead, SourceSeek, SourceClose, SourceTell};

// On a case-insensitive match, rest points just past the prefix: "LoopStart=4410" against
// "loopstart=" gives "4410". On no match rest is left as it was.
bool StartsWithNoCase(const char* text, const char* prefix, const char** rest) {
    size_t n = std::strlen(prefix);
    if (strncasecmp(text, prefix, n) != 0) return false;
    *rest = text + n;
    return true;
}

}  // namespace

const ov_callbacks& OggSourceCallbacks() { return kCallbacks; }

bool COggStream::OpenFile(const char* path) {
    // An already open stream is refused, so a caller must Close before opening another source.
    if (IsOpen() || !path) return false;
    FILE* f = platform::OpenFile(path, "rb");
    if (!f) return false;
    off_t size = -1;
    if (fseeko(f, 0, SEEK_END) == 0) size = ftello(f);
    // The size must fit OggSource's 32-bit size field. The file is then rewound so the decoder
    // starts reading at byte 0.
    if (size < 0 || size > off_t(UINT32_MAX) || fseeko(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return false;
    }
    m_Source.Reset();
    m_Source.kind = OggSource::kFile;
    m_Source.file = f;
    m_Source.size = static_cast<uint32_t>(size);
    return Open();
}

bool COggStream::OpenMemory(const void* data, uint32_t size) {
    if (IsOpen() || !data) return false;
    m_Source.Reset();
    m_Source.kind = OggSource::kMemory;
    m_Source.base = static_cast<const uint8_t*>(data);
    m_Source.size = size;
    return Open();
}

bool COggStream::Open() {
    if (ov_open_callbacks(&m_Source, &m_Decoder, nullptr, 0, kCallbacks) < 0) {
        // The decoder does not close a source it refused.
        SourceClose(&m_Source);
        return false;
    }
    m_DecoderOpen = true;
    vorbis_info* info = ov_info(&m_Decoder, -1);
    ogg_int64_t total = ov_pcm_total(&m_Decoder, -1);
    // The channel and rate limits keep the later casts to uint16_t and uint32_t in range. A
    // negative total is refused as well.
    if (!ov_seekable(&m_Decoder) || !info || info->channels < 1 || info->channels > 255 || info->rate < 1 ||
        info->rate > INT_MAX || total < 0) {
        // Close clears the decoder, which also closes the source, so a refused stream leaves this
        // object closed and ready for another open.
        Close();
        return false;
    }
    if (!EveryLinkDecodes()) {
        Close();
        return false;
    }
    m_Format = PcmFormat();
    m_Format.formatTag = 1;
    m_Format.channels = static_cast<uint16_t>(info->channels);
    m_Format.samplesPerSec = static_cast<uint32_t>(info->rate);
    // Read asks the decoder for 16-bit samples, so a frame is 2 bytes per channel. For example,
    // stereo at 44100 Hz gives blockAlign 4 and avgBytesPerSec 176400.
    m_Format.blockAlign = static_cast<uint16_t>(info->channels * 2);
    m_Format.avgBytesPerSec = m_Format.samplesPerSec * m_Format.blockAlign;
    m_Format.bitsPerSample = 16;
    // Streams longer than UINT32_MAX frames report a capped length.
    m_Length = static_cast<uint32_t>(std::min<ogg_int64_t>(total, UINT32_MAX));
    m_EOF = 0;
    // Must run after m_Length is set, because loop points are clamped against it.
    ReadLoopTags();
    return true;
}

bool COggStream::EveryLinkDecodes() {
    // The decoder checks part of a section's setup (its codebooks' codes)
    // only when it first gets ready to decode it, and after refusing there
    // it would decode the next read with empty tables (a division by zero).
    // Getting every section ready once here refuses such a stream while it
    // opens; what is built is kept for the decoding that follows.
    for (int link = 0; link < ov_streams(&m_Decoder); ++link) {
        vorbis_info* vi = ov_info(&m_Decoder, link);
        vorbis_dsp_state dsp;
        if (!vi || vorbis_synthesis_init(&dsp, vi) != 0) return false;  // cleared on failure
        vorbis_dsp_clear(&dsp);
    }
    return true;
}

void COggStream::ReadLoopTags() {
    m_LoopStart = 0;
    m_LoopEnd = 0;
    m_LoopCount = 0;
    int64_t start = 0, end = 0, length = 0;
    bool startGiven = false, countGiven = false;
    // Later tags override earlier ones. loopin and loopstart set the same value, and so do loopout
    // and loopend.
    if (vorbis_comment* vc = ov_comment(&m_Decoder, -1)) {
        for (int i = 0; i < vc->comments; ++i) {
            const char* c = vc->user_comments[i];
            if (!c) continue;
            const char* v = nullptr;
            if (StartsWithNoCase(c, "loopin=", &v) || StartsWithNoCase(c, "loopstart=", &v)) {
                start = ToInt(v);
                startGiven = true;
            } else if (StartsWithNoCase(c, "loopout=", &v) || StartsWithNoCase(c, "loopend=", &v)) {
                end = ToInt(v);
            } else if (StartsWithNoCase(c, "looplength=", &v)) {
                length = ToInt(v);
            } else if (StartsWithNoCase(c, "loopcount=", &v)) {
                m_LoopCount = ToInt(v);
                countGiven = true;
            }
        }
    }
    // Points are kept inside the data, so byte offsets derived from them
    // never overflow and a loop can always be reached.
    auto clampFrame = [this](int64_t f) { return static_cast<uint32_t>(std::clamp<int64_t>(f, 0, m_Length)); };
    m_LoopStart = clampFrame(start);
    // looplength overrides an end tag: start 1000 with length 500 gives end 1500, which is then
    // clamped to the stream length.
    if (length != 0) end = int64_t(m_LoopStart) + length;
    m_LoopEnd = clampFrame(end);
    // A loop start or end without a loopcount tag loops endlessly (-1). A stream with no loop tags
    // keeps count 0 and plays once.
    if (!countGiven && (startGiven || m_LoopEnd != 0)) m_LoopCount = -1;
    // An end of 0 means the loop runs to the stream's end. For example, loopstart=44100 alone on a
    // 441000-frame stream loops frames 44100 to 441000 endlessly.
    if (m_LoopEnd == 0) m_LoopEnd = m_Length;
}

void COggStream::Close() {
    if (m_DecoderOpen) {
        ov_clear(&m_Decoder);  // closes the source through the close callback
        m_DecoderOpen = false;
    }
    // Covers a source that was opened but never handed to the decoder. Since SourceClose resets
    // it, a second Close does nothing.
    if (IsOpen()) SourceClose(&m_Source);
}

bool COggStream::Read(void* dst, uint32_t bytes, uint32_t* got) {
    if (got) *got = 0;
    if (!m_DecoderOpen) return false;
    uint32_t done = 0;
    char* out = static_cast<char*>(dst);
    while (done < bytes) {
        int section = 0;
        // Each ov_read call is capped at INT_MAX bytes and may return fewer, so the loop repeats
        // until the request is filled. The arguments ask for little-endian, 2-byte, signed
        // samples.
        int want = static_cast<int>(std::min<uint32_t>(bytes - done, INT_MAX));
        long n = ov_read(&m_Decoder, out + done, want, 0, 2, 1, &section);
        // End of stream (0) and decode errors (negative) both stop the read and set the end flag.
        // The call still returns true with the bytes gathered so far.
        if (n < 1) {
            m_EOF = 1;
            break;
        }
        done += static_cast<uint32_t>(n);
    }
    if (got) *got = done;
    return true;
}

bool COggStream::Seek(uint32_t frame) {
    if (!m_DecoderOpen) return false;
    // frame is a PCM sample-frame index; a successful seek clears the end flag so reading can
    // continue.
    if (ov_pcm_seek(&m_Decoder, frame) != 0) return false;
    m_EOF = 0;
    return true;
}

uint32_t COggStream::Tell() {
    if (!m_DecoderOpen) return 0;
    ogg_int64_t t = ov_pcm_tell(&m_Decoder);
    // An error reads as 0 and positions beyond UINT32_MAX are capped.
    return t < 0 ? 0 : static_cast<uint32_t>(std::min<ogg_int64_t>(t, UINT32_MAX));
}

void COggStream::GetTag(int id, std::string* out) {
    static const char* const kNames[] = {"TITLE", "ARTIST", "ALBUM", "COMMENT", "GENRE", "DATE"};
    // Ids 1 to 6 index kNames one-based; any other id yields an empty string.
    if (id < 1 || id > 6) {
        out->clear();
        return;
    }
    GetComment(kNames[id - 1], out);
}

void COggStream::GetComment(const char* name, std::string* out) {
    out->clear();
    if (!m_DecoderOpen || !name) return;
    vorbis_comment* vc = ov_comment(&m_Decoder, -1);
    if (!vc) return;
    // Index 0 takes the first value when a tag repeats.
    const char* value = vorbis_comment_query(vc, name, 0);
    if (value) Utf8ToAnsi(*out, value);
}
