// The script layer's front for the rest of the game: creates the machine,
// loads and unloads script files, registers native functions and class
// methods, calls scripts at once or at the end of the frame, runs script
// timers, and offers the built-in functions and saved tables.
//
// Every frame ends with Update(dt), after the machine's collection: timers
// first, then every queued call, oldest first. Main thread only.
#pragma once
#include <cstdarg>
#include <cstddef>

#include "core/VecTypes.h"
#include "script/VM.h"

struct Queue;
struct DynArray;
struct DScriptHanded;
struct DScriptGlobal;

// What a run has said once, by key: past the capacity one line says that
// further ones go unsaid (what they are, in that line's words).
struct DScriptSaidOnce {
  enum : int { CAPACITY = 64 };
  u32 keys[CAPACITY];
  s32 count;
  bool full;  // one more came past the capacity, which was said
};

// One method of a script class: its short name (the key in the class table),
// its argument count (the object itself included; -1: any), its native, its
// long name when the row gives one (else "<word>_<name>"), and the kinds of
// the arguments a script hands it, its object aside (see VMNativeArgs.cpp;
// null: not checked). A script's call of it that does not hand it its object
// or those arguments is said, with the script's place.
struct DScriptMethod {
  const char* name;
  int nargs;
  VM::NativeFn native;
  const char* longName = nullptr;
  const char* args = nullptr;
};

// A script class's rows of natives, listed where they are written, on one
// list for the program: a test reaches every method the game hands the
// scripts through it, whether or not a run made the class's table (most are
// made with the first object of their class). Each is a static object of the
// file that writes the rows (DSCRIPT_NATIVES), linked as the program starts;
// nothing is allocated.
struct DScriptNatives {
  const char* word;  // the class's word: its methods' long names begin with it
  const DScriptMethod* rows;
  int count;
  const DScriptNatives* next;
  static inline const DScriptNatives* spFirst = nullptr;
  DScriptNatives(const char* classWord, const DScriptMethod* classRows, int rowCount)
      : word(classWord), rows(classRows), count(rowCount), next(spFirst) {
    spFirst = this;
  }
};
#define DSCRIPT_NATIVES_JOIN(a, b) a##b
#define DSCRIPT_NATIVES_NAMED(word, rows, count, n) \
  const DScriptNatives DSCRIPT_NATIVES_JOIN(gDScriptNatives, n)(word, rows, count)
#define DSCRIPT_NATIVES_COUNTED(word, rows, count) DSCRIPT_NATIVES_NAMED(word, rows, count, __COUNTER__)
#define DSCRIPT_NATIVES(word, rows) DSCRIPT_NATIVES_COUNTED(word, rows, int(sizeof rows / sizeof rows[0]))

// A global script function the engine calls by its identifier, and the name
// the disc's scripts give it: identifiers are not turned back into names at
// run time, so the caller keeps the name for its messages. It is null where
// the identifier comes from the game's data, whose readers keep the names of
// the script functions it names (ReverseCrc32Mgr::Keep); a message shows that
// name, or the identifier where none was kept (a binary file holds none).
struct DScriptFunction {
  u32 id;
  const char* name;
};

// A function the game cannot go on without, and the script of the disc that
// holds it.
struct DScriptRequired {
  DScriptFunction function;
  const char* file;
};

// Why a disc cannot be played: a script that did not load (function and
// native null); one that lacks a function the game cannot go on without
// (function set); a call of a native that waits for a function and is
// handed none (native set, with the line of the call, and function where
// the code names one); or a fault of the code the game waits on for the call
// of a native (faulted, with native, and the script, function and line at
// fault).
struct DScriptFailure {
  const char* file;      // the script; null where no script makes the call
  const char* function;  // its name, else "0x%08X"
  const char* native;    // "object:method"
  int line;              // -1 where not known
  bool faulted = false;
};

class DScriptMgr {
 public:
  enum : int { DELAYED_CALL_CAPACITY = 100, DELAYED_CALL_ARGS = 10 };
  enum : u32 { PRECOMPILED_MAGIC = 0x1BADBABE };

