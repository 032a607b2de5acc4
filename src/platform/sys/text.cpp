/*
 * Converts game text between CP932 and UTF-8, UTF-16 and UTF-32, wraps CP932 text to a byte width,
 * and sets up a UTF-8 character-type locale. The CP932 and UTF-8 converters walk their input one
 * character at a time and pass each non-ASCII character to an iconv helper, so an undecodable
 * character costs one replacement and the walk continues. The UTF-32 and UTF-16 paths go through
 * UTF-8, which they decode or build by hand. Wrapping treats a byte that IsSjisLeadByte accepts as
 * the start of a two-column unit.
 */
#include "platform/sys/text.h"

#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/sys/files.h"

namespace platform {
namespace {

// Converts with iconv; when a sequence cannot be converted, `bad` is emitted
// (as target bytes) and `skipIn` input bytes are skipped.
std::string Convert(const char* to, const char* from, const char* in, size_t inLen, const std::string& bad,
                    size_t skipIn) {
    // A fresh descriptor is opened on each call and closed before returning. An unsupported pair
    // of encodings gives an empty string, which the callers turn into their replacement.
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string();
    std::string out;
    // The buffer holds up to four output bytes per input byte plus some slack. If iconv still runs
    // out of room, it reports E2BIG and the loop continues from where it stopped.
    std::vector<char> buf(inLen * 4 + 16);
    char* src = const_cast<char*>(in);
    size_t left = inLen;
    while (left > 0) {
        char* dst = buf.data();
        size_t room = buf.size();
        size_t r = iconv(cd, &src, &left, &dst, &room);
        // Whatever iconv wrote before it stopped is kept, whether it finished, ran out of room or
        // hit a bad sequence.
        out.append(buf.data(), static_cast<size_t>(dst - buf.data()));
        if (r != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) continue;
        // EILSEQ or EINVAL: replace one unit and go on.
        out += bad;
        // The skip never goes past the end: with skipIn 2 and one byte left, only that byte is
        // dropped.
        size_t skip = skipIn < left ? skipIn : left;
        src += skip;
        left -= skip;
        // Resets the descriptor's shift state so that conversion starts fresh after the skipped
        // bytes.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    return out;
}

// Gives the length of a UTF-8 sequence, read from the high bits of its first byte: 0xE3 has 1110
// on top, so 3. Continuation bytes and invalid lead bytes count as 1, so every walk advances.
size_t Utf8SeqLen(unsigned char c) {
    if (c < 0x80) return 1;
    if ((c & 0xE0) == 0xC0) return 2;
    if ((c & 0xF0) == 0xE0) return 3;
    if ((c & 0xF8) == 0xF0) return 4;
    return 1;
}

}  // namespace

std::string Cp932ToUtf8(const std::string& s) {
    std::string out;
    size_t i = 0;
    // Convert character by character so one bad byte costs one replacement.
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // A byte in 0x81–0x9F or 0xE0–0xFC starts a two-byte unit only when a byte follows it. For
        // example, 0x82 0xA0 is converted as a pair, while a lone 0x82 at the end goes alone.
        size_t n = ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && i + 1 < s.size() ? 2 : 1;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // Each unit is converted by itself, so the skip equals the unit length. An empty
            // result, from a failed iconv_open, still yields one replacement.
            std::string r = Convert("UTF-8", "CP932", s.data() + i, n, "\xEF\xBF\xBD", n);
            out += r.empty() ? std::string("\xEF\xBF\xBD") : r;
        }
        i += n;
    }
    return out;
}

std::string Utf8ToCp932(const std::string& s) {
    std::string out;
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // A sequence cut short by the end of the string is shortened to the bytes that remain, so
        // Convert never reads past the string.
        size_t n = Utf8SeqLen(c);
        if (i + n > s.size()) n = s.size() - i;
        std::string r = Convert("CP932", "UTF-8", s.data() + i, n, "?", n);
        out += r.empty() ? std::string("?") : r;
        i += n;
    }
    return out;
}

