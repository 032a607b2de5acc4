// The whole game played through its own start-up, main loop and shut-down:
// a real window drawing every frame, keys fed through the scripted input
// backend, nothing filled by hand. These tests open the game port.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <memory>
#include <sstream>
#include <vector>

#include "engine/frameloop.h"
#include "engine/mainwindow.h"
#include "app/winmain.h"
#include "console/chatlog.h"
#include "console/dialog.h"
#include "foundation/consolehooks.h"
#include "foundation/keyvalue.h"
#include "input/input.h"
#include "level/demo.h"
#include "level/levelcontroller.h"
#include "level/levelkernel.h"
#include "level/script.h"
#include "net/packet.h"
#include "net/udpclient.h"
#include "net/udpserver.h"
#include "platform/net/udp.h"
#include "platform/input/input.h"
#include "platform/media/xfile.h"
#include "platform/sys/files.h"
#include "platform/sys/options.h"
#include "platform/video/dialog.h"
#include "platform/video/window.h"
#include "platform/xfile_encode.h"
#include "render/bitmapcontroller.h"
#include "support/arena_view.h"
#include "support/display.h"
#include "support/game_fixture.h"
#include "support/game_process.h"
#include "ui/eroge.h"
#include "ui/menu.h"
#include "ui/typeselector.h"
#include "world/camera.h"
#include "world/levelmodel.h"
#include "world/player.h"
#include "world/weapon.h"

namespace fs = std::filesystem;
using platform::ScriptedInput;
using torvi_test::CopyGameFolder;

namespace {

constexpr double kPi = 3.14159265358979323846;

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string LevelName() { return torvi_test::CurrentLevelName(); }

// Between this process's client and a host on the game port: passes every
// datagram on but the first of one code going one way, which it drops or
// holds back until three more have gone the same way (so it arrives after
// the messages that followed it), or, held, the first once armed until it is
// released; with `ownOnly`, the first of that code whose first word is the
// id the host gave the guest; with `match`, the first it takes (it sees every
// datagram of the code until then, on the relay's thread). It counts what the
// host sent, by code.
class FaultRelay {
public:
    enum class Fault { kDrop, kLate, kHeld };
    using Match = std::function<bool(const PacketArgs& args, int64_t guestId)>;
    FaultRelay(int32_t code, bool toHost, Fault fault, bool ownOnly = false, Match match = nullptr)
        : code_(code), toHost_(toHost), fault_(fault), ownOnly_(ownOnly), match_(std::move(match)),
          armed_(fault != Fault::kHeld) {
        // The client hears only the address it sent to: the host's, 127.0.0.1.
        guestSide_.Open();
        guestSide_.Bind(platform::NetAddress{platform::kLoopbackIp, 0});
        guestSide_.LocalAddress(guestSideAddress_);
        hostSide_.Open();
        hostSide_.Bind(platform::NetAddress{0x7F000003, 0});
        up_ = std::thread([this] { Run(true); });
        down_ = std::thread([this] { Run(false); });
    }
    ~FaultRelay() {
        guestSide_.Shutdown();
        hostSide_.Shutdown();
        up_.join();
        down_.join();
    }
    uint16_t port() const { return guestSideAddress_.port; }
    // The chosen datagram was dropped, or held and then delivered.
    bool faulted() const { return faulted_; }
    // Held: the next datagram of the code is held, until Release.
    void Arm() { armed_ = true; }
    bool holding() const { return chosen_ && !faulted_; }
    void Release() { release_ = true; }
    // Datagrams of `code` the host sent, and of those with `word` as their
    // first two words.
    int FromHost(int32_t code) {
        std::lock_guard<std::mutex> lock(mutex_);
        return int(std::count_if(down_log_.begin(), down_log_.end(), [code](const Seen& s) { return s.code == code; }));
    }
    // Datagrams of `code` passed on to the host.
    int ToHost(int32_t code) {
        std::lock_guard<std::mutex> lock(mutex_);
        return int(std::count(up_log_.begin(), up_log_.end(), code));
    }
    // Datagrams of a tagged `code` the host sent whose first int is `id`.
    int FromHostAbout(int32_t code, int32_t id) {
        std::lock_guard<std::mutex> lock(mutex_);
        return int(std::count_if(down_log_.begin(), down_log_.end(), [&](const Seen& s) {
            return s.code == code && !s.ints.empty() && s.ints[0] == id;
        }));
    }
    // CODE_RELOADED datagrams passed on to the guest that followed no
    // CODE_RELOAD passed on to the host within `window`: ends of reloads it
    // was not asking for (it asks again every quarter second until its
    // answer comes, and the host answers a request at once).
    int ReloadEndsUnasked(std::chrono::milliseconds window) {
        std::lock_guard<std::mutex> lock(mutex_);
        int n = 0;
        for (const Passed& d : passed_) {
            if (d.up || d.code != CODE_RELOADED) continue;
            n += std::none_of(passed_.begin(), passed_.end(), [&](const Passed& u) {
                return u.up && u.code == CODE_RELOAD && u.at <= d.at && d.at - u.at <= window;
            });
        }
        return n;
    }
    int FromHost(int32_t code, uint32_t w0, uint32_t w1) {
        std::lock_guard<std::mutex> lock(mutex_);
        return int(std::count_if(down_log_.begin(), down_log_.end(), [&](const Seen& s) {
            return s.code == code && s.words.size() >= 2 && s.words[0] == w0 && s.words[1] == w1;
        }));
    }

private:
    struct Seen {
        int32_t code;
        PacketWordList words;
        PacketIntList ints;
    };
    struct Passed {
        bool up;
        int32_t code;
        std::chrono::steady_clock::time_point at;
    };
    void Run(bool up) {
        PacketBuffer buf, held;
        int heldLength = 0, passedSinceHeld = 0;
        for (;;) {
            platform::NetAddress from;
            std::memset(buf, 0, sizeof buf);
            const int n = (up ? guestSide_ : hostSide_).Receive(buf, sizeof buf, &from);
            if (n < 0) return;
            if (n < 4 || n > int(sizeof buf)) continue;
            int32_t code = 0;
            std::memcpy(&code, buf, sizeof code);
            PacketArgs args;
            Packet_DecodeQuiet(buf, n, args.A, args.B, args.C, args.D);
            if (!up) {
                if (code == CODE_YOURID && !args.B.empty()) guestId_ = int64_t(args.B[0]);
                std::lock_guard<std::mutex> lock(mutex_);
                down_log_.push_back({code, args.B, args.C});
            }
            const bool own = !args.B.empty() && int64_t(args.B[0]) == guestId_;
            if (up == toHost_ && code == code_ && (!ownOnly_ || own) && !chosen_ && armed_ &&
                (!match_ || match_(args, guestId_))) {
                chosen_ = true;
                if (fault_ == Fault::kDrop) {
                    faulted_ = true;
                    continue;
                }
                std::memcpy(held, buf, size_t(n));
                heldLength = n;
                passedSinceHeld = 0;
                continue;
            }
            Forward(up, from, buf, n);
            if (heldLength > 0 && (fault_ == Fault::kHeld ? release_.load() : ++passedSinceHeld >= 3)) {
                Forward(up, from, held, heldLength);
                heldLength = 0;
                faulted_ = true;
            }
        }
    }
    void Forward(bool up, const platform::NetAddress& from, const void* data, int n) {
        {
            int32_t code = 0;
            std::memcpy(&code, data, sizeof code);
            std::lock_guard<std::mutex> lock(mutex_);
            passed_.push_back({up, code, std::chrono::steady_clock::now()});
        }
        if (up) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                guest_ = from;
            }
            hostSide_.SendTo(data, n, platform::NetAddress{platform::kLoopbackIp, NET_SERVER_PORT});
            int32_t code = 0;
            std::memcpy(&code, data, sizeof code);
            std::lock_guard<std::mutex> lock(mutex_);
            up_log_.push_back(code);
        } else {
            std::lock_guard<std::mutex> lock(mutex_);
            guestSide_.SendTo(data, n, guest_);
        }
    }

    const int32_t code_;
    const bool toHost_;
    const Fault fault_;
    const bool ownOnly_;
    const Match match_;
    std::atomic<int64_t> guestId_{-1};
    std::atomic<bool> chosen_{false}, faulted_{false}, armed_, release_{false};
    platform::UdpSocket guestSide_, hostSide_;
    platform::NetAddress guestSideAddress_, guest_;
    std::mutex mutex_;
    std::vector<Seen> down_log_;
    std::vector<int32_t> up_log_;
    std::vector<Passed> passed_;
    std::thread up_, down_;
};

class GamePortPlay : public torvi_test::InProcessGame<> {
protected:
    void SetUp() override {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        dir_ = CopyGameFolder("play_" + name);
        UsePrivateDisplay();
        StartGame(dir_);
    }

    void TearDown() override {
        StopGame();
        std::error_code ec;
        if (!HasFailure()) fs::remove_all(dir_, ec);
    }

    void Hold(uint8_t key, int frames) {
        for (int i = 0; i < frames; ++i) keys_->Queue(ScriptedInput::Frame().Key(key));
        keys_->Queue(ScriptedInput::Frame());
        Steps(frames + 1);
    }

