/*
 * Runs the program's lifetime. GameStartup checks that the game folder holds the first level,
 * builds every singleton and the hooks between them, opens the main window and console dialog,
 * runs autoexec, creates the graphics device and loads the first level. GameLoopPass empties the
 * window messages and lets the frame loop run steps, sleeping between them. Each step applies the
 * network messages, draws, then handles input. GameShutdown and the device-failure path both take
 * the singletons apart, starting with the hooks so that none can reach a deleted object.
 */
#include "app/winmain.h"
#include "app/frame.h"

#include <cstdio>
#include <memory>

#include "audio/audio.h"
#include "audio/sound.h"
#include "console/autocomplete.h"
#include "console/chatinput.h"
#include "console/chatlog.h"
#include "console/dialog.h"
#include "console/history.h"
#include "foundation/consolehooks.h"
#include "engine/frameloop.h"
#include "engine/mainwindow.h"
#include "app/seams.h"
#include "engine/task.h"
#include "engine/tasklist.h"
#include "engine/version.h"
#include "foundation/keyvalue.h"
#include "foundation/log.h"
#include "foundation/pack.h"
#include "foundation/random.h"
#include "foundation/tokenizer.h"
#include "foundation/util.h"
#include "foundation/vecmath.h"
#include "input/input.h"
#include "level/demo.h"
#include "level/levelcontroller.h"
#include "level/levelkernel.h"
#include "level/script.h"
#include "net/udpclient.h"
#include "net/udpserver.h"
#include "level/scriptcommands.h"
#include "platform/sys/clock.h"
#include "platform/sys/files.h"
#include "platform/sys/mirror.h"
#include "platform/sys/options.h"
#include "platform/sys/process.h"
#include "platform/sys/text.h"
#include "platform/video/window.h"
#include "render/bitmapcontroller.h"
#include "render/resourcemanager.h"
#include "render/texture.h"
#include "ui/countdown.h"
#include "ui/eroge.h"
#include "ui/face.h"
#include "ui/fade.h"
#include "ui/hud.h"
#include "ui/result.h"
#include "ui/menu.h"
#include "ui/noise.h"
#include "ui/roll.h"
#include "ui/screentext.h"
#include "ui/sprite2d.h"
#include "ui/telop.h"
#include "ui/typeselector.h"
#include "ui/crosshair.h"
#include "ui/damageindicator.h"
#include "ui/screenmarker.h"
#include "world/bomb.h"
#include "world/camera.h"
#include "world/grid.h"
#include "world/landscape.h"
#include "world/modelobject.h"
#include "world/player.h"
#include "world/sky.h"
#include "world/spark.h"
#include "world/spawner.h"
#include "world/taskgroup.h"
#include "world/tube.h"
#include "platform/media/sprite.h"

const char* const kGameTitle = "Torvi";

namespace {
// The message box shown when no graphics device can be made (CP932 bytes of
// the Japanese text, converted once).
const std::string kDeviceFailureText = platform::Utf8ToCp932(
    "Direct3D9 の初期化に失敗しました。ビデオカードに必要とされているモードが存在しないかハードウェア T&L "
    "がないのにそれを使おうとしています。");
}  // namespace

