// The database job: loads whole files from the disc, one at a time, as a
// child job of the root job. Callers queue a name with a group, a callback
// and a user pointer; the job reads the file into its own heap and hands the
// buffer to a registered extension handler, to the caller as raw bytes, or
// keeps it as a dataset until its group is flushed. A file already loaded in
// the same group is not read again: its reference count rises.
#pragma once
#include "core/Heap.h"
#include "core/Job.h"
#include "core/List.h"
#include "core/Queue.h"
#include "platform/CDVD.h"

struct Database;
struct Dataset;
struct DBFileQEntry;
struct Fontset;

// Codes handed to a file callback.
enum : int {
  DB_LOADED = 1,          // data: the raw buffer (or the Dataset*), size: the file's length
  DB_ALREADY_LOADED = 2,  // in this group; its reference count was raised
  DB_FLUSHED = 3,         // its group was flushed before it was read
  DB_ERROR = 4,           // not opened, empty, no buffer, or refused
};

enum : u32 {
  DB_HEAP_SIZE = 0xB00000,
  DB_QUEUE_SIZE = 32,
  DB_MAX_EXTENSIONS = 10,
  DB_NAME_SIZE = 64,
  DB_ENTRY_NAME_SIZE = 128,
  DB_BUFFER_BLOCK = 8192,
  DB_KEPT_GROUP = 10000,  // spared by a flush of group 0
  DB_QENTRY_FLUSHED = 1,
  DB_REQUEST_ID = 0x44420000,  // the database's reads in the disc request queue
};

enum DBState : s32 { DB_START = 0, DB_IDLE = 1, DB_OPEN = 2, DB_WAIT = 3, DB_FINISH = 4 };
enum DBEntryKind : s32 { DB_KIND_DATASET = 0, DB_KIND_FONTSET = 1 };
enum : u32 { CDVD_READING = 2 };  // disc-table slot state while the database's read is queued

typedef void (*DBFileCB)(Database* db, void* data, u32 size, void* user, int code);
// Handed each file of its extension queued with no callback: its buffer,
// which the handler owns, or null (length 0) for one that could not be read.
typedef void (*DBExtensionCB)(const DBFileQEntry* entry, const char* extension, void* user);
typedef void (*DBDatasetCB)(Dataset* dataset, void* user);

struct DBFileQEntry {
  u32 flags;  // DB_QENTRY_FLUSHED
  s32 group;
  CDVDFile* file;
  u32 length;
  u32 read;
  void* buffer;  // length bytes and a 0 after them
  DBFileCB callback;
  void* user;
  Heap* heap;
  char name[DB_NAME_SIZE];  // lower-cased
};

struct DatabaseEntry {
  Node_t node;
  s32 group;
  u16 zero;
  u16 refCount;
  s32 kind;  // DBEntryKind
  char name[DB_ENTRY_NAME_SIZE];
  u32 nameId;
  void* payload;  // Dataset* or Fontset*
};

struct DBExtension {
  char extension[10];
  DBExtensionCB handler;
  void* user;
};

struct Database {
  s32 state;
  Job* job;
  Heap* heap;
  u32 pendingCount;
  u32 pendingBytes;
  Queue* queue;
  DBFileQEntry current;
  List_t entries;  // oldest first
  DBDatasetCB fixup;
  DBDatasetCB fixdown;
  u32 extensionCount;
  DBExtension extensions[DB_MAX_EXTENSIONS];
};

// Null (with a message) when the heap, the queue or the job cannot be made.
Database* Database_New(DBDatasetCB fixup, DBDatasetCB fixdown);
// Deletes the job; its clean-up frees everything.
void Database_Delete(Database* db);
void Database_Run(Job* job, void* db);
void Database_Clean(Job* job, void* db);

// 1 when queued. 0 when refused (a name that does not fit, a full queue): the
// callback has then been called with DB_ERROR.
int Database_QFile(Database* db, s32 group, const char* name, DBFileCB callback, void* user);
// 1 when registered; 0 (with a message) past the tenth or for an extension
// longer than 9 characters.
int Database_RegisterExtension(Database* db, const char* extension, DBExtensionCB handler, void* user);
u32 Database_Pending(const Database* db);
void Database_Flush(Database* db, s32 group);

void Database_Callback(Database* db, u32 kind, int (*fn)(void* data, u32 key, u32 size, void* user), void* user);
void* Database_Find(Database* db, u32 kind, u32 id);
int Database_FindAll(Database* db, u32 kind, u32 id, int max, void** out);
// The disc path of the loaded dataset that holds the record, so that what is
// said of a record names its file; null for a record of no dataset.
const char* Database_FileOf(Database* db, const void* record);
Fontset* Database_FindFont(Database* db, u32 id);
void Database_AddFontset(Database* db, s32 group, Fontset* fontset, const char* name);

// What the database asks of a kind of entry that is not a dataset: how one is
// deleted with its group, and the identifier it is found by. The kind's owner
// hands it in before the first entry of the kind is added (the renderer's for
// font sets); an entry of a kind without it is neither found nor deleted.
struct DatabaseKind {
  void (*destroy)(void* payload);
  u32 (*id)(const void* payload);
};
// Copies the record; null unsets it.
void Database_SetKind(s32 kind, const DatabaseKind* ops);

// Walks the database and reports each fault, naming the database and the
// entry by console address: the pending count against the queue and the
// file in hand, the entries' links, kinds and reference counts (at least 1
// while listed). True when sound; reads only.
bool Database_Check(const Database* db);

DatabaseEntry* DatabaseEntry_New(s32 group, s32 kind, void* payload, const char* name);
// The completion of the database's disc request (main thread).
void DBFileQEntry_StreamCallback(void* slot);
