// The program's own steps: the draw step, the control step and the main
// window's procedure, which compose every subsystem below them.
#pragma once
#include "platform/video/window.h"

// One draw step and one control step, in their fixed orders.
void DrawFrame();
void StepFrame();

// The status display's lamps: the game server has a game open; the client
// is connected.
bool IsServerLampLit();
bool IsClientLampLit();
// Hands the status display what it shows of the camera, the network and the
// draw counters.
void FillStatusReadouts();
// Gives the chat log its band for this step: clear of the portraits' places,
// the crosshair's cell in first person, the shown message window's text,
// the texts that stay (the result's column, a script's prompt), the score
// panel's rows while it shows and the open menu's items (the draw step runs
// it before the chat's turn).
void PlaceChatLines();

// The main window's procedure; everything it does not handle goes to the
// default procedure.
void MainWndProc(const platform::WindowMessage& msg);
