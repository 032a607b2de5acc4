// The vector helpers that read the renderer: its device's transforms, its
// field of view and aspect, the frame loop's viewport and screen size.
#include "engine/frameloop.h"
#include "foundation/vecmath.h"
#include "render/bitmapcontroller.h"

namespace {

Matrix DeviceTransform(platform::TransformType t) {
    platform::GfxDevice* d = GetRendererDevice();
    return d ? d->GetTransform(t) : Matrix();
}

// The projection the world is drawn with, whatever a sky draw left on the
// device: culling and drawing must agree on what is on screen.
Matrix SceneProjection() {
    return g_BitmapController ? g_BitmapController->GetSceneProjection()
                              : PerspectiveMatrix(g_RendererFieldOfView, g_RendererAspect);
}

}  // namespace

void SetWorldIdentity() {
    if (platform::GfxDevice* d = GetRendererDevice()) d->SetTransform(platform::TransformType::World, Matrix());
}

Vec3* ProjectToScreen(Vec3* out, const Vec3& point) {
    *out = platform::Vec3Project(point, g_Viewport, SceneProjection(), DeviceTransform(platform::TransformType::View),
                                 DeviceTransform(platform::TransformType::World));
    return out;
}

bool IsBoxInView(const Vec3& min, const Vec3& max) {
    const Matrix m = platform::MatrixMultiply(
        platform::MatrixMultiply(DeviceTransform(platform::TransformType::World),
                                 DeviceTransform(platform::TransformType::View)),
        SceneProjection());
    // Clip space: -w <= x <= w, -w <= y <= w, 0 <= z <= w. A box is out only
    // when every corner is beyond the same plane; a box that straddles the
    // camera, or a screen edge, counts as in view.
    uint32_t allOut = 0x3F;
    for (int i = 0; i < 8; ++i) {
        const Vec3 corner((i & 1) ? max.x : min.x, (i & 2) ? max.y : min.y, (i & 4) ? max.z : min.z);
        const platform::Vec4 c = platform::Vec3Transform(corner, m);
        uint32_t out = 0;
        if (c.x < -c.w) out |= 1;
        if (c.x > c.w) out |= 2;
        if (c.y < -c.w) out |= 4;
        if (c.y > c.w) out |= 8;
        if (c.z < 0) out |= 16;
        if (c.z > c.w) out |= 32;
        allOut &= out;
        if (!allOut) return true;
    }
    return false;
}

bool IsPointOnScreen(const Vec3& point) {
    Vec3 s;
    ProjectToScreen(&s, point);
    return s.x >= 0 && s.x <= float(g_ScreenWidth) && s.y >= 0 && s.y <= float(g_ScreenHeight) && s.z < 1.0f;
}

Vec3* UnprojectFromScreen(Vec3* out, const Vec3& screenPoint) {
    SetWorldIdentity();
    *out = platform::Vec3Unproject(screenPoint, g_Viewport, DeviceTransform(platform::TransformType::Projection),
                                   DeviceTransform(platform::TransformType::View),
                                   DeviceTransform(platform::TransformType::World));
    return out;
}
