/*
 * Turns requests for streamed assets into disc reads and keeps account of what is loaded. The
 * single manager in mpMgr holds the stream files sorted by priority, a table of live entries per
 * type, the request queue and the memory pools. StreamEntry looks an asset up in the files, then
 * in the loaded datasets, and queues the read if a file has it. Update must be called again and
 * again: it steps the file indexes, deletes delayed entries and sends queued reads. A cell change
 * puts the queue into a priority phase, and city memory can be lent out and its entries read again
 * afterwards.
 */
#include "data/StreamMgr.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/DynArray.h"
#include "core/HashFixed.h"
#include "core/NamesGiven.h"
#include "data/DB.h"
#include "data/GridDefinition.h"
#include "data/StreamDataEntry.h"
#include "data/StreamIndex.h"
#include "data/StreamKinds.h"
#include "platform/StreamThread.h"
#include "script/ScriptMgr.h"
#include "script/VM.h"
#include "sdk/os/OS.h"

StreamMgr* StreamMgr::mpMgr = nullptr;
u8 StreamMgr::mnUseExtendedMem = 0;

namespace {

// What the stream manager was handed to make and end with itself.
StreamMgrHooks gHooks;

// The duplicated-data file's table for each stream type, or -1.
const int kDuplTable[STREAM_NUM_TYPES] = {1, 5, 4, 3, 0, -1, 2, -1};

// The order of the stream files, lowest priority value first; never equal.
int QSort_SortFilesOnPriority(const StreamFileEntry* a, const StreamFileEntry* b) {
  return a->priority >= b->priority ? 1 : -1;
}

void DRederStreamingInfo(int, int retSlot) {
  if (StreamMgr::mpMgr) StreamMgr::mpMgr->display ^= 1;
  VM::ReturnNil(retSlot);
}

// A debug aid that shows nothing here.
void PrintDataName(StreamDataEntry*) {}

// Carries the list through HashFixed_Call to CollectLent; room is the capacity of entries, and
// what exceeds it is reported and left out.
struct Collected {
  StreamDataEntry** entries;
  u32 count;
  u32 room;
  StreamMgrMemory* memory;
};

// Static entries are skipped because their data belong to a dataset, not to the pools, and have no
// file to be read from again.
void CollectLent(HashFixed*, u32, void* value, void* user) {
  auto* c = static_cast<Collected*>(user);
  auto* e = static_cast<StreamDataEntry*>(value);
  if ((e->flags & SDE_STATIC) || !c->memory->IsInLockedMemory(e->data, e->size)) return;
  if (c->count < c->room)
    c->entries[c->count++] = e;
  else
    OSReport("StreamMgr::LockCityMemory: more entries in the lent range than pages in use\n");
}

struct IdOf {
  u32 id;
  int type;
};

struct CollectedIds {
  IdOf* ids;
  u32 count;
  u32 room;
};

void CollectPersistent(HashFixed*, u32, void* value, void* user) {
  auto* c = static_cast<CollectedIds*>(user);
  auto* e = static_cast<StreamDataEntry*>(value);
  if ((e->flags & SDE_PERSISTENT) && c->count < c->room) c->ids[c->count++] = {e->id, e->type};
}

void CallPrint(HashFixed*, u32, void* value, void*) { PrintDataName(static_cast<StreamDataEntry*>(value)); }

// The record a loaded dataset holds for the types that datasets can serve.
void* DatasetRecord(int type, u32 id) {
  // In kStreamKinds these are instances, meshes, textures and collision shapes. The other types
  // can come only from stream files and get null.
  if (type == 0) return DB_GetInstance(id);
  if (type == 1) return DB_GetMesh3d(id);
  if (type == 3) return DB_GetTex(id);
  if (type == 6) return DB_GetICS(id);
  return nullptr;
}

// Stops at zero instead of wrapping: 5 less 8 gives 0.
void Shrink(u32* figure, u32 by) { *figure -= std::min(*figure, by); }

}  // namespace

// ---- Stream files -----------------------------------------------------------------

StreamFileEntry::~StreamFileEntry() {
  delete varArray;
  delete dupl;
}

