// The stream manager: assets streamed in by (type, identifier) while the game
// runs. It keeps the live entries of each type, the stream files with their
// indexes in priority order, the disc request queue and the stream memory,
// steps the indexes every frame, reports disc errors once per error, serves
// the city grid's cell phase, and can lend the top of its city memory.
#pragma once
#include "core/Services.h"
#include "data/IopStreamer.h"
#include "data/StreamMgrMemory.h"
#include "sdk/Types.h"

class StreamDataEntry;
class VarArrayCd;
class CDuplDataFile;
struct GridDefinition;
struct HashFixed;
struct DynArray;

typedef void (*StreamDVDErrorCB)(int status, void* user);

enum : u32 {
  STREAM_MAX_FILES = 10,
  STREAM_DUPL_TYPE = 9,  // the duplicated-data file of a city
  STREAM_DELAY_ROOM = 2048,
  STREAM_MAX_CITY_REQ = 1600,
  STREAM_CELL_PRIORITY_BYTES = 204801,  // priority bytes pending below which city reads go on
  STREAM_RELOAD_SPARE = 10,             // request slots a re-read after a lend leaves free
};

struct StreamFileEntry {
  MEM_CLASS_ALLOC

  u32 type;
  u32 ready;
  u32 busy;
  s32 priority;
  VarArrayCd* varArray;  // types 0 to 7
  CDuplDataFile* dupl;   // STREAM_DUPL_TYPE

  ~StreamFileEntry();
  // 0 found, 2 not.
  int FindElement(int type, u32 id, u32* position, u32* size) const;
  WiiFile* File() const;
  const char* Name() const;  // the file's name on the disc
  int IsOpen() const;
};

struct StreamMgrHooks {
  void (*create)() = Services_Unset;
  void (*destroy)() = Services_Unset;
};

class StreamMgr {
 public:
  MEM_CLASS_ALLOC

  typedef StreamDataTypeInfo DataTypeInfo;

  // The scripts' extended-memory switch, kept for them; no size reads it.
  static u8 mnUseExtendedMem;

  // Once; `blockKB` and `cityKB` size the block heap and the city block.
  // The hooks (copied; null for none) make the managers that live and die
  // with the stream manager, after it is made and after it has gone.
  static void Create(u32 blockKB, u32 cityKB, const StreamDataTypeInfo* dataTypes,
                     const StreamMgrHooks* hooks = nullptr);
  // Also stops the stream threads, so nothing reads after it returns.
  static void Destroy();
  static void Update(float dt);
  static void RegisterTarnikFunctions();
  static void SetDVDErrorCB(StreamDVDErrorCB callback, void* user);
  // Non-zero between Create and Destroy.
  static int Exists();

  static void AddStreamFile(int type, const char* name, int priority);
  // The name of the stream file an entry is read from ("" when none is).
  static const char* FileName(const StreamDataEntry* entry);
  // The name of the first stream file of the type, the one its assets are
  // looked for in first ("" when none is added).
  static const char* TypeFileName(int type);
  // What an asset of the type is called ("mesh").
  static const char* KindName(int type);
  // Says that a record (`who`: its owner, what it is and its file) names an
  // asset of the type that neither a stream file nor a loaded dataset holds,
  // and counts it against the world whose files were added last, as a
  // record refused: the part it names would quietly never come.
  static void SayUnheld(const char* who, int type, u32 id);
  // For a lookup that finds nothing and goes on without it (a sky, a camera,
  // a shot, a marker): once the stream files are read, says once a run for
  // the site (its message's prefix, a string literal) and the identifier
  // that `who` names the asset none of them holds and what stands in its
  // place (`outcome`), counting nothing against the world. True when none
  // holds it, said now or before; false while the files are still read.
  static bool SayUnheldOnce(const char* site, const char* who, int type, u32 id, const char* outcome);
  static int RemoveStreamFile(int type, int priority);

  static void StreamEntry(StreamDataEntry* entry);
  // Whether a ready stream file or a loaded dataset holds the asset, as
  // StreamEntry looks for it.
  static BOOL Holds(u32 id, int type);
  static StreamDataEntry* FindEntry(u32 id, int type);
  // The live entry of the type whose record is data; null for none (a
  // dataset's record nobody asked for by name). A walk of the type's entries:
  // for a message, not a frame's work.
  static StreamDataEntry* EntryOfData(int type, const void* data);
  // Takes the entry out of its live table (the count drops when it was there).
  static void Remove(StreamDataEntry* entry);
  static void AddData(int count, int persistent, const StreamDataEntry* entry);
  static void DeleteData(int count, int persistent, const StreamDataEntry* entry);
  static void DelayDelete(StreamDataEntry* entry);
  // The number of entries left in the list.
  static int FlushDelayedDelete();
  static void DeletePrestreamedData(int flag);
  static void InitCityMemory(const GridDefinition* grid);
  static void ReleaseCityMemory();
  static int GetNumEntries(int type);
  static BOOL isIdle();
  static BOOL isReady();

  static void SetGameCell(u32 cell, u32 previousCell);
  static void StopCellReq();
  static BOOL IsBlockCellRequests();
  static BOOL IsAddCityRequest();
  static void PreloadDuplicatedDataHash(u32 cell, const u32* cells, int count);

  // Lends the top size bytes of the city memory: its address, or null when
  // refused. UnlockCityMemory is called every frame until it answers 1.
  static void* LockCityMemory(u32 size, int prepare, u32 pageSize);
  static int UnlockCityMemory();

  static void PrintDataNames();

  static StreamMgr* mpMgr;

  StreamMgr(u32 blockKB, u32 cityKB, const StreamDataTypeInfo* dataTypes);
  ~StreamMgr();
  StreamMgr(const StreamMgr&) = delete;
  StreamMgr& operator=(const StreamMgr&) = delete;

  HashFixed* live[STREAM_NUM_TYPES];
  u32 liveCount[STREAM_NUM_TYPES];
  u32 peakCount[STREAM_NUM_TYPES];
  u32 typeMax[STREAM_NUM_TYPES];
  u32 typeBytes[STREAM_NUM_TYPES];
  u32 typePersistent[STREAM_NUM_TYPES];
  u32 persistentBytes;
  u32 persistentInCity;
  u32 persistentElsewhere;
  u32 allocatedBytes;
  DynArray* delayed;  // of StreamDataEntry*
  u32 nFiles;
  StreamFileEntry* files[STREAM_MAX_FILES];
  IopStreamer* streamer;
  StreamMgrMemory* memory;
  u32 started;
  u32 cellDataRequested;
  u32 cellPhase;
  u32 cellRequestsOpen;
  StreamDataEntry** lent;
  u32 nLent;
  StreamDVDErrorCB errorCB;
  void* errorUser;
  u32 errorLatch;
  u32 display;

 private:
  void SortFiles();
  void DeleteFile(u32 index);
  StreamFileEntry* FirstDupl() const;
  void StepFiles();
  void ReportDiscError();
  void Forget(StreamDataEntry* entry);
};
