/*
 * Maps a task's state and timers to a draw alpha and sends screen error lines to the console hook
 * when one is set.
 */
#include "ui/transition.h"

#include "foundation/consolehooks.h"
#include "engine/task.h"

float GetTimedAlpha(const CTask& task) {
    switch (task.State) {
        case CTask::kWaiting: return 1.0f - task.GetWaitRatio();
        case CTask::kAlive: return 1.0f;
        case CTask::kFading: return task.GetFadeRatio();
        default: return 0.0f;
    }
}

void PrintScreenError(const char* line) {
    if (g_ConsolePrint) g_ConsolePrint(line);
}