    // From the title through the map list into the arena, with the demo
    // recorder armed and three computer-controlled players; fire spawns.
    ::testing::AssertionResult EnterArenaAndSpawn() {
        using ::testing::AssertionFailure;
        if (!AtTitle()) return AssertionFailure() << "no title: " << LevelName();
        g_ExecuteCommand("/demo ready round");
        if (!ChooseMenuItem("single") || !StepUntil([] { return g_ActivePopup == g_MapListMenu; }, 60))
            return AssertionFailure() << "no map list";
        if (g_MapListMenu->GetItemCount() != 3u || g_MapListMenu->GetItem(0)->m_Argument != "story" ||
            g_MapListMenu->GetItem(1)->m_Argument != "arena" || g_MapListMenu->GetItem(1)->m_Tag != "")
            return AssertionFailure() << "map list not story, arena (no rank), back";
        if (!ChooseMenuItem("arena") ||
            !StepUntil([] { return LevelName() == "arena" && g_UDPClient->IsConnected(); }, 300))
            return AssertionFailure() << "arena not joined (is the game port free?)";
        // The opening shows the arena from inside its walls.
        if (!StepUntil([] { return g_LevelScript->IsAlive(); }, 120)) return AssertionFailure() << "no opening";
        Steps(2);
        const Vec3 eye = g_Camera->Position;
        if (std::fabs(eye.x) >= 40 || std::fabs(eye.z) >= 40 || eye.y <= 0 || eye.y >= 12)
            return AssertionFailure() << "opening camera at " << eye.x << "," << eye.y << "," << eye.z;
        // A high limit while the player still has to die once; lowered later.
        g_ExecuteCommand("/rule KillLimit 100");
        for (int i = 0; i < 3; ++i) g_ExecuteCommand("/system NPC.Add");
        if (!StepUntil([] { return g_LevelController->m_PlayLock == 0; }, 900))
            return AssertionFailure() << "play never opened";
        const int x0 = g_ScreenWidth - 100, y0 = g_ScreenHeight - 50, x1 = g_ScreenWidth - 8, y1 = g_ScreenHeight - 8;
        const int whiteBefore = WhitePixels(x0, y0, x1, y1);
        for (int i = 0; i < 20 && !g_LocalPlayer->IsAlive(); ++i) Press(DIK_I, 4);
        if (!g_LocalPlayer->IsAlive()) return AssertionFailure() << "no spawn on the fire key";
        Steps(2);
        // The HUD's rounds counter is drawn at the lower right.
        const int whiteAfter = WhitePixels(x0, y0, x1, y1);
        if (whiteAfter <= whiteBefore + 10)
            return AssertionFailure() << "no HUD: " << whiteBefore << " -> " << whiteAfter;
        return ::testing::AssertionSuccess();
    }

    // Opens the console with Esc, types the line and Enter, closes it with Esc.
    void TypeIntoConsole(const std::string& line) {
        platform::Window* dialog = g_ConsoleDialogWindow->GetDialogWindow()->Frame();
        auto post = [](platform::Window* w, platform::MessageType type, uint32_t key, const std::string& text) {
            platform::WindowMessage m;
            m.type = type;
            m.window = w;
            m.key = key;
            m.text = text;
            platform::PostWindowMessage(m);
        };
        post(g_MainWindow->GetWindow(), platform::MessageType::KeyDown, platform::kVkEscape, "");
        Steps(2);
        ASSERT_TRUE(g_ConsoleDialogWindow->IsOpen());
        post(dialog, platform::MessageType::Char, 0, line);
        post(dialog, platform::MessageType::KeyDown, platform::kVkReturn, "");
        post(dialog, platform::MessageType::KeyDown, platform::kVkEscape, "");
        Steps(2);
    }

    // The last drawn frame, 0xAARRGGBB, top row first.
    std::vector<uint32_t> BackBuffer(uint32_t& w, uint32_t& h) {
        std::vector<uint32_t> px;
        platform::GfxDevice* dev = g_BitmapController ? g_BitmapController->GetDevice() : nullptr;
        if (!dev || !dev->ReadBackBuffer(px, w, h)) px.clear();
        return px;
    }
    // Pixels of a rectangle that are close to white.
    int WhitePixels(int x0, int y0, int x1, int y1) {
        uint32_t w = 0, h = 0;
        std::vector<uint32_t> px = BackBuffer(w, h);
        int n = 0;
        for (int y = std::max(y0, 0); y < std::min<int>(y1, int(h)); ++y)
            for (int x = std::max(x0, 0); x < std::min<int>(x1, int(w)); ++x) {
                uint32_t c = px[size_t(y) * w + size_t(x)];
                if (((c >> 16) & 0xFF) > 0xC0 && ((c >> 8) & 0xFF) > 0xC0 && (c & 0xFF) > 0xC0) ++n;
            }
        return n;
    }

    // Turns the local player towards `target` with the mouse; true once aimed.
    bool AimAt(const Vec3& target, ScriptedInput::Frame frame) {
        const Vec3 d = target - g_LocalPlayer->Position;
        const float flat = std::sqrt(d.x * d.x + d.z * d.z);
        const double yaw = std::atan2(d.x, d.z) / kPi;
        const double pitch = std::atan2(-d.y, flat) / kPi;
        double dyaw = yaw - g_LocalPlayer->Rotation.y;
        dyaw -= 2.0 * std::floor((dyaw + 1.0) / 2.0);  // -1 .. 1
        const double dpitch = pitch - g_LocalPlayer->Rotation.x;
        const double perCount = 0.00035 * g_Input->GetMouseSensitivity();
        const double yFactor = g_Input->GetMouseYFactor();
        frame.Motion(static_cast<int32_t>(std::lround(dyaw / perCount)),
                     static_cast<int32_t>(std::lround(dpitch / (perCount * yFactor))));
        keys_->Queue(frame);
        Steps(1);
        return std::fabs(dyaw) < 0.02 && std::fabs(dpitch) < 0.05;
    }

    // The white pixels of a rectangle of the last frame, one flag each.
    std::vector<bool> WhiteMask(int x0, int y0, int x1, int y1) {
        uint32_t w = 0, h = 0;
        std::vector<uint32_t> px = BackBuffer(w, h);
        std::vector<bool> mask;
        for (int y = std::max(y0, 0); y < std::min<int>(y1, int(h)); ++y)
            for (int x = std::max(x0, 0); x < std::min<int>(x1, int(w)); ++x) {
                uint32_t c = px[size_t(y) * w + size_t(x)];
                mask.push_back(((c >> 16) & 0xFF) > 0xC0 && ((c >> 8) & 0xFF) > 0xC0 && (c & 0xFF) > 0xC0);
            }
        return mask;
    }

    // Where a guest of the host's arena spawns: on the open floor in view of
    // the computer players' spawn points, or on the raised corners, where
    // they do not shoot it.
    static constexpr const char* kSpawnsInView = "16,1,0\r\n-16,1,0\r\n0,1,16\r\n0,1,-16\r\n";
    static constexpr const char* kSpawnsOutOfView = "32,5,32\r\n-32,5,-32\r\n";

    // This process at the title as a guest on 127.0.0.2, at the pace of a
    // real game, of a seeded host game process on a copy of the game folder
    // (its arena's death limit and player spawn points set) that creates
    // `map`, joins it itself and has given its opening.
    ::testing::AssertionResult GuestOfHost(torvi_test::GameProcess& host, const std::string& map, int deathLimit = 10,
                                           const char* spawns = kSpawnsInView) {
        platform::Options().bindAddress = "127.0.0.2";
        g_ExecuteCommand("/system Renderer.SetFrameRateLimitFlag 1");
        if (!AtTitle()) return ::testing::AssertionFailure() << "no title: " << LevelName();
        hostDir_ = CopyGameFolder("play_host");
        std::ofstream(hostDir_ + "map/arena/define.txt", std::ios::binary)
            << "Title,Arena\r\nType,Battle\r\nKillLimit,10\r\nDeathLimit," << deathLimit
            << "\r\nTable->Score,score.txt\r\nPC->SpawnPoint,pc_spawn.txt\r\nNPC->SpawnPoint,npc_spawn.txt\r\n"
               "Script->Opening,opening.txt\r\nScript->Success,success.txt\r\nScript->Failure,failure.txt\r\n"
               "Script->DeadEnd,deadend.txt\r\n";
        std::ofstream(hostDir_ + "map/arena/pc_spawn.txt", std::ios::binary) << spawns;
        if (!host.Start(hostDir_, {"--headless", "--seed", "7"}))
            return ::testing::AssertionFailure() << "no host process";
        host.Send("/creategame " + map);
        host.Send("/connectself Host");
        if (!StepUntil([&] { return host.Output().find(" -> Connected.") != std::string::npos; }, 600))
            return ::testing::AssertionFailure() << "the host did not start its game: " << host.Output();
        Steps(390);  // the host's opening has run: play is open
        return ::testing::AssertionSuccess();
    }
    void CloseHost(torvi_test::GameProcess& host) {
        host.Send("/exit");
        EXPECT_EQ(host.Wait(60), 0) << host.Output();
        std::error_code ec;
        if (!HasFailure() && !hostDir_.empty()) fs::remove_all(hostDir_, ec);
    }
    // "/connect" as a player types it, again while the host is not yet listening.
    bool JoinHost(const std::string& map) {
        for (int i = 0; i < 5 && !g_UDPClient->IsConnected(); ++i) g_ExecuteCommand("/connect 127.0.0.1 Guest");
        return StepUntil([&] { return g_UDPClient->IsConnected() && LevelName() == map; }, 300);
    }
    // Fire until the local player is in play.
    bool SpawnByFire(int presses = 20) {
        for (int i = 0; i < presses && !g_LocalPlayer->IsAlive(); ++i) Press(DIK_I, 10);
        return g_LocalPlayer->IsAlive();
    }
    // Joined through the relay once play is open, in play from the fire key
    // and past its spawn's lock.
    ::testing::AssertionResult InPlayThrough(FaultRelay& relay, torvi_test::GameProcess& host) {
        g_UDPClient->SetServerPort(relay.port());
        if (!JoinHost("arena")) return ::testing::AssertionFailure() << "not joined: " << host.Output();
        if (!StepUntil([] { return g_LevelController->m_PlayLock == 0; }, 180))
            return ::testing::AssertionFailure() << "play never opened";
        Steps(30);  // the opening's input lock
        if (!SpawnByFire()) return ::testing::AssertionFailure() << "no spawn: " << host.Output();
        Steps(30);  // the spawn's
        return ::testing::AssertionSuccess();
    }

