// CMenu: a small list of text items drawn on a translucent panel with a line
// under the selected item. The level flow makes and fills its menus and shows
// one at a time as the active popup; the control step moves the selection
// and activates the selected item, which closes the popup and runs the item's
// callback with its argument.
//
//   CMenu* m = new CMenu;                  // dead until it pops up
//   m->AddItem2("EXIT", "exit", OnMain);   // OnMain(const char* argument)
//   CMenu::Popup(m, true, 256, 96);        // g_ActivePopup = m
//   StepPopupControl();                    // in the control step
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/task.h"
#include "platform/video/gfx.h"

class CTexture;

using MenuCallback = void (*)(const char* argument);

class CMenuItem : public CTask {
public:
    CMenuItem(const char* label, const char* tag, const char* argument, MenuCallback callback);
    ~CMenuItem() override = default;

    std::string m_Label;     // first column
    std::string m_Tag;       // second column; "S" is drawn in yellow
    std::string m_Argument;  // handed to the callback
    MenuCallback m_Callback = nullptr;
};

class CMenu : public CTask {
public:
    static constexpr int kCanvasWidth = 1024;
    static constexpr int kCanvasHeight = 256;
    static constexpr int kRowPitch = 15;  // canvas rows per item
    static constexpr int kTextHeight = 14;
    static constexpr int kTagGap = 16;  // between the widest label and the tags
    static constexpr uint32_t kWhite = 0xFFFFFF;
    static constexpr uint32_t kYellow = 0xFFFF00;

    CMenu();
    // Closes the popup first when this menu is it.
    ~CMenu() override;

    void Draw() override;

    void AddItem(const char* label, const char* tag, const char* argument, MenuCallback callback);
    void AddItem2(const char* label, const char* argument, MenuCallback callback);
    // Removes every item and keeps the selected index, so a refill keeps the
    // same position selected. Does not repaint.
    void Clear();
    // While locked, changes of the item list do not repaint the labels.
    void Lock() { m_Locked = 1; }
    void Unlock();
    // Repaints the label texture (nothing while locked).
    void DrawItems();

    // Move the selection with wrap-around; from an index outside the list
    // they select item 0; with no items they do nothing.
    void SelectNext();
    void SelectPrev();
    // Closes the active popup, then runs the selected item's callback; with no
    // such item it only closes the popup. Not the task's own Activate (Popup
    // brings a menu to life with that): the extra parameter keeps the two apart.
    void Activate(int unused = 0);

    // g_ActivePopup := menu; a menu is given its frame flag and panel size
    // and brought to life so the draw step steps it. Null only clears it.
    static void Popup(CMenu* menu, bool framed, int width, int height);
    static void ClosePopup();

    // The colour a tag is painted with.
    static uint32_t TagColor(const std::string& tag) { return tag == "S" ? kYellow : kWhite; }
    // The screen row of the selection line for an item.
    int SelectionLineY(int index) const { return static_cast<int>(float(kRowPitch * index) + Position.y + 20.0f); }
    // The screen rectangle an item's row takes: its label and tag as last
    // painted and its selection line (nothing else may be drawn over it).
    platform::Rect ItemRect(size_t index) const;

    size_t GetItemCount() const { return m_Items.size(); }
    CMenuItem* GetItem(size_t i) const { return i < m_Items.size() ? m_Items[i].get() : nullptr; }

    int32_t m_Selected = 0;
    std::vector<std::unique_ptr<CMenuItem>> m_Items;
    uint8_t m_Framed = 1;
    std::unique_ptr<CTexture> m_Labels;
    int32_t m_Width = 256;
    int32_t m_Height = 64;
    uint8_t m_Locked = 0;
    int32_t m_PaintedWidth = 0;  // the widest row of labels and tags last painted
};

extern CMenu* g_ActivePopup;

// The control step's turn of the popup: Up and Down move the selection with
// the "menu_move" sound, Enter activates the selected item. Does nothing
// without a popup; the step goes on either way.
void StepPopupControl();

// Plays a sound effect of the global table by name (nothing when it is not loaded).
void PlayMenuSound(const char* name);
