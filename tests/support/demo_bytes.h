// Demo files byte by byte, written independently of the recorder
// (little-endian, no padding), for tests that play hand-made demos.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>

namespace torvi_test {

struct DemoBytes {
    std::string s;
    DemoBytes& U8(uint8_t v) {
        s.push_back(static_cast<char>(v));
        return *this;
    }
    DemoBytes& U16(uint16_t v) { return U8(v & 0xFF).U8(v >> 8); }
    DemoBytes& U32(uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
    DemoBytes& F(float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return U32(u);
    }
    DemoBytes& V3(float x, float y, float z) { return F(x).F(y).F(z); }
    // The text cut or zero-padded to size bytes.
    DemoBytes& Raw(const std::string& t, size_t size) {
        std::string f = t.substr(0, size);
        f.resize(size, '\0');
        s += f;
        return *this;
    }
};

// The 80-byte header naming the level and the character.
inline std::string DemoHeader(const std::string& level = "", const std::string& character = "") {
    DemoBytes b;
    b.Raw("veskr", 8).U32(0).U8(0).Raw(level, 32).Raw(character, 35);
    return b.s;
}

}  // namespace torvi_test
