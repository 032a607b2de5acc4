// Textures for the world drawing tests: a small one-colour picture written
// into the test's program folder and loaded into the resource manager
// (made on first use; the test deletes g_ResourceManager).
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sys/files.h"
#include "platform/video/gfx.h"
#include "render/resourcemanager.h"

namespace world_test {

// "texture\<name>" as a 4 x 4 picture of one colour, loaded as a global texture.
inline void MakeTexture(const std::string& programDir, const std::string& name, uint32_t argb = 0xFFFFFFFFu) {
    std::vector<uint32_t> px(16, argb);
    platform::MakeDirectory(programDir + "texture");
    ASSERT_TRUE(platform::WriteBmpFile("texture\\" + name + ".bmp", px.data(), 4, 4));
    if (!g_ResourceManager) g_ResourceManager = new CResourceManager();
    g_ResourceManager->LoadGlobalTexture("texture\\" + name);
    ASSERT_NE(g_ResourceManager->GetTexture(name), nullptr);
}

}  // namespace world_test