// Returns 0 when found and 2 when not. A duplicated-data file serves several types, each through
// its own table, so type 1 searches table 5 and type 5 has none; it finds nothing until a cell's
// block is in. Other files answer for their own type alone.
int StreamFileEntry::FindElement(int asked, u32 id, u32* position, u32* size) const {
  if (dupl) {
    if (asked < 0 || asked >= STREAM_NUM_TYPES || kDuplTable[asked] < 0 || !dupl->IsReady()) return 2;
    return dupl->FindData(kDuplTable[asked], id, position, size) ? 0 : 2;
  }
  if (!varArray || u32(asked) != type) return 2;
  return varArray->Find(id, position, size) ? 0 : 2;
}

WiiFile* StreamFileEntry::File() const { return dupl ? dupl->file : varArray ? varArray->file : nullptr; }

const char* StreamFileEntry::Name() const { return dupl ? dupl->name : varArray ? varArray->name : ""; }

int StreamFileEntry::IsOpen() const { return dupl ? dupl->state != 0 : varArray ? varArray->state != 0 : 0; }

// ---- The manager -------------------------------------------------------------------

StreamMgr::StreamMgr(u32 blockKB, u32 cityKB, const StreamDataTypeInfo* dataTypes)
    : persistentBytes(0),
      persistentInCity(0),
      persistentElsewhere(0),
      allocatedBytes(0),
      delayed(nullptr),
      nFiles(0),
      streamer(nullptr),
      memory(nullptr),
      started(0),
      cellDataRequested(0),
      cellPhase(0),
      cellRequestsOpen(0),
      lent(nullptr),
      nLent(0),
      errorCB(nullptr),
      errorUser(nullptr),
      errorLatch(0),
      display(0) {
  std::fill(std::begin(files), std::end(files), nullptr);
  for (int t = 0; t < STREAM_NUM_TYPES; ++t) {
    typeMax[t] = dataTypes ? dataTypes[t].maxEntries : 0;
    // The first figure is a third of the limit but at least 1: limits of 300 and 2 give 100 and 1.
    // A type with limit 0 gets no table, and StreamEntry marks its entries SDE_NOT_FOUND.
    live[t] = typeMax[t] ? HashFixed_New(std::max(typeMax[t] / 3, 1u), typeMax[t]) : nullptr;
    liveCount[t] = peakCount[t] = typeBytes[t] = typePersistent[t] = 0;
  }
  delayed = DynArray_New(sizeof(StreamDataEntry*));
  if (delayed) DynArray_Grow(delayed, STREAM_DELAY_ROOM);
  streamer = new IopStreamer;
  memory = new StreamMgrMemory(blockKB, cityKB, dataTypes);
  // Records of an earlier manager went with its pools.
  StreamDataEntry::mgMemAllocated = 0;
  StreamDataEntry::CreateCBMemPool();
}

StreamMgr::~StreamMgr() {
  for (HashFixed*& table : live) {
    if (table) HashFixed_Delete(table);
    table = nullptr;
  }
  if (delayed) DynArray_Delete(delayed);
  while (nFiles > 0) DeleteFile(nFiles - 1);
  // Goes after the files, because their destructors take unfinished index reads back from the
  // request queue.
  delete streamer;
  streamer = nullptr;
  Mem_Free(lent);
  delete memory;
  StreamDataEntry::DestroyCBMemPool();
}

// A second call changes nothing, not even the hooks. The create hook runs after mpMgr is set, so
// it can already use the manager.
void StreamMgr::Create(u32 blockKB, u32 cityKB, const StreamDataTypeInfo* dataTypes, const StreamMgrHooks* hooks) {
  if (mpMgr) return;
  mpMgr = new StreamMgr(blockKB, cityKB, dataTypes);
  if (!mpMgr) OSReport("StreamMgr::Create: no memory for the stream manager\n");
  Services_Copy(&gHooks, hooks);
  gHooks.create();
}

