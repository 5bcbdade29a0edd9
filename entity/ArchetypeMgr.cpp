/*
 * Keeps one manager that owns the archetypes, the component types' registrations and the list
 * blocks, and holds the renames and the names of files read. Create comes first, then the
 * registrations, since the file reader checks a component's size and finds its lists through them.
 * The reader builds each archetype with NewComponent and AddListBlock and gives it over through
 * AddArchetype; Find then looks it up, following renames. Destroy frees the archetypes, so
 * pointers to them end there.
 */
#include "entity/ArchetypeMgr.h"

#include <cstdio>
#include <cstring>

#include "core/ReverseCrc32Mgr.h"
#include "sdk/os/OS.h"

ArchetypeMgr* ArchetypeMgr::mpMgr = nullptr;

namespace {

const Align_t kParamsBlockAlign = 4;

void FreeRegistration(HashTab*, u32, void* value, void*) { Mem_Free(value); }

void FreeArchetype(HashTab*, u32, void* value, void*) { ArchetypeMgr::DeleteArchetype(static_cast<Archetype*>(value)); }

// Two archetypes that differ in nothing a container could see: the same
// settings and the same components with the same parameter bytes (a list
// block's address among them, so archetypes with lists never match).
bool SameArchetype(const Archetype& a, const Archetype& b) {
  if (a.id != b.id || a.deprecated != b.deprecated || a.persistent != b.persistent || a.globalSave != b.globalSave ||
      a.numComponents != b.numComponents || a.factory != b.factory || a.updateScript != b.updateScript ||
      a.eventScript != b.eventScript)
    return false;
  // Equal counts, checked above, keep the index inside both arrays, and equal sizes are checked
  // before memcmp reads x.size bytes of both blocks. The same components in another order do not
  // match.
  for (u32 i = 0; i < a.numComponents; ++i) {
    const ArchetypeComponent& x = *a.components[i];
    const ArchetypeComponent& y = *b.components[i];
    if (x.name != y.name || x.type != y.type || x.size != y.size || std::memcmp(x.params, y.params, x.size) != 0)
      return false;
  }
  return true;
}

}  // namespace

int Archetype_IsPersistent(Archetype* archetype) { return archetype->persistent; }

int Archetype_IsGlobalSave(Archetype* archetype) { return archetype->globalSave; }

void ArchetypeMgr::Create() {
  if (mpMgr) return;
  // The lookup service must not be made inside a reader's allocations.
  (void)Ostvale::ReverseCrc32MgrSingleton::Instance();
  ArchetypeMgr* mgr = new ArchetypeMgr;
  HashTab* registrations = HashTab_New(BUCKETS);
  HashTab* archetypes = HashTab_New(BUCKETS);
  if (!mgr || !registrations || !archetypes) {
    OSReport("ArchetypeMgr::Create: no memory for the manager\n");
    if (archetypes) HashTab_Delete(archetypes);
    if (registrations) HashTab_Delete(registrations);
    delete mgr;
    return;
  }
  // Every archetype stays in the table until Destroy: one read later under
  // the same identifier hides it from lookups, but containers made from it
  // may still point at it.
  archetypes->chains.flags |= HASH_FLAG_DUPLICATES;
  mgr->registrations = registrations;
  mgr->archetypes = archetypes;
  mgr->numListBlocks = 0;
  std::memset(mgr->listBlocks, 0, sizeof mgr->listBlocks);
  mgr->numRenames = 0;
  std::memset(mgr->renames, 0, sizeof mgr->renames);
  mgr->numFileNames = 0;
  std::memset(mgr->fileNames, 0, sizeof mgr->fileNames);
  // Published last, so nothing that goes through mpMgr meets a half-filled manager; after a
  // failure above it stays null.
  mpMgr = mgr;
}

void ArchetypeMgr::Destroy() {
  ArchetypeMgr* mgr = mpMgr;
  if (!mgr) return;
  HashTab_Call(mgr->archetypes, FreeArchetype, nullptr);
  HashTab_Delete(mgr->archetypes);
  HashTab_Call(mgr->registrations, FreeRegistration, nullptr);
  HashTab_Delete(mgr->registrations);
  // Component blocks hold only the addresses of lists, so DeleteArchetype leaves the list blocks
  // alone and they are freed here.
  for (u32 i = 0; i < mgr->numListBlocks; ++i) Mem_Free(mgr->listBlocks[i]);
  mpMgr = nullptr;
  delete mgr;
}

void ArchetypeMgr::RegisterComponent(int type, int size, ComponentStructDescEntry* table, int count) {
  if (!mpMgr) return;
  if (size < 0 || count < 0 || (count > 0 && !table)) {
    OSReport("ArchetypeMgr::RegisterComponent: type 0x%08x has a bad size or table; not registered\n", u32(type));
    return;
  }
  // A type registered again has its entry overwritten in place. The table is kept by pointer, not
  // copied, so it must stay valid as long as the registration is used.
  auto* r = static_cast<ComponentRegistration*>(HashTab_Find(mpMgr->registrations, u32(type)));
  if (!r) {
    r = static_cast<ComponentRegistration*>(_Mem_Alloc(sizeof(ComponentRegistration)));
    if (!r) {
      OSReport("ArchetypeMgr::RegisterComponent: no memory for type 0x%08x\n", u32(type));
      return;
    }
    HashTab_Insert(mpMgr->registrations, u32(type), r);
    if (HashTab_Find(mpMgr->registrations, u32(type)) != r) {
      OSReport("ArchetypeMgr::RegisterComponent: no memory for type 0x%08x\n", u32(type));
      Mem_Free(r);
      return;
    }
  }
  *r = {u32(size), table, count};
}

