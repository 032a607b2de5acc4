/*
 * Turns a list of PackSource files into the bytes of a pack archive. BuildPackImage compresses and
 * scrambles each entry as its flags ask, lays the stored bytes end to end in one data block, and
 * records each entry's sizes and offset. EncodePackImage then writes the 12-byte header, the index
 * of names and records coded with the key, zero padding up to dataBase, and the data block.
 * WritePackArchive runs the two in that order and writes the result to one file.
 */
#include "foundation/packwriter.h"

#include <cstring>

#include "platform/sys/files.h"

namespace {

// Little-endian: 0x01020304 is appended as 04 03 02 01.
void AppendU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> Pack_Scramble(const uint8_t* plain, uint32_t size, uint8_t seed, uint16_t key) {
    // Two bytes longer than the input: the seed at 0, the check byte at 1, and the offset bytes
    // from 2 on. Example: plain {200, 100, 1} gives the check byte (200 + 100 + 1) mod 256 = 45.
    std::vector<uint8_t> stored(static_cast<size_t>(size) + 2);
    stored[0] = seed;
    uint8_t sum = 0;
    // The shared stream is reseeded for each entry. With key 0 no value is drawn and each byte is
    // stored unchanged.
    Random_Seed(seed);
    for (uint32_t i = 0; i < size; ++i) {
        sum = static_cast<uint8_t>(sum + plain[i]);
        stored[i + 2] = static_cast<uint8_t>(plain[i] + (key ? Random_Next() % key : 0));
    }
    stored[1] = sum;
    return stored;
}

bool Pack_Compress(const uint8_t* data, uint32_t size, std::vector<uint8_t>& out) {
    CDeflateStream stream;
    if (!stream.Open(size / 2 + 64)) return false;
    bool ok = stream.Write(data, size) == static_cast<int>(size);
    // Finish runs only when every byte was accepted. Its result is the compressed length, and a
    // negative value fails the call after the stream is closed.
    int n = ok ? stream.Finish() : -1;
    if (n < 0) {
        stream.Close();
        return false;
    }
    out.assign(stream.GetBuffer(), stream.GetBuffer() + n);
    stream.Close();
    return true;
}

bool BuildPackImage(const std::vector<PackSource>& files, PackImage& image, std::string* error) {
    auto fail = [&](const std::string& message) {
        if (error) *error = message;
        return false;
    };
    // Starts from an empty image, so on failure the image holds only the entries handled before
    // it.
    image = PackImage();
    image.header.magic = kPackMagic;
    uint64_t indexSize = 0;
    for (const PackSource& f : files) {
        if (f.name.size() + 1 > kPackMaxName) return fail("name too long: " + f.name.substr(0, 64) + "...");
        if (f.name.find('\0') != std::string::npos) return fail("name holds a 0 byte: " + f.name);
        if (f.bytes.size() > UINT32_MAX) return fail("file too large: " + f.name);
        const uint32_t size = static_cast<uint32_t>(f.bytes.size());
        std::vector<uint8_t> stored;
        if (f.flags & kPackCompressed) {
            if (!Pack_Compress(f.bytes.data(), size, stored)) return fail("cannot compress " + f.name);
        } else {
            stored = f.bytes;
        }
        // Scrambling runs after compression, on the stored bytes. A compressed and scrambled entry
        // therefore holds a scrambled zlib stream two bytes longer than the compressed one.
        if (f.flags & kPackScrambled) stored = Pack_Scramble(stored.data(), static_cast<uint32_t>(stored.size()), f.seed);
        if (image.data.size() + stored.size() > UINT32_MAX) return fail("archive too large");
        PackRecord record;
        // unpackedSize is the source size and storedSize is what lies in the data block. Offsets
        // count from the start of the data block, not from the start of the file.
        record.unpackedSize = size;
        record.storedSize = static_cast<uint32_t>(stored.size());
        record.offset = static_cast<uint32_t>(image.data.size());
        // Any other flag bits of the source are dropped.
        record.flags = f.flags & (kPackCompressed | kPackScrambled);
        image.data.insert(image.data.end(), stored.begin(), stored.end());
        image.index.emplace_back(f.name, record);
        // Each index entry is the name, its terminator and one record.
        indexSize += f.name.size() + 1 + kPackRecordSize;
    }
    // 12 is the header: three 32-bit fields. Example: names "a.txt" and "b" give dataBase = 12 +
    // (6 + kPackRecordSize) + (2 + kPackRecordSize).
    if (12 + indexSize > UINT32_MAX) return fail("index too large");
    image.header.dataBase = static_cast<uint32_t>(12 + indexSize);
    image.header.count = static_cast<uint32_t>(files.size());
    return true;
}

std::vector<uint8_t> EncodePackImage(const PackImage& image, uint16_t key) {
    std::vector<uint8_t> out;
    PackHeader header = image.header;
    // The header is coded on a copy, so the image stays plain and can be encoded again.
    Pack_CodeHeader(header, key);
    AppendU32(out, header.magic);
    AppendU32(out, header.dataBase);
    AppendU32(out, header.count);
    // Resets the shared generator to the key right before the index is written.
    Random_Seed(key);
    for (const auto& [name, record] : image.index) {
        for (char c : name) out.push_back(static_cast<uint8_t>(c) ^ Pack_NameMask());
        out.push_back(Pack_NameMask());  // the terminator: a byte that decodes to 0
        uint8_t bytes[kPackRecordSize];
        record.ToBytes(bytes);
        Pack_CodeRecord(bytes);
        out.insert(out.end(), bytes, bytes + kPackRecordSize);
    }
    // Pads with zeros when dataBase lies past the end of the index. A longer index is not cut, so
    // the data then follows it directly.
    if (out.size() < image.header.dataBase) out.resize(image.header.dataBase, 0);
    out.insert(out.end(), image.data.begin(), image.data.end());
    return out;
}

bool WritePackArchive(const std::string& path, const std::vector<PackSource>& files, std::string* error) {
    PackImage image;
    if (!BuildPackImage(files, image, error)) return false;
    // Uses the default key kPackKey.
    std::vector<uint8_t> bytes = EncodePackImage(image);
    if (!platform::WriteWholeFile(path, bytes.data(), bytes.size())) {
        if (error) *error = "cannot write " + path;
        return false;
    }
    return true;
}
