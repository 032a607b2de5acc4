// Reloads between the server and clients that number their requests, one
// client in every slot, stepped in lockstep with the server's clock: each
// reload the player asks for is served once and at once, whatever of its
// requests, repeats or answers is lost or late, across weapon switches and
// deaths; every shot a client fires is taken, and the server's magazines
// stay the client's.
#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "server_support.h"

namespace server_test {
namespace {

constexpr int kSwitchSteps = 30;
constexpr int kSpawnLockSteps = 30;
constexpr int kGraceSteps = 60;  // the client asks this long past the weapon's reload time
// Where a killer stands, and where it shoots whoever stands in its line: on
// no spawn point's line.
const Vec3 kKillerAt(10, 1, -6), kKillerLine(10, 1, 0);

// One datagram of a reload's flow lost, or held `hold` steps: a request
// (a CODE_RELOAD going up) or an answer (a CODE_RELOADED coming down) of
// the seat's first or second reload, its `copy`th of that number (the
// first sent, the first repeat, ...).
struct Fault {
    enum What { kNone, kAsk, kAnswer } what = kNone;
    int request = 1;
    int copy = 0;
    int hold = 0;  // 0: lost
};

// What the seat's player does.
struct Plan {
    enum Kind { kSameWeapon, kSwitch, kDeath } kind = kSameWeapon;
    // kSameWeapon, kSwitch: steps from the end of its first reload to its
    // fresh press; kDeath: steps into its reload it is killed.
    int gap = 60;
    // Rounds it fires its weapon down to before the fresh press (the
    // pistol's, before its first reload, for kSwitch).
    int left = 0;
    bool switchLost = false;  // kSwitch: the first request of the switch back to the pistol is lost
    Fault fault;
    int respawnAfter = 0;  // kDeath: steps from its death to its ready request
    std::string Name() const {
        static const char* kinds[] = {"same weapon", "switch", "death"};
        std::string s = std::string(kinds[kind]) + " gap " + std::to_string(gap) + " left " + std::to_string(left);
        if (switchLost) s += " switch lost";
        if (kind == kDeath) s += " respawn after " + std::to_string(respawnAfter);
        if (fault.what != Fault::kNone)
            s += std::string(fault.what == Fault::kAsk ? " request" : " answer") + " " + std::to_string(fault.request) +
                 " copy " + std::to_string(fault.copy) +
                 (fault.hold ? " held " + std::to_string(fault.hold) : std::string(" lost"));
        return s;
    }
};

// A client as the game's is, in the steps of the server: its weapons, its
// switch, its reload requests repeated every quarter second until the answer
// naming them comes, and what a death and a spawn do to them.
class ModelClient {
public:
    struct Outgoing {
        int due;
        PacketBuffer bytes;
        int length;
        int32_t code;
        int expectRounds;  // a shot: the magazine the server keeps after it
    };

    ModelClient(uint32_t ip, const Plan& plan) : plan_(plan) {
        EXPECT_TRUE(socket_.Open());
        EXPECT_TRUE(socket_.Bind(platform::NetAddress{ip, 0}));
        socket_.LocalAddress(address_);
    }
    ~ModelClient() {
        socket_.Shutdown();
        socket_.Close();
    }
    const platform::NetAddress& address() const { return address_; }
    const Plan& plan() const { return plan_; }

    void Joined(const CPlayer& p) {
        id_ = p.m_Id;
        for (int i = 0; i < 3; ++i) {
            const CWeapon* w = p.GetWeapon(i);
            w_[i] = {w->m_Rounds, w->m_MagazineSize, w->m_ReloadTime, w->m_ShotInterval, 0};
        }
        alive_ = p.IsAlive();
    }

    // The step's part of the client: what the server said, the weapons'
    // countdowns, the player's doing, the repeats.
    void Step(int step) {
        step_ = step;
        Receive();
        for (auto it = heldDown_.begin(); it != heldDown_.end();) {
            if (it->first <= step) {
                Apply(it->second);
                it = heldDown_.erase(it);
            } else {
                ++it;
            }
        }
        if (cooldown_ > 0) --cooldown_;
        if (lock_ > 0) --lock_;
        for (Weapon& w : w_)
            if (w.reload > 0 && --w.reload == 0) {
                w.rounds = w.magazine;
                if (&w == &w_[current_]) reloadEnds_.push_back(step);
            }
        if (switchCountdown_ > 0 && --switchCountdown_ == 0) current_ = pendingSlot_;
        Act();
        Repeat();
    }

