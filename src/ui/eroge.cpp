#include "ui/eroge.h"

#include <algorithm>
#include <climits>
#include <string>

#include "foundation/consolehooks.h"
#include "engine/frameloop.h"
#include "input/input.h"
#include "platform/sys/files.h"
#include "render/bitmapcontroller.h"
#include "render/glyphcanvas.h"
#include "render/mesh.h"
#include "render/resourcemanager.h"
#include "render/texture.h"
#include "world/camera.h"
#include "world/modelobject.h"

CStaticEroge* g_StaticEroge = nullptr;
int32_t g_ErogeFontHeight = 20;

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr float kCursorSize = 0.001f;
constexpr float kCursorFieldOfView = 0.1f;  // units of pi
constexpr float kCursorDepth = 0.1f;

void Print(const std::string& line) {
    if (g_ConsolePrint) g_ConsolePrint(line.c_str());
}

// The text with its "\n" markers (backslash, n) taken out. The pieces
// between markers are drawn one after another on the line where the last
// one ended, which is the same as drawing them joined. A backslash that is
// the trail byte of a double-byte character is not a marker.
std::string WithoutLineMarkers(const char* text) {
    std::string out;
    for (size_t i = 0; text[i];) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (platform::IsSjisLeadByte(c) && text[i + 1]) {
            out.append(text + i, 2);
            i += 2;
        } else if (c == '\\' && text[i + 1] == 'n') {
            i += 2;
        } else {
            out += static_cast<char>(c);
            ++i;
        }
    }
    return out;
}

int ClampToInt(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); }

// Complete: typed out to its width (an unused slot counts as complete); a
// fresh line of width 0 is not.
bool IsComplete(const CErogeLine& l) { return l.width != 0 && l.revealed >= l.width; }

}  // namespace

CStaticEroge::CStaticEroge() {
    m_CenterX = (g_ScreenWidth - 640) / 2;
    m_CenterY = (g_ScreenHeight - 480) / 2;
    ClearLines();
    Kill();
    CTask::SetPosition(Vec3(float(m_CenterX + 16), float(m_CenterY + 16), 0));
    SetType(kTypeBar);
}

CStaticEroge::~CStaticEroge() {
    // The cursor uses the mesh: it goes first.
    m_Cursor.reset();
    m_CursorMesh.reset();
    m_Canvas.reset();
}

void CStaticEroge::InitResources() {
    m_Cursor.reset();
    m_Canvas = std::make_unique<CTexture>();
    m_Canvas->Create(kCanvasSize, kCanvasSize);

    m_CursorMesh = std::make_unique<CMesh>();
    m_CursorMesh->CreateBox(kCursorSize, kCursorSize, kCursorSize);
    // A box has no materials, and a mesh draws one subset per material: one
    // white material makes the cursor show.
    platform::Material white;
    white.diffuse = white.ambient = white.emissive = platform::ColorF{1, 1, 1, 1};
    m_CursorMesh->SetMaterials({white});

    m_Cursor = std::make_unique<CModelObject>();
    m_Cursor->SetMesh(m_CursorMesh.get());
    m_Cursor->m_Sky = 1;
    m_Cursor->SetAngularVelocity(Vec3(0.005f, 0.0035f, 0));
}

void CStaticEroge::ClearLines() {
    for (CErogeLine& l : m_Lines) l = CErogeLine();
}

int CStaticEroge::NextTextX(int line) const {
    const CErogeLine* l = GetLine(line);
    if (!l) return kTextLeft;
    // After what the line holds, even while it is still being typed out.
    return std::max(l->revealed, l->width) + kTextLeft;
}

