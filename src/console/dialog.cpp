/*
 * Runs the console dialog: printed lines go into its list, and keys in its input line become
 * command runs, history steps and completions. HandleMessage takes each message of the dialog's
 * frame and sends key presses to InputKeyDown. InputKeyDown uses g_ConsoleHistory and
 * g_AutoComplete, then passes the key to the edit box unless it was Up. The object registers
 * itself as g_ConsoleDialog under g_ConsoleLock for its lifetime.
 */
#include "console/dialog.h"

#include "console/autocomplete.h"
#include "console/history.h"
#include "platform/sys/files.h"
#include "render/bitmapcontroller.h"

CConsoleDialog* g_ConsoleDialogWindow = nullptr;

namespace {

using platform::MessageType;
using platform::WindowMessage;

// Dialog 111: 266 x 291 units, list 1009 above the input line 1006, 9 points.
platform::DialogTemplate ConsoleTemplate() {
    platform::DialogTemplate t;
    t.width = 266;
    t.height = 291;
    t.list = {0, 0, 266, 278};
    t.edit = {0, 279, 266, 12};
    t.fontPoints = 9;
    return t;
}

// The message the main window gets when the console gives its input back.
constexpr int64_t kConsoleClosedCode = 0x401;

void ResetHistoryCursor() {
    if (g_ConsoleHistory) g_ConsoleHistory->ResetCursor();
}

void EndCompletion() {
    if (g_AutoComplete) g_AutoComplete->SetText(nullptr);
}

WindowMessage KeyDownFor(platform::Window* window, uint32_t key) {
    WindowMessage m;
    m.type = MessageType::KeyDown;
    m.window = window;
    m.key = key;
    return m;
}

}  // namespace

CConsoleDialog::CConsoleDialog(platform::Window* owner)
    : owner_(owner), window_(platform::CreateDialogWindow(ConsoleTemplate())), mainThread_(platform::CurrentThreadTag()) {
    window_->Frame()->SetOwner(owner);
    platform::LockGuard guard(g_ConsoleLock);
    g_ConsoleDialog = this;
}

CConsoleDialog::~CConsoleDialog() {
    platform::LockGuard guard(g_ConsoleLock);
    // Clears the global only while it still points here, so a dialog installed since stays
    // installed.
    if (g_ConsoleDialog == this) g_ConsoleDialog = nullptr;
}

void CConsoleDialog::AddLine(const char* text) {
    const int index = window_->ListAddString(text ? text : "");
    window_->ListSetTopIndex(index);
}

void CConsoleDialog::UpdateInput() {
    // Only the main thread draws; other threads' lines wait for the paint message.
    if (platform::CurrentThreadTag() == mainThread_) window_->Paint();
}

void CConsoleDialog::Open() {
    CBitmapController::SetDialogMode(1);
    platform::Window* frame = window_->Frame();
    if (!frame->IsVisible()) {
        int sw = 0, sh = 0;
        platform::GetDesktopSize(sw, sh);
        // Centred on the desktop only when it was hidden, so a dialog already up keeps its current
        // place.
        frame->Move((sw - frame->ClientWidth()) / 2, (sh - frame->ClientHeight()) / 2);
        window_->Invalidate();
    }
    // Shown again even when open: the keyboard comes to it either way.
    frame->Show();
    // With the owner disabled, the main window takes no input while the console is up; Hide
    // enables it again.
    if (owner_) owner_->Enable(false);
}

void CConsoleDialog::Hide() {
    platform::Window* frame = window_->Frame();
    // The early return on a hidden dialog keeps dialog mode and the closed message from being sent
    // twice.
    if (!frame->IsVisible()) return;
    frame->Hide();
    CBitmapController::SetDialogMode(0);
    if (!owner_) return;
    WindowMessage closed;
    closed.type = MessageType::User;
    closed.window = owner_;
    closed.code = kConsoleClosedCode;
    // The owner gets code 0x401 before it is enabled again.
    platform::PostWindowMessage(closed);
    owner_->Enable(true);
    if (owner_->IsVisible()) owner_->Show();  // brings it to the front
}

bool CConsoleDialog::IsOpen() const { return window_->Frame()->IsVisible(); }

