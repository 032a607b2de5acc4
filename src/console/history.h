// The console input box's history of entered lines, kept in
// "profile\CConsoleHistory.txt" (keys "0".."31", "0" the oldest).
#pragma once
#include <string>
#include <vector>

class CConsoleHistory {
public:
    static constexpr int kMaxEntries = 32;

    // Loads the file; the cursor starts after the newest entry.
    CConsoleHistory();
    // Saves the file.
    ~CConsoleHistory();
    CConsoleHistory(const CConsoleHistory&) = delete;
    CConsoleHistory& operator=(const CConsoleHistory&) = delete;

    // Moves an equal entry to the newest place, or appends the text, dropping
    // the oldest entry when 32 are kept. Null counts as "".
    void Add(const char* text);
    // Step the cursor back / forward and give the entry there, or "" once
    // the cursor passes either end (it stops at -1 and at the count).
    std::string Prev();
    std::string Next();
    void ResetCursor();

    const std::vector<std::string>& Entries() const { return m_Entries; }
    int Cursor() const { return m_Cursor; }

private:
    std::vector<std::string> m_Entries;  // oldest first
    int m_Cursor = 0;
};

extern CConsoleHistory* g_ConsoleHistory;
