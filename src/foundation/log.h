// The log writer: whole lines into "log\torvi.txt" and "log\console.txt"
// from any thread, under one process-wide lock.
#pragma once
#include <string>

#include "platform/sys/sync.h"

// Constructed statically, so it exists before the first line is written;
// taken after the console lock when both are held.
extern platform::RecursiveLock g_LogLock;

// Kept for the start-up and shut-down sequence; the lock needs no setup.
void InitLogLock();
void DeleteLogLock();

// file: relative to the program folder (or starting with it). A null text
// empties (creates) the file. Otherwise the text is appended as given, and
// with mode "a" a line end follows it ("b": nothing follows). The file's
// folder is created when missing (one level). Failures are silent.
void WriteLog_core(const std::string& file, const char* text, const char* mode);
// Off: every line is dropped and no log file is touched (fuzz targets feed
// thousands of broken inputs a second, each of which would log). On by default.
void SetLogFilesEnabled(bool enabled);
// WriteLog_core(file, text, "b"): the text carries its own "\n".
void WriteLogLine(const std::string& file, const char* text);
inline void WriteLogLine(const std::string& file, const std::string& text) { WriteLogLine(file, text.c_str()); }
