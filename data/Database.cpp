#include "data/Database.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/Assert.h"
#include "core/Crc32.h"
#include "core/FrameStalls.h"
#include "core/Mem.h"
#include "data/Dataset.h"
#include "data/IopStreamer.h"
#include "platform/File.h"
#include "platform/PlatformStream.h"
#include "sdk/os/OS.h"
#include "sdk/os/OSMemory.h"

namespace {

DatabaseEntry* FirstEntry(Database* db) {
  Node_t* n = db->entries.head;
  return n->next ? reinterpret_cast<DatabaseEntry*>(n) : nullptr;
}

DatabaseEntry* NextEntry(DatabaseEntry* e) {
  Node_t* n = e->node.next;
  return n->next ? reinterpret_cast<DatabaseEntry*>(n) : nullptr;
}

void Answer(Database* db, DBFileCB callback, void* user, void* data, u32 size, int code) {
  if (callback) callback(db, data, size, user, code);
}

// The first registered extension the file's name holds; null for none.
const DBExtension* ExtensionOf(const Database* db, const char* name) {
  for (u32 i = 0; i < db->extensionCount; ++i)
    if (std::strstr(name, db->extensions[i].extension)) return &db->extensions[i];
  return nullptr;
}

// A file queued with no callback that could not be read goes to its
// extension's handler with no buffer, so that an owner who cannot go on
// without it (a script of the disc) learns of it.
void RefuseToHandler(Database* db) {
  const DBExtension* ext = ExtensionOf(db, db->current.name);
  if (!ext) return;
  DBFileQEntry refused = db->current;
  refused.buffer = nullptr;
  refused.length = 0;
  ext->handler(&refused, ext->extension, ext->user);
}

// Hands the current entry's answer to its caller; the entry forgets the
// callback so it is answered once.
void AnswerCurrent(Database* db, void* data, u32 size, int code) {
  DBFileCB callback = db->current.callback;
  void* user = db->current.user;
  db->current.callback = nullptr;
  db->current.user = nullptr;
  if (!callback && code == DB_ERROR) RefuseToHandler(db);
  Answer(db, callback, user, data, size, code);
}

void ResetCurrent(DBFileQEntry* e) { std::memset(e, 0, sizeof *e); }

void DBFileQEntry_Init(DBFileQEntry* e, s32 group, const char* name, DBFileCB callback, void* user, Heap* heap) {
  ResetCurrent(e);
  e->group = group;
  e->callback = callback;
  e->user = user;
  e->heap = heap;
  for (size_t i = 0; name[i] && i < DB_NAME_SIZE - 1; ++i) e->name[i] = char(std::tolower(u8(name[i])));
  CFile* fs = CFile::GetInstance();
  WiiFile* file = fs ? fs->OpenFile(e->name, 0) : nullptr;
  if (!file) return;
  e->length = fs->Length(file);
  fs->CloseFile(file);
}

// The kinds other than datasets, as their owners handed them in.
DatabaseKind gKinds[DB_KIND_FONTSET + 1] = {};

const DatabaseKind* KindOf(s32 kind) {
  return kind > DB_KIND_DATASET && kind <= DB_KIND_FONTSET ? &gKinds[kind] : nullptr;
}

void DeleteEntry(Database* db, DatabaseEntry* e) {
  Node_Remove(&e->node);
  if (e->kind == DB_KIND_DATASET && e->payload) {
    Dataset* ds = static_cast<Dataset*>(e->payload);
    if (db->fixdown) db->fixdown(ds, nullptr);
    Dataset_Delete(ds);
  } else if (const DatabaseKind* kind = KindOf(e->kind); kind && kind->destroy && e->payload) {
    kind->destroy(e->payload);
  }
  Mem_Free(e);
}

// True when nothing reads into the current buffer any more: no read was
// started, it has completed, or it was withdrawn from the disc queue before
// the thread took it.
bool ReadReleased(Database* db) {
  CDVDFile* slot = db->current.file;
  if (!slot || slot->state != CDVD_READING) return true;
  IopStreamer* streamer = IopStreamer::GetInstance();
  return streamer && streamer->RemoveRequestBySector(DB_REQUEST_ID, 0);
}

void ReleaseCurrent(Database* db) {
  if (db->current.file) CDVD_Close(db->current.file);
  db->current.file = nullptr;
  Mem_Free(db->current.buffer);
  db->current.buffer = nullptr;
}

void RunIdle(Database* db) {
  if (!Queue_Get(db->queue, &db->current)) return;
  if (db->current.flags & DB_QENTRY_FLUSHED) {
    db->state = DB_FINISH;
    AnswerCurrent(db, nullptr, 0, DB_FLUSHED);
    return;
  }
  for (DatabaseEntry* e = FirstEntry(db); e; e = NextEntry(e)) {
    if (e->group != db->current.group || std::strcmp(e->name, db->current.name) != 0) continue;
    e->refCount += 1;
    db->state = DB_FINISH;
    AnswerCurrent(db, nullptr, 0, DB_ALREADY_LOADED);
    return;
  }
  db->state = DB_OPEN;
}

void RunOpen(Database* db) {
  DBFileQEntry& c = db->current;
  c.file = CDVD_Open(c.name, 0);
  if (!c.file) {
    OSReport("Database: cannot open \"%s\"\n", c.name);
    db->state = DB_FINISH;
    AnswerCurrent(db, nullptr, 0, DB_ERROR);
    return;
  }
  c.length = CDVD_Length(c.file);
  c.read = 0;
  if (c.length == 0 || (c.flags & DB_QENTRY_FLUSHED)) {
    bool empty = c.length == 0 && !(c.flags & DB_QENTRY_FLUSHED);
    ReleaseCurrent(db);
    db->state = DB_FINISH;
    // An empty file is answered, so a caller waiting for it never hangs.
    if (empty) {
      OSReport("Database: \"%s\" is empty\n", c.name);
      AnswerCurrent(db, nullptr, 0, DB_ERROR);
    }
    return;
  }
  // One spare byte holds 0 after the data, for the text readers.
  u32 rounded = c.length <= 0xFFFFFFFFu - DB_BUFFER_BLOCK ? (c.length + DB_BUFFER_BLOCK) & ~(DB_BUFFER_BLOCK - 1) : 0;
  // The allocator's message names the file it was for.
  char who[DB_NAME_SIZE + 16];
  std::snprintf(who, sizeof who, "Database \"%s\"", c.name);
  c.buffer = rounded ? Mem_AllocFrom(db->heap, rounded, 7, who) : nullptr;
  db->state = DB_WAIT;
  if (!c.buffer) {
    c.file->state = CDVD_FINISHED;  // nothing to read into: reported as an error by the wait
    return;
  }
  static_cast<u8*>(c.buffer)[c.length] = 0;
  c.file->state = CDVD_READING;
  IopStreamer* streamer = IopStreamer::GetInstance();
  if (streamer) {
    if (!streamer->AddRequest(CDVD_GetFileP(c.file), DB_REQUEST_ID, 0, c.length, c.buffer, DBFileQEntry_StreamCallback,
                              c.file, 0)) {
      ReleaseCurrent(db);
      db->state = DB_FINISH;
      AnswerCurrent(db, nullptr, 0, DB_ERROR);
    }
    return;
  }
  CFile* fs = CFile::GetInstance();
  WiiFile* file = CDVD_GetFileP(c.file);
  c.file->position = fs->Read(file, static_cast<char*>(c.buffer), c.length);
  if (c.file->position != c.length) {
    OSReport("Database: read %u of %u bytes of \"%s\"\n", c.file->position, c.length, c.name);
    Mem_Free(c.buffer);
    c.buffer = nullptr;
  }
  c.file->state = CDVD_FINISHED;
}

bool HasRecords(const Dataset* ds, u32 kind) { return ds->arrays[kind] && VarArray_NumElements(ds->arrays[kind]) > 0; }

// A dataset whose only records are of kind 15 is not kept. The kind-15 array
// itself must hold the records: a file with other records and an empty kind-15
// array is kept, since it is deleted without its fix-down.
bool OnlyDroppedKind(const Dataset* ds) {
  int nonEmpty = 0;
  for (u32 k = 0; k < DATASET_KINDS; ++k)
    if (HasRecords(ds, k)) ++nonEmpty;
  return nonEmpty == 1 && HasRecords(ds, DSKIND_DROPPED);
}

void HandOn(Database* db) {
  DBFileQEntry& c = db->current;
  if (const DBExtension* ext = ExtensionOf(db, c.name)) {
    if (c.callback)
      AnswerCurrent(db, c.buffer, c.length, DB_LOADED);
    else
      ext->handler(&c, ext->extension, ext->user);
    c.buffer = nullptr;  // the receiver owns it
    return;
  }
  if (Data_isDataset(c.buffer, c.length)) {
    Dataset* ds = Dataset_New();
    if (ds && Dataset_NewROM(ds, c.buffer, c.length, c.name)) {
      c.buffer = nullptr;  // the dataset owns it
      // The fix-ups are handed the file, for what they say of its records.
      if (db->fixup) db->fixup(ds, c.name);
      AnswerCurrent(db, ds, c.length, DB_LOADED);
      if (OnlyDroppedKind(ds)) {
        Dataset_Delete(ds);
        return;
      }
      DatabaseEntry* e = DatabaseEntry_New(c.group, DB_KIND_DATASET, ds, c.name);
      if (e) {
        List_AddTail(&db->entries, &e->node);
      } else {
        if (db->fixdown) db->fixdown(ds, nullptr);
        Dataset_Delete(ds);
      }
      return;
    }
    if (ds) Dataset_Delete(ds);
    OSReport("Database: \"%s\" is not a valid dataset\n", c.name);
    AnswerCurrent(db, nullptr, 0, DB_ERROR);
    return;
  }
  if (c.callback) {
    AnswerCurrent(db, c.buffer, c.length, DB_LOADED);
    c.buffer = nullptr;
    return;
  }
  // Nothing but the dataset reader takes the file, which it refuses: the bytes
  // are given back, and the file named.
  OSReport("Database: \"%s\" is not a valid dataset\n", c.name);
}

void RunWait(Database* db) {
  DBFileQEntry& c = db->current;
  c.read = CDVD_Pos(c.file);
  if (c.flags & DB_QENTRY_FLUSHED) {
    // The buffer goes only once nothing can read into it any more.
    if (!CDVD_isDone(c.file) && !ReadReleased(db)) return;
    ReleaseCurrent(db);
    db->state = DB_FINISH;
    return;
  }
  if (!CDVD_isDone(c.file)) return;
  if (c.buffer && CDVD_Pos(c.file) != c.length) {
    OSReport("Database: read %u of %u bytes of \"%s\"\n", CDVD_Pos(c.file), c.length, c.name);
    Mem_Free(c.buffer);
    c.buffer = nullptr;
  }
  if (c.buffer) {
    // A dataset's fix-ups or a handler's own work (a script's compile), in the frame the read ends.
    FrameStallScope stall("database hand-on");
    HandOn(db);
  } else
    AnswerCurrent(db, nullptr, 0, DB_ERROR);
  ReleaseCurrent(db);
  db->current.callback = nullptr;
  db->current.user = nullptr;
  db->state = DB_FINISH;
}

void RunFinish(Database* db) {
  BRASH_ASSERT(db->pendingCount > 0, "the file in hand is counted as pending until it finishes");
  if (db->pendingCount > 0) db->pendingCount -= 1;
  // What the file added when queued goes, read or not, so that files skipped,
  // refused or flushed leave nothing behind in the figure.
  db->pendingBytes -= std::min(db->pendingBytes, std::max(db->current.read, db->current.length));
  db->current.read = 0;
  db->state = DB_IDLE;
}

}  // namespace