void CStaticEroge::Add(const char* text) {
    if (!text) return;
    const std::string joined = WithoutLineMarkers(text);
    const int height = g_ErogeFontHeight;
    int line = std::clamp(m_WriteLine, 0, kLineCount - 1);
    std::string rest = joined;
    for (;;) {
        CErogeLine& l = m_Lines[line];
        const int x = NextTextX(line);
        int limit = 0;  // none
        if (m_Type == kTypeBar || m_Type == kTypeBox) {
            limit = (m_Type == kTypeBar ? kBarWidthLimit : kBoxWidthLimit) - (x - kTextLeft);
            if (limit <= 0) {  // the line is full: the text goes on the next one
                if (line + 1 >= kLineCount) {
                    Print("CStaticEroge: the message window is full; text dropped");
                    break;
                }
                ++line;
                continue;
            }
        }
        const int y = ClampToInt((20 - int64_t(height)) / 2 + int64_t(kLinePitch) * line + kLineTop);
        std::string remainder;
        int pen;
        if (m_Canvas) {
            pen = m_Canvas->DrawText_core(x, y, rest.c_str(), height, 0, kWhite, limit, &remainder);
        } else {
            GlyphCanvas measureOnly;
            pen = GlyphCanvasDrawText(measureOnly, x, y, rest.c_str(), height, 0, limit, &remainder);
        }
        l.width = ClampToInt(int64_t(l.width) + pen);
        if (remainder.empty()) break;
        if (line + 1 >= kLineCount) {
            Print("CStaticEroge: the message window is full; text dropped");
            break;
        }
        ++line;
        rest = std::move(remainder);
    }
    m_WriteLine = line;
    m_Waiting = 0;
    if (m_Canvas) m_Canvas->Upload(kGlyphCopyShadowed);
    Activate();
}

void CStaticEroge::CR() {
    if (m_WriteLine < 0 || m_WriteLine + 1 >= kLineCount) return;
    // A line still being typed out keeps the reveal; it moves on by itself
    // once that line is done, so no text is passed over.
    const bool revealDone = m_RevealLine >= 0 && m_RevealLine < kLineCount && IsComplete(m_Lines[m_RevealLine]);
    ++m_WriteLine;
    if (revealDone && m_RevealLine < m_WriteLine) ++m_RevealLine;
    m_Lines[m_WriteLine].revealed = 0;
    m_Lines[m_WriteLine].width = 0;
    m_Waiting = 0;
}

void CStaticEroge::Clear() {
    m_WriteLine = 0;
    m_RevealLine = 0;
    ClearLines();
    if (m_Canvas) m_Canvas->Clear();
}

void CStaticEroge::SetPosition(int x, int y, int width, int height) {
    if (x == -1) CTask::SetPosition(Vec3(float(m_CenterX + 16), float(m_CenterY + 16), 0));
    else CTask::SetPosition(Vec3(float(x), float(y), 0));
    if (width == -1) {
        m_BoxWidth = kDefaultBoxWidth;
        m_BoxHeight = kDefaultBoxHeight;
    } else {
        m_BoxWidth = width;
        m_BoxHeight = height;
    }
}

void CStaticEroge::SetType(int type) {
    m_Type = type;
    if (type == kTypeBar) CTask::SetPosition(Vec3(float((g_ScreenWidth - 512) / 2), float(g_ScreenHeight - 128), 0));
    else if (type == kTypeBox) CTask::SetPosition(Vec3(16, 16, 0));
}

void CStaticEroge::StepLine() {
    for (int i = std::max(m_RevealLine, 0); i < kLineCount; ++i) {
        CErogeLine& l = m_Lines[i];
        if (l.width == 0 || l.revealed < l.width) {
            l.revealed = l.width;
            m_RevealLine = m_WriteLine = i;
        }
    }
}

void CStaticEroge::Update() {
    CTask::Update();
    if (m_RevealLine < 0 || m_RevealLine >= kLineCount) return;
    CErogeLine& l = m_Lines[m_RevealLine];
    if (IsComplete(l)) {
        m_Waiting = 1;
        return;
    }
    if (m_MessageSpeed > 0) {
        l.revealed = ClampToInt(int64_t(l.revealed) + m_MessageSpeed);
        if (l.revealed < l.width) {
            m_Waiting = 0;
            return;
        }
    }
    l.revealed = l.width;
    if (m_RevealLine + 1 < kLineCount && !m_Lines[m_RevealLine + 1].IsUnused()) ++m_RevealLine;
    m_Waiting = 0;
}

int CStaticEroge::LastBoxLine() const { return std::clamp(m_WriteLine, -1, kLineCount - 1); }

