/*
 * Filters untrusted CP932 text through one byte walk with two settings: which extra ASCII bytes to
 * drop and how many bytes to keep. The three public functions differ only in those settings.
 */
#include "foundation/safetext.h"

#include <cstring>

#include "platform/sys/files.h"

namespace {

std::string Filter(const std::string& text, size_t maxBytes, const char* dropped) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (platform::IsSjisLeadByte(c)) {
            if (i + 1 < text.size() && platform::IsSjisTrailByte(static_cast<unsigned char>(text[i + 1]))) {
                // Stops at the first character that does not fit, so the result is a prefix.
                // Example: maxBytes 3 with "ab" followed by a two-byte character gives "ab".
                if (out.size() + 2 > maxBytes) break;
                out.append(text, i, 2);
                i += 2;
            } else {
                ++i;  // a lead byte without its partner would swallow the next byte
            }
            continue;
        }
        ++i;
        // A lone lead byte is dropped without consuming the next byte, which is then judged on its
        // own here.
        if (c < 0x20 || c == 0x7F || (c && std::strchr(dropped, static_cast<char>(c)))) continue;
        if (out.size() + 1 > maxBytes) break;
        out.push_back(static_cast<char>(c));
    }
    return out;
}

}  // namespace

std::string CleanName(const std::string& text, size_t maxBytes) { return Filter(text, maxBytes, ";"); }

// maxBytes is the input length, which the output never exceeds, so nothing is cut.
std::string ScriptSafeValue(const std::string& text) { return Filter(text, text.size(), ";,\"'\\"); }

std::string CleanChatText(const std::string& text) { return Filter(text, text.size(), ""); }
