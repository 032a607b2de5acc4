/*
 * Splits CP932 lines into tokens and reads, trims and filters text lines. SplitLine_core walks the
 * line once, byte by byte, with a quoted flag that suspends delimiters. The GetToken functions
 * split the whole line again on every call and pick one token. LoadTextLines reads through
 * ReadFileLines and trims each line with TrimLine.
 */
#include "foundation/tokenizer.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/sys/files.h"

int SplitLine_core(StringList& list, const std::string& line, const std::string& delim) {
    const size_t len = line.size();
    const size_t dlen = delim.size();
    std::string token;
    bool quoted = false;
    size_t p = 0;
    int count = 0;
    // The window is the next dlen characters; a quote or a backslash is only
    // seen as such when the window holds exactly it.
    auto windowIs = [&](const char* text, size_t n) {
        size_t w = len - p < dlen ? len - p : dlen;
        // With no delimiter the window is one character.
        if (dlen == 0) w = len - p < 1 ? len - p : 1;
        return w == n && line.compare(p, n, text, n) == 0;
    };
    // Example with delim ",": a,"b,c",d gives the tokens a, b,c and d; count is 2, so 3 is
    // returned. An empty line leaves the loop at once and still appends one empty token.
    do {
        if (p >= len) break;
        unsigned char c = static_cast<unsigned char>(line[p]);
        // Trail bytes are consumed together with their lead byte, so this test never starts on a
        // trail byte. An empty delim never matches, so the whole line becomes one token.
        if (dlen > 0 && !quoted && line.compare(p, dlen, delim) == 0) {
            list.push_back(std::move(token));
            token.clear();
            ++count;
            p += dlen;
        } else if (platform::IsSjisLeadByte(c)) {
            // A lead byte at the very end has no partner: it stays alone.
            size_t n = p + 1 < len ? 2 : 1;
            token.append(line, p, n);
            p += n;
        } else if (windowIs("\"", 1) || windowIs("'", 1)) {
            quoted = !quoted;
            ++p;
        } else if (windowIs("\\", 1)) {
            // Only a quote is escaped; any other backslash is kept as a literal.
            if (p + 1 < len && (line[p + 1] == '"' || line[p + 1] == '\'')) {
                token += line[p + 1];
                p += 2;
            } else {
                token += '\\';
                ++p;
            }
        } else {
            token += static_cast<char>(c);
            ++p;
        }
    } while (p < len);
    // The last token is appended even when a quote was never closed.
    list.push_back(std::move(token));
    return count + 1;
}

int SplitLine(StringList& list, const std::string& line, const std::string& delim) {
    return SplitLine_core(list, line, delim);
}

std::string GetTokenString(const std::string& line, const std::string& delim, int index) {
    StringList tokens;
    SplitLine(tokens, line, delim);
    // A negative or past-the-end index gives "".
    if (index < 0 || static_cast<size_t>(index) >= tokens.size()) return std::string();
    return tokens[static_cast<size_t>(index)];
}

int GetTokenInt(const std::string& line, const std::string& delim, int index) {
    return ToInt(GetTokenString(line, delim, index));
}

float GetTokenFloat(const std::string& line, const std::string& delim, int index) {
    // Values beyond float's range saturate; the plain conversion would be undefined.
    double v = std::atof(GetTokenString(line, delim, index).c_str());
    // NaN compares unequal to itself and becomes 0. An empty token reads as 0.
    if (v != v) return 0.0f;
    if (v > std::numeric_limits<float>::max()) return std::numeric_limits<float>::max();
    if (v < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::max();
    return static_cast<float>(v);
}

void LoadTextLines(std::vector<std::string>& lines, const std::string& path) {
    std::vector<std::string> raw;
    // A failed read appends nothing.
    if (!ReadFileLines(path, raw)) return;
    for (std::string& line : raw) {
        TrimLine(line);
        if (!line.empty()) lines.push_back(std::move(line));
    }
}

namespace {

bool IsTrimmed(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The bounds of text[0, size) without its leading and trailing white space.
void TrimBounds(const char* text, size_t size, size_t& start, size_t& end) {
    // Trims from the end first, so an all-white line gives start = end = 0 and an empty result.
    end = size;
    while (end > 0 && IsTrimmed(text[end - 1])) --end;
    start = 0;
    while (start < end && IsTrimmed(text[start])) ++start;
}

}  // namespace

void TrimLine(std::string& text) {
    size_t start, end;
    TrimBounds(text.data(), text.size(), start, end);
    text = text.substr(start, end - start);
}

void TrimLineA(char* text) {
    if (!text) return;
    size_t start, end;
    TrimBounds(text, std::strlen(text), start, end);
    // memmove, because the source and the target overlap.
    std::memmove(text, text + start, end - start);
    text[end - start] = '\0';
}
