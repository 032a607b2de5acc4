// Text menus and the active popup, without a display: selection, activation
// through the command hook, the popup's life, the label texture's columns and
// the selection line as the null device receives it.
#include "ui/menu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/consolehooks.h"
#include "input/input.h"
#include "platform/input/input.h"
#include "platform/input_fake_window.h"
#include "render/bitmapcontroller.h"
#include "render/device_fixture.h"
#include "render/glyphcanvas.h"
#include "render/texture.h"

namespace {

std::vector<std::string>& Issued() {
    static std::vector<std::string> lines;
    return lines;
}
void CaptureCommand(const char* line) { Issued().push_back(line ? line : ""); }

// The level flow's kind of callback: it acts through the command hook.
void RunCreateGame(const char* argument) { g_ExecuteCommand(("/creategame " + std::string(argument)).c_str()); }

class Menu : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = g_ExecuteCommand;
        g_ExecuteCommand = CaptureCommand;
        Issued().clear();
        g_ActivePopup = nullptr;
    }
    void TearDown() override {
        g_ExecuteCommand = saved_;
        g_ActivePopup = nullptr;
    }
    // A menu of n items "item<i>" whose arguments are "map<i>".
    static std::unique_ptr<CMenu> Filled(int n) {
        auto m = std::make_unique<CMenu>();
        for (int i = 0; i < n; ++i)
            m->AddItem2(("item" + std::to_string(i)).c_str(), ("map" + std::to_string(i)).c_str(), RunCreateGame);
        return m;
    }

    ExecuteCommandProc saved_ = nullptr;
};

TEST_F(Menu, NewMenuIsDeadWithItsDefaults) {
    CMenu m;
    EXPECT_TRUE(m.IsDead());
    EXPECT_EQ(m.m_Selected, 0);
    EXPECT_EQ(m.m_Framed, 1);
    EXPECT_EQ(m.m_Width, 256);
    EXPECT_EQ(m.m_Height, 64);
    EXPECT_EQ(m.m_Locked, 0);
    EXPECT_EQ(m.m_Labels->GetWidth(), 1024);
    EXPECT_EQ(m.m_Labels->GetHeight(), 256);
}

TEST_F(Menu, SelectionWrapsBothWays) {
    auto m = Filled(3);
    const std::vector<int> down = {1, 2, 0, 1};
    for (int want : down) {
        m->SelectNext();
        EXPECT_EQ(m->m_Selected, want);
    }
    m->m_Selected = 0;
    m->SelectPrev();
    EXPECT_EQ(m->m_Selected, 2);
    m->SelectPrev();
    EXPECT_EQ(m->m_Selected, 1);

    CMenu empty;
    empty.SelectNext();
    empty.SelectPrev();
    EXPECT_EQ(empty.m_Selected, 0);
}

TEST_F(Menu, RefillKeepsThePositionAndAStaleIndexOnlyClosesThePopup) {
    auto m = Filled(3);
    m->m_Selected = 2;
    m->Clear();
    EXPECT_EQ(m->GetItemCount(), 0u);
    EXPECT_EQ(m->m_Selected, 2);
    m->AddItem2("only", "solo", RunCreateGame);

    CMenu::Popup(m.get(), true, 256, 96);
    m->Activate();
    EXPECT_EQ(g_ActivePopup, nullptr);
    EXPECT_TRUE(m->IsDead());
    EXPECT_TRUE(Issued().empty());

    // A move from outside the list selects the first item, either way.
    m->SelectNext();
    EXPECT_EQ(m->m_Selected, 0);
    m->m_Selected = 5;
    m->SelectPrev();
    EXPECT_EQ(m->m_Selected, 0);
    m->Activate();
    EXPECT_EQ(Issued(), std::vector<std::string>{"/creategame solo"});

    CMenu empty;
    CMenu::Popup(&empty, true, 256, 96);
    empty.Activate();
    EXPECT_EQ(g_ActivePopup, nullptr);
    EXPECT_EQ(Issued().size(), 1u);
}

TEST_F(Menu, ActivationClosesThePopupAndIssuesTheItemsLine) {
    auto m = Filled(3);
    CMenu::Popup(m.get(), true, 256, 96);
    m->SelectNext();
    m->Activate();
    EXPECT_EQ(g_ActivePopup, nullptr);
    EXPECT_TRUE(m->IsDead());
    EXPECT_EQ(Issued(), std::vector<std::string>{"/creategame map1"});

    // An item without a callback only closes.
    m->AddItem("none", "", "x", nullptr);
    m->m_Selected = 3;
    CMenu::Popup(m.get(), true, 256, 96);
    m->Activate();
    EXPECT_EQ(g_ActivePopup, nullptr);
    EXPECT_EQ(Issued().size(), 1u);
}

CMenu* g_Second = nullptr;
void OpenSecond(const char*) { CMenu::Popup(g_Second, false, 128, 32); }

