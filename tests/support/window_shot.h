// A screenshot of the window the current GL context draws to, taken from
// the X server (what the display shows, not what the game drew off-screen).
#pragma once
#include <cstdint>
#include <vector>

namespace torvi_test {

// 0xFFRRGGBB pixels, top row first, of the window's whole area as the server
// has it. False without a GLX context or when the server cannot give them.
bool ShootCurrentWindow(std::vector<uint32_t>& argb, int& width, int& height);

}  // namespace torvi_test
