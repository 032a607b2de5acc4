// The list of hooks that start-up and shut-down are checked against is kept
// by hand; the headers are the truth. Every function pointer through which a
// lower folder reaches a higher one (a field of a hook struct that has a
// global instance, or a global function pointer) must have its line in
// ListSeams, and every line must name such a hook.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/seams.h"

namespace {

namespace fs = std::filesystem;

// Global function pointers that are no seam between folders, with why.
const std::map<std::string, std::string> kNotSeams = {
    {"g_DrawPassHook", "a test's watch on the draw step's passes; empty in play"},
};

std::string WithoutComments(const std::string& text) {
    static const std::regex comments(R"(//[^\n]*|/\*[\s\S]*?\*/)");
    return std::regex_replace(text, comments, " ");
}

// The text of a braced body with its nested bodies left out.
std::string TopLevelOf(const std::string& text, size_t open, size_t& close) {
    std::string out;
    int depth = 0;
    for (size_t i = open; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '{') {
            ++depth;
            continue;
        }
        if (c == '}' && --depth == 0) {
            close = i;
            return out;
        }
        if (depth == 1) out += c;
    }
    close = text.size();
    return out;
}

struct Headers {
    std::set<std::string> pointerAliases;                       // using X = R (*)(...)
    std::map<std::string, std::vector<std::string>> hookStructs;  // struct -> its function-pointer fields
    std::vector<std::pair<std::string, std::string>> externs;   // (type, name) of `extern T g_X;`
    std::set<std::string> pointerGlobals;                       // extern R (*g_X)(...)
};

Headers ReadHeaders(const fs::path& src) {
    std::vector<std::string> texts;
    for (const auto& e : fs::recursive_directory_iterator(src)) {
        if (e.path().extension() != ".h") continue;
        // The platform is the door to the system, not a folder of the game's.
        if (fs::relative(e.path(), src).begin()->string() == "platform") continue;
        std::ifstream in(e.path());
        std::stringstream ss;
        ss << in.rdbuf();
        texts.push_back(WithoutComments(ss.str()));
    }
    Headers h;
    static const std::regex alias(R"(\busing\s+(\w+)\s*=[^;]*\(\s*\*\s*\)\s*\()");
    static const std::regex typedefAlias(R"(\btypedef\b[^;]*\(\s*\*\s*(\w+)\s*\)\s*\()");
    for (const std::string& t : texts) {
        for (std::sregex_iterator i(t.begin(), t.end(), alias), end; i != end; ++i) h.pointerAliases.insert((*i)[1]);
        for (std::sregex_iterator i(t.begin(), t.end(), typedefAlias), end; i != end; ++i)
            h.pointerAliases.insert((*i)[1]);
    }
    static const std::regex structHead(R"(\b(?:struct|class)\s+(\w+)\s*(?:final\s*)?(?::[^{;]*)?\{)");
    static const std::regex pointerField(R"(\(\s*\*\s*(\w+)\s*\)\s*\()");
    static const std::regex declaration(R"((?:^|[;{}:])\s*(?:static\s+)?(?:const\s+)?(\w+)\s+(\w+)(?=\s*(?:=|;|\{)))");
    static const std::regex externObject(R"(\bextern\s+(\w+)\s+(g_\w+)\s*;)");
    static const std::regex externPointer(R"(\bextern\s+[^;]*\(\s*\*\s*(g_\w+)\s*\)\s*\()");
    for (const std::string& t : texts) {
        for (std::sregex_iterator i(t.begin(), t.end(), structHead), end; i != end; ++i) {
            size_t close = 0;
            const std::string body = TopLevelOf(t, size_t(i->position(0) + i->length(0) - 1), close);
            std::vector<std::string>& fields = h.hookStructs[(*i)[1]];
            for (std::sregex_iterator f(body.begin(), body.end(), pointerField), e; f != e; ++f) fields.push_back((*f)[1]);
            for (std::sregex_iterator f(body.begin(), body.end(), declaration), e; f != e; ++f)
                if (h.pointerAliases.count((*f)[1])) fields.push_back((*f)[2]);
        }
        for (std::sregex_iterator i(t.begin(), t.end(), externObject), end; i != end; ++i)
            h.externs.emplace_back((*i)[1], (*i)[2]);
        for (std::sregex_iterator i(t.begin(), t.end(), externPointer), end; i != end; ++i)
            h.pointerGlobals.insert((*i)[1]);
    }
    return h;
}

