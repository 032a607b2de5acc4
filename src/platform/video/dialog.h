// A dialog window with an output list and a one-line input box, drawn in
// software with the glyph faces (the console dialog). Its frame is an
// ordinary window of the queue: messages for it carry Frame(), and Show,
// Hide, Enable and Move go through it. Under --headless (or with no display)
// the frame is a null window and nothing is drawn; the list and the input
// box work the same.
//
// Text is CP932. The list may be filled from any thread; everything else is
// for the main thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/video/window.h"

namespace platform {

// The message that asks the dialog's procedure to repaint (Windows' WM_PAINT
// number), posted as MessageType::User to the frame after a change.
constexpr int64_t kDialogPaintCode = 0x000F;

// Rectangles in dialog units, as a dialog resource gives them.
struct DialogUnitsRect {
    int x = 0, y = 0, width = 0, height = 0;
};

struct DialogTemplate {
    int width = 0, height = 0;  // dialog units
    DialogUnitsRect list;
    DialogUnitsRect edit;
    int fontPoints = 9;
};

struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
};

// Dialog units to pixels for a font of the given size (at 96 dots an inch):
// 4 horizontal units are the average character width, 8 vertical ones the
// character height.
PixelRect DialogUnitsToPixels(const DialogUnitsRect& r, int fontPoints);

class DialogPainter;

class DialogWindow {
public:
    ~DialogWindow();
    DialogWindow(const DialogWindow&) = delete;
    DialogWindow& operator=(const DialogWindow&) = delete;

    Window* Frame() const { return frame_.get(); }

    // ---- the list ----
    // Appends a line; returns its index.
    int ListAddString(const std::string& cp932);
    // Scrolls so that the line is at the top, as far as the list can scroll
    // (the last page stays full).
    void ListSetTopIndex(int index);
    int ListCount() const;
    std::string ListString(int index) const;  // "" out of range
    int ListTopIndex() const;
    // Lines that fit in the list at once (a page).
    int ListPageRows() const;
    // Scrolls by whole lines (negative: towards the first), within the list.
    void ListScroll(int lines);
    // The list box's own handling of the mouse: the wheel (three lines a
    // notch), a click on the scroll-bar track (a page towards the click) and
    // a drag of its thumb. False (nothing done) for other messages and
    // places.
    bool ListDefaultProc(const WindowMessage& msg);

    // ---- the input box ----
    std::string EditGetText() const;
    // Replaces the text; the caret goes to the start.
    void EditSetText(const std::string& cp932);
    size_t EditCaret() const;
    // The box's own handling: caret keys (Left, Right, Home, End), Backspace
    // and Delete, typed text (Char, UTF-8) inserted at the caret, a paste
    // (Ctrl+V or Shift+Insert: the clipboard's first line), and a click that
    // puts the caret at the nearest character boundary. Shift-JIS
    // characters are never cut apart. Other messages are ignored.
    void EditDefaultProc(const WindowMessage& msg);

    // Asks for a repaint: marks the dialog changed and posts the paint
    // message once (any thread).
    void Invalidate();
    // Repaints when something changed and the window is shown (main thread).
    void Paint();
    // The posted paint message: repaints and lets the next change post
    // again. False (nothing done) for any other message.
    bool HandlePaintMessage(const WindowMessage& msg);
    // The dialog as pixels (0xAARRGGBB, width x height), as Paint draws it.
    void Render(std::vector<uint32_t>& pixels, int& width, int& height);

private:
    friend std::unique_ptr<DialogWindow> CreateDialogWindow(const DialogTemplate& layout);
    DialogWindow(std::unique_ptr<Window> frame, const DialogTemplate& layout);

    struct ListView;
    // Where the rows and the scroll bar are for the current lines; mutex_ held.
    ListView ListLayout() const;
    // The input box's text area and its sideways scroll; mutex_ held.
    PixelRect EditTextArea() const;
    int EditScroll() const;
    // Inserts typed or pasted text at the caret, without control characters;
    // mutex_ held. False when nothing was left to insert.
    bool InsertText(const std::string& cp932);

    std::unique_ptr<Window> frame_;
    std::unique_ptr<DialogPainter> painter_;
    PixelRect listRect_, editRect_;
    int fontHeight_ = 12;

    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    int topIndex_ = 0;
    std::string edit_;
    size_t caret_ = 0;
    bool dirty_ = true;
    bool paintPosted_ = false;
    int thumbGrab_ = -1;  // while the thumb is dragged: the cursor's offset into it
};

// A hidden dialog of the template's size, centred on the desktop.
std::unique_ptr<DialogWindow> CreateDialogWindow(const DialogTemplate& layout);

}  // namespace platform
