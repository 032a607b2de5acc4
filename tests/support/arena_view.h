// Whether a point of view lies inside the sample arena as the client shows
// it: within its walls (80 x 80), above its floor (the pit's, 3 deep, where
// it opens in the middle) and below its ceiling (12 high), and with no face
// between it and where the player stood.
#pragma once
#include <cmath>
#include <sstream>
#include <string>

#include "level/levelcontroller.h"
#include "world/levelmodel.h"

namespace torvi_test {

// What puts the view outside; empty when it is inside.
inline std::string OutsideTheArena(const Vec3& stood, const Vec3& eye) {
    std::ostringstream s;
    const float floor = std::fabs(eye.x) < 8.0f && std::fabs(eye.z) < 8.0f ? -2.9f : 0.1f;
    if (!(std::fabs(eye.x) < 39.9f && std::fabs(eye.z) < 39.9f && eye.y > floor && eye.y < 11.9f))
        s << "out of the walls, floor and ceiling";
    Vec3 hit, bounce;
    if (g_LevelController && g_LevelController->m_LevelModel &&
        g_LevelController->m_LevelModel->RayTest(&hit, &bounce, stood, eye - stood, platform::Vec3Length(eye - stood)))
        s << (s.str().empty() ? "" : "; ") << "behind a face from (" << stood.x << "," << stood.y << "," << stood.z
          << ")";
    if (!s.str().empty()) s << ": the view at (" << eye.x << "," << eye.y << "," << eye.z << ")";
    return s.str();
}

}  // namespace torvi_test
