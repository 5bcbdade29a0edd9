#include "script/ScriptSites.h"

#include <cstdio>
#include <cstring>

#include "core/Crc32.h"
#include "core/NamesGiven.h"
#include "script/IntermediateCode.h"
#include "script/VM.h"
#include "sdk/os/OS.h"

namespace {

enum : int {
  SITE_CAPACITY = 4096,
  FIELD_RING = 8,
  TESTED_CAPACITY = 16,
  DISC_SLOTS = 16384,  // a power of two, twice the names kept
  DISC_NAMES = DISC_SLOTS / 2,
};

// Texts kept under identifiers, each once, in a fixed table, found by an
// open-addressed index of twice its rows (a compile keeps a name for each
// quoted name of a script: tens of thousands in a large one).
template <int kCount, int kText>
struct SiteNames {
  static_assert(kText <= 0x10000, "a kept name's offset fits its u16");
  static_assert((kCount & (kCount - 1)) == 0 && kCount * 2 <= 0x10000, "the index is a power of two of u16 rows");
  enum : u32 { SLOTS = 2 * kCount, SHIFT = 32 - __builtin_ctz(SLOTS) };
  u32 ids[kCount];
  u16 at[kCount];
  u16 slots[SLOTS];  // the row + 1 of the id that hashes there, 0 for free
  int count;
  int used;
  char text[kText];