Database* Database_New(DBDatasetCB fixup, DBDatasetCB fixdown) {
  auto* db = static_cast<Database*>(_Mem_Alloc(sizeof(Database)));
  if (!db) return nullptr;
  std::memset(db, 0, sizeof *db);
  List_Init(&db->entries);
  db->fixup = fixup;
  db->fixdown = fixdown;
  db->heap = Heap_NewInMem2(DB_HEAP_SIZE, "DB File Heap", 3);
  db->queue = Queue_New(DB_QUEUE_SIZE, sizeof(DBFileQEntry));
  db->job = db->heap && db->queue ? Job__New(Database_Run, 0) : nullptr;
  if (!db->job) {
    OSReport("Database_New: no memory for the database\n");
    if (db->queue) Queue_Delete(db->queue);
    if (db->heap) Heap_Delete(db->heap);
    Mem_Free(db);
    return nullptr;
  }
  db->job->user = db;
  db->job->destroy = Database_Clean;
  ResetCurrent(&db->current);
  return db;
}

void Database_Delete(Database* db) {
  if (db) Job_Delete(db->job);
}

void Database_Clean(Job*, void* user) {
  auto* db = static_cast<Database*>(user);
  if (db->state == DB_WAIT && db->current.file) {
    // A read the thread already holds is waited for: it writes into the heap.
    // One that waits for a drive in error would land only once the drive is
    // well, which no frame is left to see: its thread is stopped instead.
    while (!CDVD_isDone(db->current.file) && !ReadReleased(db)) {
      IopStreamer* streamer = IopStreamer::GetInstance();
      if (!streamer) break;
      streamWaitIdle();
      streamer->ReceiveRequests();
      if (!CDVD_isDone(db->current.file) && PlatformStreamMgr_StopIfStalled()) {
        // Given up: its slot and buffer go now, so nothing of it may be
        // called back when the queue goes.
        streamer->ForgetRequestByUser(DBFileQEntry_StreamCallback, db->current.file);
        break;
      }
    }
    ReleaseCurrent(db);
  }
  Database_Flush(db, 0);
  Queue_Delete(db->queue);
  Heap_Delete(db->heap);
  Mem_Free(db);
}

