/*
 * Owns the in-game input line's texture and its own command history, which is read from the
 * key-value file on construction and written back on destruction.
 */
#include "console/chatinput.h"

#include <cstdio>

#include "foundation/keyvalue.h"
#include "render/texture.h"

CConsoleInput* g_ConsoleInput = nullptr;

namespace {

const char* const kConfigFile = "torvi.ini";

std::string HistoryKey(int i) {
    char key[32];
    // Key for slot i, e.g. 5 gives "GIC_History5"; 32 bytes hold any int.
    std::snprintf(key, sizeof key, "GIC_History%d", i);
    return key;
}

}  // namespace

CConsoleInput::CConsoleInput() { LoadHistory(); }

CConsoleInput::~CConsoleInput() { SaveHistory(); }

void CConsoleInput::InitResources() {
    m_Text = std::make_unique<CTexture>();
    m_Text->Create(1024, 32);
    m_Ready = 1;
}

void CConsoleInput::Draw() {
    if (m_Open && m_Text) m_Text->Draw(16, 38, 0xFFFFFFFF);
}

void CConsoleInput::LoadHistory() {
    CKeyValueFile file(kConfigFile);
    for (int i = 0; i < kMaxHistory; ++i) {
        std::string value;
        file.GetString(HistoryKey(i), value, "");
        // Empty slots are skipped, so the history read back is packed from index 0 with no gaps.
        if (!value.empty()) m_History.push_back(value);
    }
}

void CConsoleInput::SaveHistory() {
    CKeyValueFile file(kConfigFile);
    // Only keys the file has: absent ones stay absent rather than empty.
    for (int i = 0; i < kMaxHistory; ++i)
        if (file.Entries().count(HistoryKey(i))) file.ClearValue(HistoryKey(i));
    // At most kMaxHistory entries are written, to slots 0 onward.
    for (size_t i = 0; i < m_History.size() && i < size_t(kMaxHistory); ++i)
        file.SetString(HistoryKey(static_cast<int>(i)), m_History[i]);
}
