// A map chosen on the title while another game on this machine holds the
// game port: "/creategame" says so in the console, no socket or level is
// left half-changed, and the title keeps its main menu. Once the port is
// free the same choice starts the game.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/commands.h"
#include "console/interpreter.h"
#include "foundation/consolehooks.h"
#include "level/levelcontroller.h"
#include "net/udpclient.h"
#include "net/udpserver.h"
#include "platform/net/udp.h"
#include "support/test_support.h"
#include "ui/menu.h"
#include "world/player.h"
#include "world/weapon.h"

namespace {

std::vector<std::string> g_Printed;

bool Printed(const std::string& part) {
    for (const std::string& line : g_Printed)
        if (line.find(part) != std::string::npos) return true;
    return false;
}

class TitleGamePortTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_Printed.clear();
        savedPrint_ = g_ConsolePrint;
        savedCommand_ = g_ExecuteCommand;
        g_ConsolePrint = [](const char* text) { g_Printed.push_back(text ? text : ""); };
        g_ExecuteCommand = ExecuteCommand;
        InstallCommandRows();  // as start-up does
        g_LevelControllerHooks.IsServerOpen = [] { return !g_UDPServer || g_UDPServer->IsOpen(); };
        g_LevelControllerHooks.IsClientConnected = [] { return !g_UDPClient || g_UDPClient->IsConnected(); };
        dir_.Write("map/arena/define.txt", "Title,Arena\r\nType,Battle\r\n");

        g_KernelLevelController = new CLevelControllerKernel();
        g_LevelController = new CLevelController();
        g_LevelController->SetupMenus();
        g_UDPServer = new CUDPServer();  // the game's own port
        g_UDPClient = new CUDPClient();
        InstallClientNet();
        g_ClientHooks.LoadLevel = [](const char* name) {
            if (g_LevelController) g_LevelController->LoadLevel(name, nullptr);
        };
        ASSERT_TRUE(g_LevelController->LoadLevel("os", ""));
        ASSERT_EQ(g_ActivePopup, g_MainMenu);
    }
    void TearDown() override {
        RemoveCommandRows();
        g_LevelControllerHooks = CLevelControllerHooks();
        delete g_UDPClient;
        g_UDPClient = nullptr;
        delete g_UDPServer;
        g_UDPServer = nullptr;
        g_ClientHooks = CUDPClientHooks();
        g_PlayerNet = CPlayerNet();
        g_WeaponNet = CWeaponNet();
        delete g_LevelController;
        g_LevelController = nullptr;
        delete g_KernelLevelController;
        g_KernelLevelController = nullptr;
        g_ConsolePrint = savedPrint_;
        g_ExecuteCommand = savedCommand_;
    }
    // The player's way: "SINGLE/Co-op PLAY", then the map in the list.
    void ChooseMap(const std::string& map) {
        Pick(g_MainMenu, "single");
        ASSERT_EQ(g_ActivePopup, g_MapListMenu);
        Pick(g_MapListMenu, map);
    }
    static void Pick(CMenu* menu, const std::string& argument) {
        for (size_t i = 0; i < menu->GetItemCount(); ++i)
            if (menu->GetItem(i)->m_Argument == argument) menu->m_Selected = static_cast<int32_t>(i);
        ASSERT_EQ(menu->GetItem(size_t(menu->m_Selected))->m_Argument, argument);
        menu->Activate();
    }

    torvi_test::ScopedGameDir dir_;
    ConsolePrintProc savedPrint_ = nullptr;
    ExecuteCommandProc savedCommand_ = nullptr;
};

TEST_F(TitleGamePortTest, PortInUseKeepsTheTitleUsable) {
    // Another game holds the port (binding fails too when one really does).
    platform::UdpSocket other;
    ASSERT_TRUE(other.Open());
    other.Bind(platform::NetAddress{0, NET_SERVER_PORT});

    g_ExecuteCommand("/creategame arena");
    EXPECT_TRUE(Printed("Port 7801 is in use"));
    EXPECT_FALSE(g_UDPServer->IsOpen());
    EXPECT_EQ(g_KernelLevelController->m_LevelName, "") << "no game, no level change";
    EXPECT_EQ(g_ActivePopup, g_MainMenu);

    g_Printed.clear();
    ChooseMap("arena");
    EXPECT_TRUE(Printed("Port 7801 is in use"));
    EXPECT_FALSE(Printed("/connectself")) << "the other game is not joined";
    EXPECT_FALSE(g_UDPServer->IsOpen());
    EXPECT_FALSE(g_UDPClient->IsConnected());
    EXPECT_EQ(g_LevelController->m_LevelName, "os");
    EXPECT_EQ(g_ActivePopup, g_MainMenu);
    EXPECT_TRUE(g_MainMenu->IsAlive());
    // The menu still works: the map list opens again.
    Pick(g_MainMenu, "single");
    EXPECT_EQ(g_ActivePopup, g_MapListMenu);

    // The other game ends: the same choice starts ours and joins it (unless
    // a game of another process still holds the port).
    other.Close();
    {
        platform::UdpSocket probe;
        if (!probe.Open() || !probe.Bind(platform::NetAddress{0, NET_SERVER_PORT})) return;
    }
    Pick(g_MapListMenu, "arena");
    EXPECT_TRUE(g_UDPServer->IsOpen());
    EXPECT_TRUE(g_UDPClient->IsConnected());
    EXPECT_EQ(g_KernelLevelController->m_LevelName, "arena");
    // The join and its answers cross the loopback between steps.
    for (int step = 0; step < 200 && g_LevelController->m_LevelName != "arena"; ++step) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        g_UDPServer->ApplyReceived();
        g_UDPClient->ProcessMessages();
    }
    EXPECT_EQ(g_LevelController->m_LevelName, "arena");
}

}  // namespace