void Database_Run(Job*, void* user) {
  auto* db = static_cast<Database*>(user);
  switch (db->state) {
    case DB_START:
      ResetCurrent(&db->current);
      db->state = DB_IDLE;
      break;
    case DB_IDLE:
      RunIdle(db);
      break;
    case DB_OPEN:
      RunOpen(db);
      break;
    case DB_WAIT:
      RunWait(db);
      break;
    case DB_FINISH:
      RunFinish(db);
      break;
    default:
      db->state = DB_IDLE;
      break;
  }
}

int Database_QFile(Database* db, s32 group, const char* name, DBFileCB callback, void* user) {
  if (!db) return 0;
  if (!name || std::strlen(name) >= DB_NAME_SIZE) {
    OSReport("Database_QFile: the name \"%.64s...\" is longer than %u characters\n", name ? name : "",
             DB_NAME_SIZE - 1);
    Answer(db, callback, user, nullptr, 0, DB_ERROR);
    return 0;
  }
  DBFileQEntry e;
  DBFileQEntry_Init(&e, group, name, callback, user, db->heap);
  if (!Queue_Put(db->queue, &e)) {
    OSReport("Database_QFile: the queue is full, \"%s\" refused\n", e.name);
    Answer(db, callback, user, nullptr, 0, DB_ERROR);
    return 0;
  }
  db->pendingCount += 1;
  db->pendingBytes += e.length;
  return 1;
}

