// The pack file system: read-only "NGA0" archives mounted from
// "init\archives.txt", serving whole files by name, the newest archive first.
//
// Buffers: a loaded file comes as a PackBuffer, a reference-counted block
// shared by the pack entry and every caller that received it. A caller may
// keep its PackBuffer as long as it likes (a sound keeps its Ogg bytes):
// UnloadFile, a second LoadFile of the same name and the pack's Close only
// drop the entry's own reference, so no block is ever freed twice or while
// still in use. Callers that are done with the bytes reset their PackBuffer
// and call UnloadFile.
#pragma once
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/zstream.h"

using PackBuffer = std::shared_ptr<uint8_t[]>;

// The key of every archive: seeds the index stream and is the modulus of
// entry descrambling.
constexpr uint16_t kPackKey = 4203;
// "NGA0" in file order, read as a little-endian word.
constexpr uint32_t kPackMagic = 0x3041474E;
// Longest name an index may hold, terminator included.
constexpr uint32_t kPackMaxName = 4096;
constexpr uint32_t kPackRecordSize = 17;

enum : uint8_t {
    kPackCompressed = 1,  // a zlib stream with zlib header
    kPackScrambled = 2,   // seed byte, check byte, then scrambled bytes
};

struct PackRecord {
    uint32_t unpackedSize = 0;  // the size handed to callers
    uint32_t storedSize = 0;    // bytes in the archive
    uint32_t offset = 0;        // from the data base
    uint32_t unused = 0;
    uint8_t flags = 0;

    static PackRecord FromBytes(const uint8_t bytes[kPackRecordSize]);
    void ToBytes(uint8_t bytes[kPackRecordSize]) const;
};

struct PackHeader {
    uint32_t magic = 0;
    uint32_t dataBase = 0;
    uint32_t count = 0;
};

// The key stream: an MT19937 of its own, shared by every pack (main thread only).
void Random_Seed(uint32_t seed);
uint32_t Random_Next();

// The archive scrambling is XOR against the key stream, so one routine both
// encodes and decodes. The header's three words use a fresh stream seeded
// with the key; the index uses one stream, seeded with the key, that runs
// through every name byte (Pack_NameMask) and record (Pack_CodeRecord).
void Pack_CodeHeader(PackHeader& header, uint16_t key);
inline uint8_t Pack_NameMask() { return static_cast<uint8_t>(Random_Next() % 255); }
void Pack_CodeRecord(uint8_t bytes[kPackRecordSize]);

// Descrambles stored[2 .. size) into out (size - 2 bytes): 0 when the check
// byte matches, -1 otherwise (also for size < 2 or key 0, writing nothing).
int Pack_Descramble(const uint8_t* stored, uint32_t size, uint8_t* out, uint16_t key);

// Lower-cases A-Z; the byte after a Shift-JIS lead byte is kept as it is.
std::string NormalizePackName(const std::string& name);

class CPack;

class CPackEntry {
public:
    enum Kind { kNone = -1, kArchive = 0, kLooseFile = 1, kMemoryBlock = 2 };

    ~CPackEntry() { Free(); }

    void Init(CPack* pack, const std::string& name);
    // 0 on success: *buffer holds the bytes (shared with this entry) and
    // *size their count. Nonzero on failure; the out values are untouched.
    int Load(PackBuffer* buffer, uint32_t* size);
    void Unload();
    void Free();

    // Sources of the kinds the archive reader never makes.
    void SetLooseFile(const std::string& path, uint32_t listedSize);
    void SetMemoryBlock(const void* data, uint32_t size);

    CPack* GetPack() const { return m_Pack; }
    const std::string& GetName() const { return m_Name; }
    int GetKind() const { return m_Kind; }
    const PackRecord& GetRecord() const { return m_Record; }
    bool IsLoaded() const { return m_Data != nullptr; }

    uint8_t m_Compressed = 0;
    uint8_t m_Scrambled = 0;

private:
    friend class CPack;  // AddEntry makes the archive entries

