// Shared helpers for the tests.
#pragma once
#include <string>
#include <vector>
#include <cstdint>

namespace torvi_test {

// A fresh, empty program folder for one test; it becomes the program folder
// while the object lives and is removed afterwards.
class ScopedGameDir {
public:
    ScopedGameDir();
    ~ScopedGameDir();
    ScopedGameDir(const ScopedGameDir&) = delete;
    ScopedGameDir& operator=(const ScopedGameDir&) = delete;

    const std::string& path() const { return path_; }  // native, ends in '/'
    // Writes a file below the folder (relative, '/' separated), making folders.
    void Write(const std::string& rel, const std::string& bytes) const;
    std::string Read(const std::string& rel) const;  // "" when missing

private:
    std::string path_;
    std::string previous_;
};

// Collects the lines printed through the console print hook while it lives
// (one at a time), and puts the previous hook back.
class PrintCapture {
public:
    PrintCapture();
    ~PrintCapture();
    PrintCapture(const PrintCapture&) = delete;
    PrintCapture& operator=(const PrintCapture&) = delete;
    const std::vector<std::string>& Lines() const { return lines_; }

private:
    std::vector<std::string> lines_;
    void (*previous_)(const char*);
};

std::string FixturePath(const std::string& rel);
std::vector<uint8_t> ReadBytes(const std::string& nativePath);

}  // namespace torvi_test