namespace {

// The game's first level; without it nothing can be played.
const char* const kFirstLevelDefine = "map\\logo\\define.txt";

// Checked before anything is created, so a folder without the game makes no log objects or
// settings.
bool HasFirstLevel() { return FileExists(GetProgramDir() + kFirstLevelDefine); }

// The scripted run of --exec-at and --quit-after, checked between steps.
void RunScheduledCommands() {
    platform::RunOptions& opts = platform::Options();
    for (auto& [step, line] : opts.execAt) {
        if (step >= 0 && g_FrameCount >= step) {
            step = -1;  // once
            g_ExecuteCommand(line.c_str());
        }
    }
    if (opts.quitAfter >= 0 && g_FrameCount >= opts.quitAfter) {
        opts.quitAfter = -1;
        if (g_MainWindow) g_MainWindow->PostClose();
    }
}

void DispatchWindowMessage(const platform::WindowMessage& msg) {
    // The console dialog gets the first chance at every message. Messages for windows other than
    // the main one go to the default handler.
    if (g_ConsoleDialogWindow && g_ConsoleDialogWindow->HandleMessage(msg)) return;
    if (g_MainWindow && msg.window == g_MainWindow->GetWindow()) {
        MainWndProc(msg);
    } else {
        platform::DefaultWindowProc(msg);
    }
}

// Empties the message queue; false once the quit message arrives.
bool PumpMessages() {
    platform::WindowMessage msg;
    // Every waiting message is handled before the next step. A Quit message returns at once and
    // leaves the rest of the queue unhandled.
    while (platform::PeekWindowMessage(msg, true)) {
        if (msg.type == platform::MessageType::Quit) return false;
        DispatchWindowMessage(msg);
    }
    // Commands typed on the terminal run here, like those of the console dialog.
    for (const std::string& line : platform::TakeTypedLines()) g_ExecuteCommand(line.c_str());
    RunScheduledCommands();
    // Asked to end by a signal: the way "/exit" goes, so the game is closed,
    // its players left and the settings saved.
    if (const int signal = platform::TakeEndSignal()) {
        g_ConsolePrint(("WinMain::Caught " + platform::EndSignalName(signal) + "; shutting down.").c_str());
        if (g_MainWindow) g_MainWindow->PostClose();
    }
    return true;
}

// Server and client messages are applied before drawing and control, so both see the same network
// state. Because DrawFrame comes before StepFrame, each frame shows the world as it was before
// this step's input. Console lines are flushed only on frames that are not dropped.
void RunStep(void*) {
    // Messages received since the last step are applied between steps.
    if (g_UDPServer) g_UDPServer->ApplyReceived();
    if (g_UDPClient) {
        g_UDPClient->ProcessMessages();
        g_UDPClient->Tick();
    }
    DrawFrame();
    StepFrame();
    if (!g_DropFrame) FlushConsoleLines();
}

// Read on every pass, so a frame-rate or frame-drop setting changed from the console takes effect
// on the next pass.
FramePacing CurrentPacing() {
    FramePacing p;
    p.limit = g_RendererFrameRateLimit != 0;
    p.dropMethod = g_RendererFrameDropMethod;
    return p;
}

// One frame with the loading picture, before the long loads begin.
void ShowLoadingPicture(CTexture* picture) {
    g_BitmapController->BeginScene();
    g_BitmapController->Clear();
    platform::SpriteBatch* sprite = g_BitmapController->GetSprite();
    if (sprite) sprite->Begin();
    // Drawn 64 pixels in from the right and 32 up from the bottom; at 640x480 that is (576, 448).
    picture->Draw(g_ScreenWidth - 64, g_ScreenHeight - 32, 0xFFFFFFFF);
    if (sprite) sprite->End();
    g_BitmapController->EndScene();
    g_BitmapController->Present();
}

// A wait of 0 or less means the next step is already due, so the loop goes straight back to
// pumping messages. Otherwise it waits for a window message for part of the time and, if none
// arrives, sleeps for whatever remains of the wait.
bool MainLoopPass() {
    if (!PumpMessages()) return false;
    int64_t wait = FrameLoopPass(*g_FrameTimer, CurrentPacing(), platform::NowNs, RunStep, nullptr);
    if (wait <= 0) return true;
    // Sleep until the next step is due, waking early for window messages.
    const IdleWait plan = PlanIdleWait(wait);
    if (plan.windowMs > 0) {
        const int64_t start = platform::NowNs();
        // A message that arrives early ends the pass, so the next pass handles it without waiting
        // out the remaining sleep.
        if (platform::WaitWindowMessage(plan.windowMs)) return true;
        platform::SleepNs(wait - (platform::NowNs() - start));
    } else {
        platform::SleepNs(plan.sleepNs);
    }
    return true;
}

void RunAutoexec() {
    // Each line of autoexec.txt is trimmed and run as a console command, between the renderer's
    // BeginUpdate and EndUpdate. Without the file, only that pair runs.
    g_ExecuteCommand("/system Renderer.BeginUpdate");
    std::string path = GetProgramDir() + "autoexec.txt";
    if (FileExists(path)) {
        std::vector<std::string> lines;
        ReadFileLines(path, lines);
        for (std::string& line : lines) {
            TrimLine(line);
            g_ExecuteCommand(line.c_str());
        }
    }
    g_ExecuteCommand("/system Renderer.EndUpdate");
}

}  // namespace