void StreamMgr::Destroy() {
  NamesGiven_ForgetSaid();
  if (mpMgr) {
    // The stream threads read into the manager's memory through its files,
    // and retry a read while the drive fails: they stop before those go, and
    // nothing reads for the manager once it has gone, so the content manager
    // can go after it. Every read ends with its callback while the manager
    // is whole: what the threads can still read completes, the rest (waiting
    // for the drive) is cancelled once they have stopped.
    if (mpMgr->streamer) mpMgr->streamer->FinishReads();
    streamDestroy();
    if (mpMgr->streamer) mpMgr->streamer->CancelReads();
    delete mpMgr;
    mpMgr = nullptr;
  }
  // Runs after the manager has gone, and also when there was none to delete.
  gHooks.destroy();
  gHooks = {};
}

int StreamMgr::Exists() { return mpMgr != nullptr; }

void StreamMgr::RegisterTarnikFunctions() {
  DScriptMgr::AddFunction("citymgr_streaming", 0, DRederStreamingInfo, nullptr, "");
}

void StreamMgr::SetDVDErrorCB(StreamDVDErrorCB callback, void* user) {
  if (!mpMgr) return;
  mpMgr->errorCB = callback;
  mpMgr->errorUser = user;
}

// The order matters: finished requests are taken in before the files are stepped, and sending
// comes after, so index reads queued by StepFiles are in the queue by then.
void StreamMgr::Update(float) {
  StreamMgr* m = mpMgr;
  if (!m) return;
  if (m->streamer) m->streamer->ReceiveRequests();
  if (m->errorCB) m->ReportDiscError();
  // The first call only sets this flag; files are stepped from the second call on.
  if (!m->started) {
    m->started = 1;
  } else {
    m->StepFiles();
    FlushDelayedDelete();
  }
  if (!m->streamer) return;
  m->streamer->SendRequests();
  // Ends the cell phase once StopCellReq has closed it to new requests and isIdle(1) holds.
  // Wherever priorityOnly changes, sorted is cleared with it under the queue's mutex.
  if (m->cellPhase && !m->cellRequestsOpen && m->streamer->isIdle(1)) {
    m->cellPhase = 0;
    m->cellDataRequested = 0;
    OSLockMutex(&m->streamer->mutex);
    m->streamer->priorityOnly = 0;
    m->streamer->sorted = 0;
    OSUnlockMutex(&m->streamer->mutex);
  }
}

// Calls back once per run of errors: codes 3, 3, 0, 3 give two calls, since only 0 clears the
// latch. Update makes sure that errorCB is set.
void StreamMgr::ReportDiscError() {
  int code = streamIsDVDError();
  if (code == 0) {
    errorLatch = 0;
  } else if (!errorLatch) {
    errorLatch = 1;
    errorCB(code, errorUser);
  }
}

// Once set, ready stays set, while busy of a duplicated-data file comes back with each awaited
// block. Update also returns 1 for an unusable file, so a refused index does not hold up isReady.
void StreamMgr::StepFiles() {
  for (u32 i = 0; i < nFiles; ++i) {
    StreamFileEntry* f = files[i];
    if (f->dupl) {
      if (f->dupl->Update()) {
        f->ready = 1;
        f->busy = 0;
      } else {
        f->busy = 1;
      }
    } else if (f->varArray && f->varArray->Update()) {
      f->ready = 1;
    }
  }
}

// ---- Stream files ---------------------------------------------------------------

void StreamMgr::SortFiles() {
  // Equal priorities compare as 1 both ways, so neither is less than the other, and stable_sort
  // keeps them in their present order.
  std::stable_sort(files, files + nFiles, [](const StreamFileEntry* a, const StreamFileEntry* b) {
    return QSort_SortFilesOnPriority(a, b) < 0;
  });
}

// Fills the gap with the last file, which breaks the priority order: deleting 0 of 3 moves file 2
// to the front. Callers must sort again unless they deleted the last one.
void StreamMgr::DeleteFile(u32 index) {
  delete files[index];
  files[index] = files[--nFiles];
  files[nFiles] = nullptr;
}