  // The slot that holds the id's row, or the free one where it would go.
  u32 Slot(u32 id) const {
    u32 slot = (id * 0x9E3779B1u) >> SHIFT;
    while (slots[slot] && ids[slots[slot] - 1] != id) slot = (slot + 1) & (SLOTS - 1);
    return slot;
  }
  const char* Find(u32 id) const {
    const u32 slot = Slot(id);
    return slots[slot] ? text + at[slots[slot] - 1] : nullptr;
  }
  void Keep(u32 id, const char* name) {
    const size_t bytes = std::strlen(name) + 1;
    const u32 slot = Slot(id);
    if (slots[slot] || count >= kCount || bytes > size_t(kText - used)) return;
    std::memcpy(text + used, name, bytes);
    ids[count] = id;
    at[count++] = u16(used);
    slots[slot] = u16(count);
    used += int(bytes);
  }
  void Clear() {
    count = used = 0;
    std::memset(slots, 0, sizeof slots);
  }
};

ScriptSite gSites[SITE_CAPACITY];
int gSiteCount = 0;
bool gSitesFull = false;
SiteNames<2048, 48 * 1024> gSiteNames;
SiteNames<256, 16 * 1024> gSiteFiles;
SiteNames<4096, 48 * 1024> gQuotedNames;
const DScriptHanded* gSiteHanded = nullptr;
int gSiteHandedCount = 0;
const DScriptGlobal* gSiteEngine = nullptr;
int gSiteEngineCount = 0;
// The identifiers of the names the disc's scripts give, open addressed (0 is
// a free slot: no name hashes to it that a script could use), and how each
// is given (DISC_*).
enum : u8 { DISC_DEFINED = 1, DISC_ASSIGNED = 2 };
u32 gDiscIds[DISC_SLOTS];
u8 gDiscHow[DISC_SLOTS];
u32 gDiscDefiner[DISC_SLOTS];  // the first script that defines it, 0 for none
int gDiscCount = 0;
bool gDiscFull = false;
// Whether a script manager is up to read what is kept: a compile without one
// (a test's, a benchmark's) would fill the tables for nobody, and what it left
// would change what the next compile says.
bool gSitesOpen = false;

// What a temporary holds after a field read: the method a call reads off its
// object, and the site of that read of a global object (-1 for none).
struct SiteFieldRead {
  const Symbol* result;
  const Symbol* table;
  const Symbol* field;
  int site;
};

// The function being read: its globals tested for being there so far.
struct SiteReading {
  const IntermediateFunction* function;
  u32 file;
  int line;
  const char* tested[TESTED_CAPACITY];
  int testedCount;
};

u32 SiteId(const char* name) { return Ostvale::Crc32(name).GetValue(); }

bool SiteIsLocal(const IntermediateFunction* f, const Symbol* s) {
  for (int i = 0; i < f->paramCount + f->localCount; ++i)
    if (f->symbols[i] == s) return true;
  return false;
}

// The symbol when the function reads it as a global variable, else null.
const Symbol* SiteGlobalOf(const IntermediateFunction* f, const Symbol* s) {
  return s && s->kind == SYMBOL_VARIABLE && !s->constant && !SiteIsLocal(f, s) ? s : nullptr;
}

bool SiteIsNative(u32 id) {
  const VM::VarType* g = VM::maObjects ? VM::GetVar(id) : nullptr;
  const VM::VMObject* o = g && VM::IsFunction(g) ? VM::ValueObject(g) : nullptr;
  return o && o->kind == VM::KIND_FUNCTION && o->func->native;
}

// Says once that a table is full, and what that leaves out.
void SayFull(bool* said, int capacity, const char* what, const char* then) {
  if (!*said) OSReport("DScriptMgr: %d %s are kept; %s\n", capacity, what, then);
  *said = true;
}

// The slot of the identifier, or of the free one where it would go.
u32 DiscSlot(u32 id) {
  u32 i = id & (DISC_SLOTS - 1);
  while (gDiscIds[i] != 0 && gDiscIds[i] != id) i = (i + 1) & (DISC_SLOTS - 1);
  return i;
}

void DiscGive(u32 id, u8 how, u32 file) {
  if (id == 0) return;
  const u32 i = DiscSlot(id);
  if (gDiscIds[i] == 0) {
    if (gDiscCount >= DISC_NAMES) {
      SayFull(&gDiscFull, DISC_NAMES, "names the disc's scripts give", "a further one may be named as missing");
      return;
    }
    gDiscIds[i] = id;
    ++gDiscCount;
  }
  gDiscHow[i] |= how;
  if (how == DISC_DEFINED && gDiscDefiner[i] == 0) gDiscDefiner[i] = file;
}

void TestedBy(SiteReading* r, const Symbol* s) {
  const Symbol* global = SiteGlobalOf(r->function, s);
  if (global && r->testedCount < TESTED_CAPACITY) r->tested[r->testedCount++] = global->GetName();
}

bool IsTested(const SiteReading* r, const char* name) {
  for (int i = 0; i < r->testedCount; ++i)
    if (std::strcmp(r->tested[i], name) == 0) return true;
  return false;
}

// Keeps the place, and gives its index (-1 where it is not kept); a read, a
// store or a hand-over to any call needs only its first place in the file (a
// guarded one gives way to one that is not).
int AddSite(const SiteReading* r, const Symbol* global, u8 use, int handed, u32 callee) {
  const u32 id = SiteId(global->GetName());
  const u8 guarded = IsTested(r, global->GetName()) ? 1 : 0;
  if (use == SITE_PASSED || use == SITE_READ)
    for (int i = gSiteCount - 1; i >= 0 && gSites[i].file == r->file; --i)
      if (gSites[i].id == id && (gSites[i].use == use || (use == SITE_READ && gSites[i].use == SITE_METHOD)) &&
          (guarded || !gSites[i].guarded))
        return -1;
  if (gSiteCount >= SITE_CAPACITY) {
    SayFull(&gSitesFull, SITE_CAPACITY, "places of the scripts' code", "further ones are not checked");
    return -1;
  }
  gSiteNames.Keep(id, global->GetName());
  gSites[gSiteCount] = ScriptSite{r->file, s32(r->line), id, callee, s16(handed), use, guarded};
  return gSiteCount++;
}

// A read of the symbol as a value, when it is a global: an operand, an
// object indexed, a result returned. Site index, or -1.
int AddRead(const SiteReading* r, const Symbol* source) {
  const Symbol* global = SiteGlobalOf(r->function, source);
  return global ? AddSite(r, global, SITE_READ, -1, 0) : -1;
}

bool IsNil(const Symbol* s) { return s && s->kind == SYMBOL_NIL; }

// The operands the operation reads as values; a test of whether a global is
// there ("if g", "not g", "g and x", "g == nil") is no use of it.
void ReadOperands(const SiteReading* r, const IntOpcode* op) {
  switch (op->kind) {
    case INTOP_EQUAL:
    case INTOP_NOTEQUAL:
      if (IsNil(op->symbols[0]) || IsNil(op->symbols[1])) break;
      [[fallthrough]];
    case INTOP_ADD:
    case INTOP_SUB:
    case INTOP_MULT:
    case INTOP_DIVIDE:
    case INTOP_CONCAT:
    case INTOP_LESS:
    case INTOP_GREATER:
    case INTOP_GETINDEX:
    case INTOP_SETINDEX:
      AddRead(r, op->symbols[0]);
      AddRead(r, op->symbols[1]);
      break;
    case INTOP_SETFIELD:
    case INTOP_RETURN:
      AddRead(r, op->symbols[0]);
      break;
    case INTOP_ITERSTART:
      AddRead(r, op->symbols[1]);
      break;
    default:
      break;
  }
}

// A global's value stored in a variable, a field or an index: a read of it.
void AddStored(const SiteReading* r, const Symbol* source) { AddRead(r, source); }

// The name a message gives the call: the function's, or "object:method",
// kept under its identifier; 0 where the code names neither.
u32 CalleeName(const Symbol* callee, const SiteFieldRead* method) {
  char name[96];
  if (method && method->field && method->table && method->table->kind == SYMBOL_VARIABLE)
    std::snprintf(name, sizeof name, "%s:%s", method->table->GetName(), method->field->GetName());
  else if (method && method->field)
    std::snprintf(name, sizeof name, "%s", method->field->GetName());
  else if (callee && callee->kind == SYMBOL_VARIABLE)
    std::snprintf(name, sizeof name, "%s", callee->GetName());
  else
    return 0;
  const u32 id = SiteId(name);
  gSiteNames.Keep(id, name);
  return id;
}

// The table's row for that argument of the call, or -1: object is the
// method's object (null for a global function).
int HandedRowOf(const char* object, const char* native, int slot) {
  for (int row = 0; row < gSiteHandedCount; ++row) {
    const DScriptHanded& h = gSiteHanded[row];
    if ((h.object == nullptr) != (object == nullptr) || (object && std::strcmp(h.object, object) != 0)) continue;
    if (std::strcmp(h.native, native) == 0 && h.slot == slot) return row;
  }
  return -1;
}

// The globals the call hands over: to a native of the table in its slot, or
// to any call; the object a method is called on (its slot 0) is no argument.
void AddArguments(const SiteReading* r, const Symbol* callee, const SiteFieldRead* method, const Symbol* const* args,
                  int count) {
  const Symbol* object = method ? SiteGlobalOf(r->function, method->table) : nullptr;
  const char* native = method ? (method->field ? method->field->GetName() : nullptr)
                              : (SiteGlobalOf(r->function, callee) ? callee->GetName() : nullptr);
  u32 calleeName = 0;
  for (int slot = method && count > 0 && args[0] == method->table ? 1 : 0; slot < count; ++slot) {
    const Symbol* global = SiteGlobalOf(r->function, args[slot]);
    if (!global) continue;
    const int row =
        native && (!method || object) ? HandedRowOf(object ? object->GetName() : nullptr, native, slot) : -1;
    if (row >= 0) {
      AddSite(r, global, SITE_HANDED, row, 0);
      continue;
    }
    if (!calleeName) calleeName = CalleeName(callee, method);
    AddSite(r, global, SITE_PASSED, -1, calleeName);
  }
}

void ReadCallSite(const SiteReading* r, const IntOpcode* call, const Symbol* const* argSource,
                  const SiteFieldRead* fields, int fieldCount) {
  const Symbol* callee = call->symbols[0];
  if (const Symbol* global = SiteGlobalOf(r->function, callee))
    if (!SiteIsNative(SiteId(global->GetName()))) AddSite(r, global, SITE_CALLED, -1, 0);
  const Symbol* first = call->symbols[1];
  if (!first || first->kind != SYMBOL_PARAM) return;
  const int base = int(first->value);
  const int count = call->value < IntermediateCode::kMaxArgs - base ? call->value : IntermediateCode::kMaxArgs - base;
  const SiteFieldRead* method = nullptr;
  for (int i = fieldCount - 1; !SiteGlobalOf(r->function, callee) && i >= 0 && i >= fieldCount - FIELD_RING; --i) {
    if (fields[i % FIELD_RING].result != callee) continue;
    method = &fields[i % FIELD_RING];
    break;
  }
  // The read of a global object whose method is called says the call.
  if (method && method->site >= 0 && gSites[method->site].use == SITE_READ) {
    gSites[method->site].use = SITE_METHOD;
    gSites[method->site].callee = CalleeName(callee, method);
  }
  AddArguments(r, callee, method, argSource + base, count);
}

// A test of whether the global is there: the condition of a jump, the
// operand of "not", one side of a comparison with nil.
void ReadTest(SiteReading* r, const IntOpcode* op) {
  switch (op->kind) {
    case INTOP_JUMPIFTRUE:
    case INTOP_JUMPIFFALSE:
    case INTOP_NOT:
      TestedBy(r, op->symbols[0]);
      break;
    case INTOP_EQUAL:
    case INTOP_NOTEQUAL:
      if (op->symbols[1] && op->symbols[1]->kind == SYMBOL_NIL) TestedBy(r, op->symbols[0]);
      if (op->symbols[0] && op->symbols[0]->kind == SYMBOL_NIL) TestedBy(r, op->symbols[1]);
      break;
    default:
      break;
  }
}

// An assignment: to an argument slot (read at the call), or a store of a
// global into a variable; a global assigned is one the disc gives.
void ReadAssign(const SiteReading* r, const IntOpcode* op, const Symbol** argSource) {
  const Symbol* to = op->symbols[1];
  if (!to) return;
  if (to->kind == SYMBOL_PARAM) {
    if (to->value < u32(IntermediateCode::kMaxArgs)) argSource[to->value] = op->symbols[0];
    return;
  }
  if (to->kind != SYMBOL_VARIABLE) return;
  if (const Symbol* global = SiteGlobalOf(r->function, to)) DiscGive(SiteId(global->GetName()), DISC_ASSIGNED, r->file);
  AddStored(r, op->symbols[0]);
}

}  // namespace

