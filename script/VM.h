// The script virtual machine: one per program, a class of static members.
//
// Values are 8 bytes {type, flags, payload}. An object value's payload is a
// handle {slot, generation} into the object array; a handle whose generation
// no longer matches its slot is stale and reads as nil (with a report), so a
// value kept past its object's life can never reach freed memory.
//
// Object life: a new object is temporary (count 0, on the temporary list).
// Storing it in a global or a table slot locks it; the last unlock puts it
// back on the temporary list. CollectGarbage, once a frame outside any script
// run, deletes whatever is on the list. So nothing is freed while a register
// of a running frame may still hold it.
//
// Frames: one stack of 384 values. The running function's registers are
// slots from mvBase; a call's frame starts at a slot of its caller's frame.
#pragma once
#include "sdk/Types.h"

class MemPool;
struct HashTab;
struct VMProgram;

class VM {
 public:
  enum : int {
    TYPE_NIL = 0,
    TYPE_BOOL = 1,
    TYPE_NUMBER = 2,
    TYPE_STRING = 3,
    TYPE_UCSTRING = 4,
    TYPE_TABLE = 5,
    TYPE_FUNCTION = 6,
    TYPE_USERDATA = 7,
    TYPE_ITERATOR = 8,
    TYPE_COUNT = 9
  };
  enum : int {
    KIND_FREE = -1,
    KIND_STRING = 0,    // owns its text
    KIND_LITERAL = 1,   // text lies in a function's code (copied when locked)
    KIND_UCSTRING = 2,  // owns its UTF-16 text
    KIND_TABLE = 4,
    KIND_ITERATOR = 5,
    KIND_FUNCTION = 6
  };
  enum : int { STACK_SIZE = 384, CALL_DEPTH = 16, TABLE_BUCKETS = 17, GLOBAL_BUCKETS = 251, ERROR_SIZE = 512 };
  enum : u16 { NOT_TEMPORARY = 0xFFFF };
  enum : u32 { NO_LENGTH = 0xFFFFFFFFu };
  enum : u16 { FLAG_KEEP = 1 };  // a number global set by native code that a full unload keeps

  typedef void (*NativeFn)(int nargs, int retSlot);

  struct VarType {
    s16 type;
    u16 flags;
    u32 payload;
  };
  static_assert(sizeof(VarType) == 8);

  struct TableEntry {
    TableEntry* next;
    u32 key;
    VarType value;
  };

  struct TablePage {
    TableEntry* buckets[TABLE_BUCKETS];
  };

  struct VMObject;

  struct IteratorRecord {
    VMObject* table;    // locked by the iterator for as long as it lives
    TableEntry* entry;  // null before the first step
    int bucket;         // next bucket to scan; TABLE_BUCKETS once the walk is over
  };

  struct FunctionRecord {
    u32 name;
    s32 nparams;  // -1: any
    s32 codeLength;
    s32* code;  // the machine's own copy; null for native functions
    NativeFn native;
    void* userdata;
    u32 file;
    // Set when the code is copied: the frame slots its registers reach,
    // whether every word passed the check that lets the interpreter run it
    // without bounds tests (see VMInterpreter.cpp), and the code translated
    // into the form the interpreter runs (null unless verified).
    u16 frameSize;
    u8 verified;
    VMProgram* program;
    // Natives: what a script's call must hand them (see VMNativeArgs.cpp),
    // checked as a script calls them. shown names the native in messages
    // ("overlay:pushfunction"); args lists the kinds of the arguments the
    // author writes, null where they are not checked; a method's class table
    // (its handle, 0 for a plain function): its object, argument 0, is a table
    // it resolves itself. The texts and the form lie in the record's own block.
    const char* shown;
    const char* args;
    const u16* argForm;  // args as its calls are checked (VMNativeArgs.cpp)
    u32 classTable;
  };

  struct VMObject {
    s8 kind;
    u16 refs;
    u16 tempIndex;
    u16 generation;
    u32 classTable;  // tables: handle of the class table, 0 for none
    // Strings a concatenation made and literals: their text's length, so
    // that a concatenation copies them without measuring. NO_LENGTH for
    // every other object (native code may fill a new string's text as it
    // likes).
    u32 length;
    union {
      char* text;
      u16* wtext;
      TablePage* page;
      IteratorRecord* iter;
      FunctionRecord* func;
      void* any;
    };
  };

