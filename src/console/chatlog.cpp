/*
 * Keeps the received chat lines under a recursive lock, ages them each frame, and paints them into
 * one texture that Draw copies into the band set from outside. AddLine may run on any thread and
 * only marks the texture dirty; Update drops expired lines and repaints once. The lock is
 * recursive because InitResources and Update call Redraw while already holding it.
 */
#include "console/chatlog.h"

#include <algorithm>

#include "engine/frameloop.h"
#include "foundation/log.h"
#include "render/glyphcanvas.h"
#include "render/texture.h"

CConsoleLog* g_ConsoleLog = nullptr;

namespace {
const char* const kChatLogFile = "log\\console.txt";
}  // namespace

CConsoleLog::CConsoleLog() { WriteLog_core(kChatLogFile, nullptr, "a"); }

CConsoleLog::~CConsoleLog() = default;

void CConsoleLog::InitResources() {
    platform::LockGuard guard(m_ChatLock);
    m_Text = std::make_unique<CTexture>();
    m_Text->Create(kTextureWidth, kTextureHeight);
    m_Ready = 1;
    // Paints the lines added before the texture existed.
    Redraw();
}

void CConsoleLog::AddLine(const char* text) {
    const char* line = text ? text : "";
    platform::LockGuard guard(m_ChatLock);
    m_Lines.push_back(Line{line, kLineFrames});
    // Only the newest lines fit the texture; a burst must not keep thousands alive.
    if (m_Lines.size() > kMaxLines) m_Lines.erase(m_Lines.begin(), m_Lines.end() - kMaxLines);
    WriteLog_core(kChatLogFile, line, "a");
    // Painting the texture costs far more than a line: a burst is painted once, by the step.
    m_Dirty = true;
}

void CConsoleLog::Redraw() {
    platform::LockGuard guard(m_ChatLock);
    if (!m_Text) return;
    m_Text->Clear();
    const int n = static_cast<int>(m_Lines.size());
    // Lines more than a texture high above the newest are cut by the texture.
    for (int i = 0; i < n; ++i) {
        // The newest line (i = n - 1) lands at y = 242, its bottom on row 256, and each older one
        // sits 14 rows higher, so 18 whole lines fit and a 19th shows only its lowest 4 rows.
        const int y = (i - n) * kLineHeight + kTextureHeight;
        if (y + kLineHeight <= 0) continue;
        m_Text->DrawText(1, y, m_Lines[size_t(i)].text.c_str(), kLineHeight, 0xFFFFFF);
    }
    m_Text->Upload(kGlyphCopyOutlined);
}

CChatBand CConsoleLog::DefaultBand() {
    const int top = g_ScreenHeight - 320;
    return CChatBand{top, top + kTextureHeight};
}

CChatBand CConsoleLog::FreeBand(const CChatBand& within, const std::vector<platform::Rect>& keepOut) {
    // The rows the rectangles block, in order, then the longest gap between them.
    std::vector<std::pair<int, int>> blocked;
    for (const platform::Rect& r : keepOut) {
        // Rectangles wholly left or right of columns 16..1039, and empty or inverted ones, block
        // nothing.
        if (r.right <= kLeft || r.left >= kLeft + kTextureWidth || r.bottom <= r.top || r.right <= r.left) continue;
        blocked.emplace_back(r.top - kKeepOutGap, r.bottom + kKeepOutGap);
    }
    std::sort(blocked.begin(), blocked.end());
    CChatBand best{within.top, within.top};
    int from = within.top;
    auto consider = [&](int to) {
        to = std::min(to, within.bottom);
        // The >= lets a later, lower run of equal height replace an earlier one. Example: within
        // 160..416 and one blocked span 298..322 give 160..298 (138 rows) over 322..416 (94 rows).
        if (to - from >= best.bottom - best.top && to > from) best = CChatBand{from, to};
    };
    for (const auto& [top, bottom] : blocked) {
        consider(top);
        // max merges overlapping spans: a span that starts inside an earlier one must not move the
        // start back up.
        from = std::max(from, bottom);
    }
    consider(within.bottom);
    return best;
}

std::vector<platform::Rect> CConsoleLog::ShownLineRects() const {
    platform::LockGuard guard(m_ChatLock);
    const int fit = std::min(m_Band.bottom - m_Band.top, kTextureHeight) / kLineHeight;
    // A band lower than one line, or an inverted one, shows nothing; at most 18 lines are shown,
    // the texture's whole rows.
    const int shown = std::clamp(std::min(fit, static_cast<int>(m_Lines.size())), 0, kTextureHeight / kLineHeight);
    std::vector<platform::Rect> rects;
    for (int k = 0; k < shown; ++k) {
        const int bottom = m_Band.bottom - k * kLineHeight;
        rects.push_back(platform::Rect{kLeft, bottom - kLineHeight, kLeft + kTextureWidth, bottom});
    }
    return rects;
}

void CConsoleLog::Draw() {
    platform::LockGuard guard(m_ChatLock);
    if (!m_Text) return;
    // Whole lines only: the newest sits on the texture's lowest row.
    const int rows = std::min(m_Band.bottom - m_Band.top, kTextureHeight) / kLineHeight * kLineHeight;
    if (rows <= 0) return;
    const platform::Rect source{0, kTextureHeight - rows, kTextureWidth, kTextureHeight};
    m_Text->DrawRect(kLeft, m_Band.bottom - rows, source, 0xFFFFFFFF);
}

void CConsoleLog::Update() {
    platform::LockGuard guard(m_ChatLock);
    for (size_t i = 0; i < m_Lines.size();) {
        // Each Update takes one frame from every line, so a line lasts kLineFrames Update calls.
        if (--m_Lines[i].framesLeft <= 0) {
            m_Lines.erase(m_Lines.begin() + static_cast<long>(i));
            m_Dirty = true;
        } else {
            ++i;
        }
    }
    if (m_Dirty) {
        m_Dirty = false;
        Redraw();
    }
}

std::vector<CConsoleLog::Line> CConsoleLog::GetLines() const {
    platform::LockGuard guard(m_ChatLock);
    return m_Lines;
}