void ArchetypeMgr::NoteFile(const char* file) {
  ArchetypeMgr* mgr = mpMgr;
  if (!mgr || !file || !file[0]) return;
  // Stored names are cut to FILE_NAME_SIZE - 1 characters, so only that many are compared; a
  // longer name would otherwise never match its own entry.
  for (u32 i = 0; i < mgr->numFileNames; ++i)
    if (std::strncmp(mgr->fileNames[i], file, FILE_NAME_SIZE - 1) == 0) return;
  if (mgr->numFileNames >= MAX_FILE_NAMES) return;
  std::snprintf(mgr->fileNames[mgr->numFileNames++], FILE_NAME_SIZE, "%s", file);
}

void ArchetypeMgr::FileNames(char* out, size_t size) {
  if (!out || size == 0) return;
  out[0] = 0;
  size_t used = 0;
  for (u32 i = 0; mpMgr && i < mpMgr->numFileNames && used < size; ++i) {
    // snprintf returns the length it wanted, not what it wrote, so used can pass size and end the
    // loop. With size 8 and the names abc and defg, used goes to 3, then 9, and out holds "abc,
    // de".
    const int n = std::snprintf(out + used, size - used, "%s%s", i ? ", " : "", mpMgr->fileNames[i]);
    if (n < 0) break;
    used += size_t(n);
  }
}

const ComponentRegistration* ArchetypeMgr::FindRegistration(u32 type) {
  if (!mpMgr) return nullptr;
  return static_cast<const ComponentRegistration*>(HashTab_Find(mpMgr->registrations, type));
}

Archetype* ArchetypeMgr::Find(int id) {
  if (!mpMgr) return nullptr;
  u32 at = u32(id);
  // Renames may form a loop; no chain without one is longer than the table.
  for (u32 step = 0; step <= MAX_RENAMES; ++step) {
    // The table is asked before the renames, so a loaded archetype wins over a rename of its own
    // identifier. A chain of MAX_RENAMES hops needs one lookup more than it has hops, hence the <=
    // in the loop.
    if (auto* a = static_cast<Archetype*>(HashTab_Find(mpMgr->archetypes, at))) return a;
    const Rename* r = nullptr;
    for (u32 i = 0; i < mpMgr->numRenames && !r; ++i) {
      if (mpMgr->renames[i].from == at) r = &mpMgr->renames[i];
    }
    if (!r) return nullptr;
    at = r->to;
  }
  OSReport("ArchetypeMgr::Find: the renames from 0x%08x form a loop\n", u32(id));
  return nullptr;
}

// A null block still takes an index, which keeps the numbering that a file's list references rely
// on. On 0 the block stays the caller's to free.
int ArchetypeMgr::AddListBlock(void* block) {
  if (mpMgr->numListBlocks >= MAX_LIST_BLOCKS) {
    OSReport("ArchetypeMgr: all %u list blocks are taken; list dropped\n", unsigned(MAX_LIST_BLOCKS));
    return 0;
  }
  mpMgr->listBlocks[mpMgr->numListBlocks++] = block;
  return 1;
}

void ArchetypeMgr::RemoveListBlock(void* block) {
  for (u32 i = 0; i < mpMgr->numListBlocks; ++i) {
    if (mpMgr->listBlocks[i] != block) continue;
    // The last block fills the gap, so its index changes: removing A from A, B, C leaves C, B.
    mpMgr->listBlocks[i] = mpMgr->listBlocks[--mpMgr->numListBlocks];
    mpMgr->listBlocks[mpMgr->numListBlocks] = nullptr;
    return;
  }
}

ArchetypeComponent* ArchetypeMgr::NewComponent(u32 name, u32 type, u32 size) {
  auto* c = static_cast<ArchetypeComponent*>(_Mem_Alloc(sizeof(ArchetypeComponent)));
  // A size of 0 still asks for one byte, so a null params means that the allocation failed.
  u8* params = static_cast<u8*>(_Mem_AllocAlign(size ? size : 1, kParamsBlockAlign));
  if (!c || !params) {
    OSReport("ArchetypeMgr: no memory for component 0x%08x (%u bytes)\n", name, size);
    if (c) Mem_Free(c);
    if (params) Mem_Free(params);
    return nullptr;
  }
  std::memset(params, 0, size ? size : 1);
  *c = {name, type, params, size};
  return c;
}

void ArchetypeMgr::DeleteArchetype(Archetype* archetype) {
  for (u32 i = 0; i < archetype->numComponents; ++i) {
    Mem_Free(archetype->components[i]->params);
    Mem_Free(archetype->components[i]);
  }
  Mem_Free(archetype);
}

// Takes ownership whatever the result: on 0 the archetype has already been deleted, so the caller
// must not touch it again.
int ArchetypeMgr::AddArchetype(Archetype* archetype) {
  // A file read again (a mission's, each time the mission loads) gives the
  // same archetypes again: the one kept serves, and the copy goes, or each
  // read would keep one more for good.
  const auto* kept = static_cast<const Archetype*>(HashTab_Find(mpMgr->archetypes, archetype->id));
  if (kept && SameArchetype(*kept, *archetype)) {
    DeleteArchetype(archetype);
    return 0;
  }
  HashTab_Insert(mpMgr->archetypes, archetype->id, archetype);
  if (HashTab_Find(mpMgr->archetypes, archetype->id) == archetype) return 1;
  OSReport("ArchetypeMgr: no memory to keep archetype 0x%08x; dropped\n", archetype->id);
  DeleteArchetype(archetype);
  return 0;
}
