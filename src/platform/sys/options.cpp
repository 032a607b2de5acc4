/*
 * Builds the run's options and reads argv into them. Options() makes one RunOptions on its first
 * call and keeps it for the rest of the run. ParseCommandLine walks argv from index 1, and each
 * option takes its own values. The first unknown or malformed option stops the parse with a
 * message.
 */
#include "platform/sys/options.h"

#include <cstdlib>
#include <cstring>

namespace platform {

RunOptions& Options() {
    static RunOptions opts = [] {
        RunOptions o;
        const char* h = std::getenv("TORVI_HEADLESS");
        // Headless is on when the variable is set, not empty and not "0"; "1" and "yes" both turn
        // it on.
        o.headless = h && std::strcmp(h, "0") != 0 && *h;
        return o;
    }();
    return opts;
}

namespace {
bool ParseInt(const char* s, int64_t& v) {
    if (!s || !*s) return false;
    char* end = nullptr;
    long long x = std::strtoll(s, &end, 10);
    // A number followed by anything else, such as "12x", is rejected.
    if (*end) return false;
    v = x;
    return true;
}
}  // namespace

bool ParseCommandLine(int argc, char** argv, RunOptions& out, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // True when at least n values follow option i. For example, with argc 3 and i 2, need(1)
        // fails because 2 + 1 >= 3.
        auto need = [&](int n) {
            if (i + n >= argc) {
                error = "option " + a + " needs " + std::to_string(n) + " value(s)";
                return false;
            }
            return true;
        };
        if (a == "--game") {
            if (!need(1)) return false;
            out.gameDir = argv[++i];
        } else if (a == "--headless") {
            out.headless = true;
        } else if (a == "--quit-after") {
            if (!need(1) || !ParseInt(argv[i + 1], out.quitAfter)) {
                // Keeps need's message when values were missing; otherwise the value was not a
                // number.
                error = error.empty() ? "--quit-after needs a number" : error;
                return false;
            }
            ++i;
        } else if (a == "--exec-at") {
            int64_t step;
            if (!need(2) || !ParseInt(argv[i + 1], step)) {
                error = error.empty() ? "--exec-at needs a step number and a line" : error;
                return false;
            }
            // May be given many times; the steps are kept in the order given.
            out.execAt.emplace_back(step, argv[i + 2]);
            i += 2;
        } else if (a == "--seed") {
            int64_t s;
            if (!need(1) || !ParseInt(argv[i + 1], s)) {
                error = error.empty() ? "--seed needs a number" : error;
                return false;
            }
            out.hasSeed = true;
            // Keeps only the low 32 bits, so -1 becomes 4294967295.
            out.seed = static_cast<uint32_t>(s);
            ++i;
        } else if (a == "--bind") {
            if (!need(1)) return false;
            out.bindAddress = argv[++i];
        } else {
            error = "unknown option " + a;
            return false;
        }
    }
    return true;
}

}  // namespace platform
