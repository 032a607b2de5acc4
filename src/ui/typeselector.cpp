/*
 * Implements the character-type carousel. AddItem fills the roster. Activate selects the stored
 * g_CharacterID and calls Select, which starts the picture slide, the caption holder's appearance
 * and the turns of the ring and spin. OnInput moves m_Selected, wrapping it, and m_Turn, not
 * wrapping it. On Enter it launches the flyer and a 240-frame countdown that Update runs down to
 * the callback. Draw shows the picture, the caption, the ring's or the flyer's model and, last,
 * the profile faded in by the caption holder's wait.
 */
#include "ui/typeselector.h"

#include "engine/frameloop.h"
#include "foundation/keyvalue.h"
#include "input/input.h"
#include "render/bitmapcontroller.h"
#include "render/mesh.h"
#include "render/resourcemanager.h"
#include "render/spritefont.h"
#include "render/texture.h"
#include "ui/menu.h"

CTypeSelector* g_TypeSelector = nullptr;

namespace {

CTexture* FindTexture(const char* name) {
    return g_ResourceManager && name ? g_ResourceManager->GetTexture(name) : nullptr;
}

}  // namespace

CTypeSelector::CTypeSelector() {
    FreeDirection = 1;
    // The selector starts dead, so OnInput and Draw do nothing until Activate.
    Kill();
}

CTypeSelector::~CTypeSelector() = default;

void CTypeSelector::AddItem(const char* modelName, const char* pictureName, const char* caption,
                            const char* profileName, TypeSelectorCallback callback) {
    auto item = std::make_unique<CTypeSelectorItem>();
    // A null name or a missing resource manager gives a null resource; names are stored as empty
    // strings so c_str stays usable.
    item->m_Model = g_ResourceManager && modelName ? g_ResourceManager->GetMesh(modelName) : nullptr;
    item->m_Picture = FindTexture(pictureName);
    item->m_Profile = FindTexture(profileName);
    item->m_PictureName = pictureName ? pictureName : "";
    item->m_ProfileName = profileName ? profileName : "";
    item->m_Caption = caption ? caption : "";
    item->m_Callback = callback;
    m_Items.push_back(std::move(item));
    // Only the first item changes the selection; ClearItems sets it back to -1.
    if (m_Selected == -1) m_Selected = 0;
}

void CTypeSelector::ClearItems() {
    m_Items.clear();
    m_Selected = -1;
}

CTypeSelectorItem* CTypeSelector::GetSelectedItem() const {
    if (m_Selected < 0 || m_Selected >= GetItemCount()) return nullptr;
    return m_Items[size_t(m_Selected)].get();
}

void CTypeSelector::Activate() {
    CTask::Activate();
    // With no items, m_Selected stays -1, and Draw returns early on the null selection.
    if (m_Items.empty()) return;
    // The stored id comes from a file the user can edit: one outside the
    // roster starts on the first item.
    const int id = g_CharacterID >= 0 && g_CharacterID < GetItemCount() ? g_CharacterID : 0;
    // m_Turn restarts equal to the index so the ring angle matches the selection.
    m_Selected = m_Turn = id;
    Select();
}

void CTypeSelector::Select() {
    CTypeSelectorItem* item = GetSelectedItem();
    if (!item) return;
    if (const CTexture* picture = item->m_Picture) {
        const float w = float(picture->GetWidth()), h = float(picture->GetHeight());
        const float y = float(g_ScreenHeight) - h;
        // The picture starts its own width off the left edge, bottom-aligned, and slides to x 0
        // over 45 frames.
        m_PictureHolder.SetPosition(Vec3(-w, y, 0));
        m_PictureHolder.MoveTo(Vec3(0, y, 0), kMoveFrames);
    }
    m_CaptionHolder.Appear(kMoveFrames);
    // Example: with 4 items and m_Turn 5 the target is -2.5. Because m_Turn never wraps, the ring
    // keeps turning the same way instead of spinning back.
    RotateTo(Vec3(0, 0, -(2.0f / float(GetItemCount())) * float(m_Turn)), kMoveFrames);
    AuxATo(Vec3(0, kSpinTarget, 0), kMoveFrames);
}