// A file with the same type and priority is replaced. The old one is deleted before the new one is
// opened, so if that fails neither remains. An index refused later, during Update, stays in the
// list and finds nothing.
void StreamMgr::AddStreamFile(int type, const char* name, int priority) {
  StreamMgr* m = mpMgr;
  if (!m) return;
  if ((type < 0 || type >= STREAM_NUM_TYPES) && type != int(STREAM_DUPL_TYPE)) {
    OSReport("StreamMgr::AddStreamFile: no stream type %d (%s)\n", type, name ? name : "");
    return;
  }
  for (u32 i = 0; i < m->nFiles; ++i) {
    if (m->files[i]->type != u32(type) || m->files[i]->priority != priority) continue;
    m->DeleteFile(i);
    m->SortFiles();
    break;
  }
  if (m->nFiles >= STREAM_MAX_FILES) {
    OSReport("StreamMgr::AddStreamFile: %u stream files already; %s is not added\n", m->nFiles, name ? name : "");
    return;
  }
  auto* f = new StreamFileEntry{u32(type), 0, 0, priority, nullptr, nullptr};
  if (!f) return;
  if (type == int(STREAM_DUPL_TYPE)) {
    f->dupl = new CDuplDataFile(name);
    // Makes IsBlockCellRequests hold, if this file is first, until its cell table has been loaded
    // or refused.
    f->busy = 1;
  } else {
    f->varArray = new VarArrayCd(name);
  }
  m->files[m->nFiles++] = f;
  // IsOpen is already decided by the constructor. The failed file is the last in the array, so
  // deleting it needs no sort.
  if (f->IsOpen())
    m->SortFiles();
  else
    m->DeleteFile(m->nFiles - 1);
}

const char* StreamMgr::FileName(const StreamDataEntry* entry) {
  StreamMgr* m = mpMgr;
  for (u32 i = 0; m && entry->file && i < m->nFiles; ++i) {
    const StreamFileEntry* f = m->files[i];
    if (f->File() == entry->file) return f->Name();
  }
  return "";
}

const char* StreamMgr::TypeFileName(int type) {
  StreamMgr* m = mpMgr;
  for (u32 i = 0; m && i < m->nFiles; ++i) {
    const StreamFileEntry* f = m->files[i];
    if (f->type == u32(type)) return f->Name();
  }
  return "";
}

const char* StreamMgr::KindName(int type) {
  return type >= 0 && type < int(STREAM_NUM_TYPES) ? kStreamKinds[type].name : "asset";
}

namespace {

// "WHO names the mesh NAME, which none of the stream files holds (...)", the
// name as a disc file wrote it where one did, else its identifier.
void SayNoneHolds(const char* who, int type, u32 id, const char* outcome) {
  const bool known = type >= 0 && type < int(STREAM_NUM_TYPES);
  const char* file = StreamMgr::TypeFileName(type);
  char from[2 * STREAM_INDEX_NAME] = "";
  if (known && file[0])
    std::snprintf(from, sizeof from, " (the world's %s are read from \"%s\")", kStreamKinds[type].plural, file);
  OSReport("%s names the %s %s, which none of the stream files holds%s%s%s\n", who,
           known ? kStreamKinds[type].name : "asset", NamesGiven_Show(id).text, from, outcome ? "; " : "",
           outcome ? outcome : "");
}

}  // namespace

void StreamMgr::SayUnheld(const char* who, int type, u32 id) {
  SayNoneHolds(who, type, id, nullptr);
  StreamIndex_RecordRefused();
}

// Returns true each time the asset is held nowhere; only the message is limited to once per site
// and identifier. While some index is still loading it returns false, because that file may yet
// hold the asset.
bool StreamMgr::SayUnheldOnce(const char* site, const char* who, int type, u32 id, const char* outcome) {
  if (!id || !mpMgr || !isReady() || Holds(id, type)) return false;
  if (!NamesGiven_FirstSaid(site, id)) return true;
  char line[512];
  std::snprintf(line, sizeof line, "%s: %s", site, who);
  SayNoneHolds(line, type, id, outcome);
  return true;
}

int StreamMgr::RemoveStreamFile(int type, int priority) {
  StreamMgr* m = mpMgr;
  if (!m) return 0;
  for (u32 i = 0; i < m->nFiles; ++i) {
    if (m->files[i]->type != u32(type) || m->files[i]->priority != priority) continue;
    m->DeleteFile(i);
    m->SortFiles();
    return 1;
  }
  return 0;
}

