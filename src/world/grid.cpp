/*
 * Builds a line-list lattice of a cube and draws it. Update keeps Position within one spacing of
 * the origin, so the drifting grid seems to scroll without end. The constructor leaves the grid
 * dead, so it is hidden until it is shown.
 */
#include "world/grid.h"

#include "render/bitmapcontroller.h"

CStaticGrid* g_StaticGrid = nullptr;

CStaticGrid::CStaticGrid() {
    // Pushes the default colour into every vertex, including those that Build never fills.
    SetColor(m_Alpha, m_Red, m_Green, m_Blue);
    Kill();
    Build(Vec3());
    // This velocity makes the drift that Update wraps.
    Velocity = Vec3(0.03f, -0.015f, 0);
}

void CStaticGrid::SetColor(float a, float r, float g, float b) {
    m_Alpha = a;
    m_Red = r;
    m_Green = g;
    m_Blue = b;
    const uint32_t packed = ColorFromFloats(a, r, g, b);
    for (UnlitVertex& v : m_Vertices) v.diffuse = packed;
}

void CStaticGrid::Build(const Vec3& p) {
    int n = 0;
    // Each line takes two vertices, and n counts vertices.
    auto line = [&](const Vec3& from, const Vec3& to) {
        m_Vertices[n++].position = from;
        m_Vertices[n++].position = to;
    };
    const float h = kHalfSize, s = kSpacing;
    // Each of the three families has 11 x 11 lines: 363 lines, or 726 vertices, well under
    // kMaxVertices.
    for (int a = -5; a <= 5; ++a)
        for (int b = -5; b <= 5; ++b)
            line(Vec3(p.x + s * b, p.y + h, p.z + s * a), Vec3(p.x + s * b, p.y - h, p.z + s * a));
    for (int a = -5; a <= 5; ++a)
        for (int b = -5; b <= 5; ++b)
            line(Vec3(p.x - h, p.y + s * b, p.z + s * a), Vec3(p.x + h, p.y + s * b, p.z + s * a));
    for (int a = -5; a <= 5; ++a)
        for (int b = -5; b <= 5; ++b)
            line(Vec3(p.x + s * a, p.y + s * b, p.z - h), Vec3(p.x + s * a, p.y + s * b, p.z + h));
    m_VertexCount = n;
}

void CStaticGrid::Update() {
    CTask::Update();
    // In follow mode the lattice is rebuilt about Position every step. Otherwise Position is
    // pinned to the origin.
    if (m_Follow)
        Build(Position);
    else
        Position = Vec3();
    // One spacing of shift leaves the picture unchanged.
    for (float* c : {&Position.x, &Position.y, &Position.z}) {
        // Wrapping by one spacing leaves the picture unchanged. For example, x 10.03 becomes 0.03.
        if (*c > kSpacing)
            *c -= kSpacing;
        else if (*c < -kSpacing)
            *c += kSpacing;
    }
}

void CStaticGrid::Draw() {
    platform::GfxDevice* device = GetRendererDevice();
    if (IsDead() || !device) return;
    SetWorldTransform();
    g_BitmapController->SetCullFill(0, 1, 1, 0, 1, 1);
    device->SetTexture(0, nullptr);
    // Two vertices per line give the primitive count.
    device->DrawPrimitiveUP(platform::PrimitiveType::LineList, static_cast<uint32_t>(m_VertexCount / 2), m_Vertices,
                            sizeof(UnlitVertex));
}
