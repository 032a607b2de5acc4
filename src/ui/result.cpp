/*
 * Builds the result screen in a single call. It turns the local player, points the camera, queues
 * the "complete" sound, and adds the picture and a "RESULT" title. It then adds six label and
 * value lines through AddResultLine. That function advances a ResultCursor so each line sits 33
 * pixels lower and appears 30 frames later than the one before. Nothing is stepped here: the
 * sprite and text groups own and run what is added.
 */
#include "ui/result.h"

#include <cstdio>
#include <string>

#include "audio/sound.h"
#include "engine/frameloop.h"
#include "foundation/util.h"
#include "render/resourcemanager.h"
#include "ui/screentext.h"
#include "ui/sprite2d.h"
#include "world/camera.h"
#include "world/player.h"

namespace {

constexpr int kTurnFrames = 60 * 8;
constexpr int kSwayFrames = 240;
constexpr int kLineStep = 33;
constexpr int kLineWait = static_cast<int>(60 * 0.5);

// Gives null when there is no resource manager; AddText and the QueueSE guard below accept a null
// sound.
CSound* SE(const char* name) { return g_ResourceManager ? g_ResourceManager->GetSE(name) : nullptr; }

}  // namespace

void AddResultLine(ResultCursor& cursor, const char* label, CSound* sound, const char* value) {
    // The cursor still advances without a text group, so spacing does not depend on it.
    if (g_TextGroup) {
        const float w = static_cast<float>(g_ScreenWidth);
        const float y = static_cast<float>(cursor.y);
        g_TextGroup->AddText(Vec3(w - 192, y, 0), label, sound, CScreenText::kSmallFont, CScreenText::kLeft, 1, 1,
                             1, 1, cursor.wait, -1, -1);
        g_TextGroup->AddText(Vec3(w - 16, y - 16, 0), value, nullptr, CScreenText::kLargeFont, CScreenText::kRight,
                             1, 1, 1, 1, cursor.wait, -1, -1);
    }
    // From the default cursor, the six lines land at y 96, 129, 162, 195, 228 and 261, and appear
    // after 90, 120, 150, 180, 210 and 240 frames.
    cursor.y += kLineStep;
    cursor.wait += kLineWait;
}

void ShowResultScreen(int32_t time, int32_t kills, int32_t deaths, int32_t chainKills, int32_t accuracy,
                      int32_t rank) {
    std::string rankLetter;
    GetRankLetter(rankLetter, rank);

    // The turn takes kTurnFrames, that is 480 frames, or 8 seconds at 60 per second.
    if (g_LocalPlayer) g_LocalPlayer->RotateTo(Vec3(0, 0, 0), kTurnFrames);
    if (g_Camera) {
        // Before the local player has a slot there is nobody to circle.
        if (CPlayer* slot = GetLocalSlot()) g_Camera->LockModel(CCamera::kFollow, slot, 1);
        g_Camera->Jitter(GetLocalSlot(), kSwayFrames);
    }
    if (CSound* complete = SE("complete")) QueueSE(complete, nullptr);
    if (g_Sprite2DGroup && g_ResourceManager) {
        g_Sprite2DGroup->AddSimpleSprite(Vec3(16, 16, 0), g_ResourceManager->GetTexture("missioncomplete"), -1);
    }
    if (g_TextGroup) {
        // The title waits 60 frames, so it shows before the first line at 90.
        g_TextGroup->AddText(Vec3(static_cast<float>(g_ScreenWidth - 16), 64, 0), "RESULT", SE("resulttitle"),
                             CScreenText::kSmallFont, CScreenText::kRight, 1, 1, 1, 1, 60, -1, -1);
    }

    ResultCursor cursor;
    CSound* valueSound = SE("resultvalue");
    std::string minSec;
    FormatMinSec(minSec, time);
    // snprintf cuts anything longer than 14 characters and always ends the buffer with a
    // terminator.
    char value[15];
    std::snprintf(value, sizeof value, "%s", minSec.c_str());
    AddResultLine(cursor, "TIME", valueSound, value);
    std::snprintf(value, sizeof value, "%d", kills);
    AddResultLine(cursor, "KILL", valueSound, value);
    std::snprintf(value, sizeof value, "%d", deaths);
    AddResultLine(cursor, "DEATH", valueSound, value);
    std::snprintf(value, sizeof value, "%d", chainKills);
    AddResultLine(cursor, "CHAIN KILL", valueSound, value);
    std::snprintf(value, sizeof value, "%d%%", accuracy);
    AddResultLine(cursor, "ACCURACY", valueSound, value);
    // The rank line takes its own sound instead of the shared value sound.
    AddResultLine(cursor, "RANK", SE("resultrank"), rankLetter.c_str());
}
