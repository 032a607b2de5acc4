// The character type selector stepped frame by frame: showing it on the
// stored character, the ring's turns, the slide and fade timings, picking
// with its 240-frame delay, and which models the null device is given.
#include "ui/typeselector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/frameloop.h"
#include "foundation/keyvalue.h"
#include "input/input.h"
#include "platform/input/input.h"
#include "platform/input_fake_window.h"
#include "render/device_fixture.h"
#include "render/mesh.h"
#include "render/texture.h"

namespace {

using Frame = platform::ScriptedInput::Frame;

std::vector<int>& Picked() {
    static std::vector<int> picks;
    return picks;
}
void OnPicked(int index) { Picked().push_back(index); }

class Selector : public ::testing::Test {
protected:
    void SetUp() override {
        // The stored character is saved here and restored in TearDown, because tests overwrite
        // g_CharacterID and Activate reads it to choose the first selection.
        savedId_ = g_CharacterID;
        SetScreenSize(640);
        Picked().clear();
        // The scripted device is moved into the CInput below, so a raw pointer is kept for
        // queueing frames; it stays valid only while input_ owns the device.
        auto dev = std::make_unique<platform::ScriptedInput>(&window_);
        script_ = dev.get();
        input_ = std::make_unique<CInput>();
        ASSERT_TRUE(input_->Create(&window_, true, true, false, std::move(dev)));
        // The global points at this fixture's input, so code that reads g_Input sees the scripted
        // keys.
        g_Input = input_.get();
        // One empty frame is polled first, so a key in the next scripted frame follows a frame
        // with no keys held.
        Poll(Frame());
    }
    void TearDown() override {
        // The global is cleared before the input it points at is destroyed.
        g_Input = nullptr;
        input_.reset();
        g_CharacterID = savedId_;
    }
    // One frame is queued and polled at once, so Current(0) holds exactly that frame.
    void Poll(const Frame& f) {
        script_->Queue(f);
        input_->Poll(0);
    }
    // One press of a key given to the selector, then its release; one update each.
    void Press(uint8_t key) {
        Poll(Frame().Key(key));
        sel_.OnInput(&input_->Current(0));
        sel_.Frame();
        // The release is a second polled frame, so the next Press is a new press and not a held
        // key.
        Poll(Frame());
        sel_.OnInput(&input_->Current(0));
        sel_.Frame();
    }
    // Every item gets OnPicked, so a pick records its index in Picked().
    void Fill(int n) {
        for (int i = 0; i < n; ++i) sel_.AddItem("none", "none", "caption", "none", OnPicked);
    }
    // Runs the kMoveFrames frames that a turn or slide takes; the fade test shows the profile
    // alpha reaches 1 on exactly that frame.
    void Settle() {
        for (int i = 0; i < CTypeSelector::kMoveFrames; ++i) sel_.Frame();
    }

