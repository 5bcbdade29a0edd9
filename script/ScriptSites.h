// What the scripts' code says about the global functions it calls and hands
// to the game's natives, read from each file as it is compiled. The machine
// runs on identifiers alone; these keep the names and places, so that a call
// of a function no script defines, or one handed to a native, is named with
// its script and line, and so that a disc lacking a function the game cannot
// go on without is refused once its scripts are in. Fixed tables: what does
// not fit is left unnamed (said by its script and line alone). Main thread
// only.
#pragma once
#include "sdk/Types.h"

class IntermediateFunction;

// A native that keeps a script function handed to it: a method of a global
// object (object "overlay", native "pushfunction") or a global function
// (object null), the argument slot that holds the function (a method's object
// is its slot 0), and whether the game cannot go on without the function (a
// menu that has no step, a request whose answer never comes).
struct DScriptHanded {
  const char* object;
  const char* native;
  int slot;
  bool required;
};

// A place of the code that calls or hands a global by name.
struct ScriptSite {
  u32 file;    // the script's identifier
  s32 line;    // -1 where the code has no line
  u32 id;      // the global's identifier
  s16 handed;  // the row of the handed table it is handed to; -1 for a call
};

// Forgets every site and file name; the handed table stays.
void ScriptSites_Reset();
// The natives whose handed functions are read (the table outlives its use).
void ScriptSites_SetHanded(const DScriptHanded* rows, int count);
const DScriptHanded* ScriptSites_HandedRow(int row);
// Keeps the file's name under its identifier.
void ScriptSites_AddFile(u32 file, const char* name);
// The file's name, or null.
const char* ScriptSites_FileName(u32 file);
// Reads the sites of one function of the file as the compiler ends it (its
// operations are gone after): the globals it calls (but the natives
// registered now) and those it hands to the table's natives. A file that
// then fails to load has its sites dropped by its loader.
void ScriptSites_Read(const IntermediateFunction* function, u32 file);
// Forgets the sites of the file.
void ScriptSites_Drop(u32 file);
// The name kept for the identifier, or null.
const char* ScriptSites_Name(u32 id);
// The sites kept, in the order they were read.
int ScriptSites_Count();
const ScriptSite* ScriptSites_At(int i);