void ScriptSites_Reset() {
  gSiteCount = 0;
  gSitesFull = false;
  gSiteNames.Clear();
  gSiteFiles.Clear();
  gQuotedNames.Clear();
  std::memset(gDiscIds, 0, sizeof gDiscIds);
  std::memset(gDiscHow, 0, sizeof gDiscHow);
  std::memset(gDiscDefiner, 0, sizeof gDiscDefiner);
  gDiscCount = 0;
  gDiscFull = false;
}

void ScriptSites_Open() {
  ScriptSites_Reset();
  gSitesOpen = true;
  NamesGiven_SetQuoted(ScriptSites_QuotedName);
}

void ScriptSites_Close() {
  ScriptSites_Reset();
  gSitesOpen = false;
  NamesGiven_SetQuoted(nullptr);
}

void ScriptSites_SetHanded(const DScriptHanded* rows, int count) {
  gSiteHanded = rows;
  gSiteHandedCount = rows ? count : 0;
}

const DScriptHanded* ScriptSites_HandedRow(int row) {
  return row >= 0 && row < gSiteHandedCount ? &gSiteHanded[row] : nullptr;
}

void ScriptSites_SetEngineGlobals(const DScriptGlobal* rows, int count) {
  gSiteEngine = rows;
  gSiteEngineCount = rows ? count : 0;
}

