/*
 * Shows a cut-in as two independent overlay tasks: a panel and an optional portrait, each sliding
 * in from the chosen side. Create positions each one off-screen, adds both to g_OverlayTasks and
 * plays the cut-in sound. Each Update moves its own task until it reaches its stop, then starts
 * the task's hold and fade timers. The panel and the portrait are not linked to each other, so
 * KillCutIns finds and ends both kinds.
 */
#include "ui/cutin.h"

#include "audio/sound.h"
#include "engine/frameloop.h"
#include "engine/tasklist.h"
#include "render/bitmapcontroller.h"
#include "render/resourcemanager.h"
#include "render/texture.h"

namespace {
const char* const kCutInSound = "overweapon";
}

CCutIn* CCutIn::Open(CTexture* panel, CTexture* portrait, int side) {
    // Example: on a 480-high screen the panel starts at y = (480 - 307) / 2 = 86.
    return Create(kWidth, kHeight, (g_ScreenHeight - kHeight) / 2, panel, portrait, side);
}

CCutIn* CCutIn::Create(int width, int height, int y, CTexture* panel, CTexture* portrait, int side) {
    auto* cut = new CCutIn();
    cut->m_Texture = panel;
    cut->m_Width = width;
    cut->m_Height = height;
    cut->m_Top = y;
    cut->m_Side = side;
    cut->m_Phase = 0;
    // The panel starts just outside the screen: at -width on the left, or at the screen width on
    // the right.
    const float x = side != 0 ? static_cast<float>(g_ScreenWidth) : static_cast<float>(-width);
    cut->SetPosition(Vec3(x, static_cast<float>(y), 0));
    TaskListAdd(g_OverlayTasks, cut);

    if (portrait) {
        auto* face = new CCutInPortrait();
        face->m_Texture = portrait;
        face->m_Side = side;
        face->m_Phase = 0;
        const float fx = side != 0 ? static_cast<float>(g_ScreenWidth) : CCutInPortrait::kLeftStartX;
        face->SetPosition(Vec3(fx, CCutInPortrait::kStartY, 0));
        TaskListAdd(g_OverlayTasks, face);
    }

    // The sound manager keeps the voice and frees it once it has played.
    if (g_ResourceManager) PlaySE(g_ResourceManager->GetSE(kCutInSound), nullptr, false, true);
    return cut;
}

void CCutIn::Update() {
    CTask::Update();
    // After arrival only the base task update runs, which lets the hold and fade timers run.
    if (m_Phase != 0) return;
    bool arrived;
    if (m_Side == 0) {
        Position.x += kSlideStep;
        // Example: from -360 in steps of 18, x reaches 0 on frame 20, and 0 > -18 ends the slide.
        arrived = Position.x > -kSlideStep;
    } else {
        Position.x -= kSlideStep;
        // On a 640-wide screen this means x < 297: from 640 the panel stops at 280 on frame 20, so
        // its right edge lands at 640.
        arrived = Position.x < static_cast<float>(g_ScreenWidth - m_Width + 17);
    }
    if (!arrived) return;
    ActivateFor(kHoldFrames);
    FadeTimer.total = kFadeFrames;
    m_Phase = 1;
}

void CCutIn::Draw() {
    if (!m_Texture) return;
    const platform::Rect whole{0, 0, m_Width, m_Height};
    m_Texture->DrawRect(static_cast<int>(Position.x) + m_OffsetX, static_cast<int>(Position.y), whole,
                        ColorFromFloats(GetFadeRatio(), 1, 1, 1));
}

void CCutInPortrait::Update() {
    // A pause skips the base update too, so no timer runs during it.
    if (m_Pause > 0) {
        --m_Pause;
        return;
    }
    CTask::Update();
    if (m_Side == 0) {
        if (m_Phase == 0) {
            Position.x += kSlideStep;
            // The left side is not clamped: from -208 the slide ends at 152, the first step past
            // 134.
            if (Position.x > kLeftStopX) {
                m_Pause = kPauseFrames;
                m_Phase = 1;
            }
        } else if (m_Phase == 1) {
            // y grows here, so the left portrait moves down the screen; the right one moves up
            // toward kRightStopY.
            Position.y += kRiseStep;
            if (Position.y > static_cast<float>(g_ScreenHeight - kLeftStopFromBottom)) {
                ActivateFor(kHoldFrames);
                FadeTimer.total = kFadeFrames;
                m_Phase = 2;
            }
        }
        return;
    }
    if (m_Phase == 0) {
        Position.x -= kSlideStep;
        const float stop = static_cast<float>(g_ScreenWidth - kRightStopFromEdge);
        if (Position.x < stop) {
            // Clamped to the exact stop, unlike the left side.
            Position.x = stop;
            m_Pause = kPauseFrames;
            m_Phase = 1;
        }
    } else if (m_Phase == 1) {
        Position.y -= kRiseStep;
        if (Position.y < kRightStopY) {
            Position.y = kRightStopY;
            ActivateFor(kHoldFrames);
            FadeTimer.total = kFadeFrames;
            m_Phase = 2;
        }
    }
}

void CCutInPortrait::Draw() {
    if (!m_Texture) return;
    m_Texture->Draw(static_cast<int>(Position.x), static_cast<int>(Position.y),
                    ColorFromFloats(GetFadeRatio(), 1, 1, 1));
}

void KillCutIns() {
    for (CTask* t : g_OverlayTasks)
        if (dynamic_cast<CCutIn*>(t) || dynamic_cast<CCutInPortrait*>(t)) t->Kill();
}