    // Datagrams due at the server this step.
    std::vector<Outgoing> TakeDue(int step) {
        std::vector<Outgoing> due;
        for (auto it = up_.begin(); it != up_.end();) {
            if (it->due <= step) {
                due.push_back(*it);
                it = up_.erase(it);
            } else {
                ++it;
            }
        }
        return due;
    }

    bool done() const { return done_; }
    bool asking() const { return reload_.pending; }
    int requests() const { return requests_; }
    int rounds(int slot) const { return w_[slot].rounds; }
    uint32_t number(int request) const { return numbers_[request - 1]; }
    int shots() const { return shots_; }

private:
    struct Weapon {
        int rounds, magazine, reloadTime, interval, reload;
    };
    struct Request {
        bool pending = false;
        uint32_t number = 0;
        int slot = 0;
        int first = 0, last = 0;
        int copies = 0;
    };

    void Receive() {
        for (;;) {
            PacketBuffer in;
            const int n = socket_.Receive(in, sizeof in, nullptr, 0);
            if (n < 0) return;
            Message m;
            m.code = Packet_DecodeQuiet(in, n, m.args.A, m.args.B, m.args.C, m.args.D);
            if (m.code == CODE_RELOADED && FaultAnswer(m)) continue;
            Apply(m);
        }
    }
    // Whether the answer is lost or held by the plan's fault.
    bool FaultAnswer(const Message& m) {
        uint32_t n = 0;
        if (m.args.A.empty() || !Packet_TextNumber(m.args.A[0], n)) return false;
        for (int r = 1; r <= requests_; ++r) {
            if (numbers_[r - 1] != n) continue;
            const int copy = answers_[r - 1]++;
            const Fault& f = plan_.fault;
            if (f.what != Fault::kAnswer || f.request != r || f.copy != copy) return false;
            if (f.hold > 0) heldDown_.push_back({step_ + f.hold, m});
            return true;
        }
        return false;
    }
    void Apply(const Message& m) {
        const PacketArgs& a = m.args;
        switch (m.code) {
            case CODE_RELOADED: {
                uint32_t n = 0;
                if (a.A.empty() || (Packet_TextNumber(a.A[0], n) && n == reload_.number)) reload_.pending = false;
                return;
            }
            case CODE_SELECTSLOT:
                if (a.B.size() >= 2 && int32_t(a.B[0]) == id_ && int32_t(a.B[1]) == weapon_.slot) weapon_.pending = false;
                return;
            case CODE_VITALS:
                if (a.B.size() >= 2 && int32_t(a.B[0]) == id_ && int32_t(a.B[1]) <= 0 && alive_) {
                    alive_ = false;
                    diedAt_ = step_;
                    for (Weapon& w : w_) w.reload = 0;
                    reload_.pending = false;
                }
                return;
            case CODE_SPAWN:
                if (a.B.size() >= 11 && int32_t(a.B[0]) == id_ && !alive_) {
                    alive_ = true;
                    spawnedAt_ = step_;
                    for (Weapon& w : w_) {
                        w.rounds = w.magazine;
                        w.reload = 0;
                    }
                    lock_ = kSpawnLockSteps;
                    reload_.pending = false;
                }
                return;
            default:
                return;
        }
    }

    void Send(int32_t code, int length, const PacketBuffer& bytes, int expectRounds = 0, int hold = -1) {
        if (hold == 0) return;  // lost
        Outgoing o;
        o.due = step_ + 1 + std::max(hold, 0);
        std::memcpy(o.bytes, bytes, sizeof o.bytes);
        o.length = length;
        o.code = code;
        o.expectRounds = expectRounds;
        up_.push_back(o);
    }
    void SendReload() {
        PacketBuffer b;
        const int n = Packet_BuildStrings(b, CODE_RELOAD, std::to_string(reload_.number), std::to_string(reload_.slot));
        const Fault& f = plan_.fault;
        const int copy = reload_.copies++;
        const bool hit = f.what == Fault::kAsk && f.request == requests_ && f.copy == copy;
        Send(CODE_RELOAD, n, b, 0, hit ? f.hold : -1);
        reload_.last = step_;
    }
    void SendSwitch(bool lost) {
        PacketBuffer b;
        Send(CODE_SELECTWEAPON, Packet_BuildString(b, CODE_SELECTWEAPON, std::to_string(weapon_.slot)), b, 0,
             lost ? 0 : -1);
        weapon_.last = step_;
    }
    void SendState(const Vec3& at) {
        PacketBuffer b;
        Send(CODE_PLAYERSTATE, Packet_BuildTaggedVectors(b, CODE_PLAYERSTATE, at, Vec3(0, 0, 1), Vec3()), b);
    }

