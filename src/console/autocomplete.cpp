/*
 * Keeps a word list loaded from a file and hands out the words that start with a prefix, one per
 * call, resuming each search just after the last match.
 */
#include "console/autocomplete.h"

#include "foundation/tokenizer.h"
#include "foundation/util.h"

CAutoComplete* g_AutoComplete = nullptr;

int CAutoComplete::LoadFromFile(const std::string& path) {
    m_Words.clear();
    if (!FileExists(path)) return 0;
    std::vector<std::string> lines;
    if (!ReadFileLines(path, lines)) return -1;
    for (std::string& line : lines) {
        TrimLine(line);
        m_Words.push_back(std::move(line));
    }
    return 0;
}

void CAutoComplete::SetText(const char* text) {
    if (text) {
        m_Prefix = text;
    } else {
        m_Prefix.clear();
        m_NextIndex = 0;
    }
}

std::string CAutoComplete::Complete() {
    for (size_t i = m_NextIndex; i < m_Words.size(); ++i) {
        const std::string& word = m_Words[i];
        if (word.size() < m_Prefix.size() || word.compare(0, m_Prefix.size(), m_Prefix) != 0) continue;
        // A match on the last word sends the next search back to word 0; any other match makes it
        // resume just past this one.
        m_NextIndex = i + 1 >= m_Words.size() ? 0 : static_cast<uint32_t>(i + 1);
        return word;
    }
    return "";
}