namespace {
void DeleteRenderer();
}  // namespace

void SaveDesktopWindows() {}
void RestoreDesktopWindows() {}

// Made before Engine_Startup and freed by DestroyGlobalObjects in the reverse order.
void CreateGlobalObjects() {
    g_AutoComplete = new CAutoComplete();
    g_ConsoleHistory = new CConsoleHistory();
    g_FrameLock = new platform::RecursiveLock();
}

void DestroyGlobalObjects() {
    DeleteSingleton(g_FrameLock);
    DeleteSingleton(g_ConsoleHistory);
    DeleteSingleton(g_AutoComplete);
}

// The order of creation matters. The hooks are installed only once every singleton they connect
// exists, and the players are built before that. The audio object comes after the hooks.
void Engine_Startup() {
    g_ShuttingDown = 0;  // a process may run the engine more than once (tests)
    g_Random.SeedTime();
    WriteLogLine("log\\torvi.txt", nullptr);
    g_PackList = new CPackList();
    g_PackList->Mount(GetProgramDir() + "init\\archives.txt");
    InitAxisVectors();
    g_BitmapController = new CBitmapController();
    g_FrameTimer = new CFrameTimer();
    g_EffectList = new CEffectList();
    g_Camera = new CCamera();
    g_BombManager = new CBombManager();
    g_ResourceManager = new CResourceManager();
    CreateFaces();
    g_SystemFade = new CSystemFade();
    g_StaticSkyBox = new CStaticSkyBox();
    g_StaticHexaSkyBox = new CStaticHexaSkyBox();
    g_SkyModel = new CModelObject();
    g_SkyModel->m_Sky = 1;
    g_CountdownTrigger = new CCountdownTrigger();
    g_LandScape = new CLandScape();
    g_Input = new CInput();
    g_SoundManager = new CSoundManager();
    g_ScreenMarker = new CScreenMarker();
    g_ConsoleLog = new CConsoleLog();
    g_ConsoleInput = new CConsoleInput();
    g_UDPServer = new CUDPServer();
    g_UDPClient = new CUDPClient();
    g_Crosshair = new CCrosshair();
    g_Tube = new CTube();
    g_KernelLevelController = new CLevelControllerKernel();
    g_LevelController = new CLevelController();
    g_StaticGrid = new CStaticGrid();
    g_EffectSpawner = new CEffectSpawner();
    g_DamageIndicator = new CDamageIndicator();
    g_ComTelop = new CComTelop();
    g_TextGroup = new CTextGroup();
    g_Sprite2DGroup = new CSprite2DGroup();
    g_ModelGroup = new CTaskGroup();
    g_LevelScript = new CScript();
    g_EventScript = new CScript();
    g_StepScript = new CScript();
    g_StaticEroge = new CStaticEroge();
    g_StaticSky = new CStaticSky();
    g_RollTransition = new CRollTransition();
    g_DemoRecorder = new CDemoRecorder();
    g_DemoPlayer = new CDemoPlayer();
    g_NoiseEffect = new CNoiseEffect();
    g_TypeSelector = new CTypeSelector();
    // The sixteen client-side players start out of play; the local player is none of them.
    for (int i = 0; i < CPlayer::kSlotCount; ++i) g_Players[i] = new CPlayer(i, true);
    // All slots are cleared only after every slot has been built. The local player, numbered -1,
    // is separate from the slot array.
    for (CPlayer* p : g_Players) p->Clear();
    g_LocalPlayer = new CPlayer(-1, true);
    InstallSeams();
    SaveDesktopWindows();
    g_Audio = new CAudio();
}

// Loads the resources that need the window and the graphics device; GameStartup calls it only
// after the device has been initialized.
void Engine_InitAfterWindow() {
    g_ConsoleLog->InitResources();
    g_ConsoleInput->InitResources();
    g_StaticEroge->InitResources();
    g_ResourceManager->LoadAll();
    BindFaceTextures();
    g_ComTelop->CreateText();
    g_KernelLevelController->SetupMenus();
    g_LevelController->SetupMenus();
}