// Without a manager or without files there is nothing to wait for, so the answer is TRUE.
BOOL StreamMgr::isReady() {
  StreamMgr* m = mpMgr;
  if (!m) return TRUE;
  for (u32 i = 0; i < m->nFiles; ++i)
    if (!m->files[i]->ready) return FALSE;
  return TRUE;
}

BOOL StreamMgr::isIdle() { return !mpMgr || !mpMgr->streamer || mpMgr->streamer->isIdle(0); }

// ---- Entries ---------------------------------------------------------------------

void StreamMgr::StreamEntry(StreamDataEntry* entry) {
  // The outcome is told in the entry's flags: SDE_LOADING when a read was queued, SDE_STATIC when
  // a dataset had the record, SDE_NOT_FOUND otherwise. Files are searched in priority order and
  // the first that holds the identifier wins. Entries that were not found do not enter the live
  // table.
  StreamMgr* m = mpMgr;
  const int type = entry->type;
  if (!m || type >= STREAM_NUM_TYPES || !m->live[type]) {
    entry->flags |= SDE_NOT_FOUND;
    return;
  }
  const StreamFileEntry* found = nullptr;
  u32 position = 0, size = 0;
  for (u32 i = 0; i < m->nFiles && !found; ++i)
    if (m->files[i]->ready && m->files[i]->FindElement(type, entry->id, &position, &size) == 0) found = m->files[i];
  if (!found) {
    void* record = DatasetRecord(type, entry->id);
    if (!record) {
      entry->flags |= SDE_NOT_FOUND;
      return;
    }
    // The data stay the dataset's own: no pool memory is taken and no read is queued for them.
    entry->flags |= SDE_STATIC;
    entry->data = record;
  } else {
    entry->file = found->File();
    entry->position = position;
    entry->size = size;
    // No memory means no read: the entry then counts as not found.
    void* data = m->memory ? m->memory->AllocEntryData(size, (entry->flags & SDE_PERSISTENT) != 0) : nullptr;
    if (!data) {
      OSReport("StreamMgr::StreamEntry: no memory for %u bytes of 0x%08X (type %d)\n", size, entry->id, type);
      entry->flags |= SDE_NOT_FOUND;
      return;
    }
    const s32 priority = entry->priority == 1 ? 1 : 0;
    if (!m->streamer->AddRequest(entry->file, entry->id, position, size, data, StreamDataEntry_StreamCB, entry,
                                 priority)) {
      // With the request refused no callback will come, so the memory must go back here.
      m->memory->FreeEntryData(data, size);
      entry->flags |= SDE_NOT_FOUND;
      return;
    }
    entry->data = data;
    entry->flags |= SDE_LOADING;
    m->allocatedBytes += size;
    // Tells StopCellReq that priority reads were queued in this phase, so the phase must last
    // until they are done.
    if (priority && m->cellPhase) m->cellDataRequested = 1;
  }
  HashFixed_Insert(m->live[type], entry->id, entry);
  m->liveCount[type] += 1;
  m->peakCount[type] = std::max(m->peakCount[type], m->liveCount[type]);
}

BOOL StreamMgr::Holds(u32 id, int type) {
  StreamMgr* m = mpMgr;
  if (!m || type < 0 || type >= STREAM_NUM_TYPES || !m->live[type]) return FALSE;
  u32 position = 0, size = 0;
  for (u32 i = 0; i < m->nFiles; ++i)
    if (m->files[i]->ready && m->files[i]->FindElement(type, id, &position, &size) == 0) return TRUE;
  return DatasetRecord(type, id) ? TRUE : FALSE;
}

StreamDataEntry* StreamMgr::FindEntry(u32 id, int type) {
  if (!mpMgr || type < 0 || type >= STREAM_NUM_TYPES || !mpMgr->live[type]) return nullptr;
  return static_cast<StreamDataEntry*>(HashFixed_Find(mpMgr->live[type], id));
}

void StreamMgr::Remove(StreamDataEntry* entry) {
  StreamMgr* m = mpMgr;
  if (!m || entry->type >= STREAM_NUM_TYPES || !m->live[entry->type]) return;
  // Removes this very entry, not another under the same identifier, and lowers the count only if
  // it was in the table.
  if (HashFixed_RemoveSpecific(m->live[entry->type], entry->id, entry)) m->liveCount[entry->type] -= 1;
  m->Forget(entry);
}