    CPack* m_Pack = nullptr;
    std::string m_Name;
    int m_Kind = kNone;
    PackRecord m_Record;                // kind 0
    std::string m_SourcePath;           // kind 1
    uint32_t m_SourceSize = 0;          // kind 1
    std::vector<uint8_t> m_SourceBlock;  // kind 2
    PackBuffer m_Data;                  // the loaded copy
};

class CPack {
public:
    explicit CPack(uint16_t key = kPackKey);
    ~CPack();
    CPack(const CPack&) = delete;
    CPack& operator=(const CPack&) = delete;

    // Reads the header and the whole index. An archive that is missing, not
    // "NGA0" or whose index is broken leaves the pack closed and empty.
    bool Open(const std::string& path, bool keepOpen);
    // The same from a stream already open (a file, or bytes in memory); the
    // pack owns it from now on and closes it, also on failure. `path` names
    // the archive in log lines.
    bool OpenStream(FILE* file, const std::string& path);
    void Close();
    // Why the last Open or OpenStream failed, as words that follow the
    // archive's name ("is empty", "is not a pack archive").
    const char* GetOpenError() const { return m_OpenError; }
    void AddEntry(const std::string& name, const PackRecord& record, uint8_t compressed, uint8_t scrambled);
    CPackEntry* FindEntry(const std::string& name);
    // Fills out (the entry's unpacked size) with the entry's bytes; whatever
    // the data does not produce is zero. False when the data cannot be read.
    bool ReadEntry(uint8_t* out, CPackEntry* entry);
    // True when a record's data lies inside the archive and its unpacked
    // size is one its stored bytes could produce; checked before a buffer
    // of that size is allocated.
    bool IsPlausible(const PackRecord& record) const;

    uint16_t GetKey() const { return m_Key; }
    const std::string& GetPath() const { return m_Path; }
    const PackHeader* GetHeader() const { return m_Header.get(); }
    size_t GetEntryCount() const { return m_Index.size(); }
    const std::map<std::string, std::unique_ptr<CPackEntry>>& GetIndex() const { return m_Index; }

private:
    bool ReadIndex(FILE* file);
    bool ReadStored(FILE* file, uint64_t fileSize, const PackRecord& record, std::vector<uint8_t>& stored);
    uint32_t Inflate(const uint8_t* data, uint32_t size, uint8_t* out, uint32_t outSize);

    uint16_t m_Key;
    std::string m_Path;
    FILE* m_File = nullptr;
    uint64_t m_FileSize = 0;
    const char* m_OpenError = "";
    std::unique_ptr<PackHeader> m_Header;
    std::map<std::string, std::unique_ptr<CPackEntry>> m_Index;
    std::unique_ptr<CDeflateStream> m_Compressor;  // made with the pack, never used
    std::unique_ptr<CInflateStream> m_Decompressor;
};

class CPackList {
public:
    ~CPackList() { Clear(); }

    // Mounts every archive the list file names (paths relative to the
    // program folder); lines naming no file are skipped.
    void Mount(const std::string& listPath);
    // One line for each archive the last Mount listed but could not serve
    // (missing, unreadable, empty, not an archive), naming it and where it
    // was looked for; start-up shows them.
    const std::vector<std::string>& GetMountProblems() const { return m_MountProblems; }
    // Newest archive first. On success *buffer holds the file's bytes and
    // *size their count; when no archive has the name neither is touched.
    // An entry found but unreadable is logged and gives false too.
    bool LoadFile(PackBuffer* buffer, const std::string& name, uint32_t* size);
    // Drops the loaded copy of the name in the newest archive that has it.
    void UnloadFile(const std::string& name);
    void Clear();

    size_t GetPackCount() const { return m_Packs.size(); }
    CPack* GetPack(size_t i) const { return m_Packs[i].get(); }

private:
    CPackEntry* Find(const std::string& name);

    std::vector<std::unique_ptr<CPack>> m_Packs;  // mount order
    std::vector<std::string> m_MountProblems;
};

extern CPackList* g_PackList;
