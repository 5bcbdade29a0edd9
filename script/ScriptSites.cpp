#include "script/ScriptSites.h"

#include <cstring>

#include "core/Crc32.h"
#include "script/IntermediateCode.h"
#include "script/VM.h"

namespace {

enum : int { SITE_CAPACITY = 2048, FIELD_RING = 8 };

// Texts kept under identifiers, each once, in a fixed table.
template <int kCount, int kText>
struct SiteNames {
  static_assert(kText <= 0x10000, "a kept name's offset fits its u16");
  u32 ids[kCount];
  u16 at[kCount];
  int count;
  int used;
  char text[kText];

  const char* Find(u32 id) const {
    for (int i = 0; i < count; ++i)
      if (ids[i] == id) return text + at[i];
    return nullptr;
  }
  void Keep(u32 id, const char* name) {
    const size_t bytes = std::strlen(name) + 1;
    if (Find(id) || count >= kCount || bytes > size_t(kText - used)) return;
    std::memcpy(text + used, name, bytes);
    ids[count] = id;
    at[count++] = u16(used);
    used += int(bytes);
  }
};

ScriptSite gSites[SITE_CAPACITY];
int gSiteCount = 0;
SiteNames<1024, 24 * 1024> gSiteNames;
SiteNames<64, 4096> gSiteFiles;
const DScriptHanded* gSiteHanded = nullptr;
int gSiteHandedCount = 0;

// What a temporary holds after a field read: the method a call reads off its
// object.
struct SiteFieldRead {
  const Symbol* result;
  const Symbol* table;
  const Symbol* field;
};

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

void AddSite(u32 file, int line, const Symbol* global, int handed) {
  if (gSiteCount >= SITE_CAPACITY) return;  // past it, a missing one is said by its place alone
  const u32 id = Ostvale::Crc32(global->GetName()).GetValue();
  gSiteNames.Keep(id, global->GetName());
  gSites[gSiteCount++] = ScriptSite{file, s32(line), id, s16(handed)};
}

// The globals handed to the natives of the table that the call reaches:
// object is the method's object (null for a global function).
void AddHandedSites(const IntermediateFunction* f, u32 file, int line, const char* object, const char* native,
                    const Symbol* const* args, int count) {
  for (int row = 0; row < gSiteHandedCount; ++row) {
    const DScriptHanded& h = gSiteHanded[row];
    if ((h.object == nullptr) != (object == nullptr) || (object && std::strcmp(h.object, object) != 0)) continue;
    if (std::strcmp(h.native, native) != 0 || h.slot >= count) continue;
    if (const Symbol* global = SiteGlobalOf(f, args[h.slot])) AddSite(file, line, global, row);
  }
}

void ReadCallSite(const IntermediateFunction* f, u32 file, int line, const IntOpcode* call,
                  const Symbol* const* argSource, const SiteFieldRead* fields, int fieldCount) {
  const Symbol* callee = call->symbols[0];
  const Symbol* first = call->symbols[1];
  if (!first || first->kind != SYMBOL_PARAM) return;
  const int base = int(first->value);
  const int count = call->value < IntermediateCode::kMaxArgs - base ? call->value : IntermediateCode::kMaxArgs - base;
  if (const Symbol* global = SiteGlobalOf(f, callee)) {
    if (!SiteIsNative(Ostvale::Crc32(global->GetName()).GetValue())) AddSite(file, line, global, -1);
    AddHandedSites(f, file, line, nullptr, global->GetName(), argSource + base, count);
    return;
  }
  for (int i = fieldCount - 1; i >= 0 && i >= fieldCount - FIELD_RING; --i) {
    const SiteFieldRead& read = fields[i % FIELD_RING];
    if (read.result != callee) continue;
    const Symbol* object = SiteGlobalOf(f, read.table);
    if (object && read.field)
      AddHandedSites(f, file, line, object->GetName(), read.field->GetName(), argSource + base, count);
    return;
  }
}

}  // namespace

void ScriptSites_Reset() {
  gSiteCount = 0;
  gSiteNames.count = gSiteNames.used = 0;
  gSiteFiles.count = gSiteFiles.used = 0;
}

void ScriptSites_SetHanded(const DScriptHanded* rows, int count) {
  gSiteHanded = rows;
  gSiteHandedCount = rows ? count : 0;
}

const DScriptHanded* ScriptSites_HandedRow(int row) {
  return row >= 0 && row < gSiteHandedCount ? &gSiteHanded[row] : nullptr;
}

void ScriptSites_AddFile(u32 file, const char* name) {
  if (name && name[0]) gSiteFiles.Keep(file, name);
}

const char* ScriptSites_FileName(u32 file) { return gSiteFiles.Find(file); }

void ScriptSites_Read(const IntermediateFunction* function, u32 file) {
  const Symbol* argSource[IntermediateCode::kMaxArgs] = {};
  SiteFieldRead fields[FIELD_RING] = {};
  int fieldCount = 0;
  int line = function->line;
  for (const IntOpcode* op = function->head; op; op = op->next) {
    switch (op->kind) {
      case INTOP_LINE:
        line = op->value;
        break;
      case INTOP_ASSIGN: {
        const Symbol* to = op->symbols[1];
        if (to && to->kind == SYMBOL_PARAM && to->value < u32(IntermediateCode::kMaxArgs))
          argSource[to->value] = op->symbols[0];
        break;
      }
      case INTOP_GETFIELD:
        fields[fieldCount++ % FIELD_RING] = SiteFieldRead{op->symbols[2], op->symbols[0], op->symbols[1]};
        break;
      case INTOP_CALL:
        ReadCallSite(function, file, line, op, argSource, fields, fieldCount);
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

const char* ScriptSites_Name(u32 id) { return gSiteNames.Find(id); }

int ScriptSites_Count() { return gSiteCount; }

const ScriptSite* ScriptSites_At(int i) { return i >= 0 && i < gSiteCount ? &gSites[i] : nullptr; }
