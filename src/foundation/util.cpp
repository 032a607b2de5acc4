/*
 * Path, file and text helpers over game paths and CP932 bytes. Every path split goes through
 * LastSeparator, which skips the program folder prefix and Shift-JIS pairs. Folder listings go
 * through FindEntries, which splits a pattern with GetFileDir, asks the platform for the folder's
 * entries and filters them with MaskMatches. Files are read through the platform layer or C stdio,
 * and ReadFileLines hands the bytes to SplitTextLines.
 */
#include "foundation/util.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/sys/files.h"
#include "platform/sys/text.h"

namespace {

bool CopyToBuffer(const std::string& text, char* out, size_t size) {
    if (!out || size == 0) return false;
    // Example: "abcdef" with size 4 copies "abc" and returns false.
    size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    return n == text.size();
}

// Index of the last path separator, or npos. The native program folder at
// the front is taken as it is; in the rest a Shift-JIS trail byte 0x5C is
// not a separator ('/' always is: it is never a trail byte).
size_t LastSeparator(const std::string& path) {
    size_t last = std::string::npos;
    size_t i = 0;
    const std::string& root = GetProgramDir();
    // The program folder's own bytes are never scanned. Its last byte counts as the separator
    // found so far.
    if (!root.empty() && path.compare(0, root.size(), root) == 0) {
        last = root.size() - 1;
        i = root.size();
    }
    while (i < path.size()) {
        unsigned char c = static_cast<unsigned char>(path[i]);
        // A lead byte and the byte after it are skipped together, so a 0x5C trail byte is not
        // taken for '\\'. A lead byte before '/' steps alone, so the '/' is still seen.
        if (platform::IsSjisLeadByte(c) && i + 1 < path.size() && path[i + 1] != '/') {
            i += 2;
            continue;
        }
        if (c == '\\' || c == '/') last = i;
        ++i;
    }
    return last;
}

std::string FileNamePart(const std::string& path) {
    size_t sep = LastSeparator(path);
    // No separator gives the whole path.
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

unsigned char FoldCase(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c; }

// '*' and '?' wildcards, ASCII case ignored; iterative with one backtrack
// point, so hostile masks cannot blow up.
bool GlobMatch(const std::string& mask, const std::string& name) {
    // Example: "a*c" against "abbc". The 'a' matches and the star is recorded at m = 1. The 'c'
    // fails on each 'b', and each time the star takes one more byte. The 'c' then matches the last
    // byte, so the result is true.
    size_t m = 0, n = 0, starM = std::string::npos, starN = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == '*') {
            starM = m++;
            starN = n;
        } else if (m < mask.size() &&
                   (mask[m] == '?' || FoldCase(static_cast<unsigned char>(mask[m])) ==
                                          FoldCase(static_cast<unsigned char>(name[n])))) {
            ++m;
            ++n;
        } else if (starM != std::string::npos) {
            // Backtracks: the last star absorbs one more name byte and the mask resumes just after
            // it.
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') ++m;
    // Trailing stars in the mask match the empty rest of the name.
    return m == mask.size();
}

// As the Windows search does: "name.*" also matches "name" without a dot,
// so "*.*" matches every name.
bool MaskMatches(const std::string& mask, const std::string& name) {
    if (GlobMatch(mask, name)) return true;
    // Example: "readme.*" is retried as "readme", and "*.*" as "*".
    if (mask.size() >= 2 && mask.compare(mask.size() - 2, 2, ".*") == 0)
        return GlobMatch(mask.substr(0, mask.size() - 2), name);
    return false;
}

void FindEntries(const std::string& pattern, StringList& list, bool directories, bool withDirectory) {
    std::string dir = GetFileDir(pattern);
    // The mask is the part after the directory, separator excluded.
    std::string mask = pattern.substr(dir.size());
    std::vector<platform::DirEntry> entries;
    if (!platform::ListDirectory(dir, entries)) return;
    for (const platform::DirEntry& e : entries) {
        // Keeps files or folders only, as directories asks. A listing failure appends nothing.
        if (e.isDirectory != directories || !MaskMatches(mask, e.name)) continue;
        list.push_back(withDirectory ? dir + e.name : e.name);
    }
}

}  // namespace

const std::string& GetProgramDir() { return platform::ProgramDir(); }

bool GetProgramDirA(char* out, size_t size) { return CopyToBuffer(GetProgramDir(), out, size); }

std::string MakeFullPath(const std::string& path) {
    // A path starting with '/' is taken as absolute and returned as it is.
    if (!path.empty() && path[0] == '/') return path;
    return GetProgramDir() + path;
}

std::string GetFileDir(const std::string& path) {
    size_t sep = LastSeparator(path);
    return sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
}

bool GetFileDirA(const std::string& path, char* out, size_t size) { return CopyToBuffer(GetFileDir(path), out, size); }

std::string GetFileStem(const std::string& path) {
    std::string name = FileNamePart(path);
    // Uses the last dot: "b.tar.gz" gives "b.tar". A name whose only dot is its first byte gives
    // "".
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

bool GetFileStemA(const std::string& path, char* out, size_t size) { return CopyToBuffer(GetFileStem(path), out, size); }

std::string GetFileExtension(const std::string& path) {
    std::string name = FileNamePart(path);
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

bool FileExists(const std::string& path) { return platform::PathExists(path); }

std::unique_ptr<uint8_t[]> LoadFileToMemory(const std::string& path, size_t& size) {
    size = 0;
    FILE* f = platform::OpenFile(path, "rb");
    if (!f) return nullptr;
    long length = -1;
    // The size comes from seeking to the end. A failed seek or tell returns null with size 0.
    if (std::fseek(f, 0, SEEK_END) == 0) length = std::ftell(f);
    if (length < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return nullptr;
    }
    size_t n = static_cast<size_t>(length);
    // Allocates one byte more than the data, for the 0 terminator. With nothrow, a failed
    // allocation returns null instead of throwing. An empty file gives a one-byte buffer and size
    // 0.
    std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[n + 1]);
    bool ok = data && std::fread(data.get(), 1, n, f) == n;
    std::fclose(f);
    if (!ok) return nullptr;
    // Lets callers read text data as a C string.
    data[n] = 0;
    size = n;
    return data;
}

bool ReadFileLines(const std::string& path, std::vector<std::string>& lines) {
    lines.clear();
    std::vector<uint8_t> bytes;
    if (!platform::ReadWholeFile(path, bytes)) return false;
    SplitTextLines(bytes.data(), bytes.size(), lines);
    return true;
}

void SplitTextLines(const uint8_t* data, size_t size, std::vector<std::string>& lines) {
    lines.clear();
    const char* text = reinterpret_cast<const char*>(data);
    size_t start = 0;
    while (start < size) {
        const void* nl = std::memchr(text + start, '\n', size - start);
        // With no LF left, the rest of the data is the last line.
        size_t end = nl ? static_cast<size_t>(static_cast<const char*>(nl) - text) : size;
        size_t len = end - start;
        // A CR is stripped only before an LF, so a final line without an LF keeps its CR. Example:
        // "a\r\nb" gives "a" and "b". "a\n" gives only "a", since the loop ends when start reaches
        // size.
        if (nl && len > 0 && text[end - 1] == '\r') --len;
        lines.emplace_back(text + start, len);
        start = end + 1;
    }
}

void ReplaceAll(std::string& text, const std::string& pattern, const std::string& replacement) {
    if (pattern.empty()) return;
    size_t pos = 0;
    while ((pos = text.find(pattern, pos)) != std::string::npos) {
        text.replace(pos, pattern.size(), replacement);
        // Skipping past the inserted text stops the pattern from matching inside it. Without this
        // the loop would never end when the replacement contains the pattern. Example: replacing
        // "a" with "aa" in "aa" gives "aaaa".
        pos += replacement.size();
    }
}

void FindFiles(const std::string& pattern, StringList& list) { FindEntries(pattern, list, false, true); }

void FindFilesEx(const std::string& pattern, StringList& list, bool withDirectory) {
    FindEntries(pattern, list, true, withDirectory);
}

void DeleteStringList(StringList& list) { list.clear(); }

void DeleteTempFolder() {
    StringList files;
    // Only files are listed, and a missing folder lists nothing. The results of the removals are
    // not checked.
    FindFiles(GetProgramDir() + "temp\\*.*", files);
    for (const std::string& f : files) platform::RemoveFile(f);
    platform::RemoveDirectory(GetProgramDir() + "temp");
}

void GetRankLetter(std::string& out, int rank) {
    static const char* const kLetters[] = {"S", "A", "B", "C"};
    // Negative ranks also give "D".
    out = (rank >= 0 && rank < 4) ? kLetters[rank] : "D";
}

void FormatMinSec(std::string& out, int seconds) {
    char buf[32];
    // Example: 125 gives "2:5". Negative seconds give negative parts: -65 gives "-1:-5".
    std::snprintf(buf, sizeof(buf), "%d:%d", seconds / 60, seconds % 60);
    out = buf;
}

void GetOKNGString(std::string& out, bool flag) { out = flag ? "OK" : "NG"; }

void GetTimeStamp(std::string& out) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r is the POSIX thread-safe form of localtime.
    localtime_r(&now, &local);
    char buf[64];
    // strftime returns 0 when the text does not fit; the 14 digits fit easily in 64 bytes.
    size_t n = std::strftime(buf, sizeof(buf), "%Y%m%d%H%M%S", &local);
    out.assign(buf, n);
}

void Utf8ToAnsi(std::string& out, const char* utf8) {
    out.clear();
    if (!utf8) return;
    std::u16string wide;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8);
    while (*p) {
        unsigned char c = *p++;
        if (c < 0x80) {
            wide += static_cast<char16_t>(c);
        } else if ((c & 0xE0) == 0xC0) {
            // A sequence cut short by the terminator ends the decoding; what came before it is
            // kept.
            if (!p[0]) break;
            // Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
            wide += static_cast<char16_t>(((c & 0x1F) << 6) | (p[0] & 0x3F));
            p += 1;
        } else if ((c & 0xF0) == 0xE0) {
            if (!p[0] || !p[1]) break;
            wide += static_cast<char16_t>(((c & 0x0F) << 12) | ((p[0] & 0x3F) << 6) | (p[1] & 0x3F));
            p += 2;
        } else {
            // Four-byte leads and stray continuation bytes land here, and only that one byte is
            // consumed.
            wide += static_cast<char16_t>(0x0100);
        }
    }
    out = platform::Utf16ToCp932(wide);
}

int ToInt(const std::string& text) {
    errno = 0;
    // Parsing stops at the first non-digit, and text with no number gives 0. Example:
    // "99999999999" clamps to INT_MAX.
    long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

bool IsSafeSingleName(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    // Rejects ".." anywhere in the name, also inside one such as "a..b".
    if (name.find("..") != std::string::npos || name.find('/') != std::string::npos) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (platform::IsSjisLeadByte(c)) {
            // A lead byte holds only a trail byte: anything else would be
            // swallowed by it on a screen, or shown raw by a terminal.
            if (i + 1 >= name.size() || !platform::IsSjisTrailByte(static_cast<unsigned char>(name[i + 1])))
                return false;
            // Skips the trail byte, so a 0x5C trail byte is not taken for a backslash below.
            ++i;
            continue;
        }
        // Control bytes would reach terminals and logs when the name is shown.
        if (c == '\\' || c < 0x20 || c == 0x7F) return false;
    }
    return true;
}