    // The guest in play fires (its magazine counts down and the host takes
    // the shot), moves, switches to its second weapon (the host's switch
    // lands) and reloads it (the host's reload ends).
    ::testing::AssertionResult PlaysOn(FaultRelay& relay) {
        using ::testing::AssertionFailure;
        const int me = g_LocalPlayer->m_LocalId;
        if (!g_LocalPlayer->IsAlive() || me < 0) return AssertionFailure() << "not in play";
        auto fire = [&](const char* what) -> ::testing::AssertionResult {
            CWeapon* w = g_LocalPlayer->GetCurrentWeapon();
            if (!w) return AssertionFailure() << "no weapon";
            const int32_t rounds = w->m_Rounds;
            const int taken = relay.FromHostAbout(CODE_FIRED, me);
            Press(DIK_I, w->m_ShotInterval + 2);
            if (w->m_Rounds >= rounds)
                return AssertionFailure() << what << ": no shot (rounds " << rounds << ", special-move timers "
                                          << g_LocalPlayer->m_SpecialMove.second << " "
                                          << g_LocalPlayer->m_SpecialMove.third << " "
                                          << g_LocalPlayer->m_SpecialMove.first << ")";
            if (!StepUntil([&] { return relay.FromHostAbout(CODE_FIRED, me) > taken; }, 90))
                return AssertionFailure() << what << ": the host took no shot";
            return ::testing::AssertionSuccess();
        };
        if (auto r = fire("first weapon"); !r) return r;
        const Vec3 at = g_LocalPlayer->Position;
        Hold(DIK_W, 30);
        if (platform::Vec3Length(g_LocalPlayer->Position - at) < 0.5f) return AssertionFailure() << "did not move";
        const int switched = relay.FromHost(CODE_SELECTSLOT, uint32_t(me), 1);
        Press(DIK_E, 0);
        if (!StepUntil([&] { return relay.FromHost(CODE_SELECTSLOT, uint32_t(me), 1) > switched; }, 180))
            return AssertionFailure() << "the host never switched";
        if (!StepUntil([] { return g_LocalPlayer->GetCurrentWeapon() == g_LocalPlayer->GetWeapon(1); }, 60))
            return AssertionFailure() << "no switch here";
        if (auto r = fire("second weapon"); !r) return r;
        const int reloaded = relay.FromHost(CODE_RELOADED);
        Press(DIK_R, 0);
        if (!StepUntil([&] { return relay.FromHost(CODE_RELOADED) > reloaded; }, 60 * 6))
            return AssertionFailure() << "the host never reloaded";
        return ::testing::AssertionSuccess();
    }
    // Special move 3 (the 3 key): the host's timers for it come, run for its
    // four seconds and end here.
    ::testing::AssertionResult SpecialMoveRunsAndEnds() {
        Press(DIK_3, 0);
        if (!StepUntil([] { return g_LocalPlayer->m_SpecialMove.Running(); }, 120))
            return ::testing::AssertionFailure() << "the move never started here";
        if (!StepUntil([] { return !g_LocalPlayer->m_SpecialMove.Running(); }, 240 + 120))
            return ::testing::AssertionFailure() << "the move never ended here";
        return ::testing::AssertionSuccess();
    }

    // One join, spawn, weapon switch and reload through a relay per datagram
    // of the flow, that datagram lost or late.
    void PlayThroughAFaultyLink(FaultRelay::Fault fault);

    // One datagram of a reload's flow lost or late: the first of `code`
    // going that way, from the start or after the first request passed
    // (a repeat), held until the player's shots after the reload, or its
    // fresh press, when held.
    struct ReloadFault {
        const char* name;
        int32_t code;
        bool toHost;
        FaultRelay::Fault fault;
        bool afterFirst = false;
        enum Release { kNever, kAfterShots, kAfterFreshPress } release = kNever;
    };
    void ReloadThroughAFaultyLink(const std::vector<ReloadFault>& cases);

    std::string hostDir_;
    std::string dir_;
};

}  // namespace

// The logo gives way to the title; the title menu moves; each character is
// picked in turn on the selector and stored; EXIT shuts down with everything
// saved.
TEST_F(GamePortPlay, TitleCharacterSelectAndExit) {
    ASSERT_EQ(LevelName(), "logo");
    ASSERT_TRUE(AtTitle()) << LevelName();
    ASSERT_EQ(g_MainMenu->m_Selected, 0);
    Press(DIK_DOWN);
    EXPECT_EQ(g_MainMenu->m_Selected, 1);
    Press(DIK_UP);
    Press(DIK_UP);
    EXPECT_EQ(g_MainMenu->m_Selected, 3);
    Press(DIK_DOWN);
    EXPECT_EQ(g_MainMenu->m_Selected, 0);

    for (int pick : {2, 0, 1}) {
        SCOPED_TRACE(pick);
        ASSERT_TRUE(ChooseMenuItem("characterselect"));
        ASSERT_TRUE(StepUntil([] { return LevelName() == "characterselect" && g_TypeSelector->IsAlive(); }, 600));
        // The ring starts at the stored character.
        EXPECT_EQ(g_TypeSelector->m_Selected, g_CharacterID);
        const int32_t turn = g_TypeSelector->m_Turn;
        Press(DIK_LEFT);
        Press(DIK_LEFT);
        EXPECT_EQ(g_TypeSelector->m_Turn, turn + 2);
        Press(DIK_RIGHT);
        EXPECT_EQ(g_TypeSelector->m_Turn, turn + 1);
        while (g_TypeSelector->m_Selected != pick) Press(DIK_RIGHT);
        Press(DIK_RETURN);
        EXPECT_GT(g_TypeSelector->m_Pending, 0);
        ASSERT_TRUE(AtTitle()) << LevelName();
        EXPECT_EQ(g_CharacterID, pick);
        EXPECT_NE(ReadText(dir_ + "profile/local.ini").find("CharacterID," + std::to_string(pick)),
                  std::string::npos);
    }

    // A line typed into the console dialog (Esc opens it) runs and is kept.
    TypeIntoConsole("/status");
    EXPECT_FALSE(g_ConsoleDialogWindow->IsOpen());

    ASSERT_TRUE(ChooseMenuItem("exit"));
    ASSERT_TRUE(StepUntil([] { return false; }, 120) || !running_);
    ASSERT_FALSE(running_) << "EXIT did not close the main window";
    ShutDown();
    EXPECT_NE(ReadText(dir_ + "torvi.ini").find("Attack0Key,"), std::string::npos);
    EXPECT_NE(ReadText(dir_ + "profile/CConsoleHistory.txt").find("/status"), std::string::npos);
    const std::string pos = ReadText(dir_ + "profile/TorviI.txt");
    EXPECT_NE(pos.find("left,"), std::string::npos) << pos;
    EXPECT_NE(pos.find("top,"), std::string::npos) << pos;
    EXPECT_NE(ReadText(dir_ + "profile/local.ini").find("CharacterID,1"), std::string::npos);
    EXPECT_NE(ReadText(dir_ + "log/console.txt").find("WinMain::Enter Shutdown Sequence."), std::string::npos);
}

// The arena from the map list: the local player spawns on the fire key
// once the opening has run, and the HUD appears.
TEST_F(GamePortPlay, ArenaSpawnOnFireShowsTheHUD) {
    ASSERT_TRUE(EnterArenaAndSpawn());
    EXPECT_TRUE(g_DemoRecorder->IsRecording());
}

