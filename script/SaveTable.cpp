// Saved script tables: 32-bit big-endian words, the console's layout.
//
//   entry list: entries, then the word 0 (outermost list) or 3 (nested list)
//   entry:      u32 key; tag word (tag in the first byte, the other three 0);
//               tag 0 boolean / 1 number: one u32 payload;
//               tag 2 table: the nested entry list
//
// Only booleans, numbers and tables are saved, in the machine's walk order;
// SavedTableBytes tells a caller beforehand what the writer would leave out.
// A key of 0 or 3 would end its list on reload, so the writer leaves such an
// entry out (with a report) and keeps the entries after it. Tables nest at
// most kMaxDepth deep, and a table inside itself is left out, on both sides.
#include <cstdio>
#include <cstring>

#include "core/BigEndian.h"
#include "core/ReverseCrc32Mgr.h"
#include "script/ScriptMgr.h"

namespace {

constexpr u32 kEndOuter = 0;
constexpr u32 kEndNested = 3;
constexpr u32 kTagBool = 0;
constexpr u32 kTagNumber = 1;
constexpr u32 kTagTable = 2;
constexpr int kMaxDepth = 32;

struct Writer {
  int reserve = 4;    // bytes kept for the terminators of the open lists
  bool full = false;  // an entry did not fit: nothing more is added
  int depth = 0;
  const VM::VMObject* path[kMaxDepth];
};

bool Room(Writer* w, int bytes) {
  if (!w->full && DScriptMgr::mvSavePos + bytes + w->reserve <= DScriptMgr::mvSaveBufferSize) return true;
  w->full = true;
  return false;
}

void PutWord(u32 word) {
  BE_Write<u32>(DScriptMgr::mpSaveBuffer + DScriptMgr::mvSavePos, word);
  DScriptMgr::mvSavePos += 4;
}

bool OnPath(const Writer* w, const VM::VMObject* table) {
  for (int i = 0; i < w->depth; ++i)
    if (w->path[i] == table) return true;
  return false;
}

void SaveEntry(int key, VM::VarType* value, void* context) {
  Writer* w = static_cast<Writer*>(context);
  const int type = value->type;
  if (type != VM::TYPE_BOOL && type != VM::TYPE_NUMBER && type != VM::TYPE_TABLE) return;
  const u32 k = static_cast<u32>(key);
  if (k == kEndOuter || k == kEndNested) {
    VM::Error("DScriptMgr::SaveTable - Error, an entry keyed %u would end its list when loaded; left out", k);
    return;
  }
  if (type != VM::TYPE_TABLE) {
    if (!Room(w, 12)) return;
    PutWord(k);
    PutWord((type == VM::TYPE_BOOL ? kTagBool : kTagNumber) << 24);
    PutWord(value->payload);
    return;
  }
  VM::VMObject* nested = VM::GetTable(value);
  if (!nested) return;
  if (w->depth >= kMaxDepth || OnPath(w, nested)) {
    VM::Error("DScriptMgr::SaveTable - Error, table under key 0x%08x nests too deep or holds itself; left out", k);
    return;
  }
  if (!Room(w, 12)) return;
  PutWord(k);
  PutWord(kTagTable << 24);
  w->reserve += 4;
  w->path[w->depth++] = nested;
  VM::TableCall(nested, SaveEntry, w);
  --w->depth;
  w->reserve -= 4;
  PutWord(kEndNested);
}

// The walk of a table as the writer makes it, counting its bytes and
// stopping at the first entry the writer would leave out.
struct Measure {
  int bytes = 0;
  int depth = 0;
  const VM::VMObject* path[kMaxDepth];
  const char* fault = nullptr;
  u32 key = 0;
  VM::VarType value = {VM::TYPE_NIL, 0, 0};
};

const char* KindOf(int type) {
  switch (type) {
    case VM::TYPE_STRING:
    case VM::TYPE_UCSTRING:
      return "a string";
    case VM::TYPE_FUNCTION:
      return "a function";
    case VM::TYPE_USERDATA:
      return "an identifier";
    default:
      return "a value of no saved kind";
  }
}

void MeasureEntry(int key, VM::VarType* value, void* context) {
  Measure* m = static_cast<Measure*>(context);
  if (m->fault || value->type == VM::TYPE_NIL) return;
  m->key = static_cast<u32>(key);
  m->value = *value;
  if (value->type != VM::TYPE_BOOL && value->type != VM::TYPE_NUMBER && value->type != VM::TYPE_TABLE) {
    m->fault = KindOf(value->type);
    return;
  }
  if (m->key == kEndOuter || m->key == kEndNested) {
    m->fault = "keyed by a word that ends a list when loaded";
    return;
  }
  m->bytes += 12;
  if (value->type != VM::TYPE_TABLE) return;
  VM::VMObject* nested = VM::GetTable(value);
  if (!nested) return;
  for (int i = 0; i < m->depth; ++i)
    if (m->path[i] == nested) m->fault = "a table that holds itself";
  if (!m->fault && m->depth >= kMaxDepth) m->fault = "a table nested too deep";
  if (m->fault) return;
  m->path[m->depth++] = nested;
  VM::TableCall(nested, MeasureEntry, m);
  --m->depth;
}

u32 GetWord(const char* buffer) {
  const u32 word = BE_Read<u32>(buffer + DScriptMgr::mvLoadPos);
  DScriptMgr::mvLoadPos += 4;
  return word;
}

}  // namespace