bool CConsoleDialog::HandleMessage(const WindowMessage& msg) {
    if (!msg.window || msg.window != window_->Frame()) return false;
    if (window_->HandlePaintMessage(msg)) return true;
    switch (msg.type) {
        case MessageType::KeyDown:
            if (msg.key == platform::kVkF11 && owner_) {
                // The screenshot key is the main window's, also while the console is open.
                WindowMessage passed = msg;
                passed.window = owner_;
                platform::PostWindowMessage(passed);
                return true;
            }
            InputKeyDown(msg);
            break;
        case MessageType::Char: window_->EditDefaultProc(msg); break;
        case MessageType::MouseWheel:
        case MessageType::LButtonDown:
        case MessageType::MouseMove:
        case MessageType::LButtonUp:
            // Mouse messages go to the list first and reach the edit box only when the list does
            // not take them.
            if (!window_->ListDefaultProc(msg)) window_->EditDefaultProc(msg);
            break;
        case MessageType::Close: Hide(); break;
        case MessageType::Destroy: platform::PostQuitMessage(0); break;
        case MessageType::SetFocus: window_->Invalidate(); break;  // may have been covered
        default: break;
    }
    // Every other message of this window, handled or not, repaints it and reports true.
    window_->Paint();
    return true;
}

std::string CConsoleDialog::ReadInput() const {
    std::string text = window_->EditGetText();
    if (text.size() <= kMaxInput) return text;
    // Cut before a double-byte character that would lose its trail byte.
    size_t end = 0;
    while (end < kMaxInput) {
        const size_t len = platform::IsSjisLeadByte(static_cast<unsigned char>(text[end])) ? 2 : 1;
        // Example: with 511 bytes allowed and a lead byte at 510, its pair would end at 512, so
        // the text is cut to 510 bytes.
        if (end + len > kMaxInput) break;
        end += len;
    }
    text.resize(end);
    return text;
}

void CConsoleDialog::ShowInput(const std::string& text) {
    window_->EditSetText(text);
    // A made-up End key sent to the edit box moves the caret after the last character.
    window_->EditDefaultProc(KeyDownFor(window_->Frame(), platform::kVkEnd));
}

void CConsoleDialog::InputKeyDown(const WindowMessage& msg) {
    switch (msg.key) {
        case platform::kVkReturn: {
            const std::string line = ReadInput();
            // The box is emptied before the command runs, so the command starts from an empty
            // input line.
            window_->EditSetText("");
            g_ExecuteCommand(line.c_str());
            if (g_ConsoleHistory) g_ConsoleHistory->Add(line.c_str());
            // The cursor goes back past the newest entry, so the next Up gives the line just
            // entered.
            ResetHistoryCursor();
            EndCompletion();
            break;
        }
        case platform::kVkEscape:
            Hide();
            ResetHistoryCursor();
            EndCompletion();
            break;
        case platform::kVkUp:
        case platform::kVkDown: {
            std::string entry;
            if (g_ConsoleHistory) entry = msg.key == platform::kVkUp ? g_ConsoleHistory->Prev() : g_ConsoleHistory->Next();
            // An empty result, past either end of the history, leaves the typed text as it is.
            if (!entry.empty()) ShowInput(entry);
            EndCompletion();
            // The box's own Up would move the caret back from the end.
            if (msg.key == platform::kVkUp) return;
            break;
        }
        case platform::kVkEnd: break;
        case platform::kVkPrior:
        case platform::kVkNext:
            // The output list pages; the line being typed stays as it is.
            window_->ListScroll((msg.key == platform::kVkPrior ? -1 : 1) * window_->ListPageRows());
            ResetHistoryCursor();
            EndCompletion();
            break;
        case platform::kVkTab: {
            ResetHistoryCursor();
            if (!g_AutoComplete) break;
            // The prefix is read from the box only on the first Tab; later Tabs keep it while the
            // box shows a completed word, and they walk on through the matches.
            if (g_AutoComplete->Prefix().empty()) g_AutoComplete->SetText(ReadInput().c_str());
            const std::string word = g_AutoComplete->Complete();
            if (!word.empty()) ShowInput(word);
            break;
        }
        default:
            ResetHistoryCursor();
            EndCompletion();
            break;
    }
    window_->EditDefaultProc(msg);
}