// The arena's model as exporters write a level (its own geometry and 2,000
// boxes more, each a frame with an identity matrix, normals, texture
// coordinates and a material) and compressed past 32 times: the host's game
// and its own client each load it whole, and the player spawns on it.
TEST_F(GamePortPlay, AnExporterStyleCompressedArenaModelLoadsWhole) {
    const std::string path = dir_ + "map/arena/arena.x";
    const std::string own = ReadText(path);
    platform::XMeshData ownMesh;
    ASSERT_TRUE(platform::LoadXMesh(reinterpret_cast<const uint8_t*>(own.data()), own.size(), ownMesh));
    const std::string boxes = xfile_test::ExporterBoxesX(2000, 1);
    const std::string plain = own + boxes.substr(boxes.find('\n') + 1);
    const std::string disk = xfile_test::CompressX(plain);
    ASSERT_GT(plain.size(), 32 * disk.size());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << disk;
    ASSERT_TRUE(EnterArenaAndSpawn());
    const uint32_t faces = uint32_t(ownMesh.FaceCount()) + 2000 * 12;
    for (CLevelControllerKernel* seat : {static_cast<CLevelControllerKernel*>(g_LevelController), g_KernelLevelController}) {
        ASSERT_NE(seat, nullptr);
        CMesh* whole = seat->m_LevelModel->GetCollisionCopy();
        ASSERT_NE(whole, nullptr);
        ASSERT_NE(whole->GetGeometry(), nullptr);
        EXPECT_EQ(whole->GetGeometry()->m_FaceCount, faces);
        EXPECT_TRUE(seat->m_LevelModel->HasOctTree());
    }
}

// The rest of a round, recorded as a demo: the player stays inside the walls
// whichever way it runs, hits and kills computer-controlled players, is
// killed and spawns again (the round's last kill needs it alive after its
// death), and ends the round by the kill limit; the result is drawn and the
// best rank kept and shown in the map list; the recording plays back to its
// end.
TEST_F(GamePortPlay, ArenaRoundToResultRankAndDemo) {
    ASSERT_TRUE(EnterArenaAndSpawn());
    // Running into each wall for five seconds leaves the player inside.
    for (uint8_t key : {DIK_W, DIK_A, DIK_S, DIK_D}) {
        SCOPED_TRACE(int(key));
        if (!g_LocalPlayer->IsAlive()) Press(DIK_I, 30);
        Hold(key, 300);
        const Vec3 p = g_LocalPlayer->Position;
        EXPECT_LT(std::fabs(p.x), 40.0f);
        EXPECT_LT(std::fabs(p.z), 40.0f);
        EXPECT_GT(p.y, -4.0f);
        EXPECT_LT(p.y, 20.0f);
    }
    // Holding jump there, or running up a wall, never lifts it over the walls.
    for (uint8_t key : {DIK_SPACE, DIK_S}) {
        keys_->Queue(ScriptedInput::Frame());
        for (int i = 0; i < 300; ++i) keys_->Queue(ScriptedInput::Frame().Key(DIK_SPACE).Key(key));
        keys_->Queue(ScriptedInput::Frame());
        float highest = -100.0f;
        for (int i = 0; i < 302; ++i) {
            Steps(1);
            if (g_LocalPlayer->IsAlive()) highest = std::max(highest, g_LocalPlayer->Position.y);
        }
        EXPECT_LT(highest, 12.0f);
        EXPECT_LT(std::fabs(g_LocalPlayer->Position.x), 40.0f);
        EXPECT_LT(std::fabs(g_LocalPlayer->Position.z), 40.0f);
    }

    // Fight: aim at the nearest computer-controlled player in sight and fire,
    // reloading an empty magazine; with none in sight rise over the cover
    // and circle in on the nearest. After the first kill it stops firing
    // and turns its back on them (a player facing its shooter shrugs off
    // light hits), so that they kill it; spawned again it hunts once more.
    const int me = g_LocalPlayer->m_LocalId;
    ASSERT_GE(me, 0);
    bool limitLowered = false;
    int hits = 0;
    const int32_t budgetEnd = g_FrameCount + 5000;
    bool fireHeld = false, reloadHeld = false;
    std::vector<int32_t> lastHitPoints(CPlayer::kSlotCount, 0);
    while (g_UDPClient->IsConnected() && g_FrameCount < budgetEnd && running_) {
        CPlayer* self = g_Players[me];
        if (!limitLowered && self->m_Deaths >= 1 && self->m_Kills >= 1) {
            // Died once and killed once: the next kill ends the round.
            g_ExecuteCommand(("/rule KillLimit " + std::to_string(self->m_Kills + 1)).c_str());
            limitLowered = true;
        }
        for (int i = 0; i < CPlayer::kSlotCount; ++i) {
            if (i != me && g_Players[i]->IsAlive() && g_Players[i]->m_HitPoints < lastHitPoints[i]) ++hits;
            lastHitPoints[i] = g_Players[i]->m_HitPoints;
        }
        fireHeld = !fireHeld;  // a press each second step fires every weapon
        ScriptedInput::Frame frame;
        if (!g_LocalPlayer->IsAlive()) {
            keys_->Queue(frame.Key(DIK_I, fireHeld));
            Steps(1);
            continue;
        }
        const Vec3 eye = g_LocalPlayer->Position;
        CPlayer* target = nullptr;
        bool inSight = false;
        float best = 1e9f;
        for (int i = 0; i < CPlayer::kSlotCount; ++i) {
            CPlayer* p = g_Players[i];
            if (i == me || !p->IsAlive()) continue;
            const float d = platform::Vec3Length(p->Position - eye);
            Vec3 wall, bounce;
            const bool seen = !g_LevelController->m_LevelModel->RayTest(&wall, &bounce, eye, p->Position - eye, d);
            if ((seen && !inSight) || (seen == inSight && d < best)) best = d, target = p, inSight = seen;
        }
        if (!target) {
            keys_->Queue(frame);
            Steps(1);
            continue;
        }
        const bool hunting = self->m_Kills == 0 || self->m_Deaths >= 1;
        if (!inSight) {
            if (eye.y < 9.5f) frame.Key(DIK_SPACE);
            frame.Key(DIK_W).Key(DIK_D);
            AimAt(target->Position, frame);
            continue;
        }
        if (!hunting) {
            AimAt(eye * 2.0f - target->Position, frame);
            continue;
        }
        CWeapon* weapon = g_LocalPlayer->GetCurrentWeapon();
        if (weapon && weapon->m_Rounds == 0 && !weapon->IsReloading()) {
            reloadHeld = !reloadHeld;
            frame.Key(DIK_R, reloadHeld);
        } else {
            frame.Key(DIK_I, fireHeld);
        }
        if (best > 25.0f) frame.Key(DIK_W);
        AimAt(target->Position, frame);
    }
    EXPECT_GT(hits, 0);
    ASSERT_TRUE(limitLowered) << "kills " << g_Players[me]->m_Kills << " deaths " << g_Players[me]->m_Deaths;
    ASSERT_FALSE(g_UDPClient->IsConnected()) << "the round did not end";
    keys_->Queue(ScriptedInput::Frame());

    // The result screen writes its values at the right edge.
    Steps(200);
    EXPECT_GT(WhitePixels(g_ScreenWidth - 192, 96, g_ScreenWidth - 16, 200), 30);
    const std::string ranks = ReadText(dir_ + "profile/level_score.txt");
    EXPECT_NE(ranks.find(std::to_string(g_CharacterID) + "arena,"), std::string::npos) << ranks;

    // The result stays until Enter, which leads back to the title; the map
    // list shows the rank.
    Press(DIK_I, 30);
    EXPECT_EQ(LevelName(), "arena");
    Press(DIK_RETURN, 30);
    ASSERT_TRUE(AtTitle(120)) << LevelName();
    EXPECT_FALSE(g_DemoRecorder->IsRecording());
    ASSERT_TRUE(ChooseMenuItem("single"));
    ASSERT_TRUE(StepUntil([] { return g_ActivePopup == g_MapListMenu; }, 60));
    ASSERT_EQ(g_MapListMenu->GetItem(1)->m_Argument, "arena");
    EXPECT_NE(g_MapListMenu->GetItem(1)->m_Tag, "");

    // The recording plays back to its end.
    ASSERT_TRUE(fs::exists(dir_ + "round.veskr"));
    g_ExecuteCommand("/demo play round");
    ASSERT_TRUE(StepUntil([] { return g_DemoPlayer->IsAlive(); }, 10));
    EXPECT_EQ(LevelName(), "arena");
    // At double speed (the 1 key held) to its end.
    for (int i = 0; i < 6000 && g_DemoPlayer->IsAlive() && running_; ++i) {
        keys_->Queue(ScriptedInput::Frame().Key(DIK_1));
        Steps(1);
    }
    EXPECT_FALSE(g_DemoPlayer->IsAlive()) << "the playback did not end";
}