void CTypeSelector::OnInput(const ActionRecord*) {
    // Input is ignored for the whole countdown after a pick.
    if (!IsAlive() || m_Pending > 0) return;
    const int count = GetItemCount();
    if (count == 0) return;
    if (IsKeyTriggered(DIK_LEFT)) {
        // Example: with 3 items, Left from index 2 selects 0 while m_Turn goes from 2 to 3.
        if (++m_Selected >= count) m_Selected = 0;
        ++m_Turn;
        Select();
        PlayMenuSound("menu_move");
    }
    if (IsKeyTriggered(DIK_RIGHT)) {
        if (--m_Selected < 0) m_Selected = count - 1;
        --m_Turn;
        Select();
        PlayMenuSound("menu_move");
    }
    // Enter is checked after the arrows, so an arrow and Enter pressed in the same frame pick the
    // newly selected item.
    if (m_Selected >= 0 && IsKeyTriggered(DIK_RETURN)) {
        PlayMenuSound("menu_enter");
        m_Pending = kPickFrames;
        // The flyer starts at the picked item's world position on the ring and moves to (0, 0, 1).
        m_Flyer.SetPosition(RingPoint(m_Selected) + Position);
        m_Flyer.MoveTo(Vec3(0, 0, 1), kFlyFrames);
    }
}

Vec3 CTypeSelector::RingPoint(int index) const {
    // An empty roster counts as one item to avoid dividing by zero; with 4 items the items are 0.5
    // apart.
    const float step = 2.0f / float(GetItemCount() > 0 ? GetItemCount() : 1);
    Vec3 p;
    // The point lies at radius 2 on -z, turned by the item's step plus the ring's current
    // rotation, with a fixed tilt of 0.25.
    Vec3RotateByAngles(&p, Vec3(0, 0, -kRingRadius), 0, float(index) * step + Rotation.z, kRingTilt);
    return p;
}

float CTypeSelector::GetProfileAlpha() const {
    // Once the caption holder stops waiting, the profile stays fully opaque.
    return m_CaptionHolder.IsWaiting() ? 1.0f - m_CaptionHolder.GetWaitRatio() : 1.0f;
}

void CTypeSelector::Update() {
    CTask::Update();
    // The position is forced every frame, overriding any other move.
    Position = Vec3(-0.6f, -0.5f, 3.0f);
    AuxA.y += kSpinRate;
    // This keeps the spin angle below 2; for example, 2.001 becomes 0.001.
    if (AuxA.y >= 2.0f) AuxA.y -= 2.0f;
    // The count only drops while positive, so the callback fires once, on the 240th update after
    // Enter.
    if (m_Pending > 0 && --m_Pending == 0) {
        // The items may have been cleared while the pick was pending.
        if (CTypeSelectorItem* item = GetSelectedItem(); item && item->m_Callback) item->m_Callback(m_Selected);
    }
    // The three helper tasks move only when stepped here.
    m_PictureHolder.Frame();
    m_CaptionHolder.Frame();
    m_Flyer.Frame();
}

void CTypeSelector::Draw() {
    CBitmapController* rc = g_BitmapController;
    const CTypeSelectorItem* selected = GetSelectedItem();
    if (!IsAlive() || !rc || !selected) return;

    if (selected->m_Picture)
        selected->m_Picture->Draw(int(m_PictureHolder.Position.x), int(m_PictureHolder.Position.y),
                                  ColorFromFloats(1.0f, 0.5f, 0.5f, 0.5f));
    DrawSpriteText(16, 16, selected->m_Caption.c_str(), 1.0f, 1.0f, 1.0f, 0.0f);

    // The models are drawn between this projection and ApplySceneProjection, which restores the
    // scene's projection.
    rc->SetProjection(0.25f, g_RendererAspect);
    if (platform::GfxDevice* device = rc->GetDevice()) {
        auto render = [&](CMesh* model, const Vec3& place) {
            Matrix world;
            MatrixFromAngles(&world, AuxA.x, AuxA.y, AuxA.z, place.x, place.y, place.z);
            device->SetTransform(platform::TransformType::World, world);
            model->Render(0, 1, 1, 0, 0, 0, nullptr, 1.0f);
        };
        // While a pick is pending only the chosen model is drawn, at the flyer's position;
        // otherwise every item is drawn on the ring.
        if (m_Pending > 0) {
            if (selected->m_Model) render(selected->m_Model, m_Flyer.Position);
        } else {
            for (int i = 0; i < GetItemCount(); ++i)
                if (CMesh* model = m_Items[size_t(i)]->m_Model) render(model, RingPoint(i) + Position);
        }
    }
    rc->ApplySceneProjection();

    const float alpha = GetProfileAlpha();
    // The profile is looked up by its stored name on every draw.
    CTexture* profile = g_ResourceManager ? g_ResourceManager->GetTexture(selected->m_ProfileName) : nullptr;
    if (profile && alpha > 0.0f)
        profile->Draw(g_ScreenWidth - 272, g_ScreenHeight - 416, ColorFromFloats(alpha, 1.0f, 1.0f, 1.0f));
}
