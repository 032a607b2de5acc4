// The console mirror: printed console lines go to standard output as UTF-8,
// and lines typed on standard input come back as commands (CP932) for the
// main thread to run.
#pragma once
#include <string>
#include <vector>

namespace platform {

// Queues one CP932 line for standard output as UTF-8 with a line end.
// Thread-safe and never blocks: a writer thread does the writing, a closed
// output (GuardStandardStreams ignores SIGPIPE) or one that falls a megabyte
// behind loses lines instead of stopping the caller. Does nothing while
// switched off.
void MirrorWriteLine(const std::string& cp932Line);
// Gives the writer a second to write what is queued, then ends it; returns
// within about two seconds whatever the output does. A later line starts the
// writer again, unless it had to be left behind in a write.
void StopMirrorOutput();
void SetMirrorOutput(bool enabled);  // on by default
bool MirrorOutputEnabled();

// Starts the thread that reads standard input (or another descriptor, for
// tests) line by line, each line converted to CP932 and queued. A terminal is
// read only while the game's process group has its foreground. False when
// it runs already or cannot start. The descriptor is not closed.
bool StartMirrorInput(int fd = 0);
// Ends and joins the reader thread; no-op when it does not run.
void StopMirrorInput();
// Every line typed since the last call, oldest first. Called by the main
// thread's message pump.
std::vector<std::string> TakeTypedLines();

}  // namespace platform
