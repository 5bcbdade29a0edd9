// The machine's object store: the object array with its free stack and its
// temporary list, object creation, locking, deletion and the frame's
// collection of temporaries.
//
// Invariant: a slot is exactly one of
//   free      kind -1, count 0, on the free stack, not on the temporary list;
//   temporary count 0, at position tempIndex of the temporary list;
//   locked    count >= 1, tempIndex NOT_TEMPORARY.
// A slot's generation changes each time it is freed, which makes every
// handle to the old object stale.
#include <cstdio>
#include <cstring>

#include "core/Assert.h"
#include "script/VMNativeArgs.h"
#include "script/VMProgram.h"
#include "script/VMStore.h"

VM::VMObject* VM::maObjects = nullptr;
unsigned VM::g_VMObjectSize = 0;
u16* VM::mavFreeObjects = nullptr;
unsigned VM::mnFreeObjects = 0;
u16* VM::mavTempObjects = nullptr;
unsigned VM::mnTempObjects = 0;
MemPool* VM::mpTablePool = nullptr;
MemPool* VM::mpTableEntryPool = nullptr;
HashTab* VM::mpVars = nullptr;

namespace {

constexpr unsigned kMaxObjects = 0xFFFF;  // slot indices are 16 bits; 0xFFFF marks "not temporary"

unsigned SlotOf(const VM::VMObject* o) { return static_cast<unsigned>(o - VM::maObjects); }

// Constant time: the list's last index moves into the hole.
void RemoveTemporary(VM::VMObject* o) {
  const u16 pos = o->tempIndex;
  // A stale position would move another object's entry over a live one.
  BRASH_ASSERT(pos < VM::mnTempObjects && VM::mavTempObjects[pos] == SlotOf(o),
               "a temporary object's position names its own entry of the list");
  const u16 last = VM::mavTempObjects[--VM::mnTempObjects];
  if (pos != VM::mnTempObjects) {
    VM::mavTempObjects[pos] = last;
    VM::maObjects[last].tempIndex = pos;
  }
  o->tempIndex = VM::NOT_TEMPORARY;
}

void MarkFree(VM::VMObject* o) {
  o->kind = VM::KIND_FREE;
  o->refs = 0;
  o->tempIndex = VM::NOT_TEMPORARY;
  o->classTable = 0;
  o->length = VM::NO_LENGTH;
  o->any = nullptr;
  if (++o->generation == 0) o->generation = 1;  // generation 0 is never live, so handle 0 never resolves
}

// Frees what an object owns. Table values are released only when the
// machine runs on; at Destroy the pools go wholesale.
void FreeContents(VM::VMObject* o, bool releaseValues) {
  switch (o->kind) {
    case VM::KIND_STRING:
    case VM::KIND_UCSTRING:
      if (o->any) Mem_Free(o->any);
      break;
    case VM::KIND_TABLE:
      if (releaseValues && o->page) {
        for (VM::TableEntry*& head : o->page->buckets) {
          for (VM::TableEntry* e = head; e;) {
            VM::TableEntry* next = e->next;
            VM::DecreaseObjectRef(&e->value);
            VM::mpTableEntryPool->DeletePage(e);
            e = next;
          }
          head = nullptr;
        }
        VM::mpTablePool->DeletePage(o->page);
      }
      VMStore::ForgetTables();
      break;
    case VM::KIND_ITERATOR:
      if (o->iter) {
        if (releaseValues) VM::UnlockObject(o->iter->table);
        Mem_Free(o->iter);
      }
      break;
    case VM::KIND_FUNCTION:
      if (o->func) {
        VMStore::FreeProgram(o->func->program);
        if (o->func->code) Mem_Free(o->func->code);
        Mem_Free(o->func);
      }
      break;
    default:
      break;  // literals point into their function's code
  }
}

void PushFree(u16 slot) {
  BRASH_ASSERT(VM::mnFreeObjects < VM::g_VMObjectSize, "the free stack holds each slot once");
  VM::mavFreeObjects[VM::mnFreeObjects++] = slot;
}

// Gives back a slot whose contents could not be made.
void Discard(VM::VMObject* o) {
  if (o->tempIndex != VM::NOT_TEMPORARY) RemoveTemporary(o);
  o->any = nullptr;
  MarkFree(o);
  PushFree(static_cast<u16>(SlotOf(o)));
}

VM::VMObject* NewOfKind(int kind, void* contents) {
  if (!contents) return nullptr;
  VM::VMObject* o = VM::NewObject();
  if (!o) {
    Mem_Free(contents);
    return nullptr;
  }
  o->kind = static_cast<s8>(kind);
  o->any = contents;
  return o;
}

}  // namespace

