// CStaticGrid: a cube of coloured lines, 100 units on a side with a line
// every 10 units along each axis, drawn about a slowly drifting point so that
// it seems to scroll without end. One singleton, hidden until a script shows
// it:
//   ShowStatic(g_StaticGrid, show); g_StaticGrid->m_Follow = second != 0;  // "Static.Grid.Show"
//   g_StaticGrid->SetColor(a, r, g, b);                                     // "Static.Grid.SetColor"
#pragma once
#include <cstdint>

#include "engine/task.h"
#include "render/bitmapcontroller.h"

class CStaticGrid : public CTask {
public:
    static constexpr int kMaxVertices = 1536;
    static constexpr int kBuiltVertices = 726;  // 3 directions x 121 lines x 2
    static constexpr float kHalfSize = 50.0f;
    static constexpr float kSpacing = 10.0f;

    CStaticGrid();  // dead (hidden), built about the origin
    ~CStaticGrid() override = default;

    // Colour as alpha, red, green, blue in 0..1; repacks every vertex colour.
    void SetColor(float a, float r, float g, float b);
    // The line list about point p.
    void Build(const Vec3& p);

    void Draw() override;
    void Update() override;

    int32_t m_VertexCount = 0;
    float m_Red = 0, m_Green = 0.25f, m_Blue = 0, m_Alpha = 1.0f;
    uint8_t m_Follow = 0;
    UnlitVertex m_Vertices[kMaxVertices] = {};  // FVF 0x1C2; only position and colour are used
};

extern CStaticGrid* g_StaticGrid;
