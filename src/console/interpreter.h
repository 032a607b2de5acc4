// The command interpreter behind the command hook: a table of rows that the
// program registers at start-up, walked in registration order.
#pragma once
#include <string>

// One console line and its first three space-separated words.
struct CommandLine {
    std::string text;
    std::string word0, word1, word2;
};

// How a row's literal meets a line.
enum class CommandMatch {
    kPrefix,  // the line starts with the literal (which may end in a space)
    kWord,    // the first word equals the literal
    kLine,    // the whole line equals the literal
};

using CommandHandler = void (*)(const CommandLine& line);

// Appends a row; the first row that matches a slash line runs it.
void AddCommandRow(const char* literal, CommandMatch match, CommandHandler handler);
void ClearCommandRows();
bool HasCommandRows();

// Where a line without "/" goes: the chat. Unset, chat goes nowhere.
extern void (*g_ChatSayProc)(const char* text);

// Runs one console line: echoes it; a line without "/" is chat; otherwise
// the first row that matches runs, and an unknown slash command prints
// " -> Undefined Command.".
void ExecuteCommand_core(const char* line);
// The command hook's own value: ExecuteCommand_core, null read as "".
void ExecuteCommand(const char* line);
