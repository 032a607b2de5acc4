// The sixteen slot players and a local player for the HUD tests, and a
// painter that writes down what the HUD draws, one line per call:
//   "box 8,426 110x46"   "line 56,8 56,104"   "point 66,36"
//   "text0 16,454 HEALTH"  "text1R 112,437 87"  "label 368,20 4"
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/frameloop.h"
#include "ui/hud.h"
#include "world/player.h"
#include "world/weapon.h"

namespace hud_test {

// Each painter call is written down as one string appended to ops, so these formats are what the
// tests compare against; nothing reaches a device, and a colour suffix follows only when the
// colour is not opaque white.
class Recorder : public CHUDPainter {
public:
    void ShadeBox(int x, int y, int w, int h) override {
        Add("box " + P(x, y) + " " + std::to_string(w) + "x" + std::to_string(h));
    }
    void Line(int x1, int y1, int x2, int y2, float a, float r, float g, float b) override {
        Add("line " + P(x1, y1) + " " + P(x2, y2) + Colour(a, r, g, b));
    }
    void Point(int x, int y, float a, float r, float g, float b) override {
        Add("point " + P(x, y) + Colour(a, r, g, b));
    }
    // Text takes no alpha, so its colour is written as if at alpha 1; the right flag adds "R"
    // after the font number, as in "text1R 112,437 87".
    void Text(int font, bool right, int x, int y, const char* text, float r, float g, float b) override {
        Add("text" + std::to_string(font) + (right ? "R " : " ") + P(x, y) + " " + text + Colour(1, r, g, b));
    }
    void LabelNumber(int x, int y, int value) override { Add("label " + P(x, y) + " " + std::to_string(value)); }
    // Two decimals keep the record stable, e.g. a distance of sqrt(500) is written as "22.36".
    void Float(int x, int y, float value) override {
        char v[32];
        std::snprintf(v, sizeof v, "%.2f", value);
        Add("float " + P(x, y) + " " + v);
    }
    // A null texture is written as "null" instead of failing, so the call can be checked where no
    // textures are loaded.
    void TextureRect(CTexture* t, int x, int y, const platform::Rect& s, float r, float g, float b) override {
        Add(std::string("texrect") + (t ? " " : " null ") + P(x, y) + " [" + std::to_string(s.left) + "," +
            std::to_string(s.top) + "," + std::to_string(s.right) + "," + std::to_string(s.bottom) + "]" +
            Colour(1, r, g, b));
    }

    // The calls in the order they were made; public so tests compare it whole or slice it.
    std::vector<std::string> ops;

private:
    void Add(const std::string& s) { ops.push_back(s); }
    static std::string P(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }
    // White at alpha 1 is left out; the panels' yellow is "yellow".
    static std::string Colour(float a, float r, float g, float b) {
        // The comparisons are exact, so only colours given as exactly these constants take the
        // short forms; any other colour prints alpha first, e.g. " (0.75,0.5,0.5,0)" for the
        // radar's cross.
        if (a == 1 && r == 1 && g == 1 && b == 1) return "";
        if (a == 1 && r == 0.75f && g == 0.75f && b == 0) return " yellow";
        char c[64];
        std::snprintf(c, sizeof c, " (%g,%g,%g,%g)", a, r, g, b);
        return c;
    }
};

// Slot players 0..15 (all dead and nameless) and the local player on slot 0.
class Players : public ::testing::Test {
protected:
    // The 640 width sets the positions the expected strings use, e.g. the bottom panels at y 426,
    // which is 480 - 54; with g_DropFrame at 0 the HUD draws.
    void SetUp() override {
        SetScreenSize(640);
        g_DropFrame = 0;
        for (int i = 0; i < CPlayer::kSlotCount; ++i) g_Players[i] = new CPlayer(i, true);
        g_LocalPlayer = new CPlayer(-1, true);
        g_LocalPlayer->m_LocalId = 0;
    }
    // Every global a test may change is put back here, the demo hook and readouts included, so
    // each test starts from the same state.
    void TearDown() override {
        for (CPlayer*& p : g_Players) {
            delete p;
            p = nullptr;
        }
        delete g_LocalPlayer;
        g_LocalPlayer = nullptr;
        g_PlayerWorld.IsDemoPlaying = nullptr;
        g_HUDReadouts = HUDReadouts();
        g_DropFrame = 0;
    }
    // Sets only state and position; the pointer is returned for further setup.
    CPlayer* Alive(int slot, const Vec3& at) {
        CPlayer* p = g_Players[slot];
        p->State = CTask::kAlive;
        p->Position = at;
        return p;
    }
    // The viewed player's weapon.
    static void Arm(CPlayer* p, const char* code, const char* name, int rounds, int magazine) {
        // Weapon 0 becomes the current one; a rounds value of -1 is used by the tests for a weapon
        // with no counter.
        CWeapon* w = p->GetWeapon(0);
        w->m_ModelCode = code;
        w->m_Name = name;
        w->m_Rounds = rounds;
        w->m_MagazineSize = magazine;
        p->m_CurrentWeapon = w;
    }
};

}  // namespace hud_test
