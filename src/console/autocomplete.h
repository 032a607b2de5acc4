// Tab completion for the console input box: words from
// "init\autocomplete.txt", walked in file order by repeated Tabs.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class CAutoComplete {
public:
    // Empties the list, then reads one trimmed word per line (empty lines
    // kept). 0 when the file is missing or was read, -1 when it could not be.
    int LoadFromFile(const std::string& path);
    // A text starts (or keeps) a completion with that prefix; null ends it
    // and the next search starts at the first word again.
    void SetText(const char* text);
    // The next word that begins with the prefix (case matters), or "" when
    // none follows; the search wraps to the top only after a match at the end.
    std::string Complete();

    const std::string& Prefix() const { return m_Prefix; }
    const std::vector<std::string>& Words() const { return m_Words; }

private:
    std::vector<std::string> m_Words;
    std::string m_Prefix;
    uint32_t m_NextIndex = 0;
};

extern CAutoComplete* g_AutoComplete;