TEST_F(Menu, CallbackThatPopsUpAnotherMenuLeavesItActive) {
    auto first = Filled(0);
    first->AddItem2("next", "", OpenSecond);
    auto second = Filled(2);
    g_Second = second.get();
    CMenu::Popup(first.get(), true, 256, 96);
    first->Activate();
    EXPECT_EQ(g_ActivePopup, second.get());
    EXPECT_TRUE(first->IsDead());
    EXPECT_TRUE(second->IsAlive());
    EXPECT_EQ(second->m_Framed, 0);
    EXPECT_EQ(second->m_Width, 128);
    EXPECT_EQ(second->m_Height, 32);
    g_Second = nullptr;
}

// A callback that refills its own menu, as the map list does: the argument it
// was handed must stay readable (ASan checks this).
CMenu* g_Refilled = nullptr;
std::string g_Seen;
void RefillThenRead(const char* argument) {
    g_Refilled->Clear();
    g_Refilled->AddItem2("fresh", "other", nullptr);
    g_Seen = argument;
}

TEST_F(Menu, CallbackMayRefillItsOwnMenu) {
    CMenu m;
    m.AddItem2("old", "the argument", RefillThenRead);
    g_Refilled = &m;
    m.Activate();
    EXPECT_EQ(g_Seen, "the argument");
    EXPECT_EQ(m.GetItem(0)->m_Label, "fresh");
    g_Refilled = nullptr;
}

TEST_F(Menu, PopupAndClose) {
    auto m = Filled(2);
    m->Position = Vec3(16, 352, 0);
    CMenu::Popup(m.get(), false, 256, 96);
    EXPECT_EQ(g_ActivePopup, m.get());
    EXPECT_TRUE(m->IsAlive());
    EXPECT_EQ(m->m_Framed, 0);
    EXPECT_EQ(m->m_Height, 96);
    // Popping up does not move the menu.
    EXPECT_FLOAT_EQ(m->Position.x, 16.0f);
    EXPECT_FLOAT_EQ(m->Position.y, 352.0f);
    // The task's own frame keeps it alive while it is the popup.
    for (int i = 0; i < 10; ++i) m->Frame();
    EXPECT_TRUE(m->IsAlive());

    CMenu::ClosePopup();
    EXPECT_EQ(g_ActivePopup, nullptr);
    EXPECT_TRUE(m->IsDead());
    CMenu::ClosePopup();  // none: nothing happens

    // A null menu only clears the popup, leaving the old one as it was.
    CMenu::Popup(m.get(), true, 256, 96);
    CMenu::Popup(nullptr, true, 1, 1);
    EXPECT_EQ(g_ActivePopup, nullptr);
    EXPECT_TRUE(m->IsAlive());
    EXPECT_EQ(m->m_Width, 256);

    // Deleting the shown menu does not leave a dangling popup.
    CMenu::Popup(m.get(), true, 256, 96);
    m.reset();
    EXPECT_EQ(g_ActivePopup, nullptr);
}

TEST_F(Menu, TagColours) {
    const struct {
        const char* tag;
        uint32_t color;
    } rows[] = {{"S", 0xFFFF00}, {"A", 0xFFFFFF}, {"SS", 0xFFFFFF}, {"", 0xFFFFFF}, {"s", 0xFFFFFF}};
    for (const auto& r : rows) EXPECT_EQ(CMenu::TagColor(r.tag), r.color) << r.tag;
}

// Inked columns of the label canvas in rows [y0, y1).
std::vector<bool> InkedColumns(const CTexture& t, int y0, int y1) {
    std::vector<bool> cols(size_t(t.GetWidth()), false);
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < t.GetWidth(); ++x)
            if (t.m_PixelBuffer[size_t(y) * size_t(t.GetWidth()) + size_t(x)] & 0xFF) cols[size_t(x)] = true;
    return cols;
}
int Pen(const char* text) {
    GlyphCanvas none;
    return GlyphCanvasDrawText(none, 0, 0, text, CMenu::kTextHeight, 0, 0, nullptr);
}

TEST_F(Menu, TagsStandInASecondColumnAfterTheWidestLabel) {
    CMenu m;
    m.AddItem("a", "S", "", nullptr);
    m.AddItem("MMMMMMMM", "A", "", nullptr);
    m.AddItem("ii", "", "", nullptr);
    const int column = Pen("MMMMMMMM") + CMenu::kTagGap;
    ASSERT_GT(column, 40);
    // Row 0: the short label, nothing up to the column, then its tag.
    const std::vector<bool> row0 = InkedColumns(*m.m_Labels, 0, 15);
    int firstTag = -1, lastLabel = -1;
    for (int x = 0; x < 1024; ++x) {
        if (!row0[size_t(x)]) continue;
        if (x < column) lastLabel = x;
        else if (firstTag < 0) firstTag = x;
    }
    EXPECT_GE(lastLabel, 0);
    EXPECT_LT(lastLabel, Pen("a") + 2);
    EXPECT_GE(firstTag, column);
    EXPECT_LT(firstTag, column + 4);
    // Row 2 has no tag.
    const std::vector<bool> row2 = InkedColumns(*m.m_Labels, 30, 45);
    for (int x = Pen("ii") + 2; x < 1024; ++x) ASSERT_FALSE(row2[size_t(x)]) << x;
}

