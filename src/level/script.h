// CScript: the scripts of one script file, run by name, by frame count or
// one step per Enter. Three live for the whole run:
//
//   g_LevelScript  the scene script: LoadFile, timed; its frame step runs the
//                  script named by its age, so "0:{", "60:{", "30:..." run at
//                  frames 0, 60 and 90; "-1" is its skip script
//   g_EventScript  LoadEventFile, named; Run("ShootingDown", killer, victim)
//   g_StepScript   LoadMessageFile, stepped; RunNext on each Enter
//
// Script text is commands separated by ";", each handed to ExecuteLine,
// which passes it to g_ScriptCommandProc (the command vocabulary lives
// elsewhere; while none is installed every command is unknown and does
// nothing).
#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "engine/task.h"

class CScript;

// Runs one command line for a script. Null: every command does nothing.
using ScriptCommandProc = void (*)(CScript& script, const char* line);
extern ScriptCommandProc g_ScriptCommandProc;

// The screen objects a script reset and the skip script clear. They belong to
// the screen elements, which install these once those objects exist; a null
// hook does nothing.
struct CScriptScreenHooks {
    void (*ResetTelop)() = nullptr;    // the telop's children (CComTelop::ResetChildren)
    void (*ClearSprites)() = nullptr;  // every 2D sprite (DeleteAll on the sprite group)
    void (*ResetFade)() = nullptr;     // the screen fade (CSystemFade::Reset)
};
extern CScriptScreenHooks g_ScriptScreenHooks;

class CScript : public CTask {
public:
    enum Mode : int32_t { kModeNone = -1, kModeTimed = 0, kModeNamed = 1, kModeStepped = 2 };
    using CompletionProc = void (*)(int32_t result);

    // Dead until Start, so its frame step does nothing.
    CScript();
    ~CScript() override;

    // Slot 1: clears the scene models, the 2D sprites and the telop, and
    // releases the controls. Position and rotation are left alone.
    void Reset() override;
    // Slot 14: nothing while dead; else one frame older, then runs the
    // script named by the new age.
    void Update() override;
    // A killed script runs nothing more, so it gives the controls back.
    void Kill() override;

    // A null path or one naming nothing leaves everything as it was.
    // Otherwise the store is emptied and, when the file can be read, filled
    // from it and the mode set (0 timed, 1 named, 2 stepped).
    void LoadFile(const char* path);
    void LoadEventFile(const char* path);
    void LoadMessageFile(const char* path);
    // The same from a file's bytes already in memory; `name` stands for the
    // path in log lines.
    void LoadText(const uint8_t* data, size_t size, Mode mode, const char* name);
    // Empties the store and gives the controls back.
    void Clear();

    // Timed: age 0, alive, then "0". Stepped: step 0, then "0". Else "0".
    void Start();
    // Runs the named script; with a non-null a, "<a>" and "<b>" in its text
    // become a and b first (a null b counts as ""). Unknown names do nothing.
    void Run(const char* name, const char* a, const char* b);
    void RunNamed(const char* name) { Run(name, nullptr, nullptr); }
    // The next step of a stepped script: "1", "2", ...
    void RunNext();
    // Takes the controls when there is something to run.
    void RequestRun();
    // Skips the scene: clears the fade, the telop and the 2D sprites, then
    // runs "-1" when there is one.
    void RunScriptMinus1();

    // One command line, through g_ScriptCommandProc.
    void ExecuteLine(const char* line);

    bool HasScript(const std::string& name) const { return m_Store.count(name) != 0; }

    int32_t m_Mode = kModeNone;
    int32_t m_StepCounter = 0;
    std::map<std::string, std::string> m_Store;  // script name -> text
    uint8_t m_ControlLock = 0;                   // 1: the script holds the controls
    CompletionProc m_Callback = nullptr;         // called with 0 by "Exit"
    int32_t m_TelopPriority = 0;

private:
    void Load(const char* path, Mode mode);
    // Splits text at ";" and executes the pieces in order.
    void ExecuteText(const std::string& text);
};

// The scene, event and message scripts; made by engine start-up.
extern CScript* g_LevelScript;
extern CScript* g_EventScript;
extern CScript* g_StepScript;
