// The dialog's list and input box, their software drawing, and the frame.
#include "platform/video/dialog.h"

#include <algorithm>
#include <cstdlib>
#include <map>

#include "platform/media/glyph.h"
#include "platform/sys/files.h"
#include "platform/sys/text.h"
#include "platform/video/dialog_internal.h"

namespace platform {
namespace {

// Colours are opaque 0xAARRGGBB values, the format Render fills and the SDL painter blits as
// ARGB8888.
constexpr uint32_t kFaceColour = 0xFFF0F0F0;  // the dialog's background
constexpr uint32_t kBoxColour = 0xFFFFFFFF;
constexpr uint32_t kInkColour = 0xFF000000;
constexpr uint32_t kTrackColour = 0xFFE6E6E6;
constexpr uint32_t kThumbColour = 0xFFA8A8A8;
constexpr int kScrollBarWidth = 17;
constexpr int kTextMargin = 2;
// The shortest thumb in pixels, so that a long list still has a thumb to grab.
constexpr int kMinThumb = 8;
constexpr int kWheelLines = 3;  // a list box's lines per wheel notch

// Converts points to pixels at 96 dots an inch, rounding to nearest: 9 points gives (864 + 36) /
// 72 = 12, and 10 points gives 996 / 72 = 13.
int FontPixels(int points) { return (points * 96 + 36) / 72; }

// Length of the character starting at i: 2 for a whole Shift-JIS pair.
size_t CharLength(const std::string& s, size_t i) {
    return IsSjisLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size() ? 2 : 1;
}

// Walks from the start because a trail byte can look like a lead byte, so stepping back one byte
// could land mid-character. Returns 0 when caret is 0.
size_t PrevCharStart(const std::string& s, size_t caret) {
    size_t i = 0, prev = 0;
    while (i < caret) {
        prev = i;
        i += CharLength(s, i);
    }
    return prev;
}

// ---- software text ----

struct Canvas {
    uint32_t* pixels;
    int width, height;
};

void FillRect(const Canvas& c, PixelRect r, uint32_t colour) {
    // Clips to the canvas; an off-canvas or negative-size rectangle draws nothing.
    const int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
    const int x1 = std::min(r.x + r.width, c.width), y1 = std::min(r.y + r.height, c.height);
    for (int y = y0; y < y1; ++y) std::fill(c.pixels + size_t(y) * c.width + x0, c.pixels + size_t(y) * c.width + x1, colour);
}

// A box with a one-pixel border; returns its inside.
PixelRect DrawBox(const Canvas& c, PixelRect r) {
    FillRect(c, r, kInkColour);
    // The ink fill stays visible only in the one-pixel ring that the inner fill leaves.
    PixelRect inside{r.x + 1, r.y + 1, r.width - 2, r.height - 2};
    FillRect(c, inside, kBoxColour);
    return inside;
}

// Mixes each of the three colour channels by coverage out of 64: back 0xF0, ink 0x00 and coverage
// 32 give 0xF0 + (0 - 0xF0) * 32 / 64 = 0x78. Alpha is always 0xFF.
uint32_t Blend(uint32_t back, uint32_t ink, uint32_t coverage) {
    uint32_t out = 0xFF000000;
    for (int shift = 0; shift < 24; shift += 8) {
        const int b = int(back >> shift & 0xFF), f = int(ink >> shift & 0xFF);
        out |= uint32_t(b + (f - b) * int(coverage) / 64) << shift;
    }
    return out;
}

// Caches glyph bitmaps by pixel height and character code, where a double-byte code is its two
// bytes with the lead byte first. Entries are never erased from the map, so returned pointers stay
// valid. The mutex guards the look-up and insertion.
class GlyphCache {
public:
    const GlyphBitmap* Get(int height, const std::string& s, size_t i, size_t len) {
        uint32_t code = static_cast<unsigned char>(s[i]);
        if (len == 2) code = code << 8 | static_cast<unsigned char>(s[i + 1]);
        std::lock_guard<std::mutex> g(mutex_);
        auto key = std::make_pair(height, code);
        auto it = glyphs_.find(key);
        if (it == glyphs_.end()) {
            GlyphBitmap bitmap;
            // A failed look-up is cached as an empty bitmap, so it is not tried again.
            if (!GetGlyph(0, height, s.data() + i, len, bitmap)) bitmap = GlyphBitmap{};
            it = glyphs_.emplace(key, std::move(bitmap)).first;
        }
        return &it->second;
    }

private:
    std::mutex mutex_;
    std::map<std::pair<int, uint32_t>, GlyphBitmap> glyphs_;
};

GlyphCache& Glyphs() {
    static GlyphCache cache;
    return cache;
}

// The pen advance of one character; a character without a glyph (no font)
// still takes half the height, so the caret keeps moving.
int Advance(const GlyphBitmap* g, int height) { return g->cellIncX > 0 || !g->bits.empty() ? g->cellIncX : height / 2; }

// Sums the advances of the characters that start before byte end. Render passes the caret as end
// to get the caret's x.
int TextWidth(const std::string& s, size_t end, int height) {
    int x = 0;
    for (size_t i = 0; i < end && i < s.size();) {
        const size_t len = CharLength(s, i);
        x += Advance(Glyphs().Get(height, s, i, len), height);
        i += len;
    }
    return x;
}

// Draws the text with its pen starting at x and its baseline at y, inside clip.
void DrawText(const Canvas& c, PixelRect clip, int x, int baseline, const std::string& s, int height) {
    const int cx0 = std::max(clip.x, 0), cy0 = std::max(clip.y, 0);
    const int cx1 = std::min(clip.x + clip.width, c.width), cy1 = std::min(clip.y + clip.height, c.height);
    // Stops once the pen reaches the clip's right edge. Characters left of the clip still advance
    // the pen.
    for (size_t i = 0; i < s.size() && x < cx1;) {
        const size_t len = CharLength(s, i);
        const GlyphBitmap* g = Glyphs().Get(height, s, i, len);
        const int left = x + g->originX, top = baseline - g->originY;
        for (uint32_t row = 0; row < g->blackBoxY; ++row) {
            const int py = top + int(row);
            if (py < cy0 || py >= cy1) continue;
            for (uint32_t col = 0; col < g->blackBoxX; ++col) {
                const int px = left + int(col);
                if (px < cx0 || px >= cx1) continue;
                // Caps coverage at 64, the full-ink value Blend expects. Zero coverage leaves the
                // pixel untouched.
                const uint32_t cov = std::min<uint32_t>(g->bits[size_t(row) * g->pitch + col], 64);
                uint32_t& p = c.pixels[size_t(py) * c.width + px];
                if (cov) p = Blend(p, kInkColour, cov);
            }
        }
        x += Advance(g, height);
        i += len;
    }
}

// The font's line height and ascent; without a font, from the em height.
FontMetrics TextMetrics(int fontHeight) {
    FontMetrics metrics;
    if (!GetFontMetrics(0, fontHeight, metrics) || metrics.height <= 0) {
        // fontHeight is a negative em height, so its negation serves as the line height, and the
        // ascent is taken as seven eighths of it: 12 gives 10.
        metrics.height = -fontHeight;
        metrics.ascent = metrics.height * 7 / 8;
    }
    return metrics;
}

bool Inside(const PixelRect& r, int x, int y) { return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height; }

// The clipboard's first line without control characters, as a one-line box
// takes it.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find_first_of("\r\n")); }

}  // namespace

// Holds the list box's geometry for one pass. ListLayout recomputes it from the current lines each
// time it is needed.
struct DialogWindow::ListView {
    PixelRect inside;  // within the border
    PixelRect bar;     // the scroll-bar track
    int rowHeight = 1, ascent = 0;
    int rows = 1;      // whole rows that fit
    int top = 0;       // the first line shown
    int maxTop = 0;
    int thumbY = 0, thumbHeight = 0;  // no thumb (0) while everything fits
};

// For example, an inside height of 100 and a row height of 15 give 6 rows. With 20 lines, maxTop
// is 14 and the thumb is 100 * 6 / 20 = 30 high; at top 7, thumbY is bar.y + 70 * 7 / 14 = bar.y +
// 35.
DialogWindow::ListView DialogWindow::ListLayout() const {
    ListView v;
    const FontMetrics metrics = TextMetrics(fontHeight_);
    v.inside = PixelRect{listRect_.x + 1, listRect_.y + 1, listRect_.width - 2, listRect_.height - 2};
    // The scroll bar covers the right edge of the inside.
    v.bar = PixelRect{v.inside.x + v.inside.width - kScrollBarWidth, v.inside.y, kScrollBarWidth, v.inside.height};
    v.rowHeight = std::max(metrics.height, 1);
    v.ascent = metrics.ascent;
    v.rows = std::max(v.inside.height / v.rowHeight, 1);
    const int count = int(lines_.size());
    // The last page stays full, as a list box scrolls.
    v.maxTop = std::max(count - v.rows, 0);
    // ListSetTopIndex clamps only to the last line, so this clamp to maxTop is what keeps the last
    // page full.
    v.top = std::clamp(topIndex_, 0, v.maxTop);
    if (v.maxTop > 0) {
        // The products are taken in int64_t, so a long list cannot overflow int.
        v.thumbHeight = std::min(std::max(int(int64_t(v.bar.height) * v.rows / count), kMinThumb), v.bar.height);
        v.thumbY = v.bar.y + int(int64_t(v.bar.height - v.thumbHeight) * v.top / v.maxTop);
    }
    return v;
}

// The area lies inside the one-pixel border, less a text margin on each side.
PixelRect DialogWindow::EditTextArea() const {
    return PixelRect{editRect_.x + 1 + kTextMargin, editRect_.y + 1, editRect_.width - 2 - 2 * kTextMargin,
                     editRect_.height - 2};
}

int DialogWindow::EditScroll() const {
    // The box scrolls sideways to keep the caret in view.
    return std::max(TextWidth(edit_, caret_, fontHeight_) - (EditTextArea().width - 1), 0);
}

bool DialogWindow::InsertText(const std::string& cp932) {
    std::string text;
    for (char ch : cp932)
        if (static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7F) text += ch;
    if (text.empty()) return false;
    edit_.insert(caret_, text);
    caret_ += text.size();
    return true;
}

// The average character width is taken as half the font's pixel height. At 9 points (cy 12, cx 6),
// x 40 gives 60 pixels and y 16 gives 24.
PixelRect DialogUnitsToPixels(const DialogUnitsRect& r, int fontPoints) {
    const int cy = FontPixels(fontPoints), cx = cy / 2;
    return PixelRect{r.x * cx / 4, r.y * cy / 8, r.width * cx / 4, r.height * cy / 8};
}

DialogWindow::DialogWindow(std::unique_ptr<Window> frame, const DialogTemplate& layout) : frame_(std::move(frame)) {
    listRect_ = DialogUnitsToPixels(layout.list, layout.fontPoints);
    editRect_ = DialogUnitsToPixels(layout.edit, layout.fontPoints);
    fontHeight_ = -FontPixels(layout.fontPoints);  // an em height, as a point size gives
    // The painter is null for a null frame, in which case Invalidate posts nothing and Paint
    // returns at once.
    painter_ = CreateSdlDialogPainter(frame_.get());
}

DialogWindow::~DialogWindow() = default;

std::unique_ptr<DialogWindow> CreateDialogWindow(const DialogTemplate& layout) {
    const PixelRect size = DialogUnitsToPixels(DialogUnitsRect{0, 0, layout.width, layout.height}, layout.fontPoints);
    int dw = 0, dh = 0;
    GetDesktopSize(dw, dh);
    // Centres the window; the offsets go negative when the dialog is larger than the desktop.
    std::unique_ptr<Window> frame = CreateMainWindow(size.width, size.height, (dw - size.width) / 2, (dh - size.height) / 2);
    return std::unique_ptr<DialogWindow>(new DialogWindow(std::move(frame), layout));
}

void DialogWindow::Invalidate() {
    {
        std::lock_guard<std::mutex> g(mutex_);
        dirty_ = true;
        // paintPosted_ keeps at most one paint message queued, however many changes come before
        // HandlePaintMessage clears it. The message is posted after the lock is released.
        if (!painter_ || paintPosted_) return;
        paintPosted_ = true;
    }
    WindowMessage m;
    m.type = MessageType::User;
    m.window = frame_.get();
    m.code = kDialogPaintCode;
    PostWindowMessage(m);
}

int DialogWindow::ListAddString(const std::string& cp932) {
    int index;
    {
        std::lock_guard<std::mutex> g(mutex_);
        lines_.push_back(cp932);
        index = int(lines_.size()) - 1;
    }
    Invalidate();
    return index;
}

void DialogWindow::ListSetTopIndex(int index) {
    {
        std::lock_guard<std::mutex> g(mutex_);
        // Clamps only to the last line; ListLayout pulls the top back to maxTop when it is used.
        topIndex_ = std::clamp(index, 0, std::max(int(lines_.size()) - 1, 0));
    }
    Invalidate();
}

int DialogWindow::ListCount() const {
    std::lock_guard<std::mutex> g(mutex_);
    return int(lines_.size());
}

std::string DialogWindow::ListString(int index) const {
    std::lock_guard<std::mutex> g(mutex_);
    return index >= 0 && size_t(index) < lines_.size() ? lines_[size_t(index)] : std::string();
}

int DialogWindow::ListTopIndex() const {
    std::lock_guard<std::mutex> g(mutex_);
    return topIndex_;
}

int DialogWindow::ListPageRows() const {
    std::lock_guard<std::mutex> g(mutex_);
    // The layout reads lines_, so the lock is needed even for a count.
    return ListLayout().rows;
}

void DialogWindow::ListScroll(int lines) {
    {
        std::lock_guard<std::mutex> g(mutex_);
        const ListView v = ListLayout();
        // Starts from the clamped top, so a scroll back from a topIndex_ beyond maxTop takes
        // effect at once.
        topIndex_ = std::clamp(v.top + lines, 0, v.maxTop);
    }
    Invalidate();
}

bool DialogWindow::ListDefaultProc(const WindowMessage& msg) {
    int scroll = 0;
    {
        std::lock_guard<std::mutex> g(mutex_);
        const ListView v = ListLayout();
        switch (msg.type) {
            case MessageType::MouseWheel:
                // A positive wheel y gives a negative scroll, towards the first line: one notch is
                // 3 lines.
                scroll = -msg.y * kWheelLines;
                break;
            case MessageType::LButtonDown:
                if (!Inside(v.bar, msg.x, msg.y)) return false;
                // With everything fitting, the click on the bar is still consumed but scrolls
                // nothing.
                if (v.thumbHeight == 0) return true;
                if (msg.y < v.thumbY) {
                    scroll = -v.rows;
                } else if (msg.y >= v.thumbY + v.thumbHeight) {
                    scroll = v.rows;
                } else {
                    // Remembers the grab offset within the thumb and asks the frame for capture
                    // until the button is released.
                    thumbGrab_ = msg.y - v.thumbY;
                    frame_->SetCapture(true);
                    return true;
                }
                break;
            case MessageType::MouseMove: {
                // A negative thumbGrab_ means no drag is in progress.
                if (thumbGrab_ < 0) return false;
                const int travel = v.bar.height - v.thumbHeight;
                if (travel <= 0) return true;
                // The thumb follows the cursor; the list follows the thumb.
                const int y = std::clamp(msg.y - thumbGrab_ - v.bar.y, 0, travel);
                // Rounds to the nearest line and scrolls by the difference from the current top:
                // with travel 70, maxTop 14 and y 36, (504 + 35) / 70 = 7.
                scroll = int((int64_t(y) * v.maxTop + travel / 2) / travel) - v.top;
                break;
            }
            case MessageType::LButtonUp:
                if (thumbGrab_ < 0) return false;
                thumbGrab_ = -1;
                frame_->SetCapture(false);
                return true;
            default:
                return false;
        }
    }
    // Scrolls after the lock is released, because ListScroll takes the non-recursive mutex again.
    if (scroll) ListScroll(scroll);
    return true;
}

std::string DialogWindow::EditGetText() const {
    std::lock_guard<std::mutex> g(mutex_);
    return edit_;
}

void DialogWindow::EditSetText(const std::string& cp932) {
    {
        std::lock_guard<std::mutex> g(mutex_);
        edit_ = cp932;
        caret_ = 0;
    }
    Invalidate();
}

size_t DialogWindow::EditCaret() const {
    std::lock_guard<std::mutex> g(mutex_);
    return caret_;
}

void DialogWindow::EditDefaultProc(const WindowMessage& msg) {
    // The clipboard may wait on the window system: read before locking.
    const bool paste = msg.type == MessageType::KeyDown &&
                       ((msg.ctrl && msg.key == 'V') || (msg.shift && msg.key == kVkInsert));
    const std::string pasted = paste ? FirstLine(GetClipboardText()) : std::string();
    {
        std::lock_guard<std::mutex> g(mutex_);
        if (msg.type == MessageType::Char) {
            // Typed text arrives as UTF-8 and is converted first. When nothing is left to insert,
            // there is no repaint.
            if (!InsertText(Utf8ToCp932(msg.text))) return;
        } else if (msg.type == MessageType::LButtonDown) {
            if (!Inside(editRect_, msg.x, msg.y)) return;
            // The caret goes to the character boundary nearest the click.
            const int x = msg.x - EditTextArea().x + EditScroll();
            size_t best = 0;
            // Starts at boundary 0 with distance |x|. A later boundary replaces it only when
            // strictly closer, so a tie keeps the earlier one: with advances of 6 and 6, a click
            // at 9 picks 6 over 12.
            int bestDistance = std::abs(x), pen = 0;
            for (size_t i = 0; i < edit_.size();) {
                const size_t len = CharLength(edit_, i);
                pen += Advance(Glyphs().Get(fontHeight_, edit_, i, len), fontHeight_);
                i += len;
                const int d = std::abs(pen - x);
                if (d < bestDistance) {
                    best = i;
                    bestDistance = d;
                }
            }
            caret_ = best;
        } else if (msg.type == MessageType::KeyDown) {
            if (paste) {
                if (!InsertText(pasted)) return;
            } else switch (msg.key) {
                case kVkLeft: caret_ = PrevCharStart(edit_, caret_); break;
                case kVkRight:
                    if (caret_ < edit_.size()) caret_ += CharLength(edit_, caret_);
                    break;
                case kVkHome: caret_ = 0; break;
                case kVkEnd: caret_ = edit_.size(); break;
                case kVkBack:
                    if (caret_ > 0) {
                        const size_t start = PrevCharStart(edit_, caret_);
                        edit_.erase(start, caret_ - start);
                        caret_ = start;
                    }
                    break;
                case kVkDelete:
                    if (caret_ < edit_.size()) edit_.erase(caret_, CharLength(edit_, caret_));
                    break;
                // Any other key changes nothing and needs no repaint.
                default: return;
            }
        } else {
            return;
        }
    }
    Invalidate();
}

void DialogWindow::Render(std::vector<uint32_t>& pixels, int& width, int& height) {
    const WindowRect r = frame_->GetRect();
    width = std::max(r.right - r.left, 1);
    height = std::max(r.bottom - r.top, 1);
    // The size comes from the frame's rect, at least 1 by 1. The background is filled before the
    // lock is taken, since only the drawing reads shared state.
    pixels.assign(size_t(width) * size_t(height), kFaceColour);
    const Canvas c{pixels.data(), width, height};

    std::lock_guard<std::mutex> g(mutex_);

    const ListView v = ListLayout();
    DrawBox(c, listRect_);
    FillRect(c, v.bar, kTrackColour);
    if (v.thumbHeight > 0) FillRect(c, PixelRect{v.bar.x + 2, v.thumbY, v.bar.width - 4, v.thumbHeight}, kThumbColour);
    const PixelRect list = v.inside;
    // The text stops before the scroll bar, and DrawText clips each row to this area.
    PixelRect textArea{list.x + kTextMargin, list.y, list.width - kScrollBarWidth - kTextMargin, list.height};
    const int count = int(lines_.size());
    // Draws rows downwards from the top until the lines or the inside height run out; the last row
    // may be cut by the clip.
    for (int i = v.top, y = list.y; i < count && y < list.y + list.height; ++i, y += v.rowHeight)
        DrawText(c, textArea, textArea.x, y + v.ascent, lines_[size_t(i)], fontHeight_);

    const PixelRect edit = DrawBox(c, editRect_);
    const PixelRect editText = EditTextArea();
    const int caretX = TextWidth(edit_, caret_, fontHeight_);
    const int scroll = EditScroll();
    // Centres the edit text vertically, using the list's row height and ascent.
    const int baseline = edit.y + (edit.height - v.rowHeight) / 2 + v.ascent;
    DrawText(c, editText, editText.x - scroll, baseline, edit_, fontHeight_);
    // The caret is a one-pixel-wide line a row high, shifted by the same scroll as the text.
    FillRect(c, PixelRect{editText.x + caretX - scroll, baseline - v.ascent, 1, v.rowHeight}, kInkColour);
}

bool DialogWindow::HandlePaintMessage(const WindowMessage& msg) {
    // Handles only the paint code posted to this dialog's own frame.
    if (msg.type != MessageType::User || msg.code != kDialogPaintCode || msg.window != frame_.get()) return false;
    {
        std::lock_guard<std::mutex> g(mutex_);
        // Cleared before painting, so a change made during Paint posts a new message.
        paintPosted_ = false;
    }
    Paint();
    return true;
}

void DialogWindow::Paint() {
    {
        std::lock_guard<std::mutex> g(mutex_);
        if (!painter_ || !dirty_ || !frame_->IsVisible()) return;
        // dirty_ is cleared under the lock, which is released before Render because Render takes
        // the same mutex.
        dirty_ = false;
    }
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    Render(pixels, w, h);
    painter_->Present(pixels.data(), w, h);
}

}  // namespace platform
