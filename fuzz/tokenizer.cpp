// The line tokenizer on arbitrary bytes: the first byte picks the delimiter,
// the rest is the line. Checks the counts the getters rely on.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/tokenizer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const char* const kDelimiters[] = {" ", ",", ";", "\\n", ""};
    std::string delim = kDelimiters[data[0] % 5];
    std::string line(reinterpret_cast<const char*>(data + 1), size - 1);

    StringList tokens;
    int n = SplitLine(tokens, line, delim);
    if (n < 1 || static_cast<size_t>(n) != tokens.size()) std::abort();
    size_t total = 0;
    for (const std::string& t : tokens) total += t.size();
    if (total > line.size()) std::abort();  // tokens only ever drop bytes
    if (GetTokenString(line, delim, n - 1) != tokens.back()) std::abort();
    if (!GetTokenString(line, delim, n).empty()) std::abort();
    GetTokenInt(line, delim, 0);
    GetTokenFloat(line, delim, 0);

    std::string trimmed = line;
    TrimLine(trimmed);
    if (trimmed.size() > line.size()) std::abort();
    DeleteStringList(tokens);
    return 0;
}
