// What the full-screen transitions and the timed screen elements share.
//
// The transitions themselves: CSystemFade (ui/fade.h, "System.Fadein"),
// CNoiseEffect (ui/noise.h, "Noise") and CRollTransition (ui/roll.h,
// "System.Transition Roll"); all times are in frames.
#pragma once

class CTask;

// The draw alpha of a screen element with timed appearance, from the task's
// own timers: rising from 0 to 1 while it waits, 1 while alive, the fade
// ratio while fading, 0 once dead.
float GetTimedAlpha(const CTask& task);

// Writes one error line through the print hook.
void PrintScreenError(const char* line);