bool ScriptSites_EngineGives(u32 id) {
  for (int i = 0; i < gSiteEngineCount; ++i)
    if ((gSiteEngine[i].name ? SiteId(gSiteEngine[i].name) : gSiteEngine[i].id) == id) return true;
  return false;
}

int ScriptSites_HandedRowOf(const char* native, int slot) {
  for (int row = 0; native && row < gSiteHandedCount; ++row) {
    const DScriptHanded& h = gSiteHanded[row];
    const size_t object = h.object ? std::strlen(h.object) : 0;
    if (h.slot != slot) continue;
    if (h.object && (std::strncmp(native, h.object, object) != 0 || native[object] != ':')) continue;
    if (std::strcmp(native + (h.object ? object + 1 : 0), h.native) == 0) return row;
  }
  return -1;
}

void ScriptSites_AddFile(u32 file, const char* name) {
  if (gSitesOpen && name && name[0]) gSiteFiles.Keep(file, name);
}

const char* ScriptSites_FileName(u32 file) { return gSiteFiles.Find(file); }

void ScriptSites_Read(const IntermediateFunction* function, u32 file) {
  if (!gSitesOpen) return;
  // A function's own name names it in the messages of its faults and when
  // another thread asks what runs.
  if (const char* name = function->GetName(); name[0]) {
    DiscGive(SiteId(name), DISC_DEFINED, file);
    gSiteNames.Keep(SiteId(name), name);
  }
  const Symbol* argSource[IntermediateCode::kMaxArgs] = {};
  SiteFieldRead fields[FIELD_RING] = {};
  int fieldCount = 0;
  SiteReading r{function, file, function->line, {}, 0};
  for (const IntOpcode* op = function->head; op; op = op->next) {
    ReadTest(&r, op);
    ReadOperands(&r, op);
    switch (op->kind) {
      case INTOP_LINE:
        r.line = op->value;
        break;
      case INTOP_ASSIGN:
        ReadAssign(&r, op, argSource);
        break;
      case INTOP_SETFIELD:
      case INTOP_SETINDEX:
        AddStored(&r, op->symbols[2]);
        break;
      case INTOP_GETFIELD:
        fields[fieldCount++ % FIELD_RING] =
            SiteFieldRead{op->symbols[2], op->symbols[0], op->symbols[1], AddRead(&r, op->symbols[0])};
        break;
      case INTOP_CALL:
        ReadCallSite(&r, op, argSource, fields, fieldCount);
        break;
      default:
        break;
    }
  }
}