  static_assert(sizeof(void*) != 8 || sizeof(VMObject) == 24, "the length fills the padding of an object slot");

  struct CallRecord {
    const FunctionRecord* function;
    int line;
  };

  // ---- Set-up ----------------------------------------------------------------
  static void Create(unsigned objects, unsigned tablePages, unsigned entryPages);
  static void Destroy();

  // ---- Objects -------------------------------------------------------------------
  // Every New* returns null (with a report) when the store or the heap is out.
  static VMObject* NewObject();
  static VMObject* NewString(int size);
  static VMObject* NewUCString(const unsigned short* text);
  static VMObject* NewTable(VMObject* classTable);
  static VMObject* NewIterator();
  static VMObject* NewFunction(unsigned name, int nparams, const int* code, int words, int file);
  static VMObject* NewFunction(unsigned name, int nparams, NativeFn fn, void* userdata);
  // A native as above that says its name and checks what a script hands it
  // (FunctionRecord): shown and args are copied; classTable is a method's.
  // Args that cannot be read (VMNativeArgs.h) make no native: said, null.
  static VMObject* NewNative(unsigned name, int nparams, NativeFn fn, void* userdata, const char* shown,
                             const char* args, const VMObject* classTable);
  static unsigned GetFunctionName(VMObject* function);
  static void LockObject(VMObject* object);
  static void UnlockObject(VMObject* object);
  // The slot holds the object (null for none) locked, in place of what it
  // held, which is unlocked; ReleaseObject empties it.
  static void HoldObject(VMObject** slot, VMObject* object) {
    if (object) LockObject(object);
    if (*slot) UnlockObject(*slot);
    *slot = object;
  }
  static void ReleaseObject(VMObject** slot) { HoldObject(slot, nullptr); }
  static void DecreaseObjectRef(const VarType* value);
  static void DeleteObject(VMObject* object);
  static void CollectGarbage();
  // Walks the store and reports each fault, naming the slot: the free stack
  // and the temporary list against every slot's kind, locks, position and
  // generation; every lock a table slot, a global or an iterator holds is
  // counted by its object; the pools' pages against the live tables and their
  // entries. True when sound (or when there is no machine); reads only.
  static bool CheckStore();

  // Object handles: the payload of an object value.
  static u32 ObjectHandle(const VMObject* object);
  // The live object a value names when its type is an object type; null for
  // other types and, with a report, for a stale handle.
  static VMObject* ValueObject(const VarType* value);
  // The object's text: a string's bytes (null for other kinds).
  static const char* StringText(const VMObject* string);

  // ---- Tables ------------------------------------------------------------------
  static unsigned MakeTableKey(const VarType* value);
  static VarType* GetTableVar(const VMObject* table, unsigned key);
  static void SetTableVar(VMObject* table, unsigned key, const VarType* value);
  static void SetTableUserdata(VMObject* table, unsigned key, u32 userdata);
  static VMObject* GetClassTable(const VMObject* table);
  static void TableCall(VMObject* table, void (*cb)(int key, VarType* value, void* ctx), void* ctx);
  static void TableGetNext(int iteratorSlot, int valueSlot);

  // ---- Globals -------------------------------------------------------------------
  static void SetVar(unsigned key, const VarType* value);
  static VarType* GetVar(unsigned key);
  static void SetVarFunction(unsigned key, VMObject* function);
  static void SetVarTable(unsigned key, VMObject* table);
  static void VarCall(void (*cb)(int key, VarType* value, void* ctx), void* ctx);
  static void FlushVars(int file, int onlyFunctions);

  // ---- Calls -----------------------------------------------------------------------
  // frameOffset and resultSlot are relative to the current frame; resultSlot
  // -1 asks for no result.
  static void Call(VMObject* function, int frameOffset, int nargs, int resultSlot);
  static void Call(unsigned name, int frameOffset, int nargs, int resultSlot);
  static bool IsScriptContext() { return mvCallStackPos != -1; }
  // Says that the running script calls a value of that type, which is no
  // function; null (the default) prints the machine's own message. The call
  // record of the running script holds its line.
  typedef void (*CallFaultFn)(int type);
  static CallFaultFn mpCallFaultCB;
  static void* GetCurrentFunctionUserdata();
  static int GetCurrentLine();

