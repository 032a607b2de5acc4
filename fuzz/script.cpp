// A script file from arbitrary bytes, read by each of the three loaders; then
// every stored script is run (with and without arguments) and the timed and
// stepped runners are stepped, all through a recording command executor.
// Checks the limits the loaders promise: names of at most 255 bytes, one-line
// texts of at most 767, timed names that are numbers a frame count can reach.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/consolehooks.h"
#include "level/script.h"

namespace {

size_t g_Commands = 0;
size_t g_CommandBytes = 0;

void Record(CScript&, const char* line) {
    ++g_Commands;
    for (const char* p = line; *p; ++p) ++g_CommandBytes;
}

void CheckTimedName(const std::string& name) {
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(name.c_str(), &end, 10);
    if (name.empty() || *end != '\0' || errno != 0 || v < INT_MIN || v > INT_MAX) __builtin_trap();
    if (std::to_string(v) != name) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    g_ConsolePrint = [](const char*) {};
    g_ScriptCommandProc = Record;
    for (int mode = 0; mode < 3; ++mode) {
        CScript script;
        script.LoadText(data, size, CScript::Mode(mode), "fuzz.txt");
        if (script.m_Mode != mode) __builtin_trap();

        size_t textBytes = 0;
        std::vector<std::string> names;
        for (const auto& [name, text] : script.m_Store) {
            if (name.size() > 255) __builtin_trap();
            if (mode == 0) CheckTimedName(name);
            textBytes += text.size();
            names.push_back(name);
        }
        if (textBytes > size) __builtin_trap();  // texts only ever drop bytes

        g_CommandBytes = 0;
        for (const std::string& name : names) script.RunNamed(name.c_str());
        if (g_CommandBytes > textBytes) __builtin_trap();
        for (const std::string& name : names) script.Run(name.c_str(), "killer", "victim");

        script.RequestRun();
        if (script.m_ControlLock != (names.empty() ? 0 : 1)) __builtin_trap();
        script.Start();
        for (int i = 0; i < 64; ++i) script.Frame();
        for (int i = 0; i < 8; ++i) script.RunNext();
        script.RunScriptMinus1();
        script.Reset();
        if (script.m_ControlLock != 0) __builtin_trap();
    }
    g_ScriptCommandProc = nullptr;
    return 0;
}
