// How fast one player may fire, measured in time on the server's clock.
//
// Each shot books its weapon's interval after the later of the previous
// booking and now (a theoretical arrival time); a shot is refused while the
// bookings run more than a burst allowance ahead of now. Shots an honest
// client fired at its weapon's pace but that arrive bunched (a network stall,
// a host that stepped late or slowly) fit in the allowance; a stream faster
// than the weapon fills it and is then held to the weapon's rate.
#pragma once
#include <cstdint>

class CShotPacer {
public:
    // The allowance: shots may run this far ahead of the weapon's pace.
    static constexpr int64_t kBurstNs = 300 * 1000000LL;
    static constexpr int64_t kStepNs = 1000000000LL / 60;  // a weapon's interval counts 60 Hz steps

    // Whether a shot at nowNs from a weapon firing every intervalSteps steps
    // may go; one that may is booked.
    bool Allow(int64_t nowNs, int32_t intervalSteps);
    // Forgets every booking (a new player in the slot).
    void Reset() { m_Due = 0; m_Booked = false; }

private:
    int64_t m_Due = 0;
    bool m_Booked = false;
};
