/*
 * Keeps descriptor types in an array and records in a hash table, both in a private heap that
 * Destroy deletes whole. Create comes first, then RegisterType for each type, then the loaders,
 * which pass each record to AddRecord. That wraps the data in a header from a fixed pool and files
 * it under its identifier. Lookups by identifier follow one hash chain; counting, fix-ups and
 * flushing walk the table with a callback that tests the header's type or set.
 */
#include "entity/DescMgr.h"

#include <cstring>

#include "core/Crc32.h"
#include "core/DebugPrint.h"
#include "core/NamesGiven.h"
#include "core/ReverseCrc32Mgr.h"
#include "sdk/os/OS.h"

DescMgr* DescMgr::mpMgr = nullptr;

namespace {

const Align_t kHeapAlign = 3;

// Keeps the registry's allocations in its own heap for the life of the object.
class UseDescHeap {
 public:
  explicit UseDescHeap(Heap* heap) { Mem_SetHeap(heap); }
  // Selects null, not the heap that was selected before, so these objects must not be nested or
  // used while a caller relies on its own heap.
  ~UseDescHeap() { Mem_SetHeap(nullptr); }
  UseDescHeap(const UseDescHeap&) = delete;
  UseDescHeap& operator=(const UseDescHeap&) = delete;
};

// With a null out, CountRecord only counts and max is ignored. With an array, found is also the
// next free slot: for three matches and a max of 2, the third returns early and found stays 2.
struct TypeQuery {
  u32 type;
  void** out;
  int max;
  int found;
};

void CountRecord(HashTab*, u32, void* value, void* user) {
  auto* q = static_cast<TypeQuery*>(user);
  auto* h = static_cast<DescHeader*>(value);
  if (h->type != q->type) return;
  if (q->out) {
    if (q->found >= q->max) return;
    q->out[q->found] = h->data;
  }
  ++q->found;
}

struct FixupQuery {
  u32 type;
  DescMgr::RecordFn fixup;
};

void FixupRecord(HashTab*, u32, void* value, void* user) {
  auto* q = static_cast<FixupQuery*>(user);
  auto* h = static_cast<DescHeader*>(value);
  if (h->type == q->type) q->fixup(h->data);
}

// The data goes first, because its pointer lives in the header page being given back.
void ReleaseHeader(DescHeader* h) {
  if (h->ownsData) Mem_Free(h->data);
  DescMgr::mpMgr->headerPool->DeletePage(h);
}

// Records of several types may share an identifier, so a record leaves the
// table by its own node, not by its key.
int FlushRecord(HashTab*, u32, void* value, void* user) {
  auto* h = static_cast<DescHeader*>(value);
  if (h->set != *static_cast<u32*>(user)) return 0;
  ReleaseHeader(h);
  return 1;
}

// The link to the node of the record filed under id with the type (of any
// type with anyType, the newest type first); null when there is none.
HashNode** RecordLink(const HashTab* records, u32 id, u32 type, bool anyType) {
  for (HashNode** link = HashChains_Link(&records->chains, id); link && *link; link = &(*link)->next) {
    if ((*link)->key != id) continue;
    if (anyType || static_cast<DescHeader*>((*link)->value)->type == type) return link;
  }
  return nullptr;
}

// Leaves the header alone, since Destroy deletes the whole header pool straight after the table.
void FreeRecordData(HashTab*, u32, void* value, void*) {
  auto* h = static_cast<DescHeader*>(value);
  if (h->ownsData) Mem_Free(h->data);
}

}  // namespace

void DescMgr::Create(unsigned int bytes) {
  if (mpMgr) return;
  Heap* heap = Heap_NewInMem2(bytes, "DescMgr Heap", kHeapAlign);
  if (!heap) {
    OSReport("DescMgr::Create: no heap of %u bytes\n", bytes);
    return;
  }
  // The lookup service must not live in our heap, which goes at Destroy.
  (void)Ostvale::ReverseCrc32MgrSingleton::Instance();
  Mem_SetHeap(heap);
  DescMgr* mgr = new DescMgr;
  DynArray* types = DynArray_New(sizeof(DescType));
  HashTab* records = HashTab_New(RECORD_BUCKETS);
  // One node per record type under an identifier: see AddRecord.
  if (records) records->chains.flags |= HASH_FLAG_DUPLICATES;
  MemPool* pool = new MemPool(HEADER_PAGES, sizeof(DescHeader));
  // The pool counts as made only when it holds all its pages; a heap too small for them fails
  // here, not at some later record.
  bool ok = mgr && types && records && pool && pool->count == int(HEADER_PAGES);
  if (!ok) {
    delete pool;
    if (records) HashTab_Delete(records);
    if (types) DynArray_Delete(types);
    delete mgr;
  }
  Mem_SetHeap(nullptr);
  // The heap is deleted only once it is no longer the selected one and the parts made in it are
  // gone.
  if (!ok) {
    OSReport("DescMgr::Create: heap of %u bytes is too small for the registry\n", bytes);
    Heap_Delete(heap);
    return;
  }
  mgr->heapSize = bytes;
  mgr->heap = heap;
  mgr->types = types;
  mgr->records = records;
  mgr->headerPool = pool;
  // Set only when every part exists, so a failed Create leaves mpMgr null and can be tried again.
  // It must precede RewriteKeywords, which reads the types through it.
  mpMgr = mgr;
  RewriteKeywords();
}

