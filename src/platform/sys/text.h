// Text encodings at the edges of the game. Game text is CP932 (Shift-JIS)
// bytes everywhere inside; convert only where text meets the outside.
#pragma once
#include <string>

namespace platform {

std::string Cp932ToUtf8(const std::string& s);      // undecodable bytes become U+FFFD
std::string Utf8ToCp932(const std::string& s);      // unmappable characters become '?'
std::u32string Cp932ToUtf32(const std::string& s);  // for glyph look-up
std::string Utf16ToCp932(const std::u16string& s);  // unmappable characters become '?'

}  // namespace platform
