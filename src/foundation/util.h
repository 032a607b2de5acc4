// File, path, string and time utilities shared by the whole game.
//
// Paths are game paths: relative to the program folder or starting with it
// (GetProgramDir() + "map\\logo\\define.txt"), backslash separated; the
// platform layer turns them into native paths. Text is CP932 bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A list of owned strings (token lists, file lists). Held by value, so
// nothing leaks; DeleteStringList empties it.
using StringList = std::vector<std::string>;

// Deletes what a global owner points at and leaves it null, so nothing later
// reaches the freed object through it.
template <typename T>
void DeleteSingleton(T*& p) {
    delete p;
    p = nullptr;
}

// The program folder (native, ends in '/').
const std::string& GetProgramDir();
// C-buffer forms: copy at most size - 1 bytes and always terminate; false
// when the text did not fit (the buffer then holds a truncated copy).
bool GetProgramDirA(char* out, size_t size);

// The path unchanged when it is absolute (it starts with the program folder
// or '/'), otherwise the program folder followed by it.
std::string MakeFullPath(const std::string& path);

// Directory part of a path, ending in its separator ("" when there is none).
// A Shift-JIS trail byte 0x5C is not a separator.
std::string GetFileDir(const std::string& path);
bool GetFileDirA(const std::string& path, char* out, size_t size);
// The file name without directory and extension ("b.tar" for "a\\b.tar.gz").
std::string GetFileStem(const std::string& path);
bool GetFileStemA(const std::string& path, char* out, size_t size);
// The extension with its leading "." (".gz"), "" when the name has none.
std::string GetFileExtension(const std::string& path);

// True when a file or folder of that name exists.
bool FileExists(const std::string& path);

// The whole file in a new buffer (one spare 0 byte after the data), or null
// when it cannot be read. `size` receives the data size (0 on failure).
std::unique_ptr<uint8_t[]> LoadFileToMemory(const std::string& path, size_t& size);

// The lines of a text file, without their line ends (LF or CR LF), in file
// order; a last line without a line end counts. False when the file cannot
// be read (lines is then left empty).
bool ReadFileLines(const std::string& path, std::vector<std::string>& lines);
// The same split of a file's bytes already in memory.
void SplitTextLines(const uint8_t* data, size_t size, std::vector<std::string>& lines);

// Replaces every occurrence of pattern, left to right; a replacement that
// contains the pattern is not replaced again. An empty pattern does nothing.
void ReplaceAll(std::string& text, const std::string& pattern, const std::string& replacement);

// Appends pattern's directory + name for every file (not folder) matching
// the pattern's last component ("*.*" matches every name, with or without a
// dot; '*' and '?' wildcards, ASCII case ignored). Names come sorted.
void FindFiles(const std::string& pattern, StringList& list);
// Appends every matching folder other than "." and "..": its name alone, or
// with withDirectory the pattern's directory + name. Names come sorted.
void FindFilesEx(const std::string& pattern, StringList& list, bool withDirectory);
void DeleteStringList(StringList& list);

// Deletes the files of the program folder's "temp\" and then the folder
// itself when it is empty; a missing folder is no error.
void DeleteTempFolder();

// 0 "S", 1 "A", 2 "B", 3 "C", anything else "D".
void GetRankLetter(std::string& out, int rank);
// "%d:%d" of minutes and seconds, no padding (65 -> "1:5").
void FormatMinSec(std::string& out, int seconds);
// "OK" or "NG".
void GetOKNGString(std::string& out, bool flag);
// Local time as "%Y%m%d%H%M%S" (14 digits).
void GetTimeStamp(std::string& out);
// UTF-8 (as Ogg comments carry it) to CP932; null gives "". Malformed
// sequences become U+0100 (which CP932 lacks, so '?').
void Utf8ToAnsi(std::string& out, const char* utf8);

// atoi with the result clamped to the int range instead of overflowing.
int ToInt(const std::string& text);

// A single file or folder name that arrives from outside (a map name from the
// network or a demo): false when it is empty, longer than 64 bytes, holds a
// path separator ('\\' outside a Shift-JIS character, or '/'), "..", or a
// control byte (an escape sequence or a line break).
// Callers treat an unsafe name as missing.
bool IsSafeSingleName(const std::string& name);