platform::Rect CStaticEroge::TextRect() const {
    // The character that passes a line's width limit is still drawn on it:
    // at most a full-width cell, as wide as the font is high.
    const int overhang = std::clamp(g_ErogeFontHeight, 0, kCanvasSize);
    if (m_Type == kTypeBar) {
        const int left = int(Position.x) + kTextLeft, top = int(Position.y) + kLineTop;
        return platform::Rect{left, top, left + kBarWidthLimit + overhang, top + kLinePitch * kBarVisibleLines};
    }
    if (m_Type == kTypeBox) {
        const int left = m_CenterX + kBoxTextLeft, top = m_CenterY + kBoxTextTop;
        return platform::Rect{left, top, left + kBoxWidthLimit + overhang + 2 * kCursorDx,
                              top + kLinePitch * (LastBoxLine() + 1)};
    }
    return platform::Rect{};
}

void CStaticEroge::DrawCanvasLine(int line, int x, int y) {
    const CErogeLine* l = GetLine(line);
    if (!l || l->IsUnused() || !m_Canvas) return;
    const int top = kLineTop + kLinePitch * line;
    platform::Rect source{kTextLeft, top, std::min(ClampToInt(int64_t(l->revealed) + kTextLeft), kCanvasSize),
                          std::min(top + kLinePitch, kCanvasSize)};
    if (source.right <= source.left || source.bottom <= source.top) return;
    m_Canvas->DrawRect(x, y, source, kWhite);
}

void CStaticEroge::Draw() {
    if (IsDead()) return;
    CBitmapController* rc = g_BitmapController;
    if (!rc) return;
    const int x = int(Position.x), y = int(Position.y);
    const platform::Rect text = TextRect();
    if (m_Type == kTypeBar) {
        CTexture* back = g_ResourceManager ? g_ResourceManager->GetTexture("126") : nullptr;
        CTexture* shade = g_ResourceManager ? g_ResourceManager->GetTexture("127") : nullptr;
        if (back) back->Draw(x, y, kWhite);
        if (shade)
            rc->DrawBitmap_core(shade->GetTexture(), x, y, shade->GetWidth(), shade->GetHeight(), 0.5f, 1, 1, 1, 0, 0,
                                1, 1);
        for (int i = 0; i < kBarVisibleLines; ++i) DrawCanvasLine(i, text.left, text.top + kLinePitch * i);
    } else if (m_Type == kTypeBox) {
        rc->DrawRoundedBox(x + m_CenterX, y + m_CenterY, m_BoxWidth, m_BoxHeight, 0.3f, 0, 0, 0);
        for (int i = 0; i <= LastBoxLine(); ++i) DrawCanvasLine(i, text.left, text.top + kLinePitch * i);
        if (m_Waiting) DrawCursor(text);
    }
}

void CStaticEroge::DrawCursor(const platform::Rect& text) {
    CBitmapController* rc = g_BitmapController;
    const CErogeLine* l = GetLine(m_WriteLine);
    if (!m_Cursor || !rc || !l) return;
    SetWorldIdentity();
    rc->ClearZ();
    rc->SetProjection(kCursorFieldOfView, g_RendererAspect);
    const Vec3 screen(float(int64_t(l->revealed) + text.left + kCursorDx),
                      float(int64_t(kLinePitch) * m_WriteLine + text.top + kCursorDy), kCursorDepth);
    // The cursor is drawn in the view from the origin (its sky flag), so the
    // point is found in that view too, wherever the camera stands.
    if (g_Camera) g_Camera->SetSkyView();
    Vec3 world;
    UnprojectFromScreen(&world, screen);
    if (g_Camera) g_Camera->ApplyTransform();
    m_Cursor->SetPosition(world);
    m_Cursor->Frame();
    rc->ApplySceneProjection();
}

bool StepErogeControl(void (*runNextStep)()) {
    CStaticEroge* eroge = g_StaticEroge;
    if (!eroge || !eroge->IsAlive()) return false;
    if (IsKeyTriggered(DIK_RETURN)) {
        if (eroge->m_Waiting) {
            if (runNextStep) runNextStep();
        } else {
            eroge->StepLine();
        }
    }
    return true;
}