void VM::Create(unsigned objects, unsigned tablePages, unsigned entryPages) {
  if (maObjects) Destroy();
  if (objects > kMaxObjects) {
    Error("VM::Create: %u objects asked, %u kept", objects, kMaxObjects);
    objects = kMaxObjects;
  }
  g_VMObjectSize = objects;
  maObjects = static_cast<VMObject*>(_Mem_AllocAlign(objects * sizeof(VMObject), 5));
  mavFreeObjects = static_cast<u16*>(_Mem_Alloc(objects * 2));
  mavTempObjects = static_cast<u16*>(_Mem_AllocAlign(objects * 2, 5));
  if (!maObjects || !mavFreeObjects || !mavTempObjects) {
    Error("VM::Create: no memory for %u script objects", objects);
    if (maObjects) Mem_Free(maObjects);
    if (mavFreeObjects) Mem_Free(mavFreeObjects);
    if (mavTempObjects) Mem_Free(mavTempObjects);
    maObjects = nullptr;
    mavFreeObjects = mavTempObjects = nullptr;
    g_VMObjectSize = 0;
    return;
  }
  for (unsigned i = 0; i < objects; ++i) {
    maObjects[i] = VMObject{};
    maObjects[i].generation = 0;
    MarkFree(&maObjects[i]);
    mavFreeObjects[i] = static_cast<u16>(i);  // popped from the top: the highest index goes first
  }
  mnFreeObjects = objects;
  mnTempObjects = 0;
  mpVars = HashTab_New(GLOBAL_BUCKETS);
  VMStore::ForgetGlobals();
  VMStore::ForgetTables();
  mpTablePool = new MemPool(static_cast<int>(tablePages), sizeof(TablePage));
  mpTableEntryPool = new MemPool(static_cast<int>(entryPages), sizeof(TableEntry));

  std::memset(maFullStack, 0, sizeof(maFullStack));
  mvBase = 0;
  mpStack = maFullStack;
  mvCallStackPos = -1;
  mnSafeStackIndex = 0;
  mnErrors = 0;
  macError[0] = 0;
  VMStore::ForgetStoreErrors();
}

static void DeleteGlobalSlot(HashTab*, unsigned, void* value, void*) { Mem_Free(value); }

void VM::Destroy() {
  if (!maObjects) return;
  for (unsigned i = 0; i < g_VMObjectSize; ++i)
    if (maObjects[i].kind != KIND_FREE) FreeContents(&maObjects[i], false);
  HashTab_Call(mpVars, DeleteGlobalSlot, nullptr);
  HashTab_Delete(mpVars);
  VMStore::ForgetGlobals();
  VMStore::ForgetTables();
  delete mpTablePool;
  delete mpTableEntryPool;
  Mem_Free(maObjects);
  Mem_Free(mavFreeObjects);
  Mem_Free(mavTempObjects);
  maObjects = nullptr;
  mavFreeObjects = mavTempObjects = nullptr;
  mpVars = nullptr;
  mpTablePool = mpTableEntryPool = nullptr;
  g_VMObjectSize = mnFreeObjects = mnTempObjects = 0;
  mvBase = 0;
  mpStack = maFullStack;
  mvCallStackPos = -1;
  mnSafeStackIndex = 0;
}

VM::VMObject* VM::NewObject() {
  if (mnFreeObjects == 0) {
    StoreError(STORE_OBJECTS, "VM::NewObject: all %u script objects are in use", g_VMObjectSize);
    return nullptr;
  }
  return VMStore::TakeObject();
}

VM::VMObject* VM::NewString(int size) {
  return NewOfKind(KIND_STRING, _Mem_Alloc(static_cast<u32>(size > 0 ? size : 1)));
}

