// CTypeSelector: the 3D carousel on which the player picks a character type.
// The items' models stand on a slowly spinning ring; Left and Right turn the
// ring by one item, Enter picks the item facing the player: its model flies
// forward and four seconds later the item's callback gets its index. The
// selected item's picture slides in at the lower left, its profile fades in
// at the right and its caption is written at the top left.
//
//   g_TypeSelector->AddItem("chara0", "stand0", "caption", "profile0", OnPicked);
//   g_TypeSelector->Activate();            // shows it on g_CharacterID
//   g_TypeSelector->OnInput(&record);      // in the control step
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/task.h"
#include "render/mesh.h"
#include "render/texture.h"

struct ActionRecord;

using TypeSelectorCallback = void (*)(int index);

class CTypeSelectorItem : public CTask {
public:
    CResourceRef<CMesh> m_Model;
    CResourceRef<CTexture> m_Picture;
    CResourceRef<CTexture> m_Profile;
    std::string m_PictureName;
    std::string m_ProfileName;
    std::string m_Caption;
    TypeSelectorCallback m_Callback = nullptr;  // may be null
};

class CTypeSelector : public CTask {
public:
    static constexpr int kMoveFrames = 45;   // (int)(60 x 0.75)
    static constexpr int kPickFrames = 240;  // 4 x 60: Enter to the callback
    static constexpr int kFlyFrames = 120;   // the picked model's flight
    static constexpr float kRingRadius = 2.0f;
    static constexpr float kRingTilt = 0.25f;
    static constexpr float kSpinTarget = 0.6f;
    static constexpr float kSpinRate = 0.002f;

    // Dead until a script shows it; no items.
    CTypeSelector();
    ~CTypeSelector() override;

    void Activate() override;
    void Draw() override;
    void Update() override;

    // Looks the three resources up by name; the first item becomes selected.
    void AddItem(const char* modelName, const char* pictureName, const char* caption, const char* profileName,
                 TypeSelectorCallback callback);
    void ClearItems();
    // Starts the slide, fade and ring turn towards the current selection.
    void Select();
    // Left, Right and Enter, only while shown and nothing is picked. The
    // record is player 0's; the keys are asked of the input by key code.
    void OnInput(const ActionRecord* record);

    // Where item i stands on the ring (without the selector's own position).
    Vec3 RingPoint(int index) const;
    int GetItemCount() const { return int(m_Items.size()); }
    // The selected item, or null.
    CTypeSelectorItem* GetSelectedItem() const;
    // The profile picture's alpha: it fades in while the caption holder waits.
    float GetProfileAlpha() const;

    std::vector<std::unique_ptr<CTypeSelectorItem>> m_Items;
    int32_t m_Selected = -1;
    int32_t m_Turn = 0;  // ring steps turned, Left +1, Right -1; never wrapped
    CTask m_PictureHolder;
    CTask m_CaptionHolder;
    CTask m_Flyer;
    int32_t m_Pending = 0;  // frames until the picked item's callback; 0: nothing picked
};

extern CTypeSelector* g_TypeSelector;
