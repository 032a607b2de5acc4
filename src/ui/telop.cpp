/*
 * Implements the bottom-line radio message and its two portrait overlays. Show and ShowFromConsole
 * test m_Priority and then call ShowNow. ShowNow plays the opening sound, redraws the canvas once
 * CreateText has made it, restarts the 240-frame fade and hands the picture to that side's
 * overlay. Update places both overlays at their slots every frame and steps them; Draw only blits
 * the canvas. Kill sounds only when the telop was showing and resets the priority to -1.
 */
#include "ui/telop.h"

#include <cstring>
#include <string>

#include "audio/sound.h"
#include "foundation/consolehooks.h"
#include "engine/frameloop.h"
#include "foundation/vecmath.h"
#include "render/resourcemanager.h"
#include "render/texture.h"
#include "render/glyphcanvas.h"
#include "ui/portrait.h"

CComTelop* g_ComTelop = nullptr;

void ResetTelopChildren() {
    if (g_ComTelop) g_ComTelop->ResetChildren();
}

namespace {

void PlayTelopSE(CSound* sound) {
    // The sound manager lets the voice go once it ends.
    PlaySE(sound, nullptr, false, true);
}

}  // namespace

CComTelop::CComTelop() {
    // Setting the state directly, instead of calling Kill, keeps the closing sound silent at
    // start-up.
    State = kDead;  // hidden, without the closing sound
    for (CScreenOverlay*& overlay : m_Overlays) {
        overlay = new CScreenOverlay();
        overlay->m_Width = overlay->m_Height = CScreenOverlay::kDefaultSize;
        overlay->Kill();
    }
    m_Overlays[0]->m_Rect.Start(1, 0, 0, 1, 0);  // the left speaker faces right
    m_Overlays[1]->m_Rect.Start(0, 0, 1, 1, 0);
}

CComTelop::~CComTelop() {
    for (CScreenOverlay*& overlay : m_Overlays) {
        delete overlay;
        overlay = nullptr;
    }
}

void CComTelop::Kill() {
    // The IsDead test comes before CTask::Kill, so a repeated Kill stays silent.
    if (!IsDead() && g_ResourceManager) PlayTelopSE(g_ResourceManager->m_SE112);
    CTask::Kill();
    m_Priority = -1;
}

void CComTelop::CreateText() {
    // The canvas object is kept across calls; only its surface is created again.
    if (!m_Text) m_Text = std::make_unique<CTexture>();
    m_Text->Create(kCanvasWidth, kCanvasHeight);
    m_HasText = 1;
}

void CComTelop::Show(const char* text, CTexture* picture, int side, int priority) {
    // An equal priority replaces the current line; after Kill (-1), every priority of -1 or more
    // shows.
    if (priority >= m_Priority) ShowNow(text, picture, side);
}

void CComTelop::ShowFromConsole(const char* text, CTexture* picture, int side) {
    if (m_Priority < 1) ShowNow(text, picture, side);
}

void CComTelop::ShowNow(const char* text, CTexture* picture, int side) {
    // Null text counts as empty: it is centred at TextX(0) = 512, and the sound and fade still
    // run.
    if (!text) text = "";
    if (g_ResourceManager) PlayTelopSE(g_ResourceManager->m_SE111);
    if (m_HasText) {
        m_Text->Clear();
        // Example: 20 bytes give x = (1024 - 120) / 2 = 452.
        m_Text->DrawText(TextX(static_cast<int>(std::strlen(text))), 1, text, kTextHeight, 0xFFFFFFFFu);
        m_Text->Upload(kGlyphCopyOutlined);
    }
    // Each show restarts the fade, so a new line gets its full 240 frames.
    FadeOut(kShowFrames);
    // A side other than 0 or 1 has no overlay; the text still shows and a console line reports the
    // side.
    if (CScreenOverlay* overlay = GetOverlay(side)) {
        overlay->ShowTexture(picture);
    } else if (g_ConsolePrint) {
        const std::string line = "CComTelop::Show: no portrait window on side " + std::to_string(side) + ".";
        g_ConsolePrint(line.c_str());
    }
}

void CComTelop::ResetChildren() {
    Kill();
    for (CScreenOverlay* overlay : m_Overlays) overlay->Kill();
}

void CComTelop::Draw() {
    if (IsDead() || !m_HasText) return;
    SetWorldIdentity();
    // Example: on a 1280 x 720 screen the canvas is drawn at (128, 688).
    m_Text->Draw((g_ScreenWidth - kCanvasWidth) / 2, g_ScreenHeight - kCanvasHeight, 0xFFFFFFFFu);
}

void CComTelop::Update() {
    CTask::Update();
    for (int side = 0; side < 2; ++side) {
        // Positions are set again every frame, so the overlays follow whatever Slot returns now.
        const platform::Rect slot = CScreenOverlay::Slot(side);
        m_Overlays[side]->SetPosition(Vec3(float(slot.left), float(slot.top), 0));
    }
    for (CScreenOverlay* overlay : m_Overlays) overlay->Frame();
}
