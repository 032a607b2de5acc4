/*
 * Reads scrambled archives. OpenStream decodes the header, and ReadIndex decodes every name and
 * record into a map keyed by the lower-cased name; both draw masks from one shared key stream in
 * file order. CPackEntry::Load checks a record with IsPlausible, allocates its unpacked size and
 * has ReadEntry fill it: read the stored bytes, descramble, inflate, then zero the rest. CPackList
 * holds the archives in mount order and searches them last first, so a later archive shadows names
 * in earlier ones. The key stream is one global generator, so reading an index and descrambling an
 * entry must not interleave.
 */
#include "foundation/pack.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/log.h"
#include "foundation/random.h"
#include "foundation/tokenizer.h"
#include "foundation/util.h"
#include "platform/sys/files.h"

CPackList* g_PackList = nullptr;

namespace {

// Not one of the game's generators: the archives have a stream of their own.
CRandom s_KeyStream;

// Each index entry takes at least a name terminator and a record.
constexpr uint64_t kMinIndexEntry = 1 + kPackRecordSize;
// zlib's deflate cannot expand data by more than this (258-byte matches in
// two bits), so a larger unpacked size is a lie about the stored bytes.
constexpr uint64_t kMaxInflateRatio = 1032;

void LogPackError(const std::string& text) { WriteLogLine("log\\torvi.txt", text + "\n"); }

// Little-endian regardless of the host's byte order.
uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

void WriteU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

void XorU32(uint8_t* p, uint32_t mask) { WriteU32(p, ReadU32(p) ^ mask); }

// Leaves the stream at its start, so the header read that follows begins at byte 0.
bool FileSize(FILE* file, uint64_t& size) {
    if (fseeko(file, 0, SEEK_END) != 0) return false;
    off_t end = ftello(file);
    if (end < 0 || fseeko(file, 0, SEEK_SET) != 0) return false;
    size = static_cast<uint64_t>(end);
    return true;
}

// The most bytes the stored data of a record can yield.
uint64_t MaxProduced(const PackRecord& r) {
    // Example: storedSize 10, scrambled and compressed, leaves 8 data bytes, which can yield at
    // most 8 * 1032 = 8256.
    uint64_t stored = r.storedSize;
    if (r.flags & kPackScrambled) stored = stored >= 2 ? stored - 2 : 0;
    return (r.flags & kPackCompressed) ? stored * kMaxInflateRatio : stored;
}

bool InFile(const PackHeader& header, const PackRecord& r, uint64_t fileSize) {
    // Widened to 64 bits before adding, so two 32-bit fields cannot wrap. Example: dataBase 100,
    // offset 50 and fileSize 200 leave 50 bytes from start, so storedSize 60 fails.
    uint64_t start = static_cast<uint64_t>(header.dataBase) + r.offset;
    return start <= fileSize && fileSize - start >= r.storedSize;
}

}  // namespace

// --- key stream and scrambling ---

void Random_Seed(uint32_t seed) { s_KeyStream.Seed(seed); }
uint32_t Random_Next() { return s_KeyStream.NextU32(); }

// Reseeds the shared stream; the draws go to magic, count, then dataBase, which is not their order
// in the file.
void Pack_CodeHeader(PackHeader& header, uint16_t key) {
    Random_Seed(key);
    header.magic ^= Random_Next();
    header.count ^= Random_Next();
    header.dataBase ^= Random_Next();
}

void Pack_CodeRecord(uint8_t bytes[kPackRecordSize]) {
    // The draw order is part of the format: each record consumes six values, and the fourth is
    // drawn only to advance the stream so later masks line up.
    XorU32(bytes + 12, Random_Next());
    bytes[16] ^= static_cast<uint8_t>(Random_Next() % 255);
    XorU32(bytes + 8, Random_Next());
    Random_Next();
    XorU32(bytes + 0, Random_Next());
    XorU32(bytes + 4, Random_Next());
}

int Pack_Descramble(const uint8_t* stored, uint32_t size, uint8_t* out, uint16_t key) {
    if (size < 2 || key == 0) return -1;
    // Reseeds the shared key stream from the seed byte, so this must not run while an index is
    // being decoded.
    Random_Seed(stored[0]);
    uint8_t sum = 0;
    for (uint32_t i = 0; i < size - 2; ++i) {
        // Each byte is stored plus (Next % key), mod 256; subtracting undoes it. The check byte is
        // the mod-256 sum of the plain bytes.
        uint8_t plain = static_cast<uint8_t>(stored[i + 2] - Random_Next() % key);
        out[i] = plain;
        sum = static_cast<uint8_t>(sum + plain);
    }
    return sum == stored[1] ? 0 : -1;
}

