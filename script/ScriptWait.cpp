/*
 * Counts how long the game has waited for a script's answer and reports a wait that reaches its
 * bound. A caller resets a wait with ScriptWait_Start and then passes it each frame's step.
 * ScriptWait_Over does the counting, and the two Passed functions build on it, adding the report.
 * The names in the reports come from the VM's live objects and from what ScriptSites keeps.
 */
#include "script/ScriptWait.h"

#include <cstdio>

#include "script/ScriptSites.h"
#include "sdk/os/OS.h"

namespace {

// The script that defines the global function now, or null.
const char* WaitedScript(u32 id) {
  const VM::VarType* global = VM::maObjects ? VM::GetVar(id) : nullptr;
  const VM::VMObject* object = global && VM::IsFunction(global) ? VM::GetFunction(global) : nullptr;
  // A native has no script file to name, so it gives null like a missing global does, and the
  // report leaves the script out.
  if (!object || object->kind != VM::KIND_FUNCTION || !object->func || object->func->native) return nullptr;
  return ScriptSites_FileName(object->func->file);
}

}  // namespace

void ScriptWait_Start(DScriptWait* wait) { *wait = {}; }

// With a bound of 10 and steps of 0.25, the 40th call brings waited to 10 and returns true. Later
// calls return false until ScriptWait_Start clears passed. A zero or negative step adds nothing.
bool ScriptWait_Over(DScriptWait* wait, f32 dt, f32 bound) {
  if (wait->passed) return false;
  if (dt > 0) wait->waited += dt;
  if (wait->waited < bound) return false;
  wait->passed = true;
  return true;
}

bool ScriptWait_Passed(DScriptWait* wait, f32 dt, f32 bound, DScriptFunction function, const char* awaited,
                       const char* then) {
  return ScriptWait_PassedUncalled(wait, dt, bound, function, awaited, nullptr, then);
}

bool ScriptWait_PassedUncalled(DScriptWait* wait, f32 dt, f32 bound, DScriptFunction function, const char* awaited,
                               const char* held, const char* then) {
  // Testing the bound first keeps the lookups and the formatting out of every frame but the one
  // that reports.
  if (!ScriptWait_Over(wait, dt, bound)) return false;
  char id[16];
  std::snprintf(id, sizeof id, "0x%08X", function.id);
  // The function's own name comes first, then the one kept for its identifier, and last the
  // identifier in hex, so 42 shows as 0x0000002A.
  const char* name = function.name ? function.name : ScriptSites_Name(function.id);
  char script[160] = "";
  if (const char* file = WaitedScript(function.id)) std::snprintf(script, sizeof script, " of script \"%s\"", file);
  if (held)
    OSReport("Game: the game has waited %g s for function \"%s\"%s to call %s, but could not call it: %s; %s\n",
             double(bound), name ? name : id, script, awaited, held, then);
  else
    OSReport("Game: the game has waited %g s for function \"%s\"%s to call %s; %s\n", double(bound), name ? name : id,
             script, awaited, then);
  return true;
}

void ScriptWait_SayFunction(VM::VMObject* function, char* out, size_t size) {
  // A null function gets identifier 0, which ends in the wording for a function without a name.
  const u32 id = function ? VM::GetFunctionName(function) : 0;
  const char* name = ScriptSites_Name(id);
  char shown[16];
  std::snprintf(shown, sizeof shown, "0x%08X", id);
  const bool scripted = function && function->kind == VM::KIND_FUNCTION && function->func && !function->func->native;
  const char* file = scripted ? ScriptSites_FileName(function->func->file) : nullptr;
  char script[160] = "";
  if (file) std::snprintf(script, sizeof script, " of script \"%s\"", file);
  if (id == 0)
    std::snprintf(out, size, "a function without a name%s", script);
  else
    std::snprintf(out, size, "function \"%s\"%s", name ? name : shown, script);
}