// The told level: the message window steps with Enter to the level's end and
// the title; "戻る" in the map list and MULTI PLAY show the main menu again.
TEST_F(GamePortPlay, StoryMapListBackAndMultiPlay) {
    ASSERT_TRUE(AtTitle()) << LevelName();
    ASSERT_TRUE(ChooseMenuItem("single"));
    ASSERT_TRUE(StepUntil([] { return g_ActivePopup == g_MapListMenu; }, 60));
    ASSERT_TRUE(ChooseMenuItem("story"));
    ASSERT_TRUE(StepUntil([] { return LevelName() == "story" && g_StaticEroge->IsAlive(); }, 900)) << LevelName();
    // The first line types out and is drawn in the box.
    ASSERT_TRUE(StepUntil([] { return g_StaticEroge->m_Waiting != 0; }, 300));
    EXPECT_GT(WhitePixels(40, 40, 400, 70), 20);
    int presses = 0;
    while (LevelName() == "story" && presses < 12) {
        Press(DIK_RETURN, 30);
        ++presses;
    }
    EXPECT_GE(presses, 3);
    ASSERT_TRUE(AtTitle()) << LevelName();
    EXPECT_FALSE(g_StaticEroge->IsAlive());

    ASSERT_TRUE(ChooseMenuItem("single"));
    ASSERT_TRUE(StepUntil([] { return g_ActivePopup == g_MapListMenu; }, 60));
    ASSERT_TRUE(ChooseMenuItem("exit"));
    EXPECT_TRUE(StepUntil([] { return g_ActivePopup == g_MainMenu && g_MainMenu->IsAlive(); }, 60));
    ASSERT_TRUE(ChooseMenuItem("multi"));
    EXPECT_TRUE(StepUntil([] { return g_ActivePopup == g_MainMenu && g_MainMenu->IsAlive(); }, 60));
    EXPECT_EQ(LevelName(), "os");
}

// A game created here is joined from a second game process on its own
// address; chat goes both ways, cleaned of control bytes; the joiner's
// leaving is seen here.
TEST_F(GamePortPlay, LanGameJoinedFromAnotherProcess) {
    ASSERT_TRUE(AtTitle()) << LevelName();
    g_ExecuteCommand("/creategame arena");
    g_ExecuteCommand("/connectself Host");
    ASSERT_TRUE(StepUntil([] { return LevelName() == "arena" && g_UDPClient->IsConnected(); }, 300));

    const std::string joinerDir = CopyGameFolder("play_lan_joiner");
    torvi_test::GameProcess joiner;
    ASSERT_TRUE(joiner.Start(joinerDir, {"--headless", "--bind", "127.0.0.2"}));
    joiner.Send("/connect 127.0.0.1 Joiner");
    auto joined = [] {
        for (CPlayer* p : g_Players)
            if (p->m_Name == "Joiner") return true;
        return false;
    };
    ASSERT_TRUE(StepUntil(joined, 3000)) << joiner.Output();

    const std::string console = dir_ + "log/console.txt";
    joiner.Send("hello from the joiner");
    EXPECT_TRUE(StepUntil([&] { return ReadText(console).find("Joiner : hello from the joiner") != std::string::npos; },
                          3000))
        << joiner.Output();
    // Typed control bytes (an escape sequence, a bell) reach the host's log
    // without them, and CP932 text (trail bytes 0x5C) whole.
    joiner.Send("hostile \x1b[2J\x07line \xe3\x82\xbd\xe8\xa1\xa8");
    EXPECT_TRUE(StepUntil(
        [&] { return ReadText(console).find("Joiner : hostile [2Jline \x83\x5c\x95\x5c") != std::string::npos; },
        3000))
        << joiner.Output();
    EXPECT_EQ(ReadText(console).find('\x1b'), std::string::npos);
    g_ExecuteCommand("hello from the host");
    EXPECT_TRUE(StepUntil([&] { return joiner.Output().find("Host : hello from the host") != std::string::npos; }, 3000))
        << joiner.Output();

    joiner.Send("/disconnect");
    EXPECT_TRUE(StepUntil([&] { return ReadText(console).find("as 'Joiner' Left.") != std::string::npos; }, 3000));
    joiner.Send("/exit");
    EXPECT_EQ(joiner.Wait(120), 0) << joiner.Output();
    std::error_code ec;
    if (!HasFailure()) fs::remove_all(joinerDir, ec);
}

// From the guest's seat: the host's round runs with computer-controlled
// players in it; the guest joins it, spawns from its fire key, moves, fires
// (its own HUD counts its rounds down) and is killed, which ends the round
// at the host's death limit; joining again, it gets into the fresh round
// although the host's own client left the ended one.
TEST_F(GamePortPlay, GuestJoinsARunningRoundPlaysDiesAndJoinsTheNextRound) {
    torvi_test::GameProcess host;
    ASSERT_TRUE(GuestOfHost(host, "arena", 1));
    for (int i = 0; i < 8; ++i) host.Send("/system NPC.Add");
    ASSERT_TRUE(JoinHost("arena")) << host.Output();
    ASSERT_TRUE(StepUntil([] { return g_LevelController->m_PlayLock == 0; }, 120)) << "play never opened here";
    ASSERT_TRUE(SpawnByFire()) << host.Output();
    const int me = g_LocalPlayer->m_LocalId;
    ASSERT_GE(me, 1);

    const Vec3 start = g_LocalPlayer->Position;
    Hold(DIK_W, 40);  // also lets the opening's fade-in end
    EXPECT_GT(platform::Vec3Length(g_LocalPlayer->Position - start), 1.0f);

    // Its own rounds counter, at the lower right, changes as it fires.
    CWeapon* weapon = g_LocalPlayer->GetCurrentWeapon();
    ASSERT_NE(weapon, nullptr);
    const int x0 = g_ScreenWidth - 100, y0 = g_ScreenHeight - 50, x1 = g_ScreenWidth - 8, y1 = g_ScreenHeight - 8;
    const std::vector<bool> before = WhiteMask(x0, y0, x1, y1);
    EXPECT_GT(std::count(before.begin(), before.end(), true), 10) << "no rounds counter";
    const int32_t rounds = weapon->m_Rounds;
    for (int i = 0; i < 3; ++i) Press(DIK_I, 12);
    Steps(20);
    EXPECT_LT(weapon->m_Rounds, rounds);
    const std::vector<bool> after = WhiteMask(x0, y0, x1, y1);
    ASSERT_EQ(before.size(), after.size());
    int changed = 0;
    for (size_t i = 0; i < before.size(); ++i) changed += before[i] != after[i];
    EXPECT_GT(changed, 5) << "the HUD's counter is not this player's";

    // The computer-controlled players kill it, which ends the round.
    ASSERT_TRUE(StepUntil([] { return !g_LocalPlayer->IsAlive(); }, 60 * 60)) << "never killed";
    ASSERT_TRUE(StepUntil([] { return !g_UDPClient->IsConnected(); }, 120)) << "the round did not end";
    EXPECT_EQ(g_Players[me]->m_Deaths, 1);

    // Straight back into the fresh round: spawned from the fire key again.
    Steps(30);
    ASSERT_TRUE(JoinHost("arena")) << host.Output();
    EXPECT_TRUE(SpawnByFire(40)) << host.Output();

    CloseHost(host);
}

// From the guest's seat, in a round that goes on after its death: killed by
// the computer-controlled players, its body goes where the knock-back takes
// it through no face of the arena, and the view from behind it stays inside
// the arena, for ten seconds.
TEST_F(GamePortPlay, AGuestKilledInARunningRoundLiesInsideTheArena) {
    torvi_test::GameProcess host;
    ASSERT_TRUE(GuestOfHost(host, "arena"));
    for (int i = 0; i < 8; ++i) host.Send("/system NPC.Add");
    ASSERT_TRUE(JoinHost("arena")) << host.Output();
    ASSERT_TRUE(StepUntil([] { return g_LevelController->m_PlayLock == 0; }, 120)) << "play never opened here";
    ASSERT_TRUE(SpawnByFire()) << host.Output();
    ASSERT_TRUE(StepUntil([] { return !g_LocalPlayer->IsAlive(); }, 60 * 60)) << "never killed";
    Vec3 last = g_LocalPlayer->Position;
    for (int i = 0; i < 600; ++i) {
        Steps(1);
        const Vec3 body = g_LocalPlayer->Position;
        ASSERT_EQ(torvi_test::OutsideTheArena(last, body), "") << "the body, step " << i << " after the death";
        ASSERT_EQ(torvi_test::OutsideTheArena(g_Camera->Position, g_Camera->m_EyePoint), "") << "the eye, step " << i;
        last = body;
    }
    EXPECT_TRUE(g_UDPClient->IsConnected()) << "the round ended";
    EXPECT_FALSE(g_LocalPlayer->IsAlive());
    CloseHost(host);
}

// A guest of a host in the story level is told its opening and reads the
// story too; a host that says nothing is still there while it answers the
// guest's queries; when the host closes its game it tells the guest, which
// says so and goes back to the title.
TEST_F(GamePortPlay, GuestSeesTheStoryAndReturnsToTheTitleWhenTheHostCloses) {
    torvi_test::GameProcess host;
    ASSERT_TRUE(GuestOfHost(host, "story"));
    ASSERT_TRUE(JoinHost("story")) << host.Output();
    ASSERT_TRUE(StepUntil([] { return g_StaticEroge->IsAlive() && g_StaticEroge->m_Waiting != 0; }, 600))
        << "the story never showed";
    EXPECT_GT(WhitePixels(40, 40, 400, 70), 20);
    Steps(60 * 7);
    EXPECT_TRUE(g_UDPClient->IsConnected()) << "left a host that was there";

    CloseHost(host);
    ASSERT_TRUE(AtTitle(60 * 8)) << LevelName();
    EXPECT_FALSE(g_UDPClient->IsConnected());
    EXPECT_NE(ReadText(dir_ + "log/console.txt").find("The host at 127.0.0.1 closed the game."), std::string::npos);
}