std::string NormalizePackName(const std::string& name) {
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        // The trail byte is copied unchanged even when it falls in A-Z; a lead byte at the very
        // end is copied alone.
        if (platform::IsSjisLeadByte(c)) {
            out += name[i];
            if (i + 1 < name.size()) out += name[++i];
        } else if (c >= 'A' && c <= 'Z') {
            out += static_cast<char>(c - 'A' + 'a');
        } else {
            out += name[i];
        }
    }
    return out;
}

// The record layout is four little-endian words (unpacked, stored, offset, unused) and a flag
// byte, 17 bytes in all.
PackRecord PackRecord::FromBytes(const uint8_t bytes[kPackRecordSize]) {
    PackRecord r;
    r.unpackedSize = ReadU32(bytes);
    r.storedSize = ReadU32(bytes + 4);
    r.offset = ReadU32(bytes + 8);
    r.unused = ReadU32(bytes + 12);
    r.flags = bytes[16];
    return r;
}

void PackRecord::ToBytes(uint8_t bytes[kPackRecordSize]) const {
    WriteU32(bytes, unpackedSize);
    WriteU32(bytes + 4, storedSize);
    WriteU32(bytes + 8, offset);
    WriteU32(bytes + 12, unused);
    bytes[16] = flags;
}

// --- entries ---

void CPackEntry::Init(CPack* pack, const std::string& name) {
    Free();
    m_Pack = pack;
    m_Name = name;
    m_Compressed = 0;
    m_Scrambled = 0;
}

void CPackEntry::SetLooseFile(const std::string& path, uint32_t listedSize) {
    // Free first, so switching kinds never leaves data of the previous kind behind.
    Free();
    m_Kind = kLooseFile;
    m_SourcePath = path;
    m_SourceSize = listedSize;
}

void CPackEntry::SetMemoryBlock(const void* data, uint32_t size) {
    Free();
    m_Kind = kMemoryBlock;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    m_SourceBlock.assign(p, p + size);
}

int CPackEntry::Load(PackBuffer* buffer, uint32_t* size) {
    uint32_t n;
    switch (m_Kind) {
    case kArchive:
        if (!m_Pack) return 1;
        n = m_Record.unpackedSize;
        // Checked before allocating, so a broken record cannot request a buffer far larger than
        // its stored bytes could fill.
        if (!m_Pack->IsPlausible(m_Record)) {
            LogPackError("CPack: entry \"" + m_Name + "\" of " + m_Pack->GetPath() + " does not fit the archive");
            return 1;
        }
        break;
    case kLooseFile:
        n = m_SourceSize;
        break;
    case kMemoryBlock:
        n = static_cast<uint32_t>(m_SourceBlock.size());
        break;
    default:
        return 1;
    }
    // For the kinds other than archive, n is taken as given, with no plausibility check.
    uint8_t* raw = new (std::nothrow) uint8_t[n];
    if (!raw) {
        LogPackError("CPack: out of memory loading \"" + m_Name + "\"");
        return 1;
    }
    // The buffer is owned from here, so every early return below frees it.
    PackBuffer data(raw);
    if (m_Kind == kArchive) {
        if (!m_Pack->ReadEntry(raw, this)) return 1;
    } else if (m_Kind == kLooseFile) {
        FILE* f = platform::OpenFile(m_SourcePath, "rb");
        // A file shorter than the listed size fails rather than handing back a partly filled
        // buffer.
        bool ok = f && std::fread(raw, 1, n, f) == n;
        if (f) std::fclose(f);
        if (!ok) {
            LogPackError("CPack: cannot read " + m_SourcePath);
            return 1;
        }
    } else if (n > 0) {
        std::memcpy(raw, m_SourceBlock.data(), n);
    }
    // A copy loaded earlier stays alive for whoever still holds it.
    m_Data = std::move(data);
    *buffer = m_Data;
    *size = n;
    return 0;
}

void CPackEntry::Unload() { m_Data.reset(); }

void CPackEntry::Free() {
    Unload();
    m_Record = PackRecord();
    m_SourcePath.clear();
    m_SourceSize = 0;
    m_SourceBlock.clear();
    // shrink_to_fit returns the block's memory, which clear alone keeps.
    m_SourceBlock.shrink_to_fit();
    m_Kind = kNone;
}

// --- one archive ---

CPack::CPack(uint16_t key)
    : m_Key(key), m_Compressor(std::make_unique<CDeflateStream>()), m_Decompressor(std::make_unique<CInflateStream>(4096)) {}

CPack::~CPack() { Close(); }

// Also resets the error text, which is why every Open and OpenStream starts here.
void CPack::Close() {
    if (m_File) std::fclose(m_File);
    m_File = nullptr;
    m_FileSize = 0;
    m_Header.reset();
    m_Index.clear();
    m_Path.clear();
    m_OpenError = "";
}