  // A call queued for the end of the frame; its arguments are copies, and the
  // objects among them and the function are locked until it runs or is flushed.
  struct DelayCall {
    s32 nargs;
    VM::VarType args[DELAYED_CALL_ARGS];
    VM::VMObject* function;
  };

  static void Create(unsigned objects, unsigned tablePages, unsigned entryPages);
  static void Destroy();
  static void Update(float dt);

  // Source text is compiled; a buffer whose first word is PRECOMPILED_MAGIC is
  // a precompiled image, checked whole before anything of it is installed.
  // 1 when the file's functions were installed, 0 when none was: a function the
  // machine cannot take fails the whole file, with a message naming it. A file
  // that fails (no buffer stands for one that could not be read, which its
  // reader has named, so nothing more is printed for it) is then handed to
  // the load-failure callback, when one is set.
  static int LoadScript(const char* buffer, int length, const char* fileName);
  // The game cannot run on without the scripts of its disc: its owner stops
  // it here rather than let it wait for functions that never come: a file
  // that did not load (LoadScript), a required function the loaded scripts
  // lack (CheckRequired), a function the game waits for that it is not
  // handed (HandedFunction). Null (the default) leaves a failure to
  // LoadScript's and CheckRequired's results.
  typedef void (*LoadFailedCB)(const DScriptFailure& failure);
  static void SetLoadFailedCB(LoadFailedCB callback) { mpLoadFailedCB = callback; }
  // 1 when every function of the list is defined by the loaded scripts, as
  // they stand where the game calls it (a script read for its names alone
  // defines nothing it can call); else 0, the first one missing handed to
  // the load-failure callback with its file (by its identifier, "0x%08X",
  // where neither the list nor the data's readers name it), after a line
  // that names the script of the disc defining it, if one was read.
  static int CheckRequired(const DScriptRequired* functions, int count);
  // Reads a script of the disc that is not loaded for the names it gives
  // (the functions it defines, the globals it assigns), installing nothing
  // and saying nothing of its faults, which its load says: a name only it
  // gives is no missing one. Nothing for a precompiled image, which keeps no
  // names, nor for a loaded file, whose names are known; one line, and
  // nothing read, for a file larger than a compile takes on its own heap.
  // 1 when it compiled.
  static int ReadNames(const char* buffer, int length, const char* fileName);
  static void UnloadScript(const char* fileName, int onlyFunctions);

  // The natives that keep a script function handed to them (see
  // ScriptSites.h): the scripts' code is read for the functions it hands
  // them as it is compiled, so set before the scripts load.
  static void SetHandedFunctions(const DScriptHanded* rows, int count);
  // The globals the engine gives only once the game is further on than the
  // title (see ScriptSites.h), which a check of the scripts' uses takes as
  // given. At a later check, one the engine gave since the first that the
  // table lacks (other than a function) is a debug line.
  static void SetEngineGlobals(const DScriptGlobal* rows, int count);
  // The function a native is handed in that argument slot; null when the
  // slot is not given, or (said once a run, with the native, the script and
  // line that hand it and the function's name where the code names one)
  // when it holds no function. native shows as "object:method". Where the
  // running native's declaration lets a call leave the slot out, nil there is
  // the function left out (null, nothing said), unless the call names a
  // function no script gives. A native that waits for the function (an
  // awaited row) handed anything else, or nothing (the call leaves out a
  // slot it may not), is a bad disc, whatever brought the value: it goes to
  // the load-failure callback with the script and line of the call.
  static VM::VMObject* HandedFunction(int nargs, int slot, const char* native);
  // The faults of the scripts' running code so far, said or not: taken before
  // a call of a script function whose answer the game waits for.
  static unsigned Faults();
  // The game waits for the answer of a script function it has just called,
  // the call of the native `awaited` ("object:method"), which has not come: a
  // fault of the scripts' code since `faults` (what Faults() gave before the
  // call) leaves that answer missing, and so the game waiting for good. It
  // goes to the load-failure callback with the script, the function and the
  // line at fault. Nothing without a fault since.
  static void AwaitedCallFaulted(unsigned faults, const char* awaited);
  // For a native to which nil means "none": whether the running call's code
  // hands it a function by a name no script defines (said as above), rather
  // than nil.
  static bool HandsMissingFunction(const char* native);
  // Once the scripts are in: says each global the loaded scripts read as a
  // value (call, hand over, store, index, take a method of, compute with,
  // compare, return, loop over) that is not there, that no script of the
  // disc read this run defines or assigns and that the engine does not give
  // later, once a run, with the first script and line that use it (a test
  // of whether it is there, "if g", "not g", "g and x", "g == nil", is no
  // use, and a use the function guards with one is left out). Refuses
  // nothing: a name only the run can settle is said where the game meets
  // it. Returns how many it said. The first check also says each call of
  // the game held back since HoldMissingCalls whose function is still
  // missing (these are not counted).
  static int CheckUses();
  // The game's scripts are still coming in (the boot, until the title's are
  // in and checked): a function the game calls that the scripts loaded so
  // far do not define may come with a later one. Its call does nothing, as
  // ever, and is said (as CalledFunction says it) only if the function is
  // still missing at the first CheckUses.
  static void HoldMissingCalls();