// A host that opens another map leaves its guest nothing to play: the
// closing game tells it so (and were that lost, the new game, which answers
// its queries but has no place for it, would be left within five seconds),
// and the guest says so and goes back to the title.
TEST_F(GamePortPlay, AGuestOfAHostThatOpensAnotherMapReturnsToTheTitle) {
    torvi_test::GameProcess host;
    ASSERT_TRUE(GuestOfHost(host, "arena", 10, kSpawnsOutOfView));
    ASSERT_TRUE(JoinHost("arena")) << host.Output();
    ASSERT_TRUE(SpawnByFire()) << host.Output();
    host.Send("/creategame story");
    host.Send("/connectself Host");
    ASSERT_TRUE(AtTitle(60 * 8)) << LevelName();
    EXPECT_FALSE(g_UDPClient->IsConnected());
    EXPECT_NE(ReadText(dir_ + "log/console.txt").find("The host at 127.0.0.1 closed the game."), std::string::npos);
    CloseHost(host);
}

// A guest whose process dies says nothing: the host's server drops its slot
// once it has been silent for ten seconds. So with a guest in play (here one
// that speaks the wire format, joins, spawns and falls silent): its body
// leaves the host's round.
TEST_F(GamePortPlay, AKilledGuestLeavesTheRound) {
    g_ExecuteCommand("/system Renderer.SetFrameRateLimitFlag 1");  // the server counts seconds
    ASSERT_TRUE(AtTitle()) << LevelName();
    g_ExecuteCommand("/creategame arena");
    g_ExecuteCommand("/connectself Host");
    ASSERT_TRUE(StepUntil([] { return LevelName() == "arena" && g_UDPClient->IsConnected(); }, 300));
    ASSERT_TRUE(StepUntil([] { return g_LevelController->m_PlayLock == 0; }, 900)) << "play never opened";

    const std::string guestDir = CopyGameFolder("play_killed_guest");
    auto guest = std::make_unique<torvi_test::GameProcess>();
    ASSERT_TRUE(guest->Start(guestDir, {"--headless", "--bind", "127.0.0.2"}));
    guest->Send("/connect 127.0.0.1 Doomed");
    auto slotOf = [](const std::string& name) -> CPlayer* {
        for (int i = 0; i < CPlayer::kSlotCount; ++i)
            if (g_UDPServer->GetPlayer(i)->HasPeer() && g_UDPServer->GetPlayer(i)->m_Name == name)
                return g_UDPServer->GetPlayer(i);
        return nullptr;
    };
    ASSERT_TRUE(StepUntil([&] { return slotOf("Doomed") != nullptr; }, 3000)) << guest->Output();

    // The wire guest: joined, spawned from its ready, then silent.
    platform::UdpSocket wire;
    ASSERT_TRUE(wire.Open());
    ASSERT_TRUE(wire.Bind(platform::NetAddress{0x7F000004, 0}));
    const platform::NetAddress host{platform::kLoopbackIp, NET_SERVER_PORT};
    PacketBuffer out;
    wire.SendTo(out, Packet_BuildStrings(out, CODE_JOIN, "join", "Ghost"), host);
    const int32_t character = 1;
    wire.SendTo(out, Packet_BuildInts(out, CODE_SETCHARACTER, &character, 1), host);
    CPlayer* ghost = nullptr;
    ASSERT_TRUE(StepUntil(
        [&] {
            ghost = slotOf("Ghost");
            if (ghost && !ghost->IsAlive() && g_FrameCount % 10 == 0) wire.SendTo(out, Packet_BuildCode(out, CODE_READY), host);
            return ghost && ghost->IsAlive() && g_Players[ghost->m_Id]->IsAlive();
        },
        600))
        << "the wire guest never came into play here";
    const int ghostId = ghost->m_Id;

    guest.reset();  // killed: no leave is sent
    Steps(60 * 8);
    EXPECT_NE(slotOf("Doomed"), nullptr) << "dropped before ten silent seconds";
    EXPECT_TRUE(g_Players[ghostId]->IsAlive());
    EXPECT_TRUE(StepUntil([&] { return slotOf("Doomed") == nullptr && g_Players[ghostId]->IsDead(); }, 60 * 8))
        << "a silent guest's slot or body stays";
    const std::string console = ReadText(dir_ + "log/console.txt");
    EXPECT_NE(console.find("as 'Doomed' Left."), std::string::npos);
    EXPECT_NE(console.find("as 'Ghost' Left."), std::string::npos);
    std::error_code ec;
    if (!HasFailure()) fs::remove_all(guestDir, ec);
}

// From the guest's seat, through a relay that loses one datagram of the
// join, spawn, round or result flow, or delivers it late, each in turn: the
// guest gets into play with one press of fire, sees its opening and every
// computer-controlled player in play, is known by its name, and its reload
// and weapon switch reach the server. (Two tests, so that each keeps within
// a test's time.)
void GamePortPlay::PlayThroughAFaultyLink(FaultRelay::Fault fault) {
    torvi_test::GameProcess host;
    ASSERT_TRUE(GuestOfHost(host, "arena", 10, kSpawnsOutOfView));
    constexpr int kComputerPlayers = 3;
    for (int i = 0; i < kComputerPlayers; ++i) host.Send("/system NPC.Add");
    struct Case {
        const char* name;
        int32_t code;
        bool toHost;
        bool ownOnly = false;  // the first about the guest itself
    };
    const Case cases[] = {
        {"own spawn", CODE_SPAWN, false, true}, {"own weapon slot", CODE_SELECTSLOT, false, true},
        {"query", CODE_QUERYSTATE, true},      {"query answer", CODE_QUERYRESULT, false},
        {"join", CODE_JOIN, true},             {"name", CODE_SETNAME, true},
        {"character", CODE_SETCHARACTER, true}, {"id", CODE_YOURID, false},
        {"map", CODE_MAP, false},              {"local state", CODE_LOCALSTATE, false},
        {"play flag", CODE_PLAYFLAG, false},   {"opening", CODE_LEVELEVENT, false},
        {"ready", CODE_READY, true},           {"spawn", CODE_SPAWN, false},
        {"score", CODE_SCORE, false},          {"reload", CODE_RELOAD, true},
        {"reloaded", CODE_RELOADED, false},    {"weapon", CODE_SELECTWEAPON, true},
        {"weapon slot", CODE_SELECTSLOT, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (fault == FaultRelay::Fault::kDrop ? " lost" : " late"));
        FaultRelay relay(c.code, c.toHost, fault, c.ownOnly);
        g_UDPClient->SetServerPort(relay.port());
        ASSERT_TRUE(JoinHost("arena")) << host.Output();
        EXPECT_TRUE(StepUntil([] { return g_LevelScript->IsAlive(); }, 120)) << "no opening";
        auto livingOthers = [] {
            int n = 0;
            for (CPlayer* p : g_Players) n += p->IsAlive() && p->m_Id != g_LocalPlayer->m_LocalId;
            return n;
        };
        auto living = [] {
            std::string names;
            for (CPlayer* p : g_Players)
                if (p->IsAlive()) names += " " + std::to_string(p->m_Id) + ":" + p->m_Name;
            return names;
        };
        EXPECT_TRUE(StepUntil([&] { return livingOthers() == kComputerPlayers; }, 150))
            << livingOthers() << " of " << kComputerPlayers << " computer players seen:" << living()
            << " (this player is " << g_LocalPlayer->m_LocalId << ")";
        ASSERT_TRUE(StepUntil([] { return g_LevelController->m_PlayLock == 0; }, 180)) << "play never opened";
        Steps(30);  // the opening's input lock
        Press(DIK_I, 0);
        EXPECT_TRUE(StepUntil([] { return g_LocalPlayer->IsAlive(); }, 150)) << "no spawn from one press";
        // Where a spawn point is, whichever answer placed it.
        const Vec3 spawned = g_LocalPlayer->Position;
        EXPECT_TRUE(platform::Vec3Length(spawned - Vec3(32, 5, 32)) < 0.1f ||
                    platform::Vec3Length(spawned - Vec3(-32, 5, -32)) < 0.1f)
            << "spawned at " << spawned.x << "," << spawned.y << "," << spawned.z;
        const int me = g_LocalPlayer->m_LocalId;
        ASSERT_GE(me, 0);
        EXPECT_TRUE(StepUntil([me] { return g_Players[me]->m_Name == "Guest"; }, 120));
        EXPECT_GE(g_Players[me]->m_CharacterType, 0) << "a slot without a character";

        if (g_LocalPlayer->IsAlive()) {
            Steps(30);  // the spawn's input lock
            EXPECT_TRUE(PlaysOn(relay));
        }
        // A held datagram goes on once three more have passed it.
        EXPECT_TRUE(StepUntil([&] { return relay.faulted(); }, 60));
        g_ExecuteCommand("/disconnect");
        ASSERT_TRUE(AtTitle(120)) << LevelName();
        // The relay lives until the leave has gone through it: a lost leave
        // would hold the slot, alive, for the server's ten silent seconds.
        EXPECT_TRUE(StepUntil([&] { return relay.ToHost(CODE_LEAVE) > 0; }, 60));
    }
    CloseHost(host);
}

