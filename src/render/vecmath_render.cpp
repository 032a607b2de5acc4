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

}  // namespace

void SetWorldIdentity() {
    if (platform::GfxDevice* d = GetRendererDevice()) d->SetTransform(platform::TransformType::World, Matrix());
}

Vec3* ProjectToScreen(Vec3* out, const Vec3& point) {
    const Matrix proj =
        platform::MatrixPerspectiveFovLH(g_RendererFieldOfView * platform::kPi, g_RendererAspect, 0.1f, 5000.0f);
    *out = platform::Vec3Project(point, g_Viewport, proj, DeviceTransform(platform::TransformType::View),
                                 DeviceTransform(platform::TransformType::World));
    return out;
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
