/*
 * Implements the text menus and the single global popup. Each menu owns its items and repaints a
 * two-column label texture when they change; Draw blits that texture with a line under the
 * selected row. Popup makes a menu active and revives its task, and StepPopupControl turns key
 * presses into selection moves and Activate.
 */
#include "ui/menu.h"

#include <algorithm>

#include "audio/sound.h"
#include "input/input.h"
#include "platform/video/gfx.h"
#include "render/bitmapcontroller.h"
#include "render/glyphcanvas.h"
#include "render/resourcemanager.h"
#include "render/texture.h"

CMenu* g_ActivePopup = nullptr;

void PlayMenuSound(const char* name) {
    if (g_ResourceManager) PlaySE(g_ResourceManager->GetSE(name), nullptr, false, false);
}

// Null strings become empty, so an item's strings are always valid to draw and compare.
CMenuItem::CMenuItem(const char* label, const char* tag, const char* argument, MenuCallback callback)
    : m_Label(label ? label : ""),
      m_Tag(tag ? tag : ""),
      m_Argument(argument ? argument : ""),
      m_Callback(callback) {}

CMenu::CMenu() : m_Labels(std::make_unique<CTexture>()) {
    // A fixed 1024x256 canvas: with a 15-pixel pitch, a row from index 17 on starts at 255 and no
    // longer fits.
    m_Labels->Create(kCanvasWidth, kCanvasHeight);
    Kill();
}

CMenu::~CMenu() {
    // The level flow deletes its menus at the end; a shown one must not be
    // left behind as the popup.
    if (g_ActivePopup == this) g_ActivePopup = nullptr;
}

void CMenu::AddItem(const char* label, const char* tag, const char* argument, MenuCallback callback) {
    m_Items.push_back(std::make_unique<CMenuItem>(label, tag, argument, callback));
    // A fill wrapped in Lock and Unlock paints once, at Unlock, instead of after each item.
    DrawItems();
}

void CMenu::AddItem2(const char* label, const char* argument, MenuCallback callback) {
    AddItem(label, "", argument, callback);
}

void CMenu::Clear() { m_Items.clear(); }

void CMenu::Unlock() {
    m_Locked = 0;
    DrawItems();
}

// Paints in two passes because the tag column depends on the widest label: labels 80 and 120 wide
// put every tag at x 136.
void CMenu::DrawItems() {
    if (m_Locked) return;
    m_Labels->Clear();
    int labelWidth = 0;
    for (size_t i = 0; i < m_Items.size(); ++i) {
        const int w = m_Labels->DrawTextEx(0, kRowPitch * int(i), m_Items[i]->m_Label.c_str(), kTextHeight, 0, kWhite);
        if (w > labelWidth) labelWidth = w;
    }
    m_PaintedWidth = labelWidth;
    for (size_t i = 0; i < m_Items.size(); ++i) {
        const std::string& tag = m_Items[i]->m_Tag;
        const int x = labelWidth + kTagGap, y = kRowPitch * int(i);
        const uint32_t color = TagColor(tag);
        const int width = m_Labels->DrawTextEx(x, y, tag.c_str(), kTextHeight, 0, color);
        if (width > 0) m_PaintedWidth = std::max(m_PaintedWidth, x + width);
        // The canvas holds coverage only: the tag's colour is given to its area.
        if (color != kWhite) m_Labels->SetTextColor(platform::Rect{x, y, x + width, y + kRowPitch}, color);
    }
    m_Labels->Upload(kGlyphCopyAll);
}

platform::Rect CMenu::ItemRect(size_t index) const {
    // Rows start 8 pixels in from the menu position, so item 2 of a menu at (100, 50) begins at
    // (108, 88) and reaches at least x 357.
    const int left = int(Position.x + 8.0f), top = int(Position.y + 8.0f) + kRowPitch * int(index);
    // The selection line runs to x + 256 however short the labels are.
    const int right = std::max(int(Position.x + 256.0f) + 1, left + m_PaintedWidth);
    return platform::Rect{left, top, right, top + kRowPitch};
}