  // args: the kinds of the arguments a script hands the native (see
  // VMNativeArgs.cpp; null: not checked).
  static void AddFunction(const char* name, int nargs, VM::NativeFn fn, void* userdata, const char* args = nullptr);
  // The method is stored in the class table under its short name; the long
  // name ("timer_destroy") only names the function object and is no global.
  // A script's call of it must hand it an object of the class first.
  static void AddClassFunction(VM::VMObject* classTable, const char* name, const char* longName, int nargs,
                               VM::NativeFn fn, void* userdata, const char* args = nullptr);
  // Adds the methods to a class table, in their order (scripts and the reverse
  // lookups of names see them so); each long name is the row's own or
  // "<word>_<name>", and each native finds userdata as its function's.
  static void AddClassMethods(VM::VMObject* classTable, const char* word, const DScriptMethod* methods, int count,
                              void* userdata = nullptr);
  // A new class table, locked, holding the methods as above. Null when the
  // table cannot be made.
  static VM::VMObject* NewClassTable(const char* word, const DScriptMethod* methods, int count,
                                     void* userdata = nullptr);
  // The class table the slot keeps, made as NewClassTable makes it on the
  // first call; null while it cannot be made (the next call tries again).
  static VM::VMObject* ClassTable(VM::VMObject** slot, const char* word, const DScriptMethod* methods, int count) {
    if (!*slot) *slot = NewClassTable(word, methods, count);
    return *slot;
  }

  static void Call(unsigned name, int nargs, int resultSlot);
  static void Call(VM::VMObject* function, int nargs, int resultSlot);
  // The global function the game calls, or null when the scripts define none
  // under its identifier: that is said once per identifier and run, with the
  // function's name (its identifier when neither the caller nor the data's
  // readers name it) and the place that calls it, and the caller does nothing. Identifier 0 names no
  // function and is not said.
  static VM::VMObject* CalledFunction(DScriptFunction function, const char* place);
  // Calls the global function with copies of the values as its arguments,
  // placed above the running native function's own (from slot 0 outside a
  // script), so native code may call scripts while it runs; nothing (said as
  // CalledFunction says it) when the name is no function.
  static void CallWith(DScriptFunction function, const VM::VarType* args, int nargs, const char* place);
  // The same for a function object; nothing when it is no function.
  static void CallWith(VM::VMObject* function, const VM::VarType* args, int nargs);
  // Queue a call with copies of nargs values from slots firstSlot and up of
  // the current frame. A full queue drops the call, said once for each place
  // that queues it (the running script's, else from, "file:line: in function
  // 'f': ", as a timer keeps its maker's) and function, and counted; a name
  // that is no function is said as CalledFunction says it.
  static void DelayedCall(DScriptFunction function, int nargs, int firstSlot, const char* place);
  static void DelayedCall(VM::VMObject* function, int nargs, int firstSlot, const char* from = nullptr);
  // "file:line: in function 'f': " of the running script, empty where none
  // runs.
  static void RunningPlace(char* out, size_t size);
  // The same place kept as numbers, for what keeps a place it seldom says
  // (a timer, its maker's): KeptPlaceText makes its text where it is said.
  struct Place {
    u32 file;
    s32 line;
    u32 function;
    bool placed;  // false where no script runs: its text is empty
  };
  static Place RunningPlaceKept();
  static void KeptPlaceText(const Place& place, char* out, size_t size);
  static void ExecuteDelayedCalls();
  // Removes the newest queued call of that function, if any.
  static void FlushDelayedCall(VM::VMObject* function);
  // Drops every queued call and deletes every timer.
  static void Flush();
  static void Pause(int pause);
  static void PrintStats() {}
  // Test seam: forgets the places of the scripts' faults said so far, so
  // that a test may try more places than a run names (DScriptSaidOnce).
  static void ForgetFaultsSaid();
  // What a place said once has come again since it was said, and the calls
  // the full queue dropped: each count is said in one line in the frame
  // after the one in which it last grew (Update), or at the end (Destroy).
  static void SayCounts(bool all);

