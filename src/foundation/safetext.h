// Text that came from outside (the network) made safe to keep, show and
// put into script lines. Text is CP932: a Shift-JIS lead byte and its
// trail byte are one character and are kept or dropped together.
#pragma once
#include <cstddef>
#include <string>

// The longest player name: one string item of the protocol.
constexpr size_t kMaxPlayerName = 255;

// Drops control bytes, ";" and lone lead bytes, and cuts the result to
// maxBytes without splitting a character.
std::string CleanName(const std::string& text, size_t maxBytes = kMaxPlayerName);

// A value to put into a script line: as CleanName, and also without ","
// and the bytes the line splitter reads as quotes or escapes, so the value
// stays inside the one argument it was put into whatever its bytes.
std::string ScriptSafeValue(const std::string& text);

// Chat text to print, log and show: without control bytes (an escape
// sequence, a line break that would forge a log line of its own) and lone
// lead bytes; every other byte, and every whole character, kept.
std::string CleanChatText(const std::string& text);
