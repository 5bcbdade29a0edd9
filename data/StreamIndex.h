// The indexes of the stream files: which bytes of a large data file hold an
// asset. A VarArrayCd indexes one stream type through a baked VarArray whose
// element data stay on the disc; a CDuplDataFile holds a city's duplicated
// data, one block of six tables per cell and arrival direction. Both read
// their index through the disc request queue over several frames.
//
// Positions are in 16-byte units from the start of the file.
#pragma once
#include "core/BigEndian.h"
#include "core/HashCompact.h"
#include "core/Mem.h"
#include "core/VarArray.h"
#include "platform/CDVD.h"

enum : u32 {
  STREAM_INDEX_NAME = 128,
  STREAM_INDEX_ELEMENT_ROUND = 128,  // a VarArrayCd element is read in whole 128-byte steps
  DUPL_SECTOR = 2048,
  DUPL_SECTOR_UNITS = DUPL_SECTOR / 16,
  DUPL_READ_SLOTS = 32,  // reads a duplicated-data file may have outstanding
  DUPL_MAX_PRELOADS = 16,
  DUPL_NUM_TABLES = 6,
  DUPL_BLOCK_ID = 0xCE11DA7Au,  // request identifier of cell blocks
};

// The head of a per-type index file: a VarArray image header whose last two
// words are its conversion identifier and the bytes to load.
struct VarArrayCdHeader {
  u8 image[24];
  be_u32 conversionId;
  be_u32 loadSize;  // header and index
};
static_assert(sizeof(VarArrayCdHeader) == 32);

// Stream files that could not be opened or whose index was refused, and
// records of them refused when they came in, each said once, counted since
// the program began: a loader compares the count before and after it adds
// its files.
u32 StreamIndex_Failures();
// Counts a record refused by its owner, which has said so.
void StreamIndex_RecordRefused();

// What accompanies every index read; the owner is cleared when the index
// goes while the read is with the disc thread, and the read then frees itself.
struct StreamIndexRead {
  void* buffer;
  u32 position;
  u32 size;
  void* owner;
  u32 done;
};

class VarArrayCd {
 public:
  MEM_CLASS_ALLOC

  enum { NOT_OPEN, HEADER_PENDING, HEADER_WAITING, INDEX_PENDING, INDEX_WAITING, READY };

  // Opens name + ".wii" and requests its header; a file that does not open,
  // or that cannot hold an index, leaves state 0.
  explicit VarArrayCd(const char* name);
  ~VarArrayCd();
  VarArrayCd(const VarArrayCd&) = delete;
  VarArrayCd& operator=(const VarArrayCd&) = delete;

  // One step; 1 when ready (or when the file is not usable).
  int Update();
  // Position and rounded size of the element with the identifier: 1, or 0
  // (size 0) when it is absent.
  int Find(u32 id, u32* position, u32* size) const;

  u16 state;
  u16 countdown;
  StreamIndexRead* read;  // the outstanding or finished read, or null
  void* header;
  VarArray* varArray;
  u32 dataPosition;  // of the data area, 16-byte units
  u32 loadSize;
  u32 conversionId;
  char name[STREAM_INDEX_NAME];
  CDVDFile* slot;
  WiiFile* file;
  u32 fileLength;

 private:
  void Fail(const char* why);
  int Request(u32 size);
};

// An element of the cell table; the three words become the addresses of the
// cell's arrays when the table is loaded.
struct DuplCellElement {
  be_u32 cell;
  be_u16 unused;
  be_u16 count;  // blocks of the cell
  be_Ptr32<be_u32> previousCells;
  be_Ptr32<be_u32> offsets;
  be_Ptr32<be_u32> sizes;
};
static_assert(sizeof(DuplCellElement) == 20);

// An asset of a cell block.
struct DuplAsset {
  be_u32 id;
  be_u32 offset;  // bytes from the start of the file
  be_u32 size;
};
static_assert(sizeof(DuplAsset) == 12);

struct DuplTrailer {
  be_u32 tableSize;
  be_u32 word1;
  u8 unused[8];
};
static_assert(sizeof(DuplTrailer) == 16);

struct DuplPreload {
  u32 cell;
  u32 previousCell;
  u32 position;
  u32 size;
  void* block;  // null until it has arrived
};

class CDuplDataFile {
 public:
  MEM_CLASS_ALLOC

  enum { NOT_OPEN, TRAILER_PENDING, TABLE_PENDING, READY, BLOCK_PENDING };

  // Opens name + ".wii" and requests its trailer.
  explicit CDuplDataFile(const char* name);
  ~CDuplDataFile();
  CDuplDataFile(const CDuplDataFile&) = delete;
  CDuplDataFile& operator=(const CDuplDataFile&) = delete;

  // One step; 1 when nothing is being waited for.
  int Update();
  // A current cell is set and its block's tables are present.
  int IsReady() const;
  int FindData(int table, u32 id, u32* position, u32* size) const;
  // 1 when the cell's block has been requested and is still to come.
  int OnCellChange(u32 cell, u32 previousCell);
  void OnPreloadCellHash(u32 currentCell, const u32* cells, int count);

  u32 state;
  StreamIndexRead* slots[DUPL_READ_SLOTS];  // completed reads
  u32 nSlots;
  StreamIndexRead* inFlight[DUPL_READ_SLOTS];
  u32 nInFlight;
  u32 outstanding;  // requested and not yet processed
  u32 base;
  u32 fileUnits;  // the file length in 16-byte units, rounded up to whole sectors
  u32 readPosition;
  HashCompact* cellTable;
  u32 cellTableSize;
  void* block;  // the current cell's block
  const HashCompact* tables[DUPL_NUM_TABLES];
  DuplPreload preloads[DUPL_MAX_PRELOADS];
  u32 nPreloads;
  u32 trailerWord1;
  u32 currentCell;
  CDVDFile* slot;
  char name[STREAM_INDEX_NAME];
  WiiFile* file;
  u32 fileLength;

 private:
  friend void DuplDataFile_StreamCB(void* user);
  void Fail(const char* why);
  int Request(u32 position, u32 size, u32 id, s32 priority);
  void* ProcessEntries(bool wantResult);
  int LoadCellTable(void* buffer);
  int SetTables(void* buffer, u32 size);
  void FreeBlock();
  // The block of cell arriving from previousCell: its index in the cell's
  // arrays, or -1.
  int FindBlock(const DuplCellElement* e, u32 previousCell) const;
  u32 blockSize;
};

void VarArrayCd_StreamCB(void* user);
void DuplDataFile_StreamCB(void* user);