// A lent entry that goes before its re-read is not re-read.
void StreamMgr::Forget(StreamDataEntry* entry) {
  for (u32 i = 0; i < nLent; ++i) {
    if (lent[i] != entry) continue;
    // Closes the gap without changing the order, because UnlockCityMemory works through runs of
    // one type. With 5 entries, dropping index 1 moves 3 pointers.
    std::memmove(lent + i, lent + i + 1, (nLent - i - 1) * sizeof *lent);
    nLent -= 1;
    return;
  }
}

// The two switches are separate: count adds to the persistent totals and per-type figures,
// persistent adds to allocatedBytes. Data from cityStart up to but not including cityEnd count as
// in the city.
void StreamMgr::AddData(int count, int persistent, const StreamDataEntry* entry) {
  StreamMgr* m = mpMgr;
  if (!m || entry->type >= STREAM_NUM_TYPES) return;
  if (count) {
    m->persistentBytes += entry->size;
    m->typeBytes[entry->type] += entry->size;
    m->typePersistent[entry->type] += 1;
    const u8* d = static_cast<const u8*>(entry->data);
    if (m->memory && d && d >= m->memory->cityStart && d < m->memory->cityEnd)
      m->persistentInCity += 1;
    else
      m->persistentElsewhere += 1;
  }
  if (persistent) m->allocatedBytes += entry->size;
}

void StreamMgr::DeleteData(int count, int persistent, const StreamDataEntry* entry) {
  StreamMgr* m = mpMgr;
  if (!m || entry->type >= STREAM_NUM_TYPES) return;
  if (count) {
    Shrink(&m->persistentBytes, entry->size);
    Shrink(&m->typeBytes[entry->type], entry->size);
    Shrink(&m->typePersistent[entry->type], 1);
    // The address decides which counter goes down, so data must still be what it was in AddData.
    const u8* d = static_cast<const u8*>(entry->data);
    if (m->memory && d && d >= m->memory->cityStart && d < m->memory->cityEnd)
      Shrink(&m->persistentInCity, 1);
    else
      Shrink(&m->persistentElsewhere, 1);
  }
  if (persistent) Shrink(&m->allocatedBytes, entry->size);
}

void StreamMgr::DelayDelete(StreamDataEntry* entry) {
  StreamMgr* m = mpMgr;
  if (!m || !m->delayed) return;
  // Listed twice, it would be deleted twice.
  for (int i = 0; i < DynArray_NumElements(m->delayed); ++i)
    if (*static_cast<StreamDataEntry**>(DynArray_Element(m->delayed, i)) == entry) return;
  if (!DynArray_Add(m->delayed, &entry)) OSReport("StreamMgr::DelayDelete: no room; entry 0x%08X kept\n", entry->id);
}

int StreamMgr::FlushDelayedDelete() {
  StreamMgr* m = mpMgr;
  if (!m || !m->delayed) return 0;
  // Walked from the end, so that removing an element does not disturb those still to be visited.
  for (int i = DynArray_NumElements(m->delayed) - 1; i >= 0; --i) {
    StreamDataEntry* e = *static_cast<StreamDataEntry**>(DynArray_Element(m->delayed, i));
    // An entry in use again or made persistent is struck off the list and lives on.
    if (e->references > 0 || (e->flags & SDE_PERSISTENT)) {
      DynArray_Remove(m->delayed, i);
      continue;
    }
    // Waits until the data are loaded and no read is under way. An entry with both flags set is
    // being read again into its memory and must stay.
    if ((e->flags & (SDE_LOADED | SDE_LOADING)) != SDE_LOADED) continue;
    DynArray_Remove(m->delayed, i);
    delete e;
  }
  return DynArray_NumElements(m->delayed);
}