std::u32string Cp932ToUtf32(const std::string& s) {
    // Decodes through UTF-8, then unpacks the sequences by hand.
    std::string u8 = Cp932ToUtf8(s);
    std::u32string out;
    for (size_t i = 0; i < u8.size();) {
        unsigned char c = static_cast<unsigned char>(u8[i]);
        size_t n = Utf8SeqLen(c);
        // A sequence cut short at the end stops the decoding, and its bytes are dropped.
        if (i + n > u8.size()) break;
        // Takes the payload bits of the lead byte, then six bits from each continuation byte: E3
        // 81 82 gives 0x3 << 12 | 0x01 << 6 | 0x02 = 0x3042.
        char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(u8[i + k]) & 0x3F);
        out += cp;
        i += n;
    }
    return out;
}

std::string Utf16ToCp932(const std::u16string& s) {
    std::string u8;
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t cp = s[i];
        // A high surrogate followed by a low one becomes a single code point: D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. An unpaired surrogate is encoded as it stands.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        // Builds the UTF-8 by hand, using one to four bytes depending on the code point's range.
        if (cp < 0x80) {
            u8 += static_cast<char>(cp);
        } else if (cp < 0x800) {
            u8 += static_cast<char>(0xC0 | (cp >> 6));
            u8 += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            u8 += static_cast<char>(0xE0 | (cp >> 12));
            u8 += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            u8 += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            u8 += static_cast<char>(0xF0 | (cp >> 18));
            u8 += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            u8 += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            u8 += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return Utf8ToCp932(u8);
}

namespace {

// Closing marks that may not begin a line: 、。，．）」』
bool IsClosingMark(const std::string& ch) {
    static const char* const kMarks[] = {"\x81\x41", "\x81\x42", "\x81\x43", "\x81\x44",
                                         "\x81\x6A", "\x81\x76", "\x81\x78"};
    for (const char* m : kMarks)
        if (ch == m) return true;
    return false;
}

}  // namespace

std::string WrapCp932(const std::string& text, size_t columns) {
    // Zero columns means no wrapping at all.
    if (columns == 0) return text;
    std::string out, line;
    // Drops trailing spaces from each finished line before adding its newline.
    auto endLine = [&] {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line;
        out += '\n';
        line.clear();
    };
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            endLine();
            ++i;
            continue;
        }
        // The next unit: a space, one double-byte character, or a word of single bytes.
        size_t length = 1;
        if (IsSjisLeadByte(c) && i + 1 < text.size()) {
            length = 2;
        } else if (c != ' ') {
            // Extends a run of single bytes up to a space, a newline or a lead byte.
            size_t end = i;
            while (end < text.size() && text[end] != ' ' && text[end] != '\n' &&
                   !IsSjisLeadByte(static_cast<unsigned char>(text[end])))
                ++end;
            // A lead byte at the very end stops the scan at once. max turns it into a one-byte
            // unit, so the loop still advances.
            length = std::max<size_t>(end - i, 1);
        }
        std::string unit = text.substr(i, length);
        i += unit.size();
        if (unit == " ") {
            // A space is kept only inside a line that still has room, so no line starts with a
            // space and spaces never push a line past columns.
            if (!line.empty() && line.size() < columns) line += unit;
            continue;
        }
        // Breaks before a unit that would overflow, unless the line is empty or the unit is a
        // closing mark. A closing mark stays on the line even past the width.
        if (line.size() + unit.size() > columns && !line.empty() && !IsClosingMark(unit)) endLine();
        // With columns 4 and the word "abcdefghij", "abcd" and "efgh" go out as lines and "ij"
        // starts the current line.
        while (unit.size() > columns) {  // a word wider than a line
            out += unit.substr(0, columns);
            out += '\n';
            unit.erase(0, columns);
        }
        line += unit;
    }
    // The last line gets no added newline.
    out += line;
    return out;
}

bool UseUtf8CharacterType() {
    auto isUtf8 = [] {
        const char* codeset = nl_langinfo(CODESET);
        return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
    };
    // Accepts the environment's locale when nl_langinfo reports its codeset as "UTF-8" or "utf8".
    if (std::setlocale(LC_CTYPE, "") && isUtf8()) return true;
    // On failure the character type stays as the first setlocale left it.
    if (!std::setlocale(LC_CTYPE, "C.UTF-8")) return false;
    const char* all = std::getenv("LC_ALL");
    // LC_ALL overrides LC_CTYPE, so LC_ALL is the variable replaced when it is set and non-empty.
    // setenv is not thread-safe, which is why this must run before threads start.
    setenv(all && *all ? "LC_ALL" : "LC_CTYPE", "C.UTF-8", 1);
    return true;
}

}  // namespace platform
