// What the scripts' code says about the globals it uses, read from each file
// as it is compiled. The machine runs on identifiers alone; these keep the
// names and places, so that a name no script gives is named with the script
// and line that read it (call it, hand it over, store its value, take a method
// or a field of it, compute with it), once the scripts are in, or where the game
// meets it. They also keep every name a script of the disc defines or
// assigns (a file read for its names only included), which tells a name the
// disc never gives from one that holds no function yet. Fixed tables: a name
// that does not fit is left unnamed (said by its script and line alone); a
// place or a name of the disc past its table's room is not kept, which is
// said once. They are kept while the script manager is up, from its Create to
// its Destroy; a compile without it keeps nothing. Main thread only.
#pragma once
#include "sdk/Types.h"

class IntermediateFunction;

// A native that keeps a script function handed to it: a method of a global
// object (object "overlay", native "pushfunction") or a global function
// (object null), the argument slot that holds the function (a method's object
// is its slot 0), and whether the game waits for the function's call (the
// answer to a request: a load's "loaded" callback), so that a run in which
// it is handed none would wait for ever.
struct DScriptHanded {
  const char* object;
  const char* native;
  int slot;
  bool awaited;
};

// A script global the engine gives only once the game is further on than
// the scripts' first check (a world's or a mission's managers, their
// objects and numbers): by its name, or by its identifier where the engine
// knows none (name null).
struct DScriptGlobal {
  const char* name;
  u32 id = 0;
};

// How a place of the code uses a global.
enum : u8 {
  SITE_CALLED,  // calls it
  SITE_HANDED,  // hands it to a native of the handed table
  SITE_PASSED,  // hands it to any other call: a script function's, a native's
  SITE_READ,    // reads it as a value: an operand, an object indexed, a result returned, a value stored
  SITE_METHOD,  // calls a method of it (callee: "object:method")
};

// A place of the code that uses a global by name.
struct ScriptSite {
  u32 file;    // the script's identifier
  s32 line;    // -1 where the code has no line
  u32 id;      // the global's identifier
  u32 callee;  // SITE_PASSED, SITE_METHOD: the identifier of the call's kept name; 0 where the code gives none
  s16 handed;  // SITE_HANDED: the row of the handed table; else -1
  u8 use;      // SITE_*
  u8 guarded;  // the function tests the global for being there before this use
};

// Forgets every site, file name and name the disc gives; the handed table
// stays.
void ScriptSites_Reset();
// The script manager's life: from Open, which forgets what was kept, the
// compiles keep what they read; Close forgets it and keeps nothing more.
void ScriptSites_Open();
void ScriptSites_Close();
// The natives whose handed functions are read (the table outlives its use).
void ScriptSites_SetHanded(const DScriptHanded* rows, int count);
const DScriptHanded* ScriptSites_HandedRow(int row);
// The globals the engine gives later (the table outlives its use): a use
// of one is no use of a missing name.
void ScriptSites_SetEngineGlobals(const DScriptGlobal* rows, int count);
bool ScriptSites_EngineGives(u32 id);
// The row of the native, shown as "object:method" (a global function by its
// name), for that argument slot; -1 when the table has none.
int ScriptSites_HandedRowOf(const char* native, int slot);
// Keeps the file's name under its identifier.
void ScriptSites_AddFile(u32 file, const char* name);
// The file's name, or null.
const char* ScriptSites_FileName(u32 file);
// Reads one function of the file as the compiler ends it (its operations are
// gone after): the globals it calls (but the natives registered now), hands
// over, stores and reads as values otherwise, and the names it defines (its
// own, kept as a name too) and assigns. A file that then fails to load has its sites dropped by
// its loader; the names it gives stay.
void ScriptSites_Read(const IntermediateFunction* function, u32 file);
// Forgets the sites of the file.
void ScriptSites_Drop(u32 file);
// Whether a script of the disc read this run defines or assigns the global.
bool ScriptSites_DiscGives(u32 id);
// Whether one defines it as a function.
bool ScriptSites_DiscDefines(u32 id);
// The identifier of the first script read this run that defines it as a
// function, whose name ScriptSites_FileName gives; 0 when none does.
u32 ScriptSites_DiscDefiner(u32 id);
// The name kept for the identifier (a global the code uses, a function it
// defines), or null.
const char* ScriptSites_Name(u32 id);
// Keeps the text of a quoted name the code gives ('t_menu') under its
// identifier, as it was written, for the messages that name what a script
// handed a native; a name past the table's room is not kept.
void ScriptSites_KeepQuoted(u32 id, const char* text, int length);
// The text kept for the quoted name's identifier, or null.
const char* ScriptSites_QuotedName(u32 id);
// The sites kept, in the order they were read.
int ScriptSites_Count();
const ScriptSite* ScriptSites_At(int i);
