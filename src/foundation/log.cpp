/*
 * Appends text to log files under one recursive lock. The file is opened and closed for every
 * write, so a write from one thread never interleaves with another's.
 */
#include "foundation/log.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "foundation/util.h"
#include "platform/sys/files.h"

platform::RecursiveLock g_LogLock;

void InitLogLock() {}
void DeleteLogLock() {}

namespace {
std::atomic<bool> g_LogFilesEnabled{true};
}  // namespace

void SetLogFilesEnabled(bool enabled) { g_LogFilesEnabled = enabled; }

void WriteLog_core(const std::string& file, const char* text, const char* mode) {
    // Checked before taking the lock, so a disabled log costs no locking.
    if (!g_LogFilesEnabled) return;
    platform::LockGuard guard(g_LogLock);
    std::string full = MakeFullPath(file);
    std::string dir = GetFileDir(full);
    if (!dir.empty()) platform::MakeDirectory(dir);  // an existing folder is fine
    // A null text opens with "w", which truncates; any other text opens with "a" and keeps earlier
    // lines.
    FILE* f = platform::OpenFile(full, text ? "a" : "w");
    if (!f) return;
    if (text) {
        std::fwrite(text, 1, std::strlen(text), f);
        if (mode && std::strcmp(mode, "a") == 0) std::fputc('\n', f);
    }
    std::fclose(f);
}

void WriteLogLine(const std::string& file, const char* text) { WriteLog_core(file, text, "b"); }
