// CDamageIndicator: red markers above, below, left or right of the screen
// centre for two seconds when the local player is hit, chosen by where the
// attacker lies relative to the player's facing. One singleton, made by
// engine start-up (g_DamageIndicator).
#pragma once
#include "engine/task.h"

class CDamageIndicator : public CTask {
public:
    enum Marker { kTop, kLeft, kRight, kBottom, kMarkerCount };
    static constexpr int kFadeFrames = 120;

    CDamageIndicator();

    // Called when the local player takes damage: facing is the player's
    // facing direction, toAttacker the direction from the player to the
    // attacker. Null pointers are refused.
    void OnHit(const Vec3* facing, const Vec3* toAttacker);

    void Draw() override;
    void Update() override;  // the markers' timers only

    CTask m_Markers[kMarkerCount];  // dead while hidden
};

extern CDamageIndicator* g_DamageIndicator;