bool CPack::Open(const std::string& path, bool keepOpen) {
    Close();
    FILE* file = platform::OpenFile(path, "rb");
    if (!file) {
        m_OpenError = "cannot be read";
        return false;
    }
    if (!OpenStream(file, path)) return false;
    if (!keepOpen) {
        // Only the handle is dropped; m_Path stays set, so ReadEntry reopens the file for each
        // read.
        std::fclose(m_File);
        m_File = nullptr;
    }
    return true;
}

bool CPack::OpenStream(FILE* file, const std::string& path) {
    Close();
    if (!file) {
        m_OpenError = "cannot be read";
        return false;
    }
    uint64_t fileSize = 0;
    uint8_t raw[12];
    if (!FileSize(file, fileSize) || std::fread(raw, 1, sizeof(raw), file) != sizeof(raw)) {
        // A zero-length file reports "is empty"; a short or unreadable one reports "is not a pack
        // archive".
        m_OpenError = fileSize == 0 ? "is empty" : "is not a pack archive";
        std::fclose(file);
        return false;
    }
    PackHeader header;
    header.magic = ReadU32(raw);
    header.dataBase = ReadU32(raw + 4);
    header.count = ReadU32(raw + 8);
    Pack_CodeHeader(header, m_Key);
    if (header.magic != kPackMagic) {
        m_OpenError = "is not a pack archive";
        std::fclose(file);
        return false;
    }
    m_Header = std::make_unique<PackHeader>(header);
    // Each entry needs at least 18 bytes, so a 102-byte file can hold at most (102 - 12) / 18 = 5.
    // This rejects a huge count before ReadIndex loops. The subtraction cannot wrap because 12
    // bytes were just read.
    if (static_cast<uint64_t>(header.count) > (fileSize - sizeof(raw)) / kMinIndexEntry || !ReadIndex(file)) {
        LogPackError("CPack: broken index in " + path);
        std::fclose(file);
        // The stream is closed here because m_File is not yet set; Close then drops the header,
        // and the error text is set after it because Close clears it.
        Close();
        m_OpenError = "has a broken index";
        return false;
    }
    m_File = file;
    m_FileSize = fileSize;
    m_Path = path;
    return true;
}

bool CPack::ReadIndex(FILE* file) {
    // One stream runs through the whole index: each name byte, then each record, consumes masks in
    // file order.
    Random_Seed(m_Key);
    std::string name;
    for (uint32_t i = 0; i < m_Header->count; ++i) {
        name.clear();
        for (;;) {
            int c = std::getc(file);
            if (c == EOF) return false;
            uint8_t plain = static_cast<uint8_t>(c) ^ Pack_NameMask();
            if (plain == 0) break;
            // Allows names of up to 4095 bytes, so with the terminator a name fits kPackMaxName.
            if (name.size() + 1 >= kPackMaxName) return false;
            name += static_cast<char>(plain);
        }
        uint8_t bytes[kPackRecordSize];
        if (std::fread(bytes, 1, sizeof(bytes), file) != sizeof(bytes)) return false;
        Pack_CodeRecord(bytes);
        PackRecord record = PackRecord::FromBytes(bytes);
        // Flag bit 0 marks compression and bit 1 scrambling.
        AddEntry(name, record, record.flags & 1, (record.flags >> 1) & 1);
    }
    return true;
}

void CPack::AddEntry(const std::string& name, const PackRecord& record, uint8_t compressed, uint8_t scrambled) {
    std::string key = NormalizePackName(name);
    // Compared after normalization, so "A.txt" and "a.txt" count as the same name.
    if (m_Index.count(key)) return;  // the first of a duplicated name is served
    auto entry = std::make_unique<CPackEntry>();
    entry->Init(this, name);
    entry->m_Kind = CPackEntry::kArchive;
    entry->m_Record = record;
    entry->m_Compressed = compressed;
    entry->m_Scrambled = scrambled;
    m_Index.emplace(std::move(key), std::move(entry));
}

CPackEntry* CPack::FindEntry(const std::string& name) {
    auto it = m_Index.find(NormalizePackName(name));
    return it == m_Index.end() ? nullptr : it->second.get();
}

bool CPack::IsPlausible(const PackRecord& record) const {
    return m_Header && InFile(*m_Header, record, m_FileSize) && record.unpackedSize <= MaxProduced(record);
}

bool CPack::ReadStored(FILE* file, uint64_t fileSize, const PackRecord& record, std::vector<uint8_t>& stored) {
    if (!InFile(*m_Header, record, fileSize)) return false;
    uint64_t start = static_cast<uint64_t>(m_Header->dataBase) + record.offset;
    if (fseeko(file, static_cast<off_t>(start), SEEK_SET) != 0) return false;
    stored.resize(record.storedSize);
    return std::fread(stored.data(), 1, stored.size(), file) == stored.size();
}

