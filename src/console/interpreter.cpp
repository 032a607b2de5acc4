/*
 * Dispatches console lines: a line without a leading slash goes to the chat hook, and a slash line
 * is matched against a table of registered rows.
 */
#include "console/interpreter.h"

#include <cstring>
#include <vector>

#include "foundation/consolehooks.h"
#include "foundation/tokenizer.h"

void (*g_ChatSayProc)(const char* text) = nullptr;

namespace {

struct CommandRow {
    std::string literal;
    CommandMatch match;
    CommandHandler handler;
};

std::vector<CommandRow>& Rows() {
    // A function-local static, built on the first call, so it exists whenever AddCommandRow first
    // runs.
    static std::vector<CommandRow> rows;
    return rows;
}

bool Matches(const CommandRow& row, const CommandLine& line) {
    switch (row.match) {
    case CommandMatch::kPrefix:
        // A line shorter than the literal compares unequal, so "/gi" does not match a "/give" row.
        return line.text.compare(0, row.literal.size(), row.literal) == 0;
    case CommandMatch::kWord:
        return line.word0 == row.literal;
    case CommandMatch::kLine:
        return line.text == row.literal;
    }
    // Reached only for a value outside the three enumerators.
    return false;
}

}  // namespace

void AddCommandRow(const char* literal, CommandMatch match, CommandHandler handler) {
    Rows().push_back(CommandRow{literal, match, handler});
}

void ClearCommandRows() { Rows().clear(); }

bool HasCommandRows() { return !Rows().empty(); }

void ExecuteCommand_core(const char* text) {
    CommandLine line;
    line.text = text ? text : "";
    if (g_ConsolePrint) g_ConsolePrint(line.text.c_str());  // the echo, also for chat
    if (line.text.empty() || line.text[0] != '/') {
        if (g_ChatSayProc) g_ChatSayProc(line.text.c_str());
        return;
    }
    line.word0 = GetTokenString(line.text, " ", 0);
    line.word1 = GetTokenString(line.text, " ", 1);
    line.word2 = GetTokenString(line.text, " ", 2);
    for (const CommandRow& row : Rows()) {
        if (Matches(row, line)) {
            // A matched row with no handler still ends the search, so no undefined-command message
            // is printed.
            if (row.handler) row.handler(line);
            return;
        }
    }
    if (g_ConsolePrint) g_ConsolePrint(" -> Undefined Command.");
}

void ExecuteCommand(const char* line) { ExecuteCommand_core(line ? line : ""); }