// From the guest's seat, through a relay that loses or holds back one word
// of its special move (3 key: four seconds in which it neither fires nor
// switches): its start (then the host's once-a-second word starts it), its
// end (then the move ends here by itself, or by that word), its start held
// until the move ended on the host (it restarts nothing), its end held a
// second. Each time the move ends here within a second of the host's end,
// and the guest fires, moves, switches and reloads after it.
TEST_F(GamePortPlay, AGuestPlaysOnAfterItsSpecialMoveWhicheverWordOfItIsLostOrLate) {
    torvi_test::GameProcess host;
    ASSERT_TRUE(GuestOfHost(host, "arena", 10, kSpawnsOutOfView));
    struct Case {
        const char* name;
        bool end;  // the move's end, else its start
        FaultRelay::Fault fault;
    };
    const Case cases[] = {
        {"start lost", false, FaultRelay::Fault::kDrop},
        {"end lost", true, FaultRelay::Fault::kDrop},
        {"start held past the end", false, FaultRelay::Fault::kHeld},
        {"end held a second", true, FaultRelay::Fault::kHeld},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The start: the first word that a move of the guest runs; the end:
        // the first after it that none runs.
        auto begun = std::make_shared<bool>(false);
        FaultRelay::Match match = [begun, end = c.end](const PacketArgs& a, int64_t id) {
            if (a.C.size() < 4 || a.C[0] != id) return false;
            const bool running = a.C[1] > 0 || a.C[2] > 0 || a.C[3] > 0;
            if (!end) return running;
            if (running) *begun = true;
            return !running && *begun;
        };
        FaultRelay relay(CODE_SPECIALTIMERS, false, c.fault, false, match);
        relay.Arm();
        g_UDPClient->SetServerPort(relay.port());
        ASSERT_TRUE(JoinHost("arena")) << host.Output();
        ASSERT_TRUE(StepUntil([] { return g_LevelController->m_PlayLock == 0; }, 180)) << "play never opened";
        Steps(30);  // the opening's input lock
        ASSERT_TRUE(SpawnByFire()) << host.Output();
        Steps(30);  // the spawn's input lock
        const int32_t gauge = g_LocalPlayer->m_Gauge;
        EXPECT_TRUE(SpecialMoveRunsAndEnds());
        EXPECT_LT(g_LocalPlayer->m_Gauge, gauge) << "the host ran no move";
        if (c.fault == FaultRelay::Fault::kHeld) {
            // Held until the host's end (its word, or the next second's) has gone by.
            EXPECT_TRUE(StepUntil([&] { return relay.holding(); }, 120)) << "nothing held";
            Steps(60);
            relay.Release();
            EXPECT_TRUE(StepUntil([&] { return relay.faulted(); }, 60)) << "the held word never went on";
            Steps(10);
            EXPECT_FALSE(g_LocalPlayer->m_SpecialMove.Running()) << "a late word restarted the move";
        } else {
            EXPECT_TRUE(relay.faulted()) << "nothing lost";
        }
        EXPECT_TRUE(PlaysOn(relay));
        g_ExecuteCommand("/disconnect");
        ASSERT_TRUE(AtTitle(120)) << LevelName();
        EXPECT_TRUE(StepUntil([&] { return relay.ToHost(CODE_LEAVE) > 0; }, 60));
    }
    CloseHost(host);
}

// From the host's seat: "/closegame" ends its own client's game at once as
// it ends each guest's, with the line a guest is given, instead of holding
// the closed game on its screen until five silent seconds have passed.
TEST_F(GamePortPlay, TheHostsOwnClientLeavesTheGameItClosesAtOnce) {
    ASSERT_TRUE(AtTitle()) << LevelName();
    g_ExecuteCommand("/creategame arena");
    g_ExecuteCommand("/connectself Host");
    ASSERT_TRUE(StepUntil([] { return LevelName() == "arena" && g_UDPClient->IsConnected(); }, 300));
    ASSERT_TRUE(StepUntil([] { return g_LevelController->m_PlayLock == 0; }, 900)) << "play never opened";
    for (int i = 0; i < 20 && !g_LocalPlayer->IsAlive(); ++i) Press(DIK_I, 4);
    ASSERT_TRUE(g_LocalPlayer->IsAlive());
    g_ExecuteCommand("/closegame");
    EXPECT_TRUE(StepUntil([] { return !g_UDPClient->IsConnected() && LevelName() == "os"; }, 60))
        << "still in the closed game";
    EXPECT_TRUE(AtTitle(60)) << LevelName();
    const std::string console = ReadText(dir_ + "log/console.txt");
    EXPECT_NE(console.find("The host at 127.0.0.1 closed the game."), std::string::npos);
    EXPECT_EQ(console.find("Lost the connection"), std::string::npos);
}

// From the guest's seat: a repeat of its reload request held on the way
// until the reload ended and the guest fired again starts no second reload
// on the host: the guest's next shots are all taken, no reload's end comes
// that it did not ask for, and the reload it asks for next is served.
TEST_F(GamePortPlay, AGuestsReloadRepeatThatComesLateStartsNoSecondReload) {
    torvi_test::GameProcess host;
    ASSERT_TRUE(GuestOfHost(host, "arena", 10, kSpawnsOutOfView));
    FaultRelay relay(CODE_RELOAD, true, FaultRelay::Fault::kHeld);
    ASSERT_TRUE(InPlayThrough(relay, host));
    const int me = g_LocalPlayer->m_LocalId;
    CWeapon* weapon = g_LocalPlayer->GetCurrentWeapon();
    ASSERT_NE(weapon, nullptr);
    const int pace = weapon->m_ShotInterval + 2;
    auto taken = [&] { return relay.FromHostAbout(CODE_FIRED, me); };
    for (int i = 0; i < 2; ++i) Press(DIK_I, pace);
    Press(DIK_R, 0);
    ASSERT_TRUE(weapon->IsReloading());
    // The request repeats while the reload runs; the first repeat is held
    // (armed once the request itself has passed, whatever the pace of the
    // steps against the host's clock).
    ASSERT_TRUE(StepUntil([&] { return relay.ToHost(CODE_RELOAD) > 0; }, 60)) << "no reload request";
    relay.Arm();
    ASSERT_TRUE(StepUntil([&] { return relay.FromHost(CODE_RELOADED) == 1 && !weapon->IsReloading(); },
                          weapon->m_ReloadTime + 120))
        << "the first reload never ended";
    ASSERT_TRUE(relay.holding()) << "no repeat held";
    const int before = taken();
    Press(DIK_I, pace);
    ASSERT_TRUE(StepUntil([&] { return taken() == before + 1; }, 60)) << "the shot after the reload not taken";
    relay.Release();
    ASSERT_TRUE(StepUntil([&] { return relay.faulted(); }, 60)) << "the held repeat never went on";
    Steps(10);
    constexpr int kShots = 5;
    for (int i = 0; i < kShots; ++i) Press(DIK_I, pace);
    EXPECT_TRUE(StepUntil([&] { return taken() == before + 1 + kShots; }, 60))
        << taken() - before - 1 << " of " << kShots << " shots taken after the late repeat";
    Steps(weapon->m_ReloadTime + 60);
    // The repeat may be answered again; no reload's end comes unasked.
    EXPECT_EQ(relay.ReloadEndsUnasked(std::chrono::seconds(1)), 0) << "the host ran a reload the guest never saw";
    const int answers = relay.FromHost(CODE_RELOADED);
    Press(DIK_R, 0);
    EXPECT_TRUE(weapon->IsReloading());
    EXPECT_TRUE(StepUntil([&] { return relay.FromHost(CODE_RELOADED) > answers; }, weapon->m_ReloadTime + 90))
        << "the next reload was not served";
    g_ExecuteCommand("/disconnect");
    ASSERT_TRUE(AtTitle(120)) << LevelName();
    CloseHost(host);
}

// From the guest's seat: chat typed faster than the host passes on is not
// dropped without a word: the guest's console, log and chat window show one
// line that says why for each burst, however many lines it held.
TEST_F(GamePortPlay, AGuestsChatFasterThanRelayedIsToldWhyOnceABurst) {
    torvi_test::GameProcess host;
    ASSERT_TRUE(GuestOfHost(host, "arena", 10, kSpawnsOutOfView));
    ASSERT_TRUE(JoinHost("arena")) << host.Output();
    constexpr int kBurst = 12;
    for (int burst = 0; burst < 2; ++burst) {
        for (int i = 0; i < kBurst; ++i) g_ExecuteCommand(("line " + std::to_string(burst * kBurst + i)).c_str());
        Steps(90);  // past the host's second
    }
    const std::string console = ReadText(dir_ + "log/console.txt");
    std::vector<std::string> lines;
    std::istringstream in(console);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    // The console and the chat window both write the log: each says it once.
    for (const std::string& line : lines)
        if (line.find("Chat line not sent") != std::string::npos) {
            EXPECT_EQ(line.find(" : "), std::string::npos) << "not a line of its own: " << line;
        }
    for (int burst = 0; burst < 2; ++burst) {
        const int first = burst * kBurst;
        EXPECT_TRUE(has("Guest : line " + std::to_string(first))) << console;
        EXPECT_FALSE(has("Guest : line " + std::to_string(first + CUDPServer::kChatLinesPerSecond))) << console;
    }
    int shown = 0;
    for (const CConsoleLog::Line& l : g_ConsoleLog->GetLines()) shown += l.text.find("Chat line not sent") == 0;
    EXPECT_EQ(shown, 2) << "not once a burst in the chat window";
    CloseHost(host);
}