VM::VMObject* VM::NewUCString(const unsigned short* text) {
  size_t n = 0;
  while (text && text[n]) ++n;
  u16* copy = static_cast<u16*>(_Mem_Alloc(static_cast<u32>((n + 1) * 2)));
  if (copy) {
    if (n) std::memcpy(copy, text, n * 2);
    copy[n] = 0;
  }
  return NewOfKind(KIND_UCSTRING, copy);
}

VM::VMObject* VM::NewTable(VMObject* classTable) {
  VMObject* o = NewObject();
  if (!o) return nullptr;
  TablePage* page = mpTablePool ? static_cast<TablePage*>(mpTablePool->AllocDataPage(0, 0)) : nullptr;
  if (!page) {
    StoreError(STORE_TABLES, "Couldn't allocate memory for table: all %d table pages are in use",
               mpTablePool ? mpTablePool->count : 0);
    Discard(o);
    return nullptr;
  }
  for (TableEntry*& head : page->buckets) head = nullptr;
  o->kind = KIND_TABLE;
  o->page = page;
  o->classTable = classTable && classTable->kind == KIND_TABLE ? ObjectHandle(classTable) : 0;
  return o;
}

VM::VMObject* VM::NewIterator() {
  IteratorRecord* r = static_cast<IteratorRecord*>(_Mem_Alloc(sizeof(IteratorRecord)));
  if (r) *r = IteratorRecord{nullptr, nullptr, TABLE_BUCKETS};
  return NewOfKind(KIND_ITERATOR, r);
}

static VM::VMObject* NewFunctionObject(VM::FunctionRecord* r) {
  VM::VMObject* o = r ? VM::NewObject() : nullptr;
  if (!o) {
    if (r) VMStore::FreeProgram(r->program);
    if (r && r->code) Mem_Free(r->code);
    if (r) Mem_Free(r);
    return nullptr;
  }
  o->kind = VM::KIND_FUNCTION;
  o->func = r;
  return o;
}

VM::VMObject* VM::NewFunction(unsigned name, int nparams, const int* code, int words, int file) {
  FunctionRecord* r = static_cast<FunctionRecord*>(_Mem_Alloc(sizeof(FunctionRecord)));
  if (!r) return nullptr;
  *r = FunctionRecord{name, nparams, words,   nullptr, nullptr, nullptr, static_cast<u32>(file),
                      0,    0,       nullptr, nullptr, nullptr, nullptr, 0};
  if (code && words > 0) {
    r->code = static_cast<s32*>(_Mem_Alloc(static_cast<u32>(words) * 4));
    if (!r->code) {
      Mem_Free(r);
      return nullptr;
    }
    std::memcpy(r->code, code, static_cast<size_t>(words) * 4);
  }
  int bad = 0;
  r->verified = VMStore::VerifyCode(r->code, words, &r->frameSize, &bad);
  if (!r->verified) Error("Function 0x%08x has bad code at word %d; calling it does nothing", name, bad);
  if (r->verified && !(r->program = VMStore::TranslateCode(r->code, words))) {
    Mem_Free(r->code);
    Mem_Free(r);
    return nullptr;
  }
  return NewFunctionObject(r);
}

VM::VMObject* VM::NewFunction(unsigned name, int nparams, NativeFn fn, void* userdata) {
  return NewNative(name, nparams, fn, userdata, nullptr, nullptr, nullptr);
}

VM::VMObject* VM::NewNative(unsigned name, int nparams, NativeFn fn, void* userdata, const char* shown,
                            const char* args, const VMObject* classTable) {
  // The form of the arguments, then the texts, follow the record in its block.
  const size_t shownBytes = shown ? std::strlen(shown) + 1 : 0, argsBytes = args ? std::strlen(args) + 1 : 0;
  // A declaration that cannot be read is the game's own fault: said as the
  // native is registered, at start-up, rather than checking its calls wrong.
  if (char fault[64]; args && !VMNativeArgs_Readable(args, fault, sizeof fault)) {
    Say("VM::NewNative: %s's argument list \"%s\" cannot be read (%s); the native is not made\n",
        shown ? shown : "a native", args, fault);
    return nullptr;
  }
  const size_t formBytes = args ? size_t(VMNativeArgs_FormWords(args)) * sizeof(u16) : 0;
  static_assert(sizeof(FunctionRecord) % alignof(u16) == 0, "the form's words are aligned after the record");
  FunctionRecord* r =
      static_cast<FunctionRecord*>(_Mem_Alloc(u32(sizeof(FunctionRecord) + formBytes + shownBytes + argsBytes)));
  if (!r) return nullptr;
  *r = FunctionRecord{name,    nparams, 0,       nullptr, fn, userdata, 0, 0, static_cast<u8>(fn != nullptr),
                      nullptr, nullptr, nullptr, nullptr, 0};
  char* text = reinterpret_cast<char*>(r + 1) + formBytes;
  if (args) {
    u16* form = reinterpret_cast<u16*>(r + 1);
    VMNativeArgs_ReadForm(args, form);
    r->argForm = form;
  }
  if (shown) r->shown = static_cast<const char*>(std::memcpy(text, shown, shownBytes));
  if (args) r->args = static_cast<const char*>(std::memcpy(text + shownBytes, args, argsBytes));
  r->classTable = classTable && classTable->kind == KIND_TABLE ? ObjectHandle(classTable) : 0;
  return NewFunctionObject(r);
}