void StreamMgr::DeletePrestreamedData(int) {
  StreamMgr* m = mpMgr;
  if (!m) return;
  u32 total = 0;
  for (u32 n : m->liveCount) total += n;
  if (total == 0) return;
  // The sum of the live counts is the upper bound for the list.
  CollectedIds c{static_cast<IdOf*>(_Mem_Alloc(total * sizeof(IdOf))), 0, total};
  if (!c.ids) {
    OSReport("StreamMgr::DeletePrestreamedData: no memory to list %u entries\n", total);
    return;
  }
  for (HashFixed* table : m->live)
    if (table) HashFixed_Call(table, CollectPersistent, &c);
  // Looked up again: ending one entry may end another.
  for (u32 i = 0; i < c.count; ++i) {
    StreamDataEntry* e = FindEntry(c.ids[i].id, c.ids[i].type);
    if (e && (e->flags & SDE_PERSISTENT)) e->Delete(1);
  }
  Mem_Free(c.ids);
}

namespace {

struct DataSought {
  const void* data;
  StreamDataEntry* found;
};

// HashFixed_Call gives no way to stop here, so once a match is kept the later entries are passed
// over.
void MatchData(HashFixed*, u32, void* value, void* user) {
  auto* sought = static_cast<DataSought*>(user);
  auto* e = static_cast<StreamDataEntry*>(value);
  if (!sought->found && e->data == sought->data) sought->found = e;
}

}  // namespace

StreamDataEntry* StreamMgr::EntryOfData(int type, const void* data) {
  StreamMgr* m = mpMgr;
  // Null data are refused because they would match an entry that has no data yet.
  if (!m || !data || type < 0 || type >= int(STREAM_NUM_TYPES) || !m->live[type]) return nullptr;
  DataSought sought{data, nullptr};
  HashFixed_Call(m->live[type], MatchData, &sought);
  return sought.found;
}

int StreamMgr::GetNumEntries(int type) {
  StreamMgr* m = mpMgr;
  if (!m) return 0;
  if (type == -1) {
    int n = 0;
    for (u32 count : m->liveCount) n += int(count);
    return n;
  }
  return type >= 0 && type < STREAM_NUM_TYPES ? int(m->liveCount[type]) : 0;
}

void StreamMgr::PrintDataNames() {
  if (!mpMgr) return;
  for (HashFixed* table : mpMgr->live)
    if (table) HashFixed_Call(table, CallPrint, nullptr);
}

// ---- City memory ---------------------------------------------------------------

void StreamMgr::InitCityMemory(const GridDefinition* grid) {
  if (!mpMgr || !mpMgr->memory || !grid) return;
  // The bins are passed on by a cast, so both structures must keep the same layout, not just the
  // same size.
  static_assert(sizeof(GridBin) == sizeof(StreamBinRecord));
  mpMgr->memory->InitMemPools(reinterpret_cast<const StreamBinRecord*>(grid->bins.get()), grid->numBins, grid->binFlag);
}

void StreamMgr::ReleaseCityMemory() {
  if (mpMgr && mpMgr->memory) mpMgr->memory->DestroyPools();
}

// Lends out a range of the pools and lists the entries whose data lie in it, so that
// UnlockCityMemory can read them back. When the pools refuse, null is returned and an earlier list
// stays. Otherwise the earlier list is dropped, even if its entries were not yet read again.
void* StreamMgr::LockCityMemory(u32 size, int prepare, u32 pageSize) {
  StreamMgr* m = mpMgr;
  if (!m || !m->memory) return nullptr;
  void* start = m->memory->LockPoolMemory(size);
  if (!start) return nullptr;
  Mem_Free(m->lent);
  m->lent = nullptr;
  m->nLent = 0;
  const u32 room = u32(m->memory->GetNumEntriesInPools());
  if (room) {
    Collected c{static_cast<StreamDataEntry**>(_Mem_Alloc(room * sizeof(StreamDataEntry*))), 0, room, m->memory};
    if (c.entries) {
      for (HashFixed* table : m->live)
        if (table) HashFixed_Call(table, CollectLent, &c);
      m->lent = c.entries;
      m->nLent = c.count;
      for (u32 i = 0; i < c.count; ++i) c.entries[i]->OnFlushData();
    } else {
      OSReport("StreamMgr::LockCityMemory: no memory to list the lent entries; they are not re-read\n");
    }
  }
  if (prepare) m->memory->PrepLockedForStraming(size, pageSize);
  return start;
}