// From the guest's seat, through a relay that loses or delays one datagram
// of its reloads' flow, each case in turn: it fires two shots and reloads,
// fires at once when the reload ends, waits longer than a reload takes (a
// reload begun unasked would end meanwhile), asks for a fresh reload and
// fires again when that ends. Every shot it fires is taken, each reload is
// served, and the host ends no reload it did not ask for.
void GamePortPlay::ReloadThroughAFaultyLink(const std::vector<ReloadFault>& cases) {
    torvi_test::GameProcess host;
    ASSERT_TRUE(GuestOfHost(host, "arena", 10, kSpawnsOutOfView));
    for (const ReloadFault& c : cases) {
        SCOPED_TRACE(c.name);
        FaultRelay relay(c.code, c.toHost, c.fault);
        if (c.fault == FaultRelay::Fault::kHeld && !c.afterFirst) relay.Arm();
        ASSERT_TRUE(InPlayThrough(relay, host));
        const int me = g_LocalPlayer->m_LocalId;
        CWeapon* weapon = g_LocalPlayer->GetCurrentWeapon();
        ASSERT_NE(weapon, nullptr);
        const int pace = weapon->m_ShotInterval + 2;
        const int takenBefore = relay.FromHostAbout(CODE_FIRED, me);
        int fired = 0;
        auto shoot = [&](int n) {
            for (int i = 0; i < n; ++i) {
                const int32_t before = weapon->m_Rounds;
                Press(DIK_I, pace);
                EXPECT_EQ(weapon->m_Rounds, before - 1) << "a shot not fired";
                fired += before - weapon->m_Rounds;
            }
        };
        auto reloadEnds = [&] { return StepUntil([&] { return !weapon->IsReloading(); }, weapon->m_ReloadTime + 60); };
        shoot(2);
        Press(DIK_R, 0);
        ASSERT_TRUE(weapon->IsReloading());
        if (c.afterFirst) {
            ASSERT_TRUE(StepUntil([&] { return relay.ToHost(CODE_RELOAD) > 0; }, 60)) << "no reload request";
            relay.Arm();
        }
        ASSERT_TRUE(reloadEnds()) << "the reload never ended";
        shoot(3);
        if (c.release == ReloadFault::kAfterShots) relay.Release();
        Steps(weapon->m_ReloadTime + 90);
        EXPECT_EQ(relay.ReloadEndsUnasked(std::chrono::seconds(1)), 0) << "the host ran a reload the guest never asked for";
        Press(DIK_R, 0);
        ASSERT_TRUE(weapon->IsReloading()) << "no fresh reload";
        if (c.release == ReloadFault::kAfterFreshPress) {
            Steps(10);
            relay.Release();
        }
        ASSERT_TRUE(reloadEnds()) << "the fresh reload never ended";
        shoot(5);
        Steps(weapon->m_ReloadTime + 90);  // a reload begun unasked would end by now
        EXPECT_EQ(relay.FromHostAbout(CODE_FIRED, me) - takenBefore, fired) << "shots the host did not take";
        EXPECT_EQ(relay.ReloadEndsUnasked(std::chrono::seconds(1)), 0) << "the host ran a reload the guest never asked for";
        EXPECT_GE(relay.FromHost(CODE_RELOADED), 2) << "a reload never served";
        g_ExecuteCommand("/disconnect");
        ASSERT_TRUE(AtTitle(120)) << LevelName();
        EXPECT_TRUE(StepUntil([&] { return relay.ToHost(CODE_LEAVE) > 0; }, 60));
    }
    CloseHost(host);
}

TEST_F(GamePortPlay, AGuestsReloadsHoldWhicheverOfTheirDatagramsIsLost) {
    ReloadThroughAFaultyLink({
        {"the request lost", CODE_RELOAD, true, FaultRelay::Fault::kDrop},
        {"its first repeat lost", CODE_RELOAD, true, FaultRelay::Fault::kHeld, true},
        {"the answer lost", CODE_RELOADED, false, FaultRelay::Fault::kDrop},
    });
}

TEST_F(GamePortPlay, AGuestsReloadsHoldWhicheverOfTheirDatagramsIsLate) {
    ReloadThroughAFaultyLink({
        {"the request late", CODE_RELOAD, true, FaultRelay::Fault::kLate},
        {"a repeat held past the end and the shots", CODE_RELOAD, true, FaultRelay::Fault::kHeld, true,
         ReloadFault::kAfterShots},
        {"the answer late", CODE_RELOADED, false, FaultRelay::Fault::kLate},
        {"the answer held past the fresh press", CODE_RELOADED, false, FaultRelay::Fault::kHeld, false,
         ReloadFault::kAfterFreshPress},
    });
}

// From the guest's seat: killed while it reloads (the computer-controlled
// players shoot it, its guard down while it reloads) and back in play at
// once, it has a full magazine and no reload running: the fire key when
// its spawn's lock ends fires, and the host takes the shot. Twice.
TEST_F(GamePortPlay, AGuestKilledWhileReloadingFiresWhenItsSpawnLockEnds) {
    torvi_test::GameProcess host;
    ASSERT_TRUE(GuestOfHost(host, "arena"));
    for (int i = 0; i < 8; ++i) host.Send("/system NPC.Add");
    // Passes everything on (the server sends no loadout); it counts.
    FaultRelay relay(CODE_LOADOUT, false, FaultRelay::Fault::kDrop);
    ASSERT_TRUE(InPlayThrough(relay, host));
    const int me = g_LocalPlayer->m_LocalId;
    int counted = 0, deaths = 0;
    bool reloading = false, held = false;
    const int32_t budgetEnd = g_FrameCount + 60 * 150;
    while (counted < 2 && g_FrameCount < budgetEnd && running_) {
        CWeapon* weapon = g_LocalPlayer->GetCurrentWeapon();
        if (g_LocalPlayer->IsAlive()) {
            // Reloading as much as it can: a shot, a reload, again.
            reloading = weapon && weapon->IsReloading();
            held = !held;
            if (weapon && !reloading && g_LocalPlayer->m_InputLock == 0)
                keys_->Queue(ScriptedInput::Frame().Key(weapon->m_Rounds == weapon->m_MagazineSize ? DIK_I : DIK_R, held));
            Steps(1);
            continue;
        }
        ++deaths;
        const bool diedReloading = reloading;
        // Back at once: the fire key asks for the spawn.
        ASSERT_TRUE(StepUntil(
            [&] {
                held = !held;
                keys_->Queue(ScriptedInput::Frame().Key(DIK_I, held));
                return g_LocalPlayer->IsAlive();
            },
            60 * 10))
            << "no spawn after death " << deaths;
        weapon = g_LocalPlayer->GetCurrentWeapon();
        keys_->Queue(ScriptedInput::Frame());
        StepUntil([] { return g_LocalPlayer->m_InputLock == 0 || !g_LocalPlayer->IsAlive(); }, 120);
        if (!g_LocalPlayer->IsAlive() || !diedReloading) continue;  // killed again at once, or no reload ran
        EXPECT_EQ(weapon->m_Rounds, weapon->m_MagazineSize);
        EXPECT_FALSE(weapon->IsReloading()) << "the reload of its last life runs on";
        const int taken = relay.FromHostAbout(CODE_FIRED, me);
        const int32_t rounds = weapon->m_Rounds;
        Press(DIK_I, 0);
        if (!g_LocalPlayer->IsAlive()) continue;
        ++counted;
        EXPECT_EQ(weapon->m_Rounds, rounds - 1) << "no shot when the spawn's lock ended (death " << deaths << ")";
        EXPECT_TRUE(StepUntil([&] { return relay.FromHostAbout(CODE_FIRED, me) > taken; }, 60))
            << "the host did not take its shot (death " << deaths << ")";
    }
    EXPECT_EQ(counted, 2) << deaths << " deaths";
    g_ExecuteCommand("/disconnect");
    ASSERT_TRUE(AtTitle(120)) << LevelName();
    CloseHost(host);
}

TEST_F(GamePortPlay, GuestPlaysWhicheverDatagramOfItsFlowIsLost) { PlayThroughAFaultyLink(FaultRelay::Fault::kDrop); }
TEST_F(GamePortPlay, GuestPlaysWhicheverDatagramOfItsFlowIsLate) { PlayThroughAFaultyLink(FaultRelay::Fault::kLate); }
