// CTrail: the trace line. It keeps its last 64 positions and draws the
// pieces between them, older pieces thinner or more transparent, in one of
// four styles (the console's "/test ray n" sets m_Style). The HUD makes and
// owns one; it lives for the whole run.
#pragma once
#include <cstdint>

#include "engine/task.h"

class CTrail : public CTask {
public:
    static constexpr uint32_t kPoints = 64;
    enum Style : int32_t {
        kStyleBand,         // textured band, width growing towards the newest point
        kStyleFadingBand,   // second texture, fixed width, opacity growing
        kStyleLine,         // plain 3D line, opacity growing
        kStyleDoubleBand,   // crossed pair of bands, opacity growing
    };

    CTrail();

    void Draw() override;
    // The default update, then the position joins the path.
    void Update() override;

    // The share (0..1) of piece i of a path of n points: i / (n + 1).
    static float PieceShare(uint32_t i, uint32_t n);

    CPointPath m_Points;
    int32_t m_Style = kStyleBand;
};

// The two textures of the band styles.
extern const char* const kTraceTextures[2];