    torvi_test::ScopedGameDir dir_;
    torvi_test::FakeInputWindow window_;
    platform::ScriptedInput* script_ = nullptr;
    std::unique_ptr<CInput> input_;
    CTypeSelector sel_;
    int savedId_ = 1;
};

// A new selector is dead and selects nothing; the first added item becomes selected, and
// ClearItems returns m_Selected to -1.
TEST_F(Selector, BuiltDeadWithNothingSelected) {
    EXPECT_TRUE(sel_.IsDead());
    EXPECT_EQ(sel_.FreeDirection, 1);
    EXPECT_EQ(sel_.m_Selected, -1);
    Fill(2);
    EXPECT_EQ(sel_.m_Selected, 0);
    EXPECT_EQ(sel_.m_Items[0]->m_Model, nullptr);  // no resource manager: nothing found
    EXPECT_EQ(sel_.m_Items[1]->m_Caption, "caption");
    sel_.ClearItems();
    EXPECT_EQ(sel_.GetItemCount(), 0);
    EXPECT_EQ(sel_.m_Selected, -1);
}

TEST_F(Selector, ShowingSelectsTheStoredCharacterAndTurnsTheRing) {
    Fill(3);
    g_CharacterID = 1;
    sel_.Activate();
    EXPECT_TRUE(sel_.IsAlive());
    EXPECT_EQ(sel_.m_Selected, 1);
    EXPECT_EQ(sel_.m_Turn, 1);
    Settle();
    // With three items each turn adds -2/3 to Rotation.z, so turn 1 settles at -2/3.
    EXPECT_NEAR(sel_.Rotation.z, -2.0f / 3.0f, 1e-6);
    // The spin eased to 0.6 and then grew once.
    EXPECT_NEAR(sel_.AuxA.y, 0.602f, 1e-6);
    EXPECT_FLOAT_EQ(sel_.Position.x, -0.6f);
    EXPECT_FLOAT_EQ(sel_.Position.y, -0.5f);
    EXPECT_FLOAT_EQ(sel_.Position.z, 3.0f);
    // The selected item stands at the front of the ring.
    const Vec3 front = sel_.RingPoint(1);
    EXPECT_NEAR(front.x, 0.0f, 1e-5);
    EXPECT_NEAR(front.y, 0.0f, 1e-5);
    EXPECT_NEAR(front.z, -2.0f, 1e-5);
}

TEST_F(Selector, AStoredIdOutsideTheRosterStartsOnTheFirstItem) {
    Fill(3);
    // 3 equals the item count, so it is the first id just past the last item.
    for (int id : {3, -1, 1000}) {
        g_CharacterID = id;
        sel_.Activate();
        EXPECT_EQ(sel_.m_Selected, 0) << id;
        EXPECT_EQ(sel_.m_Turn, 0) << id;
    }
    // Without items showing it selects nothing.
    CTypeSelector empty;
    g_CharacterID = 1;
    empty.Activate();
    EXPECT_TRUE(empty.IsAlive());
    EXPECT_EQ(empty.m_Selected, -1);
}

// Three Left presses from item 1 take turn 1 to 4 and go round all three items once, so the
// selection is back on 1 and z is 4 × -2/3 = -8/3.
TEST_F(Selector, TheRingNeverSpinsBack) {
    Fill(3);
    g_CharacterID = 1;
    sel_.Activate();
    Settle();
    float last = sel_.Rotation.z;
    for (int i = 0; i < 3; ++i) {
        Press(DIK_LEFT);
        Settle();
        EXPECT_LT(sel_.Rotation.z, last);
        last = sel_.Rotation.z;
    }
    EXPECT_EQ(sel_.m_Selected, 1);
    EXPECT_EQ(sel_.m_Turn, 4);
    EXPECT_NEAR(sel_.Rotation.z, -8.0f / 3.0f, 1e-5);

    // Right from 0 wraps to the last item and turns back one step.
    sel_.m_Selected = 0;
    Press(DIK_RIGHT);
    EXPECT_EQ(sel_.m_Selected, 2);
    EXPECT_EQ(sel_.m_Turn, 3);
}

TEST_F(Selector, PictureSlidesInAndProfileFadesInOverTheMove) {
    Fill(2);
    CTexture picture;
    picture.SetSize(100, 200);
    sel_.m_Items[1]->m_Picture = &picture;
    g_CharacterID = 1;
    sel_.Activate();
    EXPECT_FLOAT_EQ(sel_.m_PictureHolder.Position.x, -100.0f);
    EXPECT_FLOAT_EQ(sel_.m_PictureHolder.Position.y, 280.0f);
    EXPECT_FLOAT_EQ(sel_.GetProfileAlpha(), 0.0f);
    // After frame k the profile alpha is k/45, e.g. 1/45 ≈ 0.022 after the first frame; the holder
    // stays left of 0 until the last frame of the move.
    for (int k = 1; k < CTypeSelector::kMoveFrames; ++k) {
        sel_.Frame();
        ASSERT_NEAR(sel_.GetProfileAlpha(), float(k) / 45.0f, 1e-6) << k;
        ASSERT_LT(sel_.m_PictureHolder.Position.x, 0.0f) << k;
    }
    sel_.Frame();
    EXPECT_FLOAT_EQ(sel_.GetProfileAlpha(), 1.0f);
    EXPECT_FLOAT_EQ(sel_.m_PictureHolder.Position.x, 0.0f);
    EXPECT_FLOAT_EQ(sel_.m_PictureHolder.Position.y, 280.0f);
    sel_.Frame();
    // Past the move the alpha stays clamped at 1.
    EXPECT_FLOAT_EQ(sel_.GetProfileAlpha(), 1.0f);
    // An item without a picture leaves the holder where it was.
    Press(DIK_LEFT);
    EXPECT_FLOAT_EQ(sel_.m_PictureHolder.Position.x, 0.0f);
    EXPECT_LT(sel_.GetProfileAlpha(), 0.1f);
    sel_.ClearItems();  // an item holds the picture, which goes first
}

TEST_F(Selector, EnterRunsTheCallbackAfter240Frames) {
    Fill(3);
    g_CharacterID = 2;
    sel_.Activate();
    Settle();
    const Vec3 start = sel_.RingPoint(2) + sel_.Position;
    // Only OnInput runs here, so m_Pending is still the full 240 and the flyer has not moved from
    // the item's place on the ring.
    Poll(Frame().Key(DIK_RETURN));
    sel_.OnInput(&input_->Current(0));
    EXPECT_EQ(sel_.m_Pending, 240);
    EXPECT_FLOAT_EQ(sel_.m_Flyer.Position.z, start.z);
    Poll(Frame());
    for (int k = 1; k < 240; ++k) {
        // Nothing is taken while the pick is pending.
        if (k == 10) {
            Poll(Frame().Key(DIK_LEFT).Key(DIK_RIGHT).Key(DIK_RETURN));
            sel_.OnInput(&input_->Current(0));
            EXPECT_TRUE(IsKeyTriggered(DIK_LEFT));
            EXPECT_TRUE(IsKeyTriggered(DIK_RETURN));
            Poll(Frame());
        }
        sel_.Frame();
        ASSERT_TRUE(Picked().empty()) << k;
        // Halfway through the 240 frames the flyer stands at (0, 0, 1).
        if (k == 120) {
            EXPECT_FLOAT_EQ(sel_.m_Flyer.Position.x, 0.0f);
            EXPECT_FLOAT_EQ(sel_.m_Flyer.Position.y, 0.0f);
            EXPECT_FLOAT_EQ(sel_.m_Flyer.Position.z, 1.0f);
        }
    }
    // The 240th frame runs the callback with the selected index and sets m_Pending to 0; the 300
    // frames after it call nothing more.
    sel_.Frame();
    EXPECT_EQ(Picked(), std::vector<int>{2});
    EXPECT_EQ(sel_.m_Pending, 0);
    EXPECT_EQ(sel_.m_Selected, 2);
    for (int k = 0; k < 300; ++k) sel_.Frame();
    EXPECT_EQ(Picked().size(), 1u);
}

TEST_F(Selector, KeysDoNothingWithoutItemsOrWhileHidden) {
    CTypeSelector empty;
    empty.Activate();
    Poll(Frame().Key(DIK_LEFT).Key(DIK_RIGHT).Key(DIK_RETURN));
    empty.OnInput(&input_->Current(0));
    EXPECT_EQ(empty.m_Selected, -1);
    EXPECT_EQ(empty.m_Turn, 0);
    EXPECT_EQ(empty.m_Pending, 0);
    // The empty selector leaves Return triggered for the rest of the input readers.
    EXPECT_TRUE(IsKeyTriggered(DIK_RETURN)) << "left to the others";
    Poll(Frame());

    // sel_ was never activated, so these keys change neither its selection nor its pending count.
    Fill(3);  // sel_ is hidden
    Poll(Frame().Key(DIK_LEFT).Key(DIK_RETURN));
    sel_.OnInput(&input_->Current(0));
    EXPECT_EQ(sel_.m_Selected, 0);
    EXPECT_EQ(sel_.m_Pending, 0);
}

TEST_F(Selector, ClearedWhilePendingCallsNothing) {
    Fill(2);
    sel_.Activate();
    Press(DIK_RETURN);
    ASSERT_GT(sel_.m_Pending, 0);
    // Clearing the items during the count means no callback runs when it would end.
    sel_.ClearItems();
    for (int k = 0; k < 300; ++k) sel_.Frame();
    EXPECT_TRUE(Picked().empty());
}

TEST_F(Selector, SpinWrapsAtTwo) {
    // One frame adds 0.002: 1.999 + 0.002 = 2.001, less 2 gives 0.001.
    sel_.AuxA.y = 1.999f;
    sel_.Frame();
    EXPECT_NEAR(sel_.AuxA.y, 0.001f, 1e-5);
}

// ---- models on the null device ----

class SelectorDraw : public render_test::RendererFixture {
protected:
    static std::unique_ptr<CMesh> Box() {
        auto mesh = std::make_unique<CMesh>();
        mesh->CreateBox(0.5f, 0.5f, 0.5f);
        platform::Material white;
        white.diffuse = white.ambient = platform::ColorF{1, 1, 1, 1};
        mesh->SetMaterials({white});
        return mesh;
    }
    // Draw calls of one Draw of the selector.
    uint64_t DrawsOf(CTypeSelector& s) {
        // Stats are reset so only the draws of this one Draw are counted.
        dev_->ResetStats();
        s.Draw();
        return dev_->Stats().draws;
    }
    // Builds the world matrix a model is expected to get: the selector's AuxA angles at the given
    // position.
    static Matrix WorldAt(const CTypeSelector& s, const Vec3& p) {
        Matrix m;
        MatrixFromAngles(&m, s.AuxA.x, s.AuxA.y, s.AuxA.z, p.x, p.y, p.z);
        return m;
    }
    void ExpectWorld(const Matrix& want) {
        const Matrix& got = dev_->GetTransform(platform::TransformType::World);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) EXPECT_NEAR(got.m[r][c], want.m[r][c], 1e-5) << r << "," << c;
    }
};

