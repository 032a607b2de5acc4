// The in-game input line: drawn at (16, 38) while open, with a history of
// its own kept in "torvi.ini" under "GIC_History0".."GIC_History31". Nothing
// opens it yet; while open the control step leaves the game's controls alone.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/task.h"

class CTexture;

class CConsoleInput : public CTask {
public:
    static constexpr int kMaxHistory = 32;

    // Reads the history.
    CConsoleInput();
    // Writes the history back.
    ~CConsoleInput() override;

    // Makes the 1024 x 32 text texture (the device exists by then).
    void InitResources();
    bool IsReady() const { return m_Ready != 0; }
    bool IsOpen() const { return m_Open != 0; }
    void SetOpen(bool open) { m_Open = open ? 1 : 0; }

    void Draw() override;

    void LoadHistory();
    void SaveHistory();
    const std::vector<std::string>& GetHistory() const { return m_History; }

private:
    std::unique_ptr<CTexture> m_Text;
    uint8_t m_Open = 0;
    std::vector<std::string> m_History;
    int32_t m_HistoryCursor = -1;
    std::string m_InputText;
    uint8_t m_Ready = 0;
};

extern CConsoleInput* g_ConsoleInput;
