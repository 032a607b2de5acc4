// CTube: a row of eleven copies of one mesh travelling along -z and
// wrapping around, drawn with the sky's field of view. One singleton, hidden
// until a script shows it:
//   g_Tube->Init(g_ResourceManager->GetMesh(name));  // "Static.Tube.Init"
//   ShowStatic(g_Tube, show);                        // "Static.Tube.Show"
// Shown before Init, its segments draw nothing (no mesh).
#pragma once
#include "engine/task.h"
#include "render/mesh.h"

class CTubeSegment : public CTask {
public:
    CTubeSegment() = default;
    ~CTubeSegment() override = default;

    void Draw() override;
    // The default update, then a segment that has passed z = -50 x count
    // jumps 100 x count along +z.
    void Update() override;

    CResourceRef<CMesh> m_Mesh;  // null until the tube is initialised
};

class CTube : public CTask {
public:
    static constexpr int kMaxSegments = 11;
    static constexpr float kSpacing = 25.0f;

    CTube();  // dead (hidden), segments without a mesh, velocity (0, 0, -1)
    ~CTube() override;  // deletes the segments

    // Places the segments from z = 137.5 down to -112.5 and gives each the mesh.
    void Init(CMesh* mesh);
    // Every segment lets its mesh go (a level load); they stay where they are.
    void ReleaseMesh();
    // The default update; while not dead, each segment takes the tube's
    // velocity and its frame step (which draws it) under the sky projection.
    void Update() override;

    // The segments in use: the tube count, never more than the array holds.
    static int SegmentCount();

    CTubeSegment* m_Segments[kMaxSegments] = {};  // owned
};

extern int g_TubeCount;  // 11
extern CTube* g_Tube;