// Must be called repeatedly until it returns 1. Each call does nothing further while reads are
// under way, then queues the last type in the list. With two types lent, the first batch, the
// second batch and a last idle call follow one another, and only that last call frees the list and
// returns 1.
int StreamMgr::UnlockCityMemory() {
  StreamMgr* m = mpMgr;
  if (!m || !m->memory) return 1;
  m->memory->UnlockPoolMemory();
  if (!m->lent) return 1;
  if (!m->streamer->isIdle(0)) return 0;
  if (m->nLent == 0) {
    Mem_Free(m->lent);
    m->lent = nullptr;
    return 1;
  }
  // One type at a time: its reads finish before the next type's start.
  const u8 type = m->lent[m->nLent - 1]->type;
  while (m->nLent > 0 && m->lent[m->nLent - 1]->type == type) {
    // Leaves STREAM_RELOAD_SPARE requests free for others; the rest of this type is queued by a
    // later call.
    if (IOP_MAX_REQUESTS - m->streamer->pending <= STREAM_RELOAD_SPARE) return 0;
    StreamDataEntry* e = m->lent[m->nLent - 1];
    if (!m->streamer->AddRequest(e->file, e->id, e->position, e->size, e->data, StreamDataEntry_ReloadedCB, e, 0))
      return 0;
    e->flags |= SDE_LOADING;
    // Dropped only after its read is queued, so a refused entry is tried again next time.
    m->nLent -= 1;
  }
  return 0;
}

// ---- Cell phase -----------------------------------------------------------------

StreamFileEntry* StreamMgr::FirstDupl() const { return nFiles > 0 && files[0]->dupl ? files[0] : nullptr; }

// Opens the cell phase, in which the queue is set to priorityOnly. FirstDupl looks only at
// files[0], so the duplicated-data file needs the lowest priority value to be used. busy stays set
// until StepFiles finds the block in.
void StreamMgr::SetGameCell(u32 cell, u32 previousCell) {
  StreamMgr* m = mpMgr;
  if (!m || !m->streamer) return;
  StreamFileEntry* f = m->FirstDupl();
  if (f && f->dupl->OnCellChange(cell, previousCell)) f->busy = 1;
  OSLockMutex(&m->streamer->mutex);
  if (f) m->streamer->cellDataLoading = f->dupl->currentCell != 0 ? 1 : 0;
  m->cellPhase = 1;
  m->cellRequestsOpen = 1;
  m->streamer->priorityOnly = 1;
  m->streamer->sorted = 0;
  OSUnlockMutex(&m->streamer->mutex);
}

// Closes the phase to new requests. If priority reads were queued, Update ends the phase when they
// are done; otherwise it ends here at once.
void StreamMgr::StopCellReq() {
  StreamMgr* m = mpMgr;
  if (!m || !m->streamer) return;
  m->cellRequestsOpen = 0;
  if (m->cellDataRequested) return;
  m->cellPhase = 0;
  OSLockMutex(&m->streamer->mutex);
  m->streamer->priorityOnly = 0;
  m->streamer->sorted = 0;
  OSUnlockMutex(&m->streamer->mutex);
}

BOOL StreamMgr::IsBlockCellRequests() { return mpMgr && mpMgr->nFiles > 0 && mpMgr->files[0]->busy; }

// The byte limit counts only while cellDataLoading is set; otherwise the number of pending
// requests decides alone. The mutex keeps the figures from changing between the tests.
BOOL StreamMgr::IsAddCityRequest() {
  StreamMgr* m = mpMgr;
  if (!m || !m->streamer) return FALSE;
  IopStreamer* s = m->streamer;
  OSLockMutex(&s->mutex);
  BOOL add = s->pending < STREAM_MAX_CITY_REQ && (!s->cellDataLoading || s->priorityBytes < STREAM_CELL_PRIORITY_BYTES);
  OSUnlockMutex(&s->mutex);
  return add;
}

void StreamMgr::PreloadDuplicatedDataHash(u32 cell, const u32* cells, int count) {
  if (!mpMgr) return;
  if (StreamFileEntry* f = mpMgr->FirstDupl()) f->dupl->OnPreloadCellHash(cell, cells, count);
}