void Engine_Shutdown() {
    // The hooks are emptied first, so no hook can reach a singleton while the singletons are being
    // deleted below.
    RemoveSeams();
    DeleteSingleton(g_EffectList);
    DeleteSingleton(g_Input);
    DeleteSingleton(g_LandScape);
    DeleteSingleton(g_FrameTimer);
    DestroyFaces();
    DeleteSingleton(g_ResourceManager);
    DeleteSingleton(g_Audio);
    DeleteSingleton(g_CountdownTrigger);
    DeleteSingleton(g_SystemFade);
    DeleteSingleton(g_StaticSkyBox);
    DeleteSingleton(g_StaticHexaSkyBox);
    DeleteSingleton(g_SkyModel);
    DeleteSingleton(g_BombManager);
    DeleteSingleton(g_ScreenMarker);
    DeleteSingleton(g_SoundManager);
    DeleteSingleton(g_Crosshair);
    DeleteSingleton(g_Tube);
    DeleteSingleton(g_LocalPlayer);
    DeleteSingleton(g_UDPServer);
    DeleteSingleton(g_UDPClient);
    DeleteSingleton(g_StaticGrid);
    DeleteSingleton(g_ConsoleLog);
    DeleteSingleton(g_ConsoleInput);
    DeleteSingleton(g_Camera);
    DeleteSingleton(g_EffectSpawner);
    DeleteSingleton(g_DamageIndicator);
    DeleteSingleton(g_ComTelop);
    DeleteSingleton(g_TextGroup);
    DeleteSingleton(g_Sprite2DGroup);
    DeleteSingleton(g_ModelGroup);
    DeleteSingleton(g_LevelScript);
    DeleteSingleton(g_EventScript);
    DeleteSingleton(g_StepScript);
    DeleteSingleton(g_StaticEroge);
    DeleteSingleton(g_StaticSky);
    DeleteSingleton(g_RollTransition);
    DeleteSingleton(g_DemoPlayer);
    DeleteSingleton(g_DemoRecorder);
    DeleteSingleton(g_NoiseEffect);
    DeleteSingleton(g_TypeSelector);
    for (CPlayer*& p : g_Players) DeleteSingleton(p);
    // The task lists are cleared after the objects above and before the level controllers. The
    // renderer and the pack list go last.
    TaskListClear(g_EffectTasks);
    TaskListClear(g_OverlayTasks);
    DeleteSingleton(g_KernelLevelController);
    DeleteSingleton(g_LevelController);
    DeleteRenderer();
    RestoreDesktopWindows();
    if (g_PackList) {
        g_PackList->Clear();
        DeleteSingleton(g_PackList);
    }
}

namespace {
void DeleteRenderer() {
    if (!g_BitmapController) return;
    // The controller's device is released before the controller itself is deleted.
    g_BitmapController->Release();
    DeleteSingleton(g_BitmapController);
}
}  // namespace

