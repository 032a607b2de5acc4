// CLandScape: a terrain held as a quad tree of mesh patches, culled by
// distance and by a view cone around the camera, followed by a large flat
// ground quad. Nothing in the game builds a tree, so with the root null it
// draws nothing even when shown. A builder hands over a full tree (every
// inner node with four children; leaves with a patch of FVF 0x112, a centre
// and corners 0 = box minimum .. 3 = box maximum) through SetRoot.
//
// Script "Static.LandScape.Show": g_LandScape->m_Shown = show != 0; every
// level load clears the flag.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/task.h"

namespace platform {
class Mesh;
}

struct CLandScapeNode {
    CLandScapeNode() = default;
    ~CLandScapeNode();  // the four children, then the patch
    CLandScapeNode(const CLandScapeNode&) = delete;
    CLandScapeNode& operator=(const CLandScapeNode&) = delete;

    bool IsLeaf() const { return Children[0] == nullptr; }

    CLandScapeNode* Children[4] = {};  // owned; all null in a leaf
    std::unique_ptr<platform::Mesh> Patch;  // the leaf's geometry, drawn as subset 0
    Vec3 Centre;
    Vec3 Corners[4];  // 0 is the box minimum, 3 the maximum
};

class CLandScape : public CTask {
public:
    static constexpr float kDefaultDrawDistance = 1000.0f;
    // The cosine a node must reach with the viewing direction to be visited.
    static constexpr float kViewConeCosine = 0.71f;

    CLandScape();
    ~CLandScape() override;  // deletes the tree

    // Takes the tree (the previous one is deleted).
    void SetRoot(CLandScapeNode* root);
    CLandScapeNode* GetRoot() const { return m_Root; }

    // Draws the sky box, the visible patches and the ground quad; nothing
    // when hidden or without a tree.
    void Render();
    // Whether this step's draw gives the sky box its frame step (the level
    // controller then leaves it alone, so the box is stepped once a step).
    bool StepsSkyBox() const;
    void Draw() override { Render(); }

    // The culling walk from an eye point and a viewing direction: resets the
    // counters and lists the patches to draw in drawing order.
    void CollectPatches(const Vec3& eye, const Vec3& viewDirection, std::vector<platform::Mesh*>* patches);

    Vec3 m_Offset{0, 5, -10};
    CLandScapeNode* m_Root = nullptr;  // owned
    int32_t m_Visited = 0;
    int32_t m_Drawn = 0;
    uint8_t m_Shown = 0;
    float m_DrawDistance = kDefaultDrawDistance;

private:
    void Visit(const CLandScapeNode* node, const Vec3& eye, const Vec3& viewDirection,
               std::vector<platform::Mesh*>* patches);
};

extern CLandScape* g_LandScape;
// Terrain patches drawn this frame (the status display's third counter);
// the draw step zeroes it at the start of each frame.
extern int32_t g_DrawnPatches;
// The texture the terrain patches use.
extern const char* const kTerrainTexture;
