// CScreenMarker: a bright point in the world at a fixed position, drawn as
// an additive camera-facing quad, with a lens flare of three sprites placed
// along the line from its screen position through the screen centre. One
// singleton, made by engine start-up (g_ScreenMarker).
#pragma once
#include "engine/task.h"

class CScreenMarker : public CTask {
public:
    static constexpr float kQuadWidth = 20;

    // The draw step calls this among the world statics: places the marker and
    // draws its world quad. (The flare is drawn by the frame step among the
    // screen objects.)
    void UpdateWorldQuad();

    void Draw() override;

    // Where the three flare sprites go (top-left corners) for a marker seen
    // at screen point p, mirrored through the centre (hw, hh).
    static void FlarePositions(Vec2 out[3], const Vec2& p, float hw, float hh);
};

extern CScreenMarker* g_ScreenMarker;