int Database_RegisterExtension(Database* db, const char* extension, DBExtensionCB handler, void* user) {
  if (!db || !extension || !handler) return 0;
  if (db->extensionCount >= DB_MAX_EXTENSIONS) {
    OSReport("Database_RegisterExtension: no room for \"%s\" past %u extensions\n", extension, DB_MAX_EXTENSIONS);
    return 0;
  }
  DBExtension& ext = db->extensions[db->extensionCount];
  if (std::strlen(extension) >= sizeof ext.extension) {
    OSReport("Database_RegisterExtension: \"%s\" is longer than %zu characters\n", extension, sizeof ext.extension - 1);
    return 0;
  }
  std::strcpy(ext.extension, extension);
  ext.handler = handler;
  ext.user = user;
  db->extensionCount += 1;
  return 1;
}

u32 Database_Pending(const Database* db) { return db ? db->pendingCount : 0; }

void Database_Flush(Database* db, s32 group) {
  if (!db) return;
  for (DatabaseEntry* e = FirstEntry(db); e;) {
    DatabaseEntry* next = NextEntry(e);
    bool selected = group == 0 ? e->group != s32(DB_KEPT_GROUP) : e->group == group;
    if (selected) {
      BRASH_ASSERT(e->refCount > 0, "a listed entry holds at least one reference");
      bool shared = e->refCount > 1;
      if (e->refCount > 0) e->refCount -= 1;
      if (group == 0 || !shared) DeleteEntry(db, e);
    }
    e = next;
  }
  if (group != 0) {
    for (int i = 0; i < db->queue->count; ++i) {
      auto* q = static_cast<DBFileQEntry*>(Queue_PeekEntry(db->queue, i));
      if (q->group == group) q->flags |= DB_QENTRY_FLUSHED;
    }
    if (db->current.group == group) db->current.flags |= DB_QENTRY_FLUSHED;
    return;
  }
  u32 queued = u32(db->queue->count);
  Queue_Flush(db->queue);
  db->pendingCount -= std::min(db->pendingCount, queued);
  db->pendingBytes = 0;
}

