#include "engine/tasklist.h"

#include <utility>

#include "engine/task.h"

CTaskList g_OverlayTasks;
CTaskList g_EffectTasks;

void TaskListAdd(CTaskList& list, CTask* task) {
    if (task) list.push_back(task);
}

void StepTaskList(CTaskList& list) {
    // Indices, not iterators: a step may append to the list.
    for (size_t i = 0; i < list.size();) {
        CTask* t = list[i];
        if (t->State == CTask::kDead) {
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            delete t;
            continue;
        }
        t->Frame();
        ++i;
    }
}

void TaskListClear(CTaskList& list) {
    // A destructor that spawns another task puts it into the list again; keep going until it stays empty.
    while (!list.empty()) {
        CTaskList doomed;
        doomed.swap(list);
        for (CTask* t : doomed) delete t;
    }
}

void TaskListDeleteAll() { TaskListClear(g_EffectTasks); }