void DescMgr::Destroy() {
  DescMgr* mgr = mpMgr;
  if (!mgr) return;
  HashTab_Call(mgr->records, FreeRecordData, nullptr);
  HashTab_Delete(mgr->records);
  delete mgr->headerPool;
  // TypeAt reads through mpMgr, so the keyword tables are freed before the pointer is cleared.
  for (int i = 0; i < DynArray_NumElements(mgr->types); ++i) Mem_Free(TypeAt(i)->groupKeywords);
  DynArray_Delete(mgr->types);
  // Copied out because the manager that holds the pointer is deleted before the heap.
  Heap* heap = mgr->heap;
  mpMgr = nullptr;
  delete mgr;
  Heap_Delete(heap);
  NamesGiven_Reset();
}

DescMgr::DescType* DescMgr::TypeAt(int index) { return static_cast<DescType*>(DynArray_Element(mpMgr->types, index)); }

DescMgr::DescType* DescMgr::TypeById(u32 id) {
  for (int i = 0; i < DynArray_NumElements(mpMgr->types); ++i) {
    if (TypeAt(i)->id == id) return TypeAt(i);
  }
  return nullptr;
}

// A type's keyword is its index, which AddXML hands straight to TypeAt. Indices end at 63, below
// the 64 and 65 of the descriptors rows, and with 64 types the end mark takes k[66], the last
// slot.
void DescMgr::RewriteKeywords() {
  int n = DynArray_NumElements(mpMgr->types);
  XMLKeyword* k = mpMgr->keywords;
  for (int i = 0; i < n; ++i) k[i] = {u32(i), TypeAt(i)->name};
  k[n] = {KEYWORD_DESCRIPTORS, "descriptors"};
  k[n + 1] = {KEYWORD_DESCRIPTORS_END, "/descriptors"};
  k[n + 2] = {XML_KEYWORD_END, nullptr};
}

// Built for every type with entries, groups or none, so that reading a record
// always stops at its own closing element.
XMLKeyword* DescMgr::BuildGroupKeywords(const char* name, const DescriptorEntry* entries, int count, s32* groups) {
  int n = 0;
  for (int i = 0; i < count; ++i) n += entries[i].type == DESC_GROUP;
  // One block holds the table and the closing element's text, so a single Mem_Free releases both.
  // For "door" with two groups that is four keywords, then the six bytes of "/door" and its
  // terminator.
  size_t nameLen = std::strlen(name);
  size_t tableBytes = sizeof(XMLKeyword) * size_t(n + 2);
  auto* table = static_cast<XMLKeyword*>(_Mem_Alloc(u32(tableBytes + nameLen + 2)));
  if (!table) return nullptr;
  char* end = reinterpret_cast<char*>(table) + tableBytes;
  end[0] = '/';
  std::memcpy(end + 1, name, nameLen + 1);
  int k = 0;
  for (int i = 0; i < count; ++i) {
    if (entries[i].type != DESC_GROUP) continue;
    // Numbered by group, not by entry: groups at entries 0 and 4 become keywords 0 and 1, the
    // numbering FindGroup counts by when a row is read.
    table[k] = {u32(k), entries[i].attribute ? entries[i].attribute : ""};
    ++k;
  }
  table[n] = {GROUP_END, end};
  table[n + 1] = {XML_KEYWORD_END, nullptr};
  *groups = n;
  return table;
}

// Call after RegisterType: a type that is not registered is passed over without a message. A count
// of 0 clears an earlier declaration.
void DescMgr::DeclareNames(int type, const DescriptorEntry* entries, int count) {
  if (DescType* t = TypeById(u32(type))) {
    t->names = count > 0 ? entries : nullptr;
    t->nameCount = count > 0 ? count : 0;
  }
}

