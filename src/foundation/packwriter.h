// Writes "NGA0" pack archives: the inverse of the reader in foundation/pack.h.
// A developer tool (tools/nga_pack) and the tests use it; the game itself
// never writes archives.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "foundation/pack.h"

// One file to store.
struct PackSource {
    std::string name;            // stored as given (CP932 bytes, no 0 byte)
    std::vector<uint8_t> bytes;  // the file's content
    uint8_t flags = 0;           // kPackCompressed | kPackScrambled
    uint8_t seed = 0x5A;         // seed byte of a scrambled entry
};

// An archive before its header and index are scrambled. Encoding writes
// exactly what it holds, so tests can make damaged archives from it.
struct PackImage {
    PackHeader header;  // magic, data base, count
    std::vector<std::pair<std::string, PackRecord>> index;
    std::vector<uint8_t> data;  // placed at header.dataBase
};

// The image of an archive holding the files in this order. False (with a
// message) for a name the reader could not read back or a failed compression.
bool BuildPackImage(const std::vector<PackSource>& files, PackImage& image, std::string* error);
// The archive's bytes: header and index scrambled with the key; zeros fill
// any gap between the index and the data base.
std::vector<uint8_t> EncodePackImage(const PackImage& image, uint16_t key = kPackKey);
// Builds and writes an archive (a game path or an absolute path).
bool WritePackArchive(const std::string& path, const std::vector<PackSource>& files, std::string* error);

// The stored form of a scrambled entry: seed byte, check byte, then each
// plain byte plus the key stream seeded with the seed byte (mod key).
std::vector<uint8_t> Pack_Scramble(const uint8_t* plain, uint32_t size, uint8_t seed, uint16_t key = kPackKey);
// A zlib stream (with zlib header) of the data, through CDeflateStream.
bool Pack_Compress(const uint8_t* data, uint32_t size, std::vector<uint8_t>& out);