    bool CanFire() const {
        const Weapon& w = w_[current_];
        return alive_ && lock_ == 0 && cooldown_ == 0 && w.reload == 0 && w.rounds > 0 && switchCountdown_ == 0;
    }
    void Fire() {
        Weapon& w = w_[current_];
        --w.rounds;
        cooldown_ = w.interval;
        ++shots_;
        PacketBuffer b;
        Send(CODE_SHOT, Packet_BuildVectors(b, CODE_SHOT, standby_, Vec3(0, 0, 1)), b, w.rounds);
    }
    bool Reload() {
        Weapon& w = w_[current_];
        if (!alive_ || w.rounds >= w.magazine || w.reload > 0 || cooldown_ > 0 || switchCountdown_ > 0) return false;
        w.reload = w.reloadTime;
        numbers_[requests_++] = ++lastNumber_;
        reload_ = Request();
        reload_.pending = true;
        reload_.number = lastNumber_;
        reload_.slot = current_;
        reload_.first = step_;
        SendReload();
        return true;
    }
    void Select(int slot, bool lost = false) {
        if (slot == current_) return;
        w_[current_].reload = 0;
        switchCountdown_ = kSwitchSteps;
        pendingSlot_ = slot;
        reload_.pending = false;
        weapon_ = Request();
        weapon_.pending = true;
        weapon_.slot = slot;
        weapon_.first = step_;
        SendSwitch(lost);
    }
    void Repeat() {
        if (reload_.pending) {
            if (step_ - reload_.first >= w_[reload_.slot].reloadTime + kGraceSteps)
                reload_.pending = false;
            else if (step_ - reload_.last >= kRepeatSteps)
                SendReload();
        }
        if (weapon_.pending && step_ - weapon_.last >= kRepeatSteps) SendSwitch(false);
    }