  // Saved tables: 32-bit big-endian words (see SaveTable.cpp). SaveTable
  // never writes past size bytes and always terminates what it wrote, when
  // size leaves room for the terminator; it returns the bytes written.
  // LoadTable reads no byte at or past size and returns a new temporary
  // table (null when the machine is out of objects).
  static int SaveTable(VM::VMObject* table, char* buffer, int size);
  // The bytes SaveTable writes for the whole table, or -1 when it would
  // leave an entry out (a string, a function or an identifier, a key that
  // ends a list, a table inside itself or nested too deep): why names the
  // first such entry (empty when there is none).
  static int SavedTableBytes(VM::VMObject* table, char* why, int whySize);
  static VM::VMObject* LoadTable(const char* buffer, int offset, int size);
  // Position tables: number fields "x", "y", "z" and "angle" (degrees).
  static void Table2PosAngle(const VM::VMObject* table, V_t* position, float* angle);
  static VM::VMObject* PosAngle2Table(const V_t* position, float angle);

  static Queue* mpDelayedCallQueue;
  static DynArray* mpTimerFuncs;  // TimerFunction*
  static u32 mvTimestamp;         // milliseconds of game time since Create
  // print writes to the log only when the program's run asks (its owner sets it).
  static bool mbPrintToLog;
  static s32 mvPauseRefCount;
  static char* mpSaveBuffer;
  static s32 mvSaveBufferSize;
  static s32 mvSavePos;
  static s32 mvLoadPos;

 private:
  static int Load(const char* buffer, int length, const char* fileName, u32 file);
  static LoadFailedCB mpLoadFailedCB;
  // The missing functions said so far (CalledFunction), by identifier or
  // place, and the places of the scripts' faults said so far.
  static DScriptSaidOnce msMissingSaid;
  static DScriptSaidOnce msFaultsSaid;
  // Says that the place calls the missing function, once a run, unless the
  // calls are held; then kept for the first CheckUses.
  static void SayMissingCall(DScriptFunction function, const char* place);
  static void SayHeldCalls();
  // Whether a missing function (by its key) is to be said now: once a run
  // each; past the capacity one line says that further ones go unnamed.
  static bool FirstMissing(u32 key);
  static void RegisterBuiltins();
  static void SayHanded(u32 file, int line, const char* native, u32 id, int type);
  // Says that the running script calls a value of that type, which is no
  // function, with its script and line and the name its code gives it.
  static void SayCallFault(int type);
  // Says a fault of the running code, or a message said while a script
  // runs (a native's, the store's), with the script, function and line of
  // the script nearest the top of the call stack, once a run for each
  // place and key (the message where there is none), and native where the
  // message is a native's: a script that faults every frame would fill the
  // log.
  static void SayRuntimeFault(const char* message, const char* key, bool ofNative);
  // Says it so, but as no fault of the code: a line the engine reports while
  // a script's call runs (OSReport), a call the queue drops.
  static bool SayAtPlace(const char* message, const char* key, bool ofNative);
  static bool ReportAtPlace(const char* format, va_list args);
  // A script's call of a native refused as it does not fit: a function the
  // game waits for that the call does not hand (UTGame_HandedScriptFunctions'
  // awaited rows) is taken as HandedFunction takes it, so that the run stops
  // as a bad disc rather than wait for ever.
  static void RefusedCall(const VM::FunctionRecord* native, int nargs);
  static void ReleaseDelayCall(DelayCall* call);
};