TEST_F(SelectorDraw, ModelsStandOnTheRingAndOnlyThePickedOneFlies) {
    RENDERER_OPEN(false);
    auto box = Box();
    CTypeSelector s;
    for (int i = 0; i < 3; ++i) s.AddItem("none", "none", "", "none", nullptr);
    s.Activate();
    s.Frame();
    // With no models, bare counts everything else the selector draws; one minus bare is what one
    // model adds.
    const uint64_t bare = DrawsOf(s);
    s.m_Items[0]->m_Model = box.get();
    const uint64_t one = DrawsOf(s);
    ASSERT_GT(one, bare);
    // Item 1 has no model: it is passed over on the ring.
    s.m_Items[2]->m_Model = box.get();
    // Two models add twice one model's draws; the last world transform is item 2's, the last model
    // drawn on the ring.
    EXPECT_EQ(DrawsOf(s), bare + 2 * (one - bare));
    ExpectWorld(WorldAt(s, s.RingPoint(2) + s.Position));

    // Picked: only the selected model, at the flyer.
    s.m_Pending = 100;
    s.m_Selected = 2;
    s.m_Flyer.SetPosition(Vec3(0.25f, 0.5f, 1.5f));
    EXPECT_EQ(DrawsOf(s), one);
    ExpectWorld(WorldAt(s, Vec3(0.25f, 0.5f, 1.5f)));
    s.m_Selected = 1;  // the picked item has no model: nothing flies
    EXPECT_EQ(DrawsOf(s), bare);

    // Hidden: nothing at all.
    s.Kill();
    // A killed selector issues no draw calls at all.
    EXPECT_EQ(DrawsOf(s), 0u);
}

}  // namespace