bool CanvasEmpty(const CTexture& t) {
    for (uint32_t c : t.m_PixelBuffer)
        if (c & 0xFF) return false;
    return true;
}

TEST_F(Menu, LockedMenuRepaintsOnlyAtUnlock) {
    CMenu m;
    m.Lock();
    for (int i = 0; i < 20; ++i) m.AddItem2("WWW", "x", nullptr);
    EXPECT_TRUE(CanvasEmpty(*m.m_Labels));
    m.DrawItems();  // an explicit repaint is held back too
    EXPECT_TRUE(CanvasEmpty(*m.m_Labels));
    m.Unlock();
    EXPECT_EQ(m.m_Locked, 0);
    EXPECT_FALSE(CanvasEmpty(*m.m_Labels));
    // Rows past the canvas (item 17 on) are simply not drawn.
    EXPECT_EQ(m.GetItemCount(), 20u);
    // Clear does not repaint: the old labels stay until the next change.
    m.Clear();
    EXPECT_FALSE(CanvasEmpty(*m.m_Labels));
    m.DrawItems();
    EXPECT_TRUE(CanvasEmpty(*m.m_Labels));
}

// ---- the control step's turn ----

using Frame = platform::ScriptedInput::Frame;

class PopupControl : public Menu {
protected:
    void SetUp() override {
        Menu::SetUp();
        auto dev = std::make_unique<platform::ScriptedInput>(&window_);
        script_ = dev.get();
        input_ = std::make_unique<CInput>();
        ASSERT_TRUE(input_->Create(&window_, true, true, false, std::move(dev)));
        g_Input = input_.get();
        Poll(Frame());
    }
    void TearDown() override {
        g_Input = nullptr;
        input_.reset();
        Menu::TearDown();
    }
    void Poll(const Frame& f) {
        script_->Queue(f);
        input_->Poll(0);
    }
    // One press of a key: down, then up.
    void Press(uint8_t key) {
        Poll(Frame().Key(key));
        StepPopupControl();
        Poll(Frame());
        StepPopupControl();
    }

    torvi_test::ScopedGameDir dir_;
    torvi_test::FakeInputWindow window_;
    platform::ScriptedInput* script_ = nullptr;
    std::unique_ptr<CInput> input_;
};

TEST_F(PopupControl, ArrowsMoveAndEnterActivates) {
    auto m = Filled(3);
    // Without a popup the keys are left to the others.
    Poll(Frame().Key(DIK_DOWN));
    StepPopupControl();
    EXPECT_TRUE(IsKeyTriggered(DIK_DOWN));
    Poll(Frame());

    CMenu::Popup(m.get(), true, 256, 96);
    Press(DIK_DOWN);
    EXPECT_EQ(m->m_Selected, 1);
    Press(DIK_UP);
    Press(DIK_UP);
    EXPECT_EQ(m->m_Selected, 2);
    // A held key moves once.
    for (int i = 0; i < 5; ++i) {
        Poll(Frame().Key(DIK_DOWN));
        StepPopupControl();
    }
    EXPECT_EQ(m->m_Selected, 0);
    Poll(Frame());
    Press(DIK_RETURN);
    EXPECT_EQ(Issued(), std::vector<std::string>{"/creategame map0"});
    EXPECT_EQ(g_ActivePopup, nullptr);
}

// ---- drawing on the null device ----

class MenuDraw : public render_test::RendererFixture {};

TEST_F(MenuDraw, SelectionLineRunsUnderTheSelectedItem) {
    RENDERER_OPEN(false);
    CMenu m;
    m.AddItem2("one", "1", nullptr);
    m.AddItem2("two", "2", nullptr);
    m.Position = Vec3(16.7f, 100.4f, 0);
    CMenu::Popup(&m, true, 256, 96);
    m.SelectNext();
    m.Frame();
    const platform::GfxLastDraw& last = dev_->Stats().lastDraw;
    ASSERT_EQ(last.type, platform::PrimitiveType::LineList);
    ASSERT_EQ(last.primitiveCount, 1u);
    ASSERT_EQ(last.stride, 28u);
    ASSERT_EQ(last.vertices.size(), 2 * sizeof(TLVertex));
    TLVertex v[2];
    std::memcpy(v, last.vertices.data(), sizeof v);
    EXPECT_FLOAT_EQ(v[0].x, 24.0f);   // (int)(16.7 + 8)
    EXPECT_FLOAT_EQ(v[1].x, 272.0f);  // (int)(16.7 + 256)
    EXPECT_FLOAT_EQ(v[0].y, 135.0f);  // (int)(15 + 100.4 + 20)
    EXPECT_FLOAT_EQ(v[1].y, 135.0f);
    EXPECT_EQ(v[0].diffuse, 0xFFFFBFBFu);
    EXPECT_EQ(v[1].diffuse, 0xFF00BFBFu);
    EXPECT_EQ(bc_->m_BlendMode, -1);
    EXPECT_EQ(bc_->m_ZMode, 0);

    // A dead menu draws nothing.
    CMenu::ClosePopup();
    dev_->ResetStats();
    m.Frame();
    EXPECT_EQ(dev_->Stats().draws, 0u);
    g_ActivePopup = nullptr;
}

}  // namespace
