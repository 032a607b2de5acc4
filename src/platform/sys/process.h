// The process as it was started: its standard descriptors and the signals a
// terminal or a pipe can send it.
#pragma once
#include <string>

namespace platform {

// Called first thing at entry, before anything opens a file. Each of the
// descriptors 0, 1 and 2 that is closed is opened on /dev/null: otherwise the
// next file the game opens takes that number, and the terminal reader would
// run its bytes as commands or printed lines would be written into it. A
// reader that leaves the output pipe must end a write, not the process
// (SIGPIPE), and a read of or a write to the terminal from a background job
// must not stop the process (SIGTTIN; SIGTTOU under "stty tostop": the read
// fails, the write goes through).
void GuardStandardStreams();

// The signals that ask a program to end: SIGTERM, SIGINT (Ctrl+C on the
// terminal) and SIGHUP (the terminal closed). Each is caught unless it was
// ignored when the program started (nohup, a script's background job): then
// it stays ignored. Before the main loop runs (start-up, a message box
// before the loop) one ends the process as if it had not been caught. From
// then on the first one only notes its arrival, so that the loop can shut
// down in its own order, saving what it saves at any other exit (a
// shut-down already under way goes on). Any that come within a second of
// the first are the same request (one hang-up reaches a shell's job twice,
// timeout(1) signals the process and then its group); one later than that
// ends the process at once, so that a game that cannot get back to its loop
// or through its shut-down can still be stopped. A process that ends so
// exits with 128 + the signal where the signal itself would not end it (the
// init of a pid namespace).
void CatchEndSignals();
// From here until the process ends, an end signal asks for the shut-down.
void LetEndSignalsAskForShutdown();
// The end signal caught since the last call, 0 when none.
int TakeEndSignal();
// "SIGTERM", "SIGINT" or "SIGHUP"; "signal N" for another number.
std::string EndSignalName(int signal);

// False while `fd` is a terminal whose foreground belongs to another process
// group (the game runs as a background job of a shell); true otherwise, also
// when `fd` is no terminal.
bool InTerminalForeground(int fd);

}  // namespace platform
