// Key-value files: load whatever is on disk, use it, save it, and check that
// what was saved reads back as the store that saved it.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include <unistd.h>

#include "foundation/keyvalue.h"
#include "platform/sys/files.h"

namespace {

std::filesystem::path g_dir;

std::map<std::string, std::string> Storable(const std::map<std::string, std::string>& entries) {
    std::map<std::string, std::string> out;
    for (const auto& [key, value] : entries) {
        if (key.find_first_of(",\n") != std::string::npos || value.find('\n') != std::string::npos) continue;
        out[key] = value;  // lines end in CR LF, so even a value ending in CR reads back whole
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_dir = std::filesystem::temp_directory_path() / ("torvi-fuzz-keyvalue-" + std::to_string(::getpid()));
    std::filesystem::create_directories(g_dir);
    platform::SetProgramDir(g_dir.string());
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(g_dir, ec);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::WriteWholeFile("profile\\fuzz.ini", data, size);
    std::map<std::string, std::string> saved;
    {
        CKeyValueFile f("profile\\fuzz.ini");
        std::string s;
        f.GetString("Title", s, "none");
        f.GetInt("CharacterID", 1);
        f.ClearValue("GIC_History0");
        f.SetInt("touched", static_cast<int>(size));
        if (!f.Save()) std::abort();
        saved = Storable(f.Entries());
    }
    CKeyValueFile again("profile\\fuzz.ini");
    if (again.Entries() != saved) std::abort();
    return 0;
}