// Every hook the headers declare, by the name ListSeams gives it.
std::set<std::string> HooksOfTheHeaders(const fs::path& src) {
    const Headers h = ReadHeaders(src);
    std::set<std::string> hooks = h.pointerGlobals;
    for (const auto& [type, name] : h.externs) {
        if (h.pointerAliases.count(type)) hooks.insert(name);
        auto s = h.hookStructs.find(type);
        if (s == h.hookStructs.end()) continue;
        for (const std::string& field : s->second) hooks.insert(name + "." + field);
    }
    for (const auto& [name, why] : kNotSeams) hooks.erase(name);
    return hooks;
}

}  // namespace

TEST(SeamList, EveryHookInTheHeadersHasItsLineAndNoLineIsStale) {
    const fs::path src = fs::path(TORVI_SOURCE_DIR) / "src";
    const std::set<std::string> declared = HooksOfTheHeaders(src);
    // The reading itself: the hooks named in the architecture are found.
    for (const char* known : {"g_ConsolePrint", "g_PlayerNet.BroadcastDamage", "g_ClientHooks.WaitPump",
                              "g_ScriptCommandProc", "g_ChatSayProc"})
        EXPECT_TRUE(declared.count(known)) << known << " not found in the headers";

    std::set<std::string> listed;
    for (const SeamEntry& seam : ListSeams()) EXPECT_TRUE(listed.insert(seam.name).second) << seam.name << " twice";
    for (const std::string& hook : declared) EXPECT_TRUE(listed.count(hook)) << hook << " has no line in ListSeams";
    for (const std::string& line : listed) EXPECT_TRUE(declared.count(line)) << line << " is no hook in the headers";
}

// The reading on a header of its own: fields of every spelling count, a
// struct without a global instance is no hook, comments are not read.
TEST(SeamList, TheHeaderReadingFindsEveryKindOfHook) {
    const fs::path dir = fs::temp_directory_path() / ("seamlist_" + std::to_string(::getpid()));
    fs::create_directories(dir / "level");
    fs::create_directories(dir / "platform");
    std::ofstream(dir / "level" / "hooks.h") << R"(
using TellProc = void (*)(const char* text);
typedef int (*CountProc)(int);
struct CLevelHooks {
    void (*Plain)() = nullptr;
    CPlayer* (*Returning)(int32_t id,
                          const Vec3& where) = nullptr;
    TellProc Aliased = nullptr;
    CountProc Typedefed;
    TellProc Second;
    // void (*Commented)();
    /* void (*Blocked)(); */
    int notAHook = 0;
    struct Inner { void (*Nested)(); } inner;
};
extern CLevelHooks g_LevelHooks;
struct CUnused { void (*Alone)(); };
extern TellProc g_TellProc;
extern void (*g_Watch)(int pass);
extern void (*g_DrawPassHook)(int pass);
)";
    std::ofstream(dir / "platform" / "door.h") << "extern void (*g_PlatformPump)();\n";
    const std::set<std::string> expected = {"g_LevelHooks.Plain", "g_LevelHooks.Returning", "g_LevelHooks.Aliased",
                                            "g_LevelHooks.Typedefed", "g_LevelHooks.Second", "g_TellProc", "g_Watch"};
    EXPECT_EQ(HooksOfTheHeaders(dir), expected);
    fs::remove_all(dir);
}
