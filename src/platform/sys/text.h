// Text encodings at the edges of the game. Game text is CP932 (Shift-JIS)
// bytes everywhere inside; convert only where text meets the outside.
#pragma once
#include <string>

namespace platform {

std::string Cp932ToUtf8(const std::string& s);      // undecodable bytes become U+FFFD
std::string Utf8ToCp932(const std::string& s);      // unmappable characters become '?'
std::u32string Cp932ToUtf32(const std::string& s);  // for glyph look-up
std::string Utf16ToCp932(const std::u16string& s);  // unmappable characters become '?'

// Breaks CP932 text into lines of at most `columns` bytes, which is its width
// on screen (a double-byte character is two columns): between words, or
// before any double-byte character, as Japanese text breaks; a closing mark
// ("\x81\x42" and the like) stays at the end of its line. A word longer than
// a line is cut. Line ends already in the text are kept.
std::string WrapCp932(const std::string& text, size_t columns);

// Gives the process a UTF-8 character type, as every text it hands the
// windowing libraries is UTF-8: the environment's when it is UTF-8, else
// C.UTF-8, which is then also put in the environment, since SDL's X11 message
// box reloads the locale from there. Without it, Japanese text in that box is
// dropped or garbled. Call first thing, before any thread starts; false when
// no UTF-8 locale exists.
bool UseUtf8CharacterType();

}  // namespace platform
