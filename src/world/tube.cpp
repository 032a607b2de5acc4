/*
 * Implements a tube of up to eleven copies of one mesh. The tube task passes its velocity to each
 * segment in use and steps it under the sky projection. Each segment wraps back along +z once it
 * has travelled past the end.
 */
#include "world/tube.h"

#include <algorithm>

#include "render/mesh.h"
#include "world/sky.h"

int g_TubeCount = 11;
CTube* g_Tube = nullptr;

// Clamped so that a script value outside 0..11 never indexes past the array.
int CTube::SegmentCount() { return std::clamp(g_TubeCount, 0, kMaxSegments); }

void CTubeSegment::Draw() {
    if (!m_Mesh) return;
    SetWorldTransform();
    m_Mesh->Render(0, 1, 1, 0, 1, 0, nullptr, 1.0f);
}

void CTubeSegment::Update() {
    CTask::Update();
    const int count = CTube::SegmentCount();
    // With 11 segments, a segment reaching z = -550 jumps to 550.
    if (Position.z <= -50.0f * count) Position.z += 100.0f * count;
}

CTube::CTube() {
    for (CTubeSegment*& s : m_Segments) s = new CTubeSegment();
    Velocity = Vec3(0, 0, -1);
    Kill();
}

CTube::~CTube() {
    for (CTubeSegment*& s : m_Segments) {
        delete s;
        s = nullptr;
    }
}

void CTube::Init(CMesh* mesh) {
    for (int i = 0; i < kMaxSegments; ++i) {
        // 11 x 12.5 = 137.5; each segment i sits 25 lower than the one before, down to -112.5 for
        // i = 10.
        m_Segments[i]->SetPosition(Vec3(0, 0, kMaxSegments * 12.5f - i * kSpacing));
        m_Segments[i]->m_Mesh = mesh;
    }
}

void CTube::ReleaseMesh() {
    for (CTubeSegment* segment : m_Segments) segment->m_Mesh.Reset();
}

void CTube::Update() {
    CTask::Update();
    if (IsDead()) return;
    // Held for the whole loop, so every segment draws with the sky projection, and the previous
    // projection returns afterwards.
    CSkyProjectionScope projection;
    const int count = SegmentCount();
    // Segments past the count are neither moved nor drawn.
    for (int i = 0; i < count; ++i) {
        m_Segments[i]->SetVelocity(&Velocity);
        m_Segments[i]->Frame();
    }
}
