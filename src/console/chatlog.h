// The chat log at the lower left of the game screen: each received chat
// line shows for 480 frames and is appended to "log\console.txt".
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/task.h"
#include "platform/sys/sync.h"

class CTexture;

class CConsoleLog : public CTask {
public:
    static constexpr int32_t kLineFrames = 480;
    static constexpr int kTextureWidth = 1024, kTextureHeight = 256, kLineHeight = 14;
    static constexpr size_t kMaxLines = 64;  // more than the texture shows

    struct Line {
        std::string text;
        int32_t framesLeft = kLineFrames;
    };

    // Empties "log\console.txt".
    CConsoleLog();
    ~CConsoleLog() override;

    // Makes the 1024 x 256 text texture (the device exists by then).
    void InitResources();
    bool IsReady() const { return m_Ready != 0; }

    // Any thread: keeps and logs one line; the next Update paints it.
    void AddLine(const char* text);
    // Repaints the texture from the lines, the newest on the lowest row.
    void Redraw();

    void Draw() override;
    // Ages the lines (a line whose frames run out goes at once), then
    // repaints the texture once if any line came or went.
    void Update() override;

    std::vector<Line> GetLines() const;
    CTexture* GetTextTexture() const { return m_Text.get(); }

private:
    std::vector<Line> m_Lines;  // oldest first
    std::unique_ptr<CTexture> m_Text;
    mutable platform::RecursiveLock m_ChatLock;
    uint8_t m_Ready = 0;
    bool m_Dirty = false;
};

extern CConsoleLog* g_ConsoleLog;
