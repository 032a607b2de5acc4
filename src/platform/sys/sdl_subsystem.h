// Leaving SDL's subsystems, for the platform services that use SDL (only
// they include this).
#pragma once
#include <SDL.h>

namespace platform {

// Quits the subsystems in `flags` (0 after one that did not start). Once
// none is up, this thread's SDL data (its last error text) goes too: SDL
// keeps it to the end of the thread, and the main thread's outlives the
// leak check at exit.
inline void QuitSdlSubSystem(Uint32 flags) {
    if (flags) SDL_QuitSubSystem(flags);
    if (SDL_WasInit(0) == 0) SDL_TLSCleanup();
}

}  // namespace platform