void Database_Callback(Database* db, u32 kind, int (*fn)(void* data, u32 key, u32 size, void* user), void* user) {
  if (!db || kind >= DATASET_KINDS) return;
  for (DatabaseEntry* e = FirstEntry(db); e; e = NextEntry(e)) {
    if (e->kind != DB_KIND_DATASET || !e->payload) continue;
    VarArray* va = static_cast<Dataset*>(e->payload)->arrays[kind];
    if (va) VarArray_Call(va, fn, user);
  }
}

void* Database_Find(Database* db, u32 kind, u32 id) {
  if (!db) return nullptr;
  for (DatabaseEntry* e = FirstEntry(db); e; e = NextEntry(e)) {
    if (e->kind != DB_KIND_DATASET || !e->payload) continue;
    if (void* found = Dataset_Find(static_cast<Dataset*>(e->payload), kind, id)) return found;
  }
  return nullptr;
}

const char* Database_FileOf(Database* db, const void* record) {
  if (!db || !record) return nullptr;
  const u8* p = static_cast<const u8*>(record);
  for (DatabaseEntry* e = FirstEntry(db); e; e = NextEntry(e)) {
    if (e->kind != DB_KIND_DATASET || !e->payload) continue;
    const VarArray* top = static_cast<Dataset*>(e->payload)->top;
    if (top && top->data && p >= top->data && p < top->data + top->dataSize) return e->name;
  }
  return nullptr;
}

int Database_FindAll(Database* db, u32 kind, u32 id, int max, void** out) {
  int n = 0;
  if (!db) return 0;
  for (DatabaseEntry* e = FirstEntry(db); e && n < max; e = NextEntry(e)) {
    if (e->kind != DB_KIND_DATASET || !e->payload) continue;
    n += Dataset_FindAll(static_cast<Dataset*>(e->payload), kind, id, max - n, out + n);
  }
  return n;
}

Fontset* Database_FindFont(Database* db, u32 id) {
  const DatabaseKind* kind = KindOf(DB_KIND_FONTSET);
  if (!db || !kind->id) return nullptr;
  for (DatabaseEntry* e = FirstEntry(db); e; e = NextEntry(e)) {
    if (e->kind == DB_KIND_FONTSET && e->payload && kind->id(e->payload) == id)
      return static_cast<Fontset*>(e->payload);
  }
  return nullptr;
}

void Database_SetKind(s32 kind, const DatabaseKind* ops) {
  if (kind > DB_KIND_DATASET && kind <= DB_KIND_FONTSET) gKinds[kind] = ops ? *ops : DatabaseKind{};
}

