// Archetype files in binary form: the magic word, then groups up to the end
// of the file, each a count of archetypes and the archetypes. An archetype is
// its 88-byte record and, per component, the 12-byte component record, the
// parameter block's size and bytes, and a list reference for every list and
// multilist row of the component type's table. Parameter and list blocks are
// copied verbatim: they are big-endian in memory too.
#include <cstring>

#include "core/BigEndian.h"
#include "entity/ArchetypeMgr.h"
#include "entity/ComponentContainerMgr.h"
#include "sdk/os/OS.h"

namespace {

const Align_t kBinaryBlockAlign = 4;

struct ArchetypeFileRecord {
  be_u32 id;
  u8 deprecated;
  u8 persistent;
  u8 globalSave;
  u8 zero;
  be_u32 numComponents;
  be_u32 components[ARCHETYPE_MAX_COMPONENTS];  // ignored
  be_u32 factory;                               // factory name identifier, or 0
  be_u32 updateScript;
  be_u32 eventScript;
};
static_assert(sizeof(ArchetypeFileRecord) == ArchetypeMgr::BINARY_ARCHETYPE_SIZE);

struct ArchetypeComponentFile {
  be_u32 name;
  be_u32 type;
  be_u32 params;  // ignored
};
static_assert(sizeof(ArchetypeComponentFile) == ArchetypeMgr::BINARY_COMPONENT_SIZE);

// Whether a new block holds the items its header counts: a list's items, or
// a multilist's rows of the row's element size.
bool ListFits(const ComponentStructDescEntry& row, const void* block, u64 bytes) {
  u64 count = BE_Read<u32>(block);
  u64 itemBytes = row.type == COMPTYPE_LIST ? 4 : row.elementSize;
  return 4 + count * itemBytes <= bytes;
}

// Reads one list reference of the row into *list: a block loaded earlier, or
// a new one, or null when it names nothing usable. A new block that does not
// fit the row is refused but keeps its place in the count of blocks (as a
// null entry), so later references number the blocks as the file does and a
// reference to the refused one is refused too. False when the file cannot be
// read further.
bool ReadListRef(BeReader& in, const ComponentStructDescEntry& row, void** list) {
  *list = nullptr;
  size_t at = in.Pos();
  u32 index = in.U32();
  if (!in.Ok()) {
    OSReport("ArchetypeMgr::LoadFile: list reference at %zu runs past the end of the file\n", at);
    return false;
  }
  ArchetypeMgr* mgr = ArchetypeMgr::mpMgr;
  if (index != ArchetypeMgr::NEW_LIST_BLOCK) {
    if (index >= mgr->numListBlocks)
      OSReport("ArchetypeMgr::LoadFile: list reference %u at %zu names none of the %u list blocks; field left null\n",
               index, at, mgr->numListBlocks);
    else if (!mgr->listBlocks[index])
      OSReport("ArchetypeMgr::LoadFile: list reference %u at %zu names a refused list block; field left null\n", index,
               at);
    else
      *list = mgr->listBlocks[index];
    return true;
  }
  u32 a = in.U32();
  u32 b = in.U32();
  u64 size = u64(a) * u64(b) + 4;
  if (!in.Ok() || size > in.Remaining()) {
    OSReport("ArchetypeMgr::LoadFile: list block at %zu (%u x %u + 4 bytes) runs past the end of the file\n", at, a, b);
    return false;
  }
  void* block = _Mem_AllocAlign(u32(size), kBinaryBlockAlign);
  if (!block) {
    OSReport("ArchetypeMgr::LoadFile: no memory for a list block of %llu bytes; rest of file dropped\n",
             (unsigned long long)size);
    return false;
  }
  in.Bytes(block, size_t(size));
  if (!ListFits(row, block, size)) {
    OSReport("ArchetypeMgr::LoadFile: list 0x%08x counts %u items but its block has %llu bytes; field left null\n",
             row.key, BE_Read<u32>(block), (unsigned long long)size);
    Mem_Free(block);
    ArchetypeMgr::AddListBlock(nullptr);
    return true;
  }
  if (ArchetypeMgr::AddListBlock(block))
    *list = block;
  else
    Mem_Free(block);
  return true;
}

// The component's list references, stored in comp's fields when comp is
// given (0 for a list refused); false when the file cannot be read further.
bool ReadListRefs(BeReader& in, const ComponentRegistration* reg, ArchetypeComponent* comp) {
  for (s32 i = 0; i < reg->count; ++i) {
    const ComponentStructDescEntry& row = reg->table[i];
    if (row.type != COMPTYPE_LIST && row.type != COMPTYPE_MULTILIST) continue;
    void* list = nullptr;
    if (!ReadListRef(in, row, &list)) return false;
    if (!comp) continue;
    if (u64(row.offset) + 4 > comp->size) {
      if (list)
        OSReport("ArchetypeMgr::LoadFile: list parameter 0x%08x at %u lies outside the %u-byte block; not written\n",
                 row.key, row.offset, comp->size);
      continue;
    }
    // The file's own word in the field is no address here.
    BE_Write<u32>(comp->params + row.offset, list ? OS_ToConsole(list) : 0u);
  }
  return true;
}

// Reads one component of an archetype; a component that cannot be kept is
// still read past, lists included, since later references count its blocks.
bool ReadComponent(BeReader& in, Archetype* a) {
  size_t at = in.Pos();
  ArchetypeComponentFile file;
  u32 size = 0;
  bool ok = in.Bytes(&file, sizeof file);
  if (ok) size = in.U32();
  const u8* bytes = in.Here();
  if (!ok || !in.Ok() || !in.Skip(size)) {
    OSReport("ArchetypeMgr::LoadFile: component at %zu runs past the end of the file\n", at);
    return false;
  }
  const ComponentRegistration* reg = ArchetypeMgr::FindRegistration(file.type.get());
  if (!reg) {
    // Without its table, the component's list references cannot be counted.
    OSReport("ArchetypeMgr::LoadFile: component type 0x%08x at %zu is not registered; rest of file dropped\n",
             file.type.get(), at);
    return false;
  }
  ArchetypeComponent* comp = nullptr;
  if (size != reg->size) {
    OSReport("ArchetypeMgr::LoadFile: component 0x%08x has a %u-byte block, its type registers %u; skipped\n",
             file.name.get(), size, reg->size);
  } else if (a->numComponents >= ARCHETYPE_MAX_COMPONENTS) {
    OSReport("ArchetypeMgr::LoadFile: archetype 0x%08x already has %d components; 0x%08x skipped\n", a->id,
             int(ARCHETYPE_MAX_COMPONENTS), file.name.get());
  } else {
    comp = ArchetypeMgr::NewComponent(file.name.get(), file.type.get(), size);
    if (!comp) return false;
    std::memcpy(comp->params, bytes, size);
  }
  if (!ReadListRefs(in, reg, comp)) {
    if (comp) {
      Mem_Free(comp->params);
      Mem_Free(comp);
    }
    return false;
  }
  if (comp) a->components[a->numComponents++] = comp;
  return true;
}

bool ReadArchetype(BeReader& in) {
  size_t at = in.Pos();
  ArchetypeFileRecord rec;
  if (!in.Bytes(&rec, sizeof rec)) {
    OSReport("ArchetypeMgr::LoadFile: archetype at %zu runs past the end of the file\n", at);
    return false;
  }
  u32 count = rec.numComponents.get();
  u64 least = u64(count) * (ArchetypeMgr::BINARY_COMPONENT_SIZE + 4);
  if (least > in.Remaining()) {
    OSReport("ArchetypeMgr::LoadFile: archetype 0x%08x at %zu has %u components, more than the file holds\n",
             rec.id.get(), at, count);
    return false;
  }
  auto* a = static_cast<Archetype*>(_Mem_Alloc(sizeof(Archetype)));
  if (!a) {
    OSReport("ArchetypeMgr::LoadFile: no memory for archetype 0x%08x; rest of file dropped\n", rec.id.get());
    return false;
  }
  std::memset(a, 0, sizeof *a);
  a->id = rec.id.get();
  a->deprecated = rec.deprecated;
  a->persistent = rec.persistent;
  a->globalSave = rec.globalSave;
  u32 factory = rec.factory.get();
  a->factory = factory ? ComponentContainerMgr::FindFactory(int(factory)) : nullptr;
  a->updateScript = rec.updateScript.get();
  a->eventScript = rec.eventScript.get();
  for (u32 i = 0; i < count; ++i) {
    if (!ReadComponent(in, a)) {
      ArchetypeMgr::DeleteArchetype(a);
      return false;
    }
  }
  ArchetypeMgr::AddArchetype(a);
  return true;
}

}  // namespace

void ArchetypeMgr::LoadFile(const char* data, int size, const char* file) {
  if (!mpMgr) return;
  NoteFile(file);
  if (!data || size < 4) {
    OSReport("ArchetypeMgr::LoadFile: %d bytes is no archetype file\n", size);
    return;
  }
  BeReader in(data, size_t(size));
  if (in.U32() != BINARY_MAGIC) {
    OSReport("ArchetypeMgr::LoadFile: not a binary archetype file\n");
    return;
  }
  while (in.Remaining() > 0) {
    size_t at = in.Pos();
    u32 n = in.U32();
    if (!in.Ok() || u64(n) * BINARY_ARCHETYPE_SIZE > in.Remaining()) {
      OSReport("ArchetypeMgr::LoadFile: group at %zu of %u archetypes runs past the end of the file\n", at, n);
      return;
    }
    for (u32 i = 0; i < n; ++i) {
      if (!ReadArchetype(in)) return;
    }
  }
}