    // The plan, one step at a time.
    void Act() {
        const int ended = reloadEnds_.empty() ? -1 : reloadEnds_.back();
        switch (plan_.kind) {
            case Plan::kSameWeapon:
                return ActSameWeapon(ended);
            case Plan::kSwitch:
                return ActSwitch(ended);
            case Plan::kDeath:
                return ActDeath();
        }
    }
    void ActSameWeapon(int ended) {
        if (phase_ == 0) {  // a shot, then the first reload
            if (shots_ == 0 && CanFire()) Fire();
            if (shots_ == 1 && Reload()) phase_ = 1;
        } else if (phase_ == 1) {  // fire from its end down to `left`, then the fresh press
            if (reloadEnds_.size() < 1) return;
            if (step_ >= ended + plan_.gap) {
                if (Reload()) phase_ = 2;
            } else if (w_[current_].rounds > plan_.left && CanFire()) {
                Fire();
            }
        } else if (phase_ == 2) {  // five shots from its end
            if (reloadEnds_.size() < 2) return;
            if (fired_ < 5 && CanFire()) {
                Fire();
                ++fired_;
            }
            if (fired_ == 5 && !reload_.pending) Finish();
        }
    }
    void ActSwitch(int ended) {
        switch (phase_) {
            case 0:  // to the pistol, fired down to `left`, and back
                Select(1);
                phase_ = 1;
                return;
            case 1:
                if (current_ != 1 || weapon_.pending) return;
                if (w_[1].rounds > plan_.left) {
                    if (CanFire()) Fire();
                } else if (cooldown_ == 0) {
                    Select(0);
                    phase_ = 2;
                }
                return;
            case 2:  // a shot of the rifle, its reload
                if (current_ != 0 || weapon_.pending) return;
                if (w_[0].rounds == w_[0].magazine && CanFire()) Fire();
                if (w_[0].rounds < w_[0].magazine && Reload()) phase_ = 3;
                return;
            case 3:  // at its end to the pistol, whose reload is asked `gap` after the end
                if (reloadEnds_.empty()) return;
                Select(1, plan_.switchLost);
                phase_ = 4;
                return;
            case 4:
                if (step_ >= ended + plan_.gap && Reload()) phase_ = 5;
                return;
            case 5:  // the pistol's whole magazine from its end
                if (reloadEnds_.size() < 2) return;
                if (CanFire()) Fire();
                if (w_[1].rounds == 0 && !reload_.pending) Finish();
                return;
        }
    }
    void ActDeath() {
        switch (phase_) {
            case 0:
                if (shots_ == 0 && CanFire()) Fire();
                if (shots_ == 1 && Reload()) {
                    killAt_ = step_ + plan_.gap;
                    phase_ = 1;
                }
                return;
            case 1:  // into the killer's line, shot there
                if (step_ == killAt_ - 2) SendState(kKillerLine);
                if (!alive_) {
                    SendState(standby_);
                    phase_ = 2;
                }
                return;
            case 2:
                if (step_ >= diedAt_ + plan_.respawnAfter && step_ % kRepeatSteps == 0) {
                    PacketBuffer b;
                    Send(CODE_READY, Packet_BuildCode(b, CODE_READY), b);
                }
                if (alive_) {
                    SendState(standby_);
                    phase_ = 3;
                }
                return;
            case 3:  // fire from the end of the spawn's lock
                if (step_ < spawnedAt_ + kSpawnLockSteps) return;
                firstShotLate_ = step_ - (spawnedAt_ + kSpawnLockSteps);
                if (CanFire()) {
                    Fire();
                    phase_ = 4;
                } else if (firstShotLate_ > 2) {
                    ADD_FAILURE() << plan_.Name() << ": no shot when the spawn's lock ended";
                    Finish();
                }
                return;
            case 4:
                if (shots_ < 4 && CanFire()) Fire();
                if (shots_ == 4) Finish();
                return;
        }
    }
    void Finish() {
        done_ = true;
        phase_ = 99;
    }

public:
    Vec3 standby_;
    int killAt_ = -1;

private:
    Plan plan_;
    platform::UdpSocket socket_;
    platform::NetAddress address_;
    int32_t id_ = -1;
    int step_ = 0;
    Weapon w_[3] = {};
    int current_ = 0, pendingSlot_ = 0, switchCountdown_ = 0, cooldown_ = 0, lock_ = 0;
    bool alive_ = false;
    int diedAt_ = -1, spawnedAt_ = -1, firstShotLate_ = 0;
    Request reload_, weapon_;
    uint32_t lastNumber_ = 1000;
    uint32_t numbers_[8] = {};
    int answers_[8] = {};
    int requests_ = 0;
    int shots_ = 0, fired_ = 0, phase_ = 0;
    std::vector<int> reloadEnds_;
    std::deque<Outgoing> up_;
    std::vector<std::pair<int, Message>> heldDown_;
    bool done_ = false;
};

class ServerReloadTest : public SteppedServerTest {
protected:

    // The plans, one seat each in slots 0 upward, run until all are done.
    // With `killer`, the last slot is a seat that shoots every seat of a
    // death plan when it stands in its line.
    void Run(const std::vector<Plan>& plans, bool killer = false) {
        ASSERT_LE(plans.size() + (killer ? 1 : 0), size_t(CUDPServer::kSlotCount));
        g_KernelLevelController->m_PlayLock = 0;
        std::vector<std::unique_ptr<ModelClient>> seats;
        PacketBuffer out;
        const int32_t character = 1;
        for (size_t i = 0; i < plans.size(); ++i) {
            seats.push_back(std::make_unique<ModelClient>(kClientA + uint32_t(i), plans[i]));
            ModelClient& s = *seats.back();
            const platform::NetAddress& a = s.address();
            server->HandleDatagram(a, out, Packet_BuildStrings(out, CODE_JOIN, "torvi", "p" + std::to_string(i)));
            server->HandleDatagram(a, out, Packet_BuildInts(out, CODE_SETCHARACTER, &character, 1));
            server->HandleDatagram(a, out, Packet_BuildCode(out, CODE_READY));
            // Side by side, all facing one way: no one's shots reach another.
            s.standby_ = Vec3(-24.0f + 3.0f * float(i), 1.0f, -20.0f);
            server->HandleDatagram(a, out, Packet_BuildTaggedVectors(out, CODE_PLAYERSTATE, s.standby_, Vec3(0, 0, 1), Vec3()));
            CPlayer* p = server->GetPlayer(int32_t(i));
            ASSERT_EQ(p->m_PeerAddress, a);
            ASSERT_TRUE(p->IsAlive());
            // Only a death plan's seat dies, to one shot.
            p->m_HitPoints = plans[i].kind == Plan::kDeath ? 1 : 100000;
            s.Joined(*p);
        }
        platform::NetAddress killerAddress{kClientA + 100, 41000};
        CPlayer* killerPlayer = nullptr;
        if (killer) {
            server->HandleDatagram(killerAddress, out, Packet_BuildStrings(out, CODE_JOIN, "torvi", "killer"));
            server->HandleDatagram(killerAddress, out, Packet_BuildInts(out, CODE_SETCHARACTER, &character, 1));
            server->HandleDatagram(killerAddress, out, Packet_BuildCode(out, CODE_READY));
            server->HandleDatagram(killerAddress, out,
                                   Packet_BuildTaggedVectors(out, CODE_PLAYERSTATE, kKillerAt, Vec3(0, 0, 1), Vec3()));
            killerPlayer = server->GetPlayer(int32_t(plans.size()));
            ASSERT_EQ(killerPlayer->m_PeerAddress, killerAddress);
            killerPlayer->GetCurrentWeapon()->m_Rounds = -1;  // never runs dry
        }

        // What the server did with each seat's weapons: reloads begun, and
        // the steps each request number first reached it.
        std::vector<std::vector<int>> starts(plans.size());
        std::vector<std::map<uint32_t, int>> arrived(plans.size());
        std::vector<std::vector<bool>> was(plans.size(), std::vector<bool>(3, false));
        auto watch = [&](size_t i) {
            CPlayer* p = server->GetPlayer(int32_t(i));
            for (int k = 0; k < 3; ++k) {
                const bool now = p->GetWeapon(k)->IsReloading();
                if (now && !was[i][k]) starts[i].push_back(step_);
                was[i][k] = now;
            }
        };
        const int lastStep = 60 * 30;
        auto allDone = [&] {
            for (auto& s : seats)
                if (!s->done()) return false;
            return true;
        };
        // After the last plan ends, long enough for a held datagram to come
        // and for a reload it began to run out.
        int tail = -1;
        while (step_ < lastStep && tail != 0) {
            if (tail > 0) --tail;
            if (tail < 0 && allDone()) tail = 100 + 180 + 30;
            for (size_t i = 0; i < seats.size(); ++i) {
                ModelClient& s = *seats[i];
                CPlayer* p = server->GetPlayer(int32_t(i));
                for (ModelClient::Outgoing& o : s.TakeDue(step_)) {
                    const int32_t shotsBefore = p->m_Shots;
                    if (o.code == CODE_RELOAD) {
                        PacketArgs args;
                        Packet_DecodeQuiet(o.bytes, o.length, args.A, args.B, args.C, args.D);
                        uint32_t n = 0;
                        if (Packet_TextNumber(args.A[0], n) && !arrived[i].count(n)) arrived[i][n] = step_;
                    }
                    server->HandleDatagram(s.address(), o.bytes, o.length);
                    watch(i);
                    if (o.code == CODE_SHOT) {
                        EXPECT_EQ(p->m_Shots, shotsBefore + 1)
                            << s.plan().Name() << " (slot " << i << "): a shot refused at step " << step_;
                        EXPECT_EQ(p->GetCurrentWeapon()->m_Rounds, o.expectRounds)
                            << s.plan().Name() << " (slot " << i << "): magazines apart after a shot at step " << step_;
                    }
                }
            }
            if (killerPlayer) {
                for (auto& s : seats)
                    if (s->killAt_ == step_) {
                        server->HandleDatagram(killerAddress, out,
                                               Packet_BuildVectors(out, CODE_SHOT, kKillerAt, Vec3(0, 0, 1)));
                    }
            }
            StepServer();
            ++step_;
            for (size_t i = 0; i < seats.size(); ++i) {
                watch(i);
                seats[i]->Step(step_);
            }
        }

        for (size_t i = 0; i < seats.size(); ++i) {
            ModelClient& s = *seats[i];
            const std::string name = s.plan().Name() + " (slot " + std::to_string(i) + ")";
            CPlayer* p = server->GetPlayer(int32_t(i));
            EXPECT_TRUE(s.done()) << name << ": its plan never ended";
            EXPECT_FALSE(s.asking()) << name << ": its last request was never answered";
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(p->GetWeapon(k)->m_Rounds, s.rounds(k)) << name << ": weapon " << k << "'s magazines apart";
                EXPECT_FALSE(p->GetWeapon(k)->IsReloading()) << name << ": weapon " << k << " reloads";
            }
            // Each reload asked began once, when its first request came.
            ASSERT_EQ(starts[i].size(), size_t(s.requests())) << name << ": reloads begun on the server";
            for (int r = 1; r <= s.requests(); ++r) {
                if (s.plan().kind == Plan::kDeath) continue;
                ASSERT_TRUE(arrived[i].count(s.number(r))) << name << ": request " << r << " never arrived";
                EXPECT_EQ(starts[i][size_t(r - 1)], arrived[i][s.number(r)]) << name << ": request " << r << " served late";
            }
        }
    }