void Database_AddFontset(Database* db, s32 group, Fontset* fontset, const char* name) {
  if (!db) return;
  DatabaseEntry* e = DatabaseEntry_New(group, DB_KIND_FONTSET, fontset, name);
  if (e) List_AddTail(&db->entries, &e->node);
}

DatabaseEntry* DatabaseEntry_New(s32 group, s32 kind, void* payload, const char* name) {
  auto* e = static_cast<DatabaseEntry*>(_Mem_Alloc(sizeof(DatabaseEntry)));
  if (!e) return nullptr;
  std::memset(e, 0, sizeof *e);
  e->group = group;
  e->refCount = 1;
  e->kind = kind;
  if (name) std::strncpy(e->name, name, DB_ENTRY_NAME_SIZE - 1);
  e->nameId = Ostvale::Crc32(e->name).GetValue();
  e->payload = kind == DB_KIND_DATASET || kind == DB_KIND_FONTSET ? payload : nullptr;
  return e;
}

// A file whose read failed (it changed on the host since the disc was
// scanned), or whose read the queue's teardown cancelled, finishes with
// nothing read, so the wait answers an error instead of handing on the zeros
// the stream left in the buffer.
void DBFileQEntry_StreamCallback(void* user) {
  auto* slot = static_cast<CDVDFile*>(user);
  const bool failed = IopStreamer::IsCancelling() || (slot->file && slot->file->info.failed);
  if (!failed) slot->position = std::min(slot->position + slot->length, slot->length);
  if (CFile* fs = CFile::GetInstance()) fs->CloseFile(slot->file);
  slot->file = nullptr;
  if (failed || slot->position == slot->length) slot->state = CDVD_FINISHED;
}

BRASH_CHECK_WALK bool Database_Check(const Database* db) {
  CheckFaults fault("Database_Check - Error: database 0x%08X", OS_ToConsole(db));
  if (db->state < DB_START || db->state > DB_FINISH) fault("is in state %d", db->state);
  if (db->extensionCount > DB_MAX_EXTENSIONS) fault("has %u extensions", db->extensionCount);
  const Queue* q = db->queue;
  if (!q || q->count < 0 || q->count > q->capacity) {
    fault("has a queue holding %d of %d", q ? q->count : 0, q ? q->capacity : 0);
    return false;
  }
  // Counted from the queueing until the run that finishes the file in hand.
  const bool inHand = db->state == DB_OPEN || db->state == DB_WAIT || db->state == DB_FINISH;
  if (db->pendingCount != u32(q->count) + (inHand ? 1 : 0))
    fault("has %u files pending, but %d queued and %d in hand", db->pendingCount, q->count, inHand ? 1 : 0);
  if (db->pendingCount == 0 && db->pendingBytes != 0)
    fault("has %u bytes pending with no file pending", db->pendingBytes);
  const Node_t* prev = reinterpret_cast<const Node_t*>(&db->entries.head);
  u32 steps = 0;
  for (const Node_t* n = db->entries.head;; prev = n, n = n->next) {
    if (!n || !OS_IsConsolePointer(n)) {
      fault("links its entry after 0x%08X to %p, outside the console's memory", OS_ToConsole(prev),
            static_cast<const void*>(n));
      return false;
    }
    if (!n->next) break;  // the tail sentinel
    const auto* e = reinterpret_cast<const DatabaseEntry*>(n);
    if (n->prev != prev || ++steps > (1u << 20)) {
      fault("entry 0x%08X is not linked back to 0x%08X", OS_ToConsole(e), OS_ToConsole(prev));
      return false;
    }
    if (e->refCount == 0 || (e->kind != DB_KIND_DATASET && e->kind != DB_KIND_FONTSET)) {
      fault("entry 0x%08X \"%.*s\" of group %d has kind %d and reference count %u", OS_ToConsole(e),
            int(DB_ENTRY_NAME_SIZE), e->name, e->group, e->kind, e->refCount);
    }
  }
  if (db->entries.tailPred != prev)
    fault("ends its entries at 0x%08X, not 0x%08X", OS_ToConsole(db->entries.tailPred), OS_ToConsole(prev));
  return fault.Count() == 0;
}
