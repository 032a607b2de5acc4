// The two global task lists. Each owns its tasks: a task in a list is deleted
// by the list's walk (once dead) or by TaskListDeleteAll, never by anyone else.
#pragma once
#include <vector>

class CTask;

using CTaskList = std::vector<CTask*>;

extern CTaskList g_OverlayTasks;  // cut-in panels and their portraits
extern CTaskList g_EffectTasks;   // transient world effects, emptied at every level load

// Appends a new task; the list owns it from now on. Null is ignored.
void TaskListAdd(CTaskList& list, CTask* task);

// Steps every task of the list once in order and deletes the dead ones. A
// task appended during the walk is stepped in the same walk; one that dies in
// its own step is deleted at its turn in the next walk, without another step.
void StepTaskList(CTaskList& list);

// Deletes every transient world effect (level load). The overlay list is left alone.
void TaskListDeleteAll();

// Deletes every task of a list (shut-down).
void TaskListClear(CTaskList& list);