uint32_t CPack::Inflate(const uint8_t* data, uint32_t size, uint8_t* out, uint32_t outSize) {
    if (!m_Decompressor->Open(outSize)) return 0;
    m_Decompressor->Write(data, size);
    int produced = m_Decompressor->Finish();
    // A failed finish counts as nothing produced.
    uint32_t n = produced > 0 ? std::min(static_cast<uint32_t>(produced), outSize) : 0;
    if (n > 0) std::memcpy(out, m_Decompressor->GetBuffer(), n);
    m_Decompressor->Close();
    return n;
}

bool CPack::ReadEntry(uint8_t* out, CPackEntry* entry) {
    if (!entry || entry->GetKind() != CPackEntry::kArchive || !m_Header) return false;
    FILE* file = m_File;
    uint64_t fileSize = m_FileSize;
    // With no handle kept open, the archive is reopened and measured for this one read, then
    // closed below.
    if (!file) {
        if (m_Path.empty()) return false;
        file = platform::OpenFile(m_Path, "rb");
        if (!file) return false;
        if (!FileSize(file, fileSize)) {
            std::fclose(file);
            return false;
        }
    }
    const PackRecord& record = entry->GetRecord();
    const uint32_t unpacked = record.unpackedSize;
    const bool scrambled = entry->m_Scrambled != 0;
    const bool compressed = entry->m_Compressed != 0;
    std::vector<uint8_t> stored;
    // A scrambled record needs its seed and check bytes; one shorter than 2 is refused before any
    // read.
    bool ok = !(scrambled && record.storedSize < 2) && ReadStored(file, fileSize, record, stored);
    if (file != m_File) std::fclose(file);
    if (!ok) {
        LogPackError("CPack: cannot read entry \"" + entry->GetName() + "\" of " + m_Path);
        return false;
    }

    // The check byte is not acted on: the data is used whether it matched or not.
    uint32_t produced = 0;
    const uint8_t* plain = stored.data();
    uint32_t plainSize = record.storedSize;
    std::vector<uint8_t> descrambled;
    if (scrambled) {
        plainSize = record.storedSize - 2;
        descrambled.resize(plainSize);
        Pack_Descramble(stored.data(), record.storedSize, descrambled.data(), m_Key);
        plain = descrambled.data();
    }
    if (compressed) {
        produced = Inflate(plain, plainSize, out, unpacked);
    } else {
        produced = std::min(plainSize, unpacked);
        if (produced > 0) std::memcpy(out, plain, produced);
    }
    // Example: unpacked 100 with 60 bytes produced zeroes the last 40, so callers always get fully
    // defined bytes.
    if (produced < unpacked) std::memset(out + produced, 0, unpacked - produced);
    return true;
}

// --- the mounted archives ---

void CPackList::Mount(const std::string& listPath) {
    // Mounting replaces everything mounted before, and the previous problem list with it.
    Clear();
    m_MountProblems.clear();
    std::vector<std::string> lines;
    LoadTextLines(lines, listPath);
    for (const std::string& line : lines) {
        // Each line is appended to the program folder as it stands, so it must be a relative path.
        std::string full = GetProgramDir() + line;
        const char* problem = nullptr;
        if (!FileExists(full)) {
            problem = "is missing";
        } else {
            auto pack = std::make_unique<CPack>(kPackKey);
            // An archive that fails to open stays in the list, holding no names.
            if (!pack->Open(full, true)) problem = pack->GetOpenError();
            m_Packs.push_back(std::move(pack));
        }
        if (problem) {
            m_MountProblems.push_back("Pack archive \"" + platform::NativePath(full) + "\" (listed in \"" +
                                      platform::NativePath(listPath) + "\") " + problem + ".");
        }
    }
}

CPackEntry* CPackList::Find(const std::string& name) {
    // Walks backwards, so an archive listed later wins over earlier ones for the same name.
    for (auto it = m_Packs.rbegin(); it != m_Packs.rend(); ++it) {
        if (CPackEntry* e = (*it)->FindEntry(name)) return e;
    }
    return nullptr;
}

bool CPackList::LoadFile(PackBuffer* buffer, const std::string& name, uint32_t* size) {
    CPackEntry* entry = Find(name);
    // A name no archive has and a load that fails both give false.
    return entry && entry->Load(buffer, size) == 0;
}

void CPackList::UnloadFile(const std::string& name) {
    if (CPackEntry* entry = Find(name)) entry->Unload();
}

void CPackList::Clear() { m_Packs.clear(); }