unsigned VM::GetFunctionName(VMObject* function) {
  return function && function->kind == KIND_FUNCTION ? function->func->name : 0;
}

void VM::LockObject(VMObject* o) {
  if (!o || o->kind == KIND_FREE) return;
  if (o->refs == 0xFFFF) {
    Error("VM::LockObject: too many references");
    return;
  }
  if (o->refs == 0 && o->tempIndex != NOT_TEMPORARY) RemoveTemporary(o);
  if (o->kind == KIND_LITERAL) {
    // A stored literal outlives the code it points into: give it its own text.
    const size_t n = std::strlen(o->text) + 1;
    if (char* copy = static_cast<char*>(_Mem_Alloc(static_cast<u32>(n)))) {
      std::memcpy(copy, o->text, n);
      o->text = copy;
      o->kind = KIND_STRING;
    }
  }
  ++o->refs;
}

void VM::UnlockObject(VMObject* o) {
  if (!o || o->refs == 0) return;
  if (--o->refs == 0) VMStore::AppendTemporary(o);  // freed by the next collection, never under a live register
}

void VM::DecreaseObjectRef(const VarType* value) {
  if (VMStore::IsObjectType(value->type)) UnlockObject(ValueObject(value));
}

void VM::DeleteObject(VMObject* o) {
  if (!o || o->kind == KIND_FREE) return;
  if (o->tempIndex != NOT_TEMPORARY) RemoveTemporary(o);
  FreeContents(o, true);
  MarkFree(o);
}

void VM::CollectGarbage() {
  if (IsScriptContext()) {
    Error("VM::CollectGarbage: not collected inside a script call");
    return;
  }
  // Deleting a table or an iterator may put more objects on the list; they
  // are collected in the same pass.
  for (unsigned i = 0; i < mnTempObjects; ++i) {
    const u16 slot = mavTempObjects[i];
    VMObject* o = maObjects + slot;
    o->tempIndex = NOT_TEMPORARY;
    // Most of a frame's temporaries are texts: they skip the kinds' switch,
    // whose one jump predicts poorly when they alternate.
    if (o->kind == KIND_STRING) {
      if (o->any) Mem_Free(o->any);
    } else if (o->kind != KIND_LITERAL) {
      FreeContents(o, true);
    }
    MarkFree(o);
    PushFree(slot);
  }
  mnTempObjects = 0;
  VMStore::ForgetRecoveredStores();
}

u32 VM::ObjectHandle(const VMObject* o) { return SlotOf(o) | (static_cast<u32>(o->generation) << 16); }

VM::VMObject* VM::ValueObject(const VarType* value) {
  if (!VMStore::IsObjectType(value->type) && value->type != TYPE_ITERATOR) return nullptr;
  VMObject* o = VMStore::Resolve(value->payload);
  if (o && VMStore::KindFitsType(o->kind, value->type)) return o;
  Error("A script value of type '%s' refers to a deleted object; it reads as nil", TypeName(value->type));
  return nullptr;
}

void VM::SetObject(VarType* v, int type, const VMObject* o) {
  if (o)
    Set(v, type, ObjectHandle(o));
  else
    SetNil(v);
}

const char* VM::StringText(const VMObject* s) {
  return s && (s->kind == KIND_STRING || s->kind == KIND_LITERAL) ? s->text : nullptr;
}