int DScriptMgr::SaveTable(VM::VMObject* table, char* buffer, int size) {
  mpSaveBuffer = buffer;
  mvSaveBufferSize = size;
  mvSavePos = 0;
  if (!buffer || size < 4) {
    VM::Error("DScriptMgr::SaveTable - Error, a buffer of %d bytes holds no table", size);
    return 0;
  }
  Writer w;
  if (table) {
    w.path[w.depth++] = table;
    VM::TableCall(table, SaveEntry, &w);
  }
  PutWord(kEndOuter);
  return mvSavePos;
}

int DScriptMgr::SavedTableBytes(VM::VMObject* table, char* why, int whySize) {
  if (why && whySize > 0) why[0] = 0;
  Measure m;
  if (table) {
    m.path[m.depth++] = table;
    VM::TableCall(table, MeasureEntry, &m);
  }
  if (!m.fault) return m.bytes + 4;
  if (why && whySize > 0) {
    // Field names are not kept past the compiler: a string's text helps find
    // the entry where its name cannot.
    const char* name = Ostvale::ReverseCrc32MgrSingleton::Instance()->Find(Ostvale::Crc32(static_cast<int>(m.key)));
    char key[48];
    if (name)
      std::snprintf(key, sizeof key, "'%.40s'", name);
    else
      std::snprintf(key, sizeof key, "0x%08x", m.key);
    const char* text = m.value.type == VM::TYPE_STRING ? VM::StringText(VM::ValueObject(&m.value)) : nullptr;
    if (text)
      std::snprintf(why, size_t(whySize), "its entry %s is the string \"%.32s\"", key, text);
    else
      std::snprintf(why, size_t(whySize), "its entry %s is %s", key, m.fault);
  }
  return -1;
}

VM::VMObject* DScriptMgr::LoadTable(const char* buffer, int offset, int size) {
  mvLoadPos = offset;
  VM::VMObject* root = VM::NewTable(nullptr);
  if (!root) return nullptr;
  if (!buffer || offset < 0 || offset > size) {
    VM::Error("DScriptMgr::LoadTable - Error, offset %d lies outside the %d bytes of the saved table", offset, size);
    return root;
  }
  VM::VMObject* lists[kMaxDepth];
  int depth = 0;
  lists[0] = root;
  const char* problem = nullptr;
  while (!problem) {
    if (size - mvLoadPos < 4) {
      problem = "runs past the end of its buffer";
      break;
    }
    const u32 key = GetWord(buffer);
    if (key == kEndOuter || key == kEndNested) {
      if (depth == 0) break;
      --depth;
      continue;
    }
    if (size - mvLoadPos < 4) {
      problem = "runs past the end of its buffer";
      break;
    }
    const u32 tag = GetWord(buffer) >> 24;
    VM::VarType value;
    if (tag == kTagTable) {
      if (depth + 1 >= kMaxDepth) {
        problem = "nests too deep";
        break;
      }
      VM::VMObject* nested = VM::NewTable(nullptr);
      if (!nested) {
        problem = "needs more objects than the machine has";
        break;
      }
      VM::SetTable(&value, nested);
      VM::SetTableVar(lists[depth], key, &value);
      lists[++depth] = nested;
      continue;
    }
    if (tag != kTagBool && tag != kTagNumber) {
      problem = "has an entry of an unknown kind";
      break;
    }
    if (size - mvLoadPos < 4) {
      problem = "runs past the end of its buffer";
      break;
    }
    const u32 payload = GetWord(buffer);
    if (tag == kTagBool)
      VM::SetBool(&value, static_cast<int>(payload));
    else
      VM::SetNumber(&value, VM::AsFloat(payload));
    VM::SetTableVar(lists[depth], key, &value);
  }
  if (problem) VM::Error("DScriptMgr::LoadTable - Error, saved table at byte %d %s", mvLoadPos, problem);
  return root;
}