  // ---- What runs, for another thread ---------------------------------------------
  // The script function running on the machine's thread, for another thread
  // that finds that one held (a script that never returns): the machine
  // answers at its next jump, which every loop takes, with what runs then.
  struct Running {
    u32 file;      // the script's identifier
    u32 function;  // the function's identifier
    s32 line;      // -1 where the code has no line
    // As the scripts' code names them; empty where it does not.
    char fileName[96];
    char functionName[64];
  };
  // Any thread, one asker at a time. False when no answer comes within
  // waitMs: no script runs, or the one running waits in a native.
  static bool AskRunning(Running* out, int waitMs);

  // Formats a message into the error buffer and says it; changes nothing
  // else. While a call runs, the message is handed to the runtime fault
  // callback, which says it with the script, function and line of the
  // script that stands nearest the top of the call stack (a native's
  // message at the script's call of it), once a run for each place, native
  // and format; outside any call, and with no callback, it is printed.
  static void Error(const char* format, ...) __attribute__((format(printf, 1, 2)));
  // A message that names its own place, or needs none: formatted into the
  // error buffer and printed as it stands.
  static void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));
  // A fault of the running code itself (a value indexed, joined, walked or
  // called that cannot be; a call the machine cannot make): said as Error
  // says it, but once for each place and message.
  static void RuntimeError(const char* format, ...) __attribute__((format(printf, 1, 2)));
  // A store of the machine that is out (its objects, table pages or
  // entries): said as Error says it while a call runs; outside one, once
  // for each format until the store has recovered (half of it free at the
  // frames' collections for a second), as what makes objects outside
  // scripts (the game's code, a load) would say it at every object it
  // cannot make.
  enum : int { STORE_OBJECTS, STORE_TABLES, STORE_ENTRIES };
  static void StoreError(int store, const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Says the message in the error buffer: key makes two messages of a
  // place one (null: the message itself), and with ofNative, of the native
  // that runs there (natives share formats; a store that is out is one
  // cause whoever fills it).
  typedef void (*RuntimeFaultFn)(const char* message, const char* key, bool ofNative);
  static RuntimeFaultFn mpRuntimeFaultCB;
  // Told of a script's call of a native that was refused (said, not run),
  // with its frame still in place: what the native would have made of the
  // call that the game must still learn (an awaited function not handed).
  typedef void (*RefusedCallFn)(const FunctionRecord* native, int nargs);
  static RefusedCallFn mpRefusedCallCB;
  static void PrintStats() {}
  static void ResetStats() {}

  // ---- Truth, equality, ordering ---------------------------------------------
  static bool Equal(const VarType* a, const VarType* b);
  static bool Less(const VarType* a, const VarType* b);
  static bool Greater(const VarType* a, const VarType* b);
  static const char* TypeName(int type);

  // ---- Value accessors for native code (they do not check the type they read) --
  static VarType* GetStack(int slot) { return mpStack + slot; }
  static int GetSafeStackIndex() { return mnSafeStackIndex; }
  // Whether count slots from a slot of the current frame lie inside the stack,
  // for native code that writes the arguments of a call it makes.
  static bool HasStackRoom(int slot, int count) {
    return slot >= -mvBase && count >= 0 && mvBase + slot + count <= STACK_SIZE;
  }

  static float GetNumber(const VarType* v) { return AsFloat(v->payload); }
  static float GetNumber(int slot) { return GetNumber(mpStack + slot); }
  static int GetBool(const VarType* v) { return static_cast<int>(v->payload); }
  static int GetBool(int slot) { return GetBool(mpStack + slot); }
  // Userdata are plain 32-bit values: identifiers and native-object handles.
  static u32 GetUserdata(const VarType* v) { return v->payload; }
  static u32 GetUserdata(int slot) { return GetUserdata(mpStack + slot); }
  static VMObject* GetFunction(const VarType* v) { return ValueObject(v); }
  static VMObject* GetFunction(int slot) { return GetFunction(mpStack + slot); }
  static VMObject* GetTable(const VarType* v) { return ValueObject(v); }
  static VMObject* GetTable(int slot) { return GetTable(mpStack + slot); }

  static bool IsNumber(const VarType* v) { return v->type == TYPE_NUMBER; }
  static bool IsNumber(int slot) { return IsNumber(mpStack + slot); }
  static bool IsBool(const VarType* v) { return v->type == TYPE_BOOL; }
  static bool IsBool(int slot) { return IsBool(mpStack + slot); }
  static bool IsTable(const VarType* v) { return v->type == TYPE_TABLE; }
  static bool IsTable(int slot) { return IsTable(mpStack + slot); }
  static bool IsUserdata(const VarType* v) { return v->type == TYPE_USERDATA; }
  static bool IsUserdata(int slot) { return IsUserdata(mpStack + slot); }
  static bool IsFunction(const VarType* v) { return v->type == TYPE_FUNCTION; }
  static bool IsVMObject(const VarType* v) { return v->type == TYPE_STRING || v->type == TYPE_TABLE; }

  static bool GetAsBool(const VarType* v) { return v->type == TYPE_BOOL ? v->payload != 0 : v->type != TYPE_NIL; }
  static bool GetAsBool(int slot) { return GetAsBool(mpStack + slot); }

  static void SetNil(VarType* v) {
    v->type = TYPE_NIL;
    v->flags = 0;
  }
  static void SetNil(int slot) { SetNil(mpStack + slot); }
  static void SetBool(VarType* v, int b) { Set(v, TYPE_BOOL, static_cast<u32>(b)); }
  static void SetBool(int slot, int b) { SetBool(mpStack + slot, b); }
  static void SetNumber(VarType* v, float f) { Set(v, TYPE_NUMBER, FloatBits(f)); }
  static void SetNumber(int slot, float f) { SetNumber(mpStack + slot, f); }
  static void SetString(int slot, VMObject* s) { SetObject(mpStack + slot, TYPE_STRING, s); }
  static void SetTable(VarType* v, VMObject* t) { SetObject(v, TYPE_TABLE, t); }
  static void SetTable(int slot, VMObject* t) { SetTable(mpStack + slot, t); }
  static void SetUserdata(VarType* v, u32 u) { Set(v, TYPE_USERDATA, u); }
  static void SetUserdata(int slot, u32 u) { SetUserdata(mpStack + slot, u); }
  // Writes an object value of the given type; a null object writes nil.
  static void SetObject(VarType* v, int type, const VMObject* object);

  static void ReturnNil(int retSlot) {
    if (retSlot != -1) SetNil(maFullStack + retSlot);
  }
  static void ReturnNumber(int retSlot, float f) {
    if (retSlot != -1) SetNumber(maFullStack + retSlot, f);
  }
  static void ReturnTable(int retSlot, VMObject* t) {
    if (retSlot != -1) SetTable(maFullStack + retSlot, t);
  }
  static void ReturnUserdata(int retSlot, u32 u) {
    if (retSlot != -1) SetUserdata(maFullStack + retSlot, u);
  }

  static float AsFloat(u32 bits) {
    float f;
    __builtin_memcpy(&f, &bits, 4);
    return f;
  }
  static u32 FloatBits(float f) {
    u32 bits;
    __builtin_memcpy(&bits, &f, 4);
    return bits;
  }

  // ---- Store (static members) -------------------------------------------------
  static VMObject* maObjects;
  static unsigned g_VMObjectSize;
  static u16* mavFreeObjects;
  static unsigned mnFreeObjects;
  static u16* mavTempObjects;
  static unsigned mnTempObjects;
  static MemPool* mpTablePool;
  static MemPool* mpTableEntryPool;
  static HashTab* mpVars;
  static const char* const apzTypes[TYPE_COUNT];

  // ---- Frame registers -----------------------------------------------------------
  static VarType maFullStack[STACK_SIZE];
  static int mvBase;
  static VarType* mpStack;
  static CallRecord maCallStack[CALL_DEPTH];
  static int mvCallStackPos;
  static int mnSafeStackIndex;

  static char macError[ERROR_SIZE];  // the last message formatted by Error
  static unsigned mnErrors;          // messages formatted since Create

 private:
  // One 8-byte store, so that a whole-value read right after it is forwarded
  // from the store rather than waiting for it.
  static void Set(VarType* v, int type, u32 payload) {
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "a value's fields as one host word");
    const u64 word = u64(static_cast<u16>(type)) | u64(payload) << 32;  // flags 0
    __builtin_memcpy(v, &word, sizeof word);
  }
  friend struct VMInterp;
};
