// A client repeats its requests until it hears them answered, so a repeat
// may still be on its way when the answer went out: such a late repeat
// changes nothing, and what the player asks for afterwards is served.
#include <algorithm>
#include <vector>

#include "server_support.h"

namespace server_test {
namespace {

constexpr int kStepsPerSecond = 60;

// One seat's timing: after its reload ends the player fires `shots` shots at
// its weapon's pace, and `gap` steps after the last of them the repeat held
// on the way arrives. A seat that does not repeat (an older build) sends
// that late request once, as a fresh one.
struct Timing {
    int shots;
    int gap;
    bool repeats = true;
};

// The client's side of one seat: its magazine, its reload and its request.
struct Seat {
    Timing timing;
    platform::NetAddress address;
    int rounds = 0;
    int reloadEnds = -1;    // step its own reload refills
    int asked = -1;         // step it last asked (first of the current request)
    int lastAsk = -1;       // step it last sent the request
    int pressed = -1;       // step the player asked for its second reload
    int serverEnded = -1;   // step the server's reload ended (CODE_RELOADED)
    int lateAt = -1;        // step the late repeat arrives
    int lastShot = -1000;
    int fired = 0;          // shots since the reload ended
};

class ServerRequestTest : public SteppedServerTest {
protected:
    void Send(const Seat& s, int length, const PacketBuffer& out) { server->HandleDatagram(s.address, out, length); }
    void Step() {
        StepServer();
        ++step_;
    }
    int step_ = 0;
};

// For every slot but the first, the late repeat comes at another moment
// after the end and after another number of shots, up to well over a
// second after the shots: no reload starts, every shot is taken (the server's
// magazine stays the client's), and the reload the player asks for next,
// even right after, is served: the server's reload runs its whole time from
// then, and ends before the client stops asking. An older build's request
// right after a reload (it never repeats) is served at once.
TEST_F(ServerRequestTest, ALateReloadRepeatStartsNoReloadAndTheNextRequestIsServed) {
    std::vector<Timing> timings = {{1, 0, false}};
    for (int shots : {1, 2, 3})
        for (int gap : {0, 1, 8, 40, 100}) timings.push_back({shots, gap});
    ASSERT_EQ(timings.size(), size_t(CUDPServer::kSlotCount));

    std::vector<Seat> seats(timings.size());
    PacketBuffer out;
    const int32_t character = 1;
    for (size_t i = 0; i < seats.size(); ++i) {
        Seat& s = seats[i];
        s.timing = timings[i];
        s.address = platform::NetAddress{kClientA + uint32_t(i), uint16_t(40000 + i)};
        Send(s, Packet_BuildStrings(out, CODE_JOIN, "torvi", "p" + std::to_string(i)), out);
        Send(s, Packet_BuildInts(out, CODE_SETCHARACTER, &character, 1), out);
        Send(s, Packet_BuildCode(out, CODE_READY), out);
        // Side by side, all facing one way: no one's shots reach another.
        const Vec3 position(-24.0f + 3.0f * float(i), 1.0f, -20.0f);
        Send(s, Packet_BuildTaggedVectors(out, CODE_PLAYERSTATE, position, Vec3(0, 0, 1), Vec3()), out);
        CPlayer* p = server->GetPlayer(int32_t(i));
        ASSERT_EQ(p->m_PeerAddress, s.address);
        ASSERT_TRUE(p->IsAlive());
        p->m_HitPoints = p->m_MaxHitPoints = 100000;
        s.rounds = p->GetCurrentWeapon()->m_Rounds;
    }
    g_KernelLevelController->m_PlayLock = 0;
    const CWeapon* rifle = server->GetPlayer(0)->GetCurrentWeapon();
    const int interval = rifle->m_ShotInterval, reloadSteps = rifle->m_ReloadTime;
    const int magazine = rifle->m_MagazineSize;
    // The client asks for this long past its reload before it gives up.
    const int askSteps = reloadSteps + kStepsPerSecond;

    auto shoot = [&](Seat& s, size_t id) {
        CPlayer* p = server->GetPlayer(int32_t(id));
        const int32_t shotsBefore = p->m_Shots;
        Send(s, Packet_BuildVectors(out, CODE_SHOT, p->Position, Vec3(0, 0, 1)), out);
        --s.rounds;
        s.lastShot = step_;
        EXPECT_EQ(p->m_Shots, shotsBefore + 1) << "slot " << id << ": a shot refused at step " << step_;
        EXPECT_EQ(p->GetCurrentWeapon()->m_Rounds, s.rounds) << "slot " << id << " at step " << step_;
    };
    auto ask = [&](Seat& s) {
        Send(s, Packet_BuildCode(out, CODE_RELOAD), out);
        s.lastAsk = step_;
    };
    // The first reload, asked after a shot; its request repeats while it runs.
    for (size_t i = 0; i < seats.size(); ++i) shoot(seats[i], i);
    for (int n = 0; n < interval; ++n) Step();
    for (Seat& s : seats) {
        ask(s);
        s.asked = step_;
        s.reloadEnds = step_ + reloadSteps;
    }
    enum class Phase { FirstReload, Firing, Fresh, Done };
    std::vector<Phase> phase(seats.size(), Phase::FirstReload);
    std::vector<bool> reloading(seats.size(), true);
    const int lastStep = step_ + 3 * reloadSteps + 4 * kStepsPerSecond;
    auto done = [&] { return std::count(phase.begin(), phase.end(), Phase::Done) == std::ptrdiff_t(phase.size()); };
    while (step_ < lastStep && !done()) {
        Step();
        for (size_t i = 0; i < seats.size(); ++i) {
            Seat& s = seats[i];
            const CWeapon* w = server->GetPlayer(int32_t(i))->GetCurrentWeapon();
            // The server's reload ended: CODE_RELOADED goes out, and is heard.
            const bool heard = reloading[i] && !w->IsReloading();
            if (heard) s.serverEnded = step_;
            reloading[i] = w->IsReloading();
            if (step_ >= s.reloadEnds && s.reloadEnds >= 0) {
                s.rounds = magazine;
                s.reloadEnds = -1;
            }
            const bool asking = s.asked >= 0;
            if (heard || (asking && step_ - s.asked >= askSteps)) s.asked = -1;
            switch (phase[i]) {
                case Phase::FirstReload:
                    if (s.serverEnded < 0) {
                        // Every repeat but the last before the end arrives in time.
                        if (s.timing.repeats && asking && step_ - s.lastAsk >= kRepeatSteps &&
                            step_ + kRepeatSteps < s.reloadEnds)
                            ask(s);
                        break;
                    }
                    ASSERT_LE(s.serverEnded, step_) << "slot " << i;
                    phase[i] = Phase::Firing;
                    [[fallthrough]];
                case Phase::Firing:
                    if (s.reloadEnds >= 0) break;  // the client still reloads
                    if (s.fired < s.timing.shots && step_ - s.lastShot >= interval) {
                        shoot(s, i);
                        if (++s.fired == s.timing.shots) s.lateAt = step_ + s.timing.gap;
                    }
                    if (s.lateAt == step_) {
                        Send(s, Packet_BuildCode(out, CODE_RELOAD), out);  // the late one
                        if (!s.timing.repeats) {
                            EXPECT_TRUE(w->IsReloading()) << "slot " << i << ": an older build's request refused";
                            phase[i] = Phase::Done;
                            break;
                        }
                        EXPECT_FALSE(w->IsReloading()) << "slot " << i << ": the late repeat " << s.timing.gap
                                                       << " steps after " << s.timing.shots << " shots reloads";
                    }
                    // Two more shots after it, then a fresh request.
                    if (s.lateAt >= 0 && step_ > s.lateAt && step_ - s.lastShot >= interval) {
                        if (s.fired < s.timing.shots + 2) {
                            shoot(s, i);
                            ++s.fired;
                        } else {
                            ask(s);
                            s.asked = s.pressed = step_;
                            s.reloadEnds = step_ + reloadSteps;
                            s.serverEnded = -1;
                            phase[i] = Phase::Fresh;
                        }
                    }
                    break;
                case Phase::Fresh:
                    if (s.serverEnded >= 0) {
                        EXPECT_GE(s.serverEnded, s.pressed + reloadSteps)
                            << "slot " << i << ": the fresh request was answered by another reload";
                        EXPECT_LE(s.serverEnded, s.pressed + askSteps) << "slot " << i << ": served late";
                        EXPECT_EQ(w->m_Rounds, magazine);
                        phase[i] = Phase::Done;
                    } else if (asking && step_ - s.lastAsk >= kRepeatSteps) {
                        ask(s);
                    } else if (!asking) {
                        ADD_FAILURE() << "slot " << i << ": the fresh request was never served";
                        phase[i] = Phase::Done;
                    }
                    break;
                case Phase::Done:
                    break;
            }
        }
    }
    for (size_t i = 0; i < seats.size(); ++i) EXPECT_EQ(phase[i], Phase::Done) << "slot " << i;
}

}  // namespace
}  // namespace server_test
