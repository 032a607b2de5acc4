// The script command vocabulary: what one line of a level script (or of the
// console's "/scene" line) does. A line is ","-separated tokens, the first
// naming the command ("Static.Tube.Show,1", "Audio.PlayBGM,title"); each
// command acts at once on a global object of another subsystem. Unknown
// commands and a first token starting with "//" do nothing.
//
// Script text is untrusted: a missing argument reads as "" or 0, a float
// that is not a finite number (or does not fit a float) refuses the command
// with a logged line, and objects that do not exist yet are skipped.
//
// Start-up installs the executor once the singletons exist:
//   InstallScriptCommands();   // g_ScriptCommandProc = ExecuteLine_core
#pragma once
#include <cstdint>

class CScript;
class CStaticTexture;

// What the commands need of parts that are not part of the world or the
// screen: the client level controller and the game server. Each fills its
// entries while it exists; a null entry makes its command do nothing.
struct CScriptCommandHooks {
    // "Static.Texture.Add": the client level controller takes the new quad,
    // steps it each frame and deletes it at the next level load. Null: no
    // quad is made.
    void (*AddStaticTexture)(CStaticTexture* texture) = nullptr;
    // "Chain": CLevelControllerKernel::LoadLevel(map, suffix) on the client
    // level controller. The command passes a null suffix, which the loader
    // reads as the local player's character name.
    bool (*LoadLevel)(const char* map, const char* suffix) = nullptr;
    // "Rule.AddNPC": CUDPServer::AddNPC(type) on the game server.
    void (*AddNPC)(int32_t type) = nullptr;
};
extern CScriptCommandHooks g_ScriptCommandHooks;

// Runs one command line for `script` (which matters for "Exit" and the
// telop priority of "System.Com"). A null line does nothing.
void ExecuteLine_core(CScript& script, const char* line);

// g_ScriptCommandProc := ExecuteLine_core.
void InstallScriptCommands();

// The console's "/scene" command: the line from its eighth character on (what
// follows "/scene ") runs on the scene script; "/scene" alone runs nothing.
// `line` is the whole console line, whose first word is "/scene".
void ExecuteSceneConsoleLine(const char* line);

// The faces "System.Com" names, in the resource manager's order, and their
// expressions in CFace order; -1 when unknown.
int FindScriptFace(const char* name);
int FindScriptExpression(const char* name);