int DescMgr::RegisterType(int id, const char* name, ParserFn parser, RecordFn fixup, int size,
                          const DescriptorEntry* entries, int count, RecordFn flip) {
  if (!mpMgr || !name) {
    OSReport("DescMgr::RegisterType: no registry or no name; type %d not registered\n", id);
    return 0;
  }
  if (DynArray_NumElements(mpMgr->types) >= int(MAX_TYPES)) {
    OSReport("DescMgr::RegisterType: already %u types; \"%s\" not registered\n", unsigned(MAX_TYPES), name);
    return 0;
  }
  if (size < 0 || count < 0 || (count > 0 && !entries)) {
    OSReport("DescMgr::RegisterType: \"%s\" has a bad size or entry table; not registered\n", name);
    return 0;
  }
  // Done before the registry's heap is selected, as the lookup service may allocate and must
  // outlive that heap.
  Ostvale::ReverseCrc32MgrSingleton::Instance()->Add(name);
  // The name and the entry table are kept by pointer, so both must last as long as the registry.
  DescType t = {u32(id), u32(size), name, parser, fixup,  count, count ? entries : nullptr,
                0,       nullptr,   flip, 0,      nullptr};
  UseDescHeap use(mpMgr->heap);
  if (count > 0) {
    t.groupKeywords = BuildGroupKeywords(name, entries, count, &t.groupCount);
    if (!t.groupKeywords) {
      OSReport("DescMgr::RegisterType: no memory for the groups of \"%s\"\n", name);
      return 0;
    }
  }
  if (!DynArray_Add(mpMgr->types, &t)) {
    OSReport("DescMgr::RegisterType: no memory for \"%s\"\n", name);
    Mem_Free(t.groupKeywords);
    return 0;
  }
  // The new type takes the slot where the "descriptors" row stood, so the closing rows are written
  // again one place further on.
  RewriteKeywords();
  return 1;
}

// On 1 the record owns data and frees it when released; on 0 the caller still owns it and must
// free it.
int DescMgr::AddRecord(u32 id, u32 type, u32 set, void* data) {
  auto* h = static_cast<DescHeader*>(mpMgr->headerPool->AllocDataPage());
  if (!h) {
    OSReport("DescMgr: no free record header (%u in use); record 0x%08x dropped\n", unsigned(HEADER_PAGES), id);
    return 0;
  }
  *h = {id, type, set, 1, 0, 0, data};
  // A later record of the same type takes the earlier one's place in every
  // lookup; one of another type is filed beside it, so that neither hides
  // the other from a lookup that names its type.
  if (HashNode** same = RecordLink(mpMgr->records, id, type, false)) {
    (*same)->value = h;
    return 1;
  }
  // Looked up before the insert, since afterwards a search for any type could return the new
  // record itself.
  HashNode** other = RecordLink(mpMgr->records, id, 0, true);
  const u32 otherType = other ? static_cast<DescHeader*>((*other)->value)->type : 0;
  HashTab_Insert(mpMgr->records, id, h);
  // Whether the insert worked is read from the chain: if no node holds h, the header goes back to
  // the pool.
  if (!HashChains_Link(&mpMgr->records->chains, id, true, h)) {
    OSReport("DescMgr: no memory to file record 0x%08x\n", id);
    mpMgr->headerPool->DeletePage(h);
    return 0;
  }
  if (other)
    DbgPrintf("DescMgr: record 0x%08x is both a %s and a %s; each is found by its own type\n", id, TypeName(type),
              TypeName(otherType));
  return 1;
}

const char* DescMgr::TypeName(u32 type) {
  DescType* t = TypeById(type);
  return t ? t->name : "type not registered";
}

void* DescMgr::FindID(int id, int type) {
  if (!mpMgr || id == 0) return nullptr;
  HashNode** link = RecordLink(mpMgr->records, u32(id), u32(type), type == -1);
  return link ? static_cast<DescHeader*>((*link)->value)->data : nullptr;
}

void* DescMgr::FindName(const char* name, int type) {
  if (!name || !*name) return nullptr;
  return FindID(int(Ostvale::Crc32(name).GetValue()), type);
}

int DescMgr::CountByType(int type) {
  if (!mpMgr) return 0;
  TypeQuery q = {u32(type), nullptr, 0, 0};
  HashTab_Call(mpMgr->records, CountRecord, &q);
  return q.found;
}

int DescMgr::FindAllByType(int type, void** out, int max) {
  if (!mpMgr || !out || max <= 0) return 0;
  TypeQuery q = {u32(type), out, max, 0};
  HashTab_Call(mpMgr->records, CountRecord, &q);
  return q.found;
}

void DescMgr::Fixup() {
  if (!mpMgr) return;
  // One walk of the whole table for each type with a fixup keeps the types in order, whatever
  // buckets their records lie in.
  for (int i = 0; i < DynArray_NumElements(mpMgr->types); ++i) {
    DescType* t = TypeAt(i);
    if (!t->fixup) continue;
    FixupQuery q = {t->id, t->fixup};
    HashTab_Call(mpMgr->records, FixupRecord, &q);
  }
}

void DescMgr::Flush(int set) {
  if (!mpMgr) return;
  // FlushRecord reads the set through a u32 pointer, so the tag is converted once and passed by
  // address.
  u32 tag = u32(set);
  for (u32 b = 0; b < mpMgr->records->chains.buckets; ++b)
    HashTab_FlushBucket_Conditional(mpMgr->records, FlushRecord, &tag, b);
}