void CMenu::SelectNext() {
    const int count = int(m_Items.size());
    if (count == 0) return;
    // An out-of-range index, such as one kept by Clear before a shorter refill, resets to 0
    // instead of stepping.
    if (m_Selected < 0 || m_Selected >= count) {
        m_Selected = 0;
        return;
    }
    if (++m_Selected == count) m_Selected = 0;
}

void CMenu::SelectPrev() {
    const int count = int(m_Items.size());
    if (count == 0) return;
    if (m_Selected < 0 || m_Selected >= count) {
        m_Selected = 0;
        return;
    }
    if (--m_Selected < 0) m_Selected = count - 1;
}

void CMenu::Activate(int) {
    // Closing first matters: if the callback pops up another menu, closing afterwards would kill
    // that one.
    ClosePopup();
    if (m_Selected < 0 || m_Selected >= int(m_Items.size())) return;
    const CMenuItem& item = *m_Items[size_t(m_Selected)];
    // The callback may refill or delete this menu: it gets its own copy.
    const MenuCallback callback = item.m_Callback;
    const std::string argument = item.m_Argument;
    if (callback) callback(argument.c_str());
}

void CMenu::Popup(CMenu* menu, bool framed, int width, int height) {
    // Set before the null check, so Popup(nullptr, ...) clears the pointer without killing the old
    // popup.
    g_ActivePopup = menu;
    if (!menu) return;
    menu->m_Framed = framed ? 1 : 0;
    menu->m_Width = width;
    menu->m_Height = height;
    // The base task's Activate revives the menu; CMenu's own Activate would run a callback
    // instead.
    menu->CTask::Activate();
}

void CMenu::ClosePopup() {
    if (!g_ActivePopup) return;
    g_ActivePopup->Kill();
    g_ActivePopup = nullptr;
}

void CMenu::Draw() {
    CBitmapController* rc = g_BitmapController;
    if (!IsAlive() || !rc) return;
    const int x = int(Position.x), y = int(Position.y);
    if (m_Framed) rc->DrawRoundedBox(x, y, m_Width, m_Height, 0.3f, 0.0f, 0.5f, 0.0f);
    m_Labels->Draw(int(Position.x + 8.0f), int(Position.y + 8.0f), ColorFromFloats(1, 1, 1, 1));

    platform::GfxDevice* device = rc->GetDevice();
    if (!device) return;
    // The selection line goes straight to the device, so the render states are set here rather
    // than taken from earlier draws.
    rc->SetZMode(0);
    rc->SetFog(0);
    rc->SetBlendMode(-1);  // blending off
    rc->SetCullMode(0);
    rc->SetVertexMode(2);
    device->SetTexture(0, nullptr);
    // Item 0's line is at y + 20, inside its row, which spans y + 8 to y + 23.
    const float lineY = float(SelectionLineY(m_Selected));
    TLVertex v[2];
    SetTLVertex(&v[0], float(int(Position.x + 8.0f)), lineY, 0, 1, 1.0f, 0.75f, 0.75f, 1.0f, 0, 0);
    SetTLVertex(&v[1], float(int(Position.x + 256.0f)), lineY, 0, 1, 0.0f, 0.75f, 0.75f, 1.0f, 0, 0);
    device->DrawPrimitiveUP(platform::PrimitiveType::LineList, 1, v, sizeof(TLVertex));
}

void StepPopupControl() {
    CMenu* popup = g_ActivePopup;
    if (!popup) return;
    if (IsKeyTriggered(DIK_UP)) {
        PlayMenuSound("menu_move");
        popup->SelectPrev();
    }
    if (IsKeyTriggered(DIK_DOWN)) {
        PlayMenuSound("menu_move");
        popup->SelectNext();
    }
    // Enter is handled last, after any move made in the same step.
    if (IsKeyTriggered(DIK_RETURN)) popup->Activate();
}