void ScriptSites_Drop(u32 file) {
  int kept = 0;
  for (int i = 0; i < gSiteCount; ++i)
    if (gSites[i].file != file) gSites[kept++] = gSites[i];
  gSiteCount = kept;
}

bool ScriptSites_DiscGives(u32 id) { return id != 0 && gDiscIds[DiscSlot(id)] == id; }

bool ScriptSites_DiscDefines(u32 id) { return ScriptSites_DiscGives(id) && (gDiscHow[DiscSlot(id)] & DISC_DEFINED); }

u32 ScriptSites_DiscDefiner(u32 id) { return ScriptSites_DiscDefines(id) ? gDiscDefiner[DiscSlot(id)] : 0; }

const char* ScriptSites_Name(u32 id) { return gSiteNames.Find(id); }

void ScriptSites_KeepQuoted(u32 id, const char* text, int length) {
  char name[256];
  if (!gSitesOpen || id == 0 || length <= 0 || length >= int(sizeof name)) return;
  std::memcpy(name, text, size_t(length));
  name[length] = 0;
  gQuotedNames.Keep(id, name);
}

const char* ScriptSites_QuotedName(u32 id) { return gQuotedNames.Find(id); }

int ScriptSites_Count() { return gSiteCount; }

const ScriptSite* ScriptSites_At(int i) { return i >= 0 && i < gSiteCount ? &gSites[i] : nullptr; }
