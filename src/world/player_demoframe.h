// CDemoFrame: the demo event block. Every CPlayer holds one (its events of
// the frame, set by the player code on the local player's network slot and
// read and cleared by the demo recorder); the recorder holds one more for
// the pending global data (the round's result, shot effects, level events).
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "foundation/vecmath.h"

struct CDemoFrame {
    using ShotEffect = std::array<uint8_t, 28>;

    CDemoFrame() { Reset(); }

    // Flags, weapon slot 255, direction zero, both i16 -1, the result cleared.
    // The two lists are the recorder's to empty.
    void Reset() {
        m_Fired = m_Hit = m_Death = m_Charging = m_WeaponSelected = m_ReloadStarted = 0;
        m_SelectedSlot = 255;
        m_Direction = Vec3();
        m_HitWeaponType = -1;
        m_HitAmount = -1;
        m_ResultPresent = 0;
        m_Reserved = 0;
        for (int32_t& r : m_Result) r = 0;
    }

    uint8_t m_Fired = 0;
    uint8_t m_Hit = 0;
    uint8_t m_Death = 0;
    uint8_t m_Charging = 0;
    uint8_t m_WeaponSelected = 0;
    uint8_t m_ReloadStarted = 0;
    uint8_t m_SelectedSlot = 255;
    Vec3 m_Direction;              // of the last hit or death
    int16_t m_HitWeaponType = -1;  // -1 none
    int16_t m_HitAmount = -1;      // -1 none
    uint8_t m_ResultPresent = 0;
    uint8_t m_Reserved = 0;
    int32_t m_Result[6] = {};
    std::vector<ShotEffect> m_ShotEffects;
    std::vector<uint32_t> m_LevelEvents;
};