    int step_ = 0;
};

// A fresh press from a tenth of a second to three seconds after a reload
// ended, with the magazine fired down to at most 1, 2 or 5 rounds (as far
// as the time allows): served at once, every shot taken, the magazines alike.
TEST_F(ServerReloadTest, AFreshPressAfterAReloadIsServedAtOnce) {
    std::vector<Plan> plans;
    for (int gap : {6, 30, 60, 120, 180})
        for (int left : {1, 2, 5}) {
            Plan p;
            p.gap = gap;
            p.left = left;
            plans.push_back(p);
        }
    Run(plans);
}

// The same after a weapon switch: the rifle reloads, the player switches to
// the pistol it fired down to 1, 2 or 5 rounds and asks for its reload from
// a tenth of a second after the switch landed to three seconds after the
// rifle's reload ended; also with the switch's first request lost, so that
// the reload's request comes before the switch lands on the server.
TEST_F(ServerReloadTest, AFreshPressAfterAWeaponSwitchIsServedAtOnce) {
    std::vector<Plan> plans;
    for (int gap : {36, 60, 120, 180})
        for (int left : {1, 2, 5}) {
            Plan p;
            p.kind = Plan::kSwitch;
            p.gap = gap;
            p.left = left;
            plans.push_back(p);
        }
    for (int gap : {36, 40, 60, 120}) {
        Plan p;
        p.kind = Plan::kSwitch;
        p.gap = gap;
        p.left = 2;
        p.switchLost = true;
        plans.push_back(p);
    }
    Run(plans);
}

// Each datagram of two reloads' flows in turn lost, held a third of a
// second or held past the reload's end and the shots after it: the first
// request, its first repeat, the last repeat before the answer, and the
// answer, of the first reload and of the fresh one a second after its end.
std::vector<Plan> FaultPlans(int first, int count) {
    std::vector<Plan> all;
    all.push_back(Plan());
    for (Fault::What what : {Fault::kAsk, Fault::kAnswer})
        for (int request : {1, 2})
            for (int copy : what == Fault::kAsk ? std::vector<int>{0, 1, 11} : std::vector<int>{0})
                for (int hold : {0, 20, 100}) {
                    Plan p;
                    p.gap = 60;
                    p.left = 5;
                    p.fault = {what, request, copy, hold};
                    all.push_back(p);
                }
    return std::vector<Plan>(all.begin() + first, all.begin() + std::min<int>(first + count, int(all.size())));
}

TEST_F(ServerReloadTest, ARequestOrAnswerLostOrLateStartsNoReloadUnasked) { Run(FaultPlans(0, 16)); }
TEST_F(ServerReloadTest, ARequestOrAnswerLostOrLateStartsNoReloadUnaskedMore) { Run(FaultPlans(16, 16)); }

// A player killed while it reloads, early, half-way or just before the end,
// and back in play at once, half a second or two seconds later: its first
// shot when the spawn's lock ends is taken, from the full magazine the
// respawn gave it, and the reload of its last life never ends on the server.
TEST_F(ServerReloadTest, AReloadEndsWithADeath) {
    std::vector<Plan> plans;
    for (int into : {20, 90, 170})
        for (int after : {0, 30, 120}) {
            Plan p;
            p.kind = Plan::kDeath;
            p.gap = into + 3 * int(plans.size());  // one in the killer's line at a time
            p.respawnAfter = after;
            plans.push_back(p);
        }
    Run(plans, true);
}

}  // namespace
}  // namespace server_test
