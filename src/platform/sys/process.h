// The process as it was started: its standard descriptors and the signals a
// terminal or a pipe can send it.
#pragma once

namespace platform {

// Called first thing at entry, before anything opens a file. Each of the
// descriptors 0, 1 and 2 that is closed is opened on /dev/null: otherwise the
// next file the game opens takes that number, and the terminal reader would
// run its bytes as commands or printed lines would be written into it. A
// reader that leaves the output pipe must end a write, not the process
// (SIGPIPE), and a read of the terminal from a background job must not stop
// the process (SIGTTIN; the read fails instead).
void GuardStandardStreams();

// False while `fd` is a terminal whose foreground belongs to another process
// group (the game runs as a background job of a shell); true otherwise, also
// when `fd` is no terminal.
bool InTerminalForeground(int fd);

}  // namespace platform
