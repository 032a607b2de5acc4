// Shared inside the video service: the queue's hooks for the SDL backend and
// the SDL handle the GL device draws on. Not for game code.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/video/window.h"

struct SDL_Window;

namespace platform {

// The SDL window behind a window; null for a null window.
SDL_Window* SdlHandleOf(Window* window);

// Appends a message without waking anybody (the pumping thread itself).
void QueueMessageFromPump(const WindowMessage& msg);
// Set by the SDL backend once SDL video is up: the queue then pumps SDL.
void SetSdlPump(void (*pump)(), bool (*wait)(uint32_t timeoutMs), void (*wake)());

void GetNullDesktopSize(int& width, int& height);
void GetNullCursorPos(int& x, int& y);
std::vector<DisplayMode> GetNullDisplayModes();
std::string GetNullClipboardText();
void SetNullClipboardText(const std::string& cp932);
// The message box of a run without a display: one line on stderr.
void LogMessageBox(const std::string& cp932Text, const std::string& cp932Caption);

}  // namespace platform