bool GameStartup() {
    platform::UsePreciseSleeps();  // before any thread starts, so they inherit it
    g_ConsolePrint = ConsolePrint;
    InitLogLock();
    WriteLogLine("log\\console.txt", nullptr);
    // Only the log lock exists at this point, so it is the only thing to free on this early exit.
    if (!HasFirstLevel()) {
        // Said once, on the terminal and in the console log; nothing else is
        // made or saved in a folder that holds no game.
        g_ConsolePrint(("Torvi cannot start: the first level \"" + platform::NativePath(kFirstLevelDefine) +
                        "\" is missing; is \"" + platform::ProgramDir() + "\" the game folder?")
                           .c_str());
        DeleteLogLock();
        return false;
    }
    LoadLocalProfile();
    CreateGlobalObjects();
    Engine_Startup();

    int x = (GetScreenWidth() - g_ScreenWidth) / 2 / 2;
    int y = (GetScreenHeight() - g_ScreenHeight) / 2 / 2;
    g_MainWindow = new CMainWindow("TorviI", g_ScreenWidth, g_ScreenHeight, x, y);
    g_MainWindow->GetWindow()->SetTitle(kGameTitle);
    // Centring the window replaces the x and y given to the constructor just above.
    g_MainWindow->CenterOnScreen();
    g_ConsoleDialogWindow = new CConsoleDialog(g_MainWindow->GetWindow());
    platform::StartMirrorInput();

    g_ConsolePrint(kEngineBanner);
    for (const std::string& problem : g_PackList->GetMountProblems()) g_ConsolePrint(problem.c_str());
    // Autoexec runs after the window exists but before the graphics device is initialized, so its
    // renderer settings are already in the globals and trigger no device reset.
    RunAutoexec();
    g_Audio->Initialize();

    // This failure path takes apart the same objects GameShutdown does, in much the same order,
    // after a message box explains the problem.
    if (!g_BitmapController->Initialize(g_MainWindow->GetWindow())) {
        platform::ShowMessageBox(kDeviceFailureText, "");
        // From here on only shut-down runs: nothing may load a level.
        g_ShuttingDown = 1;
        // Nothing has run yet, but the objects made so far are still freed.
        Engine_Shutdown();
        DestroyGlobalObjects();
        DeleteSingleton(g_ConsoleDialogWindow);
        DeleteSingleton(g_MainWindow);
        DeleteLogLock();
        DeleteTempFolder();
        platform::StopMirrorInput();
        return false;
    }
    g_BitmapController->SetClearColor(0, 0, 0);
    if (platform::GfxDevice* device = g_BitmapController->GetDevice()) device->SetViewport(g_Viewport);
    g_BitmapController->SetFogRange(0, 0);
    g_BitmapController->SetFog(0);
    g_BitmapController->SetSceneProjection();
    g_MainWindow->Show();
    g_ResourceManager->LoadStartupSet();
    g_ConsoleDialogWindow->Open();
    g_ConsolePrint("Startup Torvi Engine.");
    auto loading = std::make_unique<CTexture>();
    // The loading picture is loaded with the texture format chosen by the settings, and it is
    // freed once the resources that need the window are loaded.
    loading->LoadFromResource("texture\\nowloading", g_RendererTextureFormat);
    ShowLoadingPicture(loading.get());
    g_Input->Create(g_MainWindow->GetWindow(), true, true, true);
    g_Input->SetDefaultMoveKeys();
    Engine_InitAfterWindow();
    g_ConsoleDialogWindow->Hide();
    SetConsoleStartupMode(0);
    loading.reset();
    g_AutoComplete->LoadFromFile(GetProgramDir() + "init\\autocomplete.txt");
    CreateHUD();
    DeleteTempFolder();
    // The first level is "logo"; its define file is the one HasFirstLevel checked for.
    g_LevelController->LoadLevel("logo", nullptr);

    // The timer restarts here, after all the loading, before the first loop pass.
    g_FrameTimer->Reset();
    g_FrameTimer->Tick();
    return true;
}

bool GameLoopPass() { return MainLoopPass(); }

// g_ShuttingDown is set first. The client leaves the server before it is deleted, and the server
// and HUD go before Engine_Shutdown takes down the rest.
void GameShutdown() {
    g_ShuttingDown = 1;
    g_ConsolePrint("WinMain::Enter Shutdown Sequence.");
    if (g_UDPClient) {
        g_UDPClient->Disconnect();
        DeleteSingleton(g_UDPClient);
    }
    DeleteSingleton(g_UDPServer);
    DestroyHUD();
    Engine_Shutdown();
    DestroyGlobalObjects();
    platform::StopMirrorInput();
    // Console lines still in the queue are written out before the console windows are deleted.
    FlushConsoleLines();

    DeleteSingleton(g_ConsoleDialogWindow);
    DeleteSingleton(g_MainWindow);
    // As at load: with no frame left to move them, lines printed from now on
    // go out at once instead of piling up in the queue.
    SetConsoleStartupMode(1);
    DeleteLogLock();
    DeleteTempFolder();
}

// Returns 1 when start-up fails and 0 after the loop ends normally. End signals are routed to a
// shut-down request only once start-up has succeeded.
int WinMain() {
    if (!GameStartup()) return 1;
    platform::LetEndSignalsAskForShutdown();
    while (GameLoopPass()) {
    }
    GameShutdown();
    return 0;
}
