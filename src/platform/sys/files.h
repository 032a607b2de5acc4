// Files, folders and paths. Game code names files the way the game data does:
// backslash separated, relative to the program folder or absolute. Only this
// layer turns such a name into a native path.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace platform {

// The program folder as a native path ending in '/'. Set once at start
// (--game DIR, else the executable's folder).
void SetProgramDir(const std::string& dir);
const std::string& ProgramDir();
// The folder the running executable lives in, ending in '/'.
std::string ExecutableDir();

// Game path -> native path. Backslashes become '/', except Shift-JIS trail
// bytes; a relative path is taken from the program folder; a component that
// does not exist as written is looked up ignoring ASCII case.
std::string NativePath(const std::string& gamePath);

// fopen on a game path. Opening a folder fails, as it does on Windows.
FILE* OpenFile(const std::string& gamePath, const char* mode);

bool PathExists(const std::string& gamePath);   // files and folders
bool IsDirectory(const std::string& gamePath);
bool MakeDirectory(const std::string& gamePath);  // one level; false if it failed or exists
bool RemoveFile(const std::string& gamePath);
bool RemoveDirectory(const std::string& gamePath);  // empty folders only
// Replaces the target if it exists; atomic on one file system.
bool RenameFile(const std::string& from, const std::string& to);
bool ReadWholeFile(const std::string& gamePath, std::vector<uint8_t>& out);
bool WriteWholeFile(const std::string& gamePath, const void* data, size_t size);

struct DirEntry {
    std::string name;
    bool isDirectory = false;
};
// Every entry of a folder except "." and "..", sorted by name (byte order).
bool ListDirectory(const std::string& gamePath, std::vector<DirEntry>& out);

// True when the byte starts a Shift-JIS double-byte character.
inline bool IsSjisLeadByte(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}
// True when the byte can end a Shift-JIS double-byte character.
inline bool IsSjisTrailByte(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }

}  // namespace platform
