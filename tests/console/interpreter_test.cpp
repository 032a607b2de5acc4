// The interpreter's table on its own: rows of each kind of match, tried in
// the order they were added, the chat fallback and the unknown command.
#include "console/interpreter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/consolehooks.h"

namespace {

// Captureless lambdas assigned to the print and chat hooks cannot capture, so everything they
// record goes into this global.
std::vector<std::string> g_Seen;

class CommandTable : public ::testing::Test {
protected:
    void SetUp() override {
        savedPrint_ = g_ConsolePrint;
        // The "print: " prefix keeps echoes and error lines apart from what the row handlers and
        // chat record.
        g_ConsolePrint = [](const char* text) { g_Seen.push_back(std::string("print: ") + text); };
        g_Seen.clear();
        // Rows are cleared both here and in TearDown, so no table carries over between tests.
        ClearCommandRows();
    }
    void TearDown() override {
        ClearCommandRows();
        g_ChatSayProc = nullptr;
        g_ConsolePrint = savedPrint_;
    }
    ConsolePrintProc savedPrint_ = nullptr;
};

}  // namespace

TEST_F(CommandTable, FirstMatchingRowRunsWithTheLinesWords) {
    using M = CommandMatch;
    AddCommandRow("/go ", M::kPrefix, [](const CommandLine& l) { g_Seen.push_back("go [" + l.word1 + "] [" + l.word2 + "]"); });
    AddCommandRow("/go", M::kWord, [](const CommandLine&) { g_Seen.push_back("go word"); });
    AddCommandRow("/stop", M::kPrefix, [](const CommandLine& l) { g_Seen.push_back("stop " + l.text); });
    AddCommandRow("/quit", M::kLine, [](const CommandLine&) { g_Seen.push_back("quit"); });
    AddCommandRow("/quiet", M::kPrefix, nullptr);  // accepted, does nothing
    g_ChatSayProc = [](const char* text) { g_Seen.push_back(std::string("say ") + text); };
    struct Case {
        const char* line;
        std::vector<std::string> seen;  // after the echo
    };
    // Rows are tried in order. "/go a b c" hits the "/go " prefix row first, with words "a" and
    // "b". "/go" lacks the space, so only the word row fits, and "/gox" fits neither. The "/stop"
    // prefix row receives the whole text. The line row needs the exact line, so "/quit now" is
    // undefined. The null handler for "/quiet" is accepted silently. Lines without a leading
    // slash, including "", go to chat.
    const Case cases[] = {
        {"/go a b c", {"go [a] [b]"}},  // the prefix row comes first
        {"/go", {"go word"}},           // no space: only the word row matches
        {"/gox", {"print:  -> Undefined Command."}},
        {"/stopping now", {"stop /stopping now"}},
        {"/quit", {"quit"}},
        {"/quit now", {"print:  -> Undefined Command."}},
        {"/quiet please", {}},
        {"hello /go", {"say hello /go"}},
        {"", {"say "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        g_Seen.clear();
        ExecuteCommand(c.line);
        // Every line, whatever it matches, is echoed through the print hook before anything else.
        ASSERT_FALSE(g_Seen.empty());
        EXPECT_EQ(g_Seen.front(), std::string("print: ") + c.line);
        EXPECT_EQ(std::vector<std::string>(g_Seen.begin() + 1, g_Seen.end()), c.seen);
    }
}

TEST_F(CommandTable, WithoutRowsOrChatEverySlashLineIsUndefined) {
    EXPECT_FALSE(HasCommandRows());
    ExecuteCommand("/connect 127.0.0.1 Bob");
    ExecuteCommand("chat goes nowhere");
    ExecuteCommand(nullptr);
    // With no rows, the slash line is undefined. With no chat proc, plain text and nullptr are
    // only echoed, the latter as an empty line.
    EXPECT_EQ(g_Seen, (std::vector<std::string>{"print: /connect 127.0.0.1 Bob", "print:  -> Undefined Command.",
                                                "print: chat goes nowhere", "print: "}));
}
