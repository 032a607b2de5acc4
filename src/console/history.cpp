/*
 * Holds the entered lines, oldest first, with a cursor that Prev and Next move. Entries come from
 * the key file through Add on construction and are written back on destruction.
 */
#include "console/history.h"

#include <algorithm>
#include <string>

#include "foundation/keyvalue.h"

CConsoleHistory* g_ConsoleHistory = nullptr;

namespace {
const char* const kHistoryFile = "profile\\CConsoleHistory.txt";
}  // namespace

CConsoleHistory::CConsoleHistory() {
    CKeyValueFile file(kHistoryFile);
    for (int i = 0; i < kMaxEntries; ++i) {
        std::string value;
        file.GetString(std::to_string(i), value, "");
        // Loading through Add skips empty values and keeps only the last copy of any repeated
        // line.
        if (!value.empty()) Add(value.c_str());
    }
    ResetCursor();
}

CConsoleHistory::~CConsoleHistory() {
    CKeyValueFile file(kHistoryFile);
    // Keys past the entries are emptied, so duplicates that collapsed at load
    // do not come back from stale keys.
    const int count = std::min(static_cast<int>(m_Entries.size()), kMaxEntries);
    for (int i = count; i < kMaxEntries; ++i)
        if (file.Entries().count(std::to_string(i))) file.ClearValue(std::to_string(i));
    for (int i = 0; i < count; ++i) file.SetString(std::to_string(i), m_Entries[i]);
}

void CConsoleHistory::Add(const char* text) {
    const std::string line = text ? text : "";
    auto same = std::find(m_Entries.begin(), m_Entries.end(), line);
    if (same != m_Entries.end()) m_Entries.erase(same);
    // The equal entry is removed first, so a repeated line never drops the oldest.
    if (m_Entries.size() >= static_cast<size_t>(kMaxEntries)) m_Entries.erase(m_Entries.begin());
    m_Entries.push_back(line);
}

std::string CConsoleHistory::Prev() {
    // Example: with 3 entries the cursor starts at 3; Prev gives entry 2, then 1, then 0, then ""
    // with the cursor held at -1.
    if (--m_Cursor < 0) {
        m_Cursor = -1;
        return "";
    }
    const int count = static_cast<int>(m_Entries.size());
    if (m_Cursor >= count) {
        m_Cursor = count;
        return "";
    }
    return m_Entries[m_Cursor];
}

std::string CConsoleHistory::Next() {
    const int count = static_cast<int>(m_Entries.size());
    if (++m_Cursor >= count) {
        m_Cursor = count;
        return "";
    }
    // Next from -1 lands on 0, the oldest entry.
    if (m_Cursor < 0) m_Cursor = 0;
    return m_Entries[m_Cursor];
}

void CConsoleHistory::ResetCursor() { m_Cursor = static_cast<int>(m_Entries.size()); }
