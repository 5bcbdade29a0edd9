/*
 * Finds where an asset's bytes lie in a large disc file by first loading that file's own index
 * through the request queue. A constructor opens the file and queues the first read, a stream
 * callback records that the read has landed, and repeated Update calls check the data and queue
 * what comes next until the state is READY. A file that cannot be used ends in NOT_OPEN, where
 * lookups find nothing. StreamIndexRead ties a read to its owner, and a destructor clears that
 * owner when it cannot take the read back.
 */
#include "data/StreamIndex.h"

#include <cstdio>
#include <cstring>

#include "data/Dataset.h"
#include "data/IopStreamer.h"
#include "platform/StreamThread.h"
#include "sdk/os/OS.h"

namespace {

u32 gStreamIndexFailures = 0;

// Works in u64 so that sizes near 4 GB do not wrap. 130 in steps of 128 gives 257 / 128 * 128 =
// 256.
u64 RoundUp(u64 n, u64 step) { return (n + step - 1) / step * step; }

// Allocates record and buffer together or not at all, so callers test one pointer. Size 0 still
// gets a buffer of one byte.
StreamIndexRead* NewRead(void* owner, u32 position, u32 size, Align_t align) {
  auto* r = static_cast<StreamIndexRead*>(_Mem_Alloc(sizeof(StreamIndexRead)));
  if (!r) return nullptr;
  *r = {_Mem_AllocAlign(size ? size : 1, align), position, size, owner, 0};
  if (!r->buffer) {
    Mem_Free(r);
    return nullptr;
  }
  return r;
}

void FreeRead(StreamIndexRead* r) {
  if (!r) return;
  Mem_Free(r->buffer);
  Mem_Free(r);
}

// Queues the read of r's bytes; r is freed when the queue refuses it.
bool QueueRead(WiiFile* file, StreamIndexRead* r, u32 id, s32 priority, IopRequestCB callback) {
  IopStreamer* streamer = IopStreamer::GetInstance();
  if (streamer && streamer->AddRequest(file, id, r->position, r->size, r->buffer, callback, r, priority)) return true;
  FreeRead(r);
  return false;
}

// Takes an unfinished read back from the queue; one the disc thread already
// holds is left to free itself when it lands. True when the caller must wait
// for the thread before the file may close.
bool Abandon(StreamIndexRead* r, IopRequestCB callback) {
  if (r->done) {
    FreeRead(r);
    return false;
  }
  IopStreamer* streamer = IopStreamer::GetInstance();
  if (streamer && streamer->RemoveRequestByUser(callback, r)) {
    FreeRead(r);
    return false;
  }
  // Both stream callbacks test owner first; null tells them to free r and touch nothing of the
  // object that is going.
  r->owner = nullptr;
  return true;
}

// The name buffer has 128 bytes: 123 characters plus ".wii" and the final zero just fit, 124 are
// refused. Failures are reported and counted here, so the constructors simply return and stay in
// NOT_OPEN.
bool OpenIndexFile(const char* given, char* name, CDVDFile** slot, WiiFile** file, u32* length, const char* who) {
  name[0] = '\0';
  int n = std::snprintf(name, STREAM_INDEX_NAME, "%s.wii", given ? given : "");
  if (n < 0 || n >= int(STREAM_INDEX_NAME)) {
    OSReport("%s: stream file name too long: %.64s...\n", who, given);
    ++gStreamIndexFailures;
    name[0] = '\0';
    return false;
  }
  *slot = CDVD_Open(name, 0);
  if (!*slot) {
    OSReport("%s: \"%s\" cannot be opened; nothing is streamed from it\n", who, name);
    ++gStreamIndexFailures;
    return false;
  }
  *file = CDVD_GetFileP(*slot);
  *length = CDVD_Length(*slot);
  return true;
}

}  // namespace

u32 StreamIndex_Failures() { return gStreamIndexFailures; }

void StreamIndex_RecordRefused() { ++gStreamIndexFailures; }

// ---- VarArrayCd ---------------------------------------------------------------

void VarArrayCd_StreamCB(void* user) {
  auto* r = static_cast<StreamIndexRead*>(user);
  if (!r->owner) {
    FreeRead(r);
    return;
  }
  r->done = 1;
}

VarArrayCd::VarArrayCd(const char* given)
    : state(NOT_OPEN),
      countdown(0),
      read(nullptr),
      header(nullptr),
      varArray(nullptr),
      dataPosition(0),
      loadSize(0),
      conversionId(0),
      slot(nullptr),
      file(nullptr),
      fileLength(0) {
  if (!OpenIndexFile(given, name, &slot, &file, &fileLength, "VarArrayCd")) return;
  if (fileLength < sizeof(VarArrayCdHeader) + sizeof(HashCompact)) {
    Fail("too short to hold an index");
    return;
  }
  if (Request(sizeof(VarArrayCdHeader))) state = HEADER_PENDING;
}

// Withdraws the read first, waits if the disc thread still holds it, and only then closes the file
// being read.
VarArrayCd::~VarArrayCd() {
  bool wait = read && Abandon(read, VarArrayCd_StreamCB);
  read = nullptr;
  if (wait) streamWaitIdle();
  Mem_Free(header);
  if (varArray) VarArray_Delete(varArray);
  CDVD_Close(slot);
}

// Frees nothing; that is left to the caller or the destructor. Update returns 1 in NOT_OPEN, so
// nobody waits for a bad file.
void VarArrayCd::Fail(const char* why) {
  OSReport("VarArrayCd: \"%s\" %s; nothing is streamed from it\n", name, why);
  ++gStreamIndexFailures;
  state = NOT_OPEN;
}

int VarArrayCd::Request(u32 size) {
  read = NewRead(this, 0, size, 7);
  if (!read || !QueueRead(file, read, 0, 0, VarArrayCd_StreamCB)) {
    // A refused QueueRead has already freed the record, so the pointer must not stay for the
    // destructor to free again.
    read = nullptr;
    Fail("could not be read");
    return 0;
  }
  return 1;
}

// Moves at most one state per call. The call that reaches READY or fails still returns 0, and the
// next one returns 1.
int VarArrayCd::Update() {
  switch (state) {
    case NOT_OPEN:
    case READY:
      return 1;
    case HEADER_PENDING:
    case INDEX_PENDING:
      if (read && read->done) {
        // Adding 1 turns each PENDING state into its WAITING state. With 3 here, the next two
        // calls return early at 2 and 1, and the third goes on at 0.
        countdown = 3;
        state += 1;
      }
      return 0;
    case HEADER_WAITING: {
      if (--countdown > 0) return 0;
      header = read->buffer;
      Mem_Free(read);
      read = nullptr;
      loadSize = static_cast<const VarArrayCdHeader*>(header)->loadSize;
      const bool indexImage = BE_Read<u32>(header) == DATASET_MAGIC;
      Mem_Free(header);
      header = nullptr;
      if (!indexImage) {
        Fail("does not begin as an index");
        return 0;
      }
      if (loadSize < sizeof(VarArrayCdHeader) + sizeof(HashCompact) || loadSize > fileLength) {
        Fail("declares an index larger than the file or too small");
        return 0;
      }
      if (Request(loadSize)) state = INDEX_PENDING;
      return 0;
    }
    case INDEX_WAITING: {
      if (--countdown > 0) return 0;
      void* image = read->buffer;
      Mem_Free(read);
      read = nullptr;
      conversionId = VarArray_ConvertionID(image);
      varArray = VarArray_NewROMIndex(image, loadSize, 1);
      // A refused image is freed here; an accepted one is released only through VarArray_Delete.
      if (!varArray) {
        Mem_Free(image);
        Fail("has an index that does not fit its bytes");
        return 0;
      }
      // The image starts at byte 0 of the file, so an offset within it is also a file offset, even
      // past the loaded bytes. Data at byte 4096 gives dataPosition 256.
      u64 dataOffset = u64(varArray->data - varArray->image);
      if (dataOffset + varArray->dataSize > fileLength) {
        VarArray_Delete(varArray);
        varArray = nullptr;
        Fail("has a data area past its end");
        return 0;
      }
      dataPosition += u32(dataOffset / 16);
      state = READY;
      return 0;
    }
  }
  return 0;
}

int VarArrayCd::Find(u32 id, u32* position, u32* size) const {
  if (size) *size = 0;
  if (!varArray) return 0;
  const auto* e = static_cast<const VarArrayEntry*>(HashCompact_Find(varArray->index, id));
  if (!e) return 0;
  // An element of 130 bytes at offset 4096 of the data area is reported as 256 bytes at
  // dataPosition + 256.
  u64 rounded = RoundUp(e->size, STREAM_INDEX_ELEMENT_ROUND);
  // Rounding 0xFFFFFF81 gives 0x100000000, which would become 0 in a u32, so such an element
  // counts as absent.
  if (rounded > 0xFFFFFFFFu) return 0;
  if (position) *position = dataPosition + e->offset / 16;
  if (size) *size = u32(rounded);
  return 1;
}

// ---- CDuplDataFile ------------------------------------------------------------

void DuplDataFile_StreamCB(void* user) {
  // Moves the read from inFlight to slots for ProcessEntries to pick up; outstanding does not
  // change until then.
  auto* r = static_cast<StreamIndexRead*>(user);
  auto* owner = static_cast<CDuplDataFile*>(r->owner);
  if (!owner) {
    FreeRead(r);
    return;
  }
  for (u32 i = 0; i < owner->nInFlight; ++i) {
    if (owner->inFlight[i] != r) continue;
    owner->inFlight[i] = owner->inFlight[--owner->nInFlight];
    break;
  }
  r->done = 1;
  // Completed and in-flight reads together never pass the outstanding
  // count, which Request keeps within the slots.
  owner->slots[owner->nSlots++] = r;
}

CDuplDataFile::CDuplDataFile(const char* given)
    : state(NOT_OPEN),
      nSlots(0),
      nInFlight(0),
      outstanding(0),
      base(0),
      fileUnits(0),
      readPosition(0),
      cellTable(nullptr),
      cellTableSize(0),
      block(nullptr),
      nPreloads(0),
      trailerWord1(0),
      currentCell(0),
      slot(nullptr),
      file(nullptr),
      fileLength(0),
      blockSize(0) {
  std::memset(slots, 0, sizeof slots);
  std::memset(inFlight, 0, sizeof inFlight);
  std::memset(tables, 0, sizeof tables);
  std::memset(preloads, 0, sizeof preloads);
  if (!OpenIndexFile(given, name, &slot, &file, &fileLength, "CDuplDataFile")) return;
  // A file of 5000 bytes rounds up to 6144, or 384 units. Less the 128 units of one sector, the
  // trailer starts at unit 256, byte 4096, and its 16 bytes end before 5000. Length 0 is tested
  // apart because the subtraction would wrap.
  fileUnits = u32(RoundUp(fileLength, DUPL_SECTOR) / 16);
  // The trailer lies at the start of the last sector and must be there whole.
  if (fileLength == 0 || u64(fileUnits - DUPL_SECTOR_UNITS) * 16 + sizeof(DuplTrailer) > fileLength) {
    Fail("is too short for its trailer");
    return;
  }
  // ProcessEntries recognises the awaited buffer by this position, so it must equal the position
  // requested.
  readPosition = base + fileUnits - DUPL_SECTOR_UNITS;
  if (Request(readPosition, sizeof(DuplTrailer), 0, 0))
    state = TRAILER_PENDING;
  else
    Fail("could not be read");
}

CDuplDataFile::~CDuplDataFile() {
  bool wait = false;
  // Abandon stands first in the expression so that it runs for every read, even after wait has
  // become true.
  for (u32 i = 0; i < nInFlight; ++i) wait = Abandon(inFlight[i], DuplDataFile_StreamCB) || wait;
  nInFlight = 0;
  for (u32 i = 0; i < nSlots; ++i) FreeRead(slots[i]);
  nSlots = 0;
  if (wait) streamWaitIdle();
  FreeBlock();
  Mem_Free(cellTable);
  for (u32 i = 0; i < nPreloads; ++i) Mem_Free(preloads[i].block);
  CDVD_Close(slot);
}

void CDuplDataFile::Fail(const char* why) {
  OSReport("CDuplDataFile: \"%s\" %s; nothing is streamed from it\n", name, why);
  ++gStreamIndexFailures;
  state = NOT_OPEN;
}

// The limit also counts reads that have landed but are not yet processed, so slots cannot
// overflow. A failure changes no count and leaves state to the caller.
int CDuplDataFile::Request(u32 position, u32 size, u32 id, s32 priority) {
  if (outstanding >= DUPL_READ_SLOTS) {
    OSReport("CDuplDataFile: \"%s\" has %u reads outstanding; one more is not requested\n", name, outstanding);
    return 0;
  }
  StreamIndexRead* r = NewRead(this, position, u32(RoundUp(size, 16)), 6);
  if (!r || !QueueRead(file, r, id, priority, DuplDataFile_StreamCB)) return 0;
  inFlight[nInFlight++] = r;
  outstanding += 1;
  return 1;
}

// Empties slots and settles who owns each buffer: the first at readPosition goes to the caller if
// a result is wanted, one that a preload waits for goes to that preload, and the rest are freed.
// Null means the awaited read has not landed yet.
void* CDuplDataFile::ProcessEntries(bool wantResult) {
  void* result = nullptr;
  for (u32 i = 0; i < nSlots; ++i) {
    StreamIndexRead* r = slots[i];
    DuplPreload* preload = nullptr;
    for (u32 k = 0; k < nPreloads && !preload; ++k)
      if (preloads[k].position == r->position && !preloads[k].block) preload = &preloads[k];
    if (wantResult && !result && r->position == readPosition)
      result = r->buffer;
    else if (preload)
      preload->block = r->buffer;
    else
      Mem_Free(r->buffer);
    Mem_Free(r);
    slots[i] = nullptr;
    outstanding -= 1;
  }
  nSlots = 0;
  return result;
}

int CDuplDataFile::Update() {
  switch (state) {
    case NOT_OPEN:
      return 1;
    case TRAILER_PENDING: {
      void* trailer = ProcessEntries(true);
      if (!trailer) return 0;
      const auto* t = static_cast<const DuplTrailer*>(trailer);
      u32 tableSize = t->tableSize;
      trailerWord1 = t->word1;
      Mem_Free(trailer);
      // A table of 3000 bytes becomes 3008 in 16-byte steps, then 4096 in whole sectors, or 256
      // units, placed just before the trailer's sector.
      u64 tableUnits = RoundUp(RoundUp(tableSize, 16), DUPL_SECTOR) / 16;
      if (tableSize < sizeof(HashCompact) || tableUnits + DUPL_SECTOR_UNITS > fileUnits) {
        Fail("declares a cell table larger than the file");
        return 1;
      }
      cellTableSize = tableSize;
      readPosition = base + fileUnits - u32(tableUnits) - DUPL_SECTOR_UNITS;
      if (!Request(readPosition, tableSize, 0, 0)) {
        Fail("could not be read");
        return 1;
      }
      state = TABLE_PENDING;
      return 0;
    }
    case TABLE_PENDING: {
      void* table = ProcessEntries(true);
      if (!table) return 0;
      if (!LoadCellTable(table)) {
        Mem_Free(table);
        Fail("has a cell table that does not fit its bytes");
        return 1;
      }
      state = READY;
      return 1;
    }
    case READY:
      if (outstanding) ProcessEntries(false);
      return 1;
    case BLOCK_PENDING: {
      void* arrived = ProcessEntries(true);
      if (!arrived) return 0;
      // SetTables keeps the buffer even when it refuses the tables; IsReady then stays 0 and
      // lookups find nothing.
      SetTables(arrived, blockSize);
      state = READY;
      return 1;
    }
  }
  return 0;
}

// Gives each element the addresses of its three arrays, which follow the hash table in element
// order with count words each. With counts 3 and 1, the first element takes 36 bytes and the
// second the next 12. On 0 the buffer still belongs to the caller.
int CDuplDataFile::LoadCellTable(void* buffer) {
  auto* t = static_cast<HashCompact*>(buffer);
  const u32 size = cellTableSize;
  if (!HashCompact_Check(t, size)) return 0;
  const u32 n = HashCompact_NumElements(t);
  if (n && t->elementSize < sizeof(DuplCellElement)) return 0;
  u8* bytes = static_cast<u8*>(buffer);
  u64 at = HashCompact_Sizeof(t);
  // In a damaged file the words written below can land on the table's own
  // header: the elements are walked from where the checked header put them.
  u8* const first = n ? static_cast<u8*>(HashCompact_Element(t, 0)) : nullptr;
  const size_t stride = t->elementSize;
  for (u32 i = 0; i < n; ++i) {
    auto* e = reinterpret_cast<DuplCellElement*>(first + size_t(i) * stride);
    const u32 count = e->count;
    if (at + 12 * u64(count) > size) return 0;
    auto* previous = reinterpret_cast<be_u32*>(bytes + at);
    auto* offsets = previous + count;
    auto* sizes = offsets + count;
    for (u32 j = 0; j < count; ++j)
      if (u64(offsets[j]) + sizes[j] > fileLength) return 0;
    e->previousCells = previous;
    e->offsets = offsets;
    e->sizes = sizes;
    at += 12 * u64(count);
  }
  // The element words written above may lie over the table's own buckets or
  // keys in a damaged file: the table must still check before it is searched.
  if (!HashCompact_Check(t, size)) return 0;
  cellTable = t;
  return 1;
}

// Takes over buffer and drops the previous block. The tables lie one after another, so each one's
// size gives the start of the next.
int CDuplDataFile::SetTables(void* buffer, u32 size) {
  FreeBlock();
  block = buffer;
  const u8* at = static_cast<const u8*>(buffer);
  u64 left = size;
  for (u32 k = 0; k < DUPL_NUM_TABLES; ++k) {
    const auto* t = reinterpret_cast<const HashCompact*>(at);
    // A table that fails its check is given left + 1 bytes, which trips the test below before its
    // elements are looked at.
    u64 bytes = left >= sizeof(HashCompact) && HashCompact_Check(t, u32(left)) ? HashCompact_Sizeof(t) : left + 1;
    if (bytes > left || (HashCompact_NumElements(t) && t->elementSize < sizeof(DuplAsset))) {
      OSReport("CDuplDataFile: \"%s\" cell block table %u does not fit the block's %u bytes\n", name, k, size);
      std::memset(tables, 0, sizeof tables);
      return 0;
    }
    tables[k] = t;
    at += bytes;
    left -= bytes;
  }
  return 1;
}

void CDuplDataFile::FreeBlock() {
  Mem_Free(block);
  block = nullptr;
  std::memset(tables, 0, sizeof tables);
}

// Testing the first table is enough, because SetTables either sets all six or clears them all.
int CDuplDataFile::IsReady() const { return currentCell != 0 && tables[0] != nullptr; }

int CDuplDataFile::FindData(int table, u32 id, u32* position, u32* size) const {
  if (table < 0 || table >= int(DUPL_NUM_TABLES) || !tables[table]) return 0;
  const auto* a = static_cast<const DuplAsset*>(HashCompact_Find(tables[table], id));
  if (!a) return 0;
  if (u64(a->offset) + a->size > fileLength) {
    OSReport("CDuplDataFile: \"%s\" places asset 0x%08X past its end\n", name, id);
    return 0;
  }
  if (position) *position = base + a->offset / 16;
  if (size) *size = u32(RoundUp(a->size, 16));
  return 1;
}

int CDuplDataFile::FindBlock(const DuplCellElement* e, u32 previousCell) const {
  const be_u32* previous = e->previousCells.get();
  for (u32 j = 0; j < e->count; ++j)
    if (previous[j] == previousCell) return int(j);
  return -1;
}

// Drops the old block at once, so IsReady is 0 until new tables are set. A block preloaded for
// this pair of cells is used without a read, one still on its way is taken over, and otherwise a
// read is queued.
int CDuplDataFile::OnCellChange(u32 cell, u32 previousCell) {
  FreeBlock();
  currentCell = 0;
  if (!cellTable || cell == 0 || state == NOT_OPEN) return 0;
  const auto* e = static_cast<const DuplCellElement*>(HashCompact_Find(cellTable, cell));
  if (!e) return 0;
  for (u32 k = 0; k < nPreloads; ++k) {
    DuplPreload& p = preloads[k];
    if (p.cell != cell || p.previousCell != previousCell) continue;
    int result = 0;
    if (p.block) {
      SetTables(p.block, p.size);
      // A block still coming for an earlier cell is no longer waited for.
      if (state == BLOCK_PENDING) state = READY;
    } else {
      // The read is already queued, so pointing readPosition at it is enough for ProcessEntries to
      // return it as the awaited block.
      readPosition = p.position;
      blockSize = p.size;
      state = BLOCK_PENDING;
      result = 1;
    }
    p = preloads[--nPreloads];
    currentCell = cell;
    return result;
  }
  int j = FindBlock(e, previousCell);
  if (j < 0) return 0;
  const u32 position = base + e->offsets.get()[j] / 16;
  const u32 size = e->sizes.get()[j];
  if (!Request(position, size, DUPL_BLOCK_ID, 1)) return 0;
  currentCell = cell;
  readPosition = position;
  blockSize = size;
  if (state == READY) state = BLOCK_PENDING;
  return 1;
}

// Replaces the preloads with blocks for moving from current to each listed cell; a current of 0
// keeps the old ones. Reads under way for dropped preloads are not withdrawn: ProcessEntries frees
// them on landing unless something else waits at their position.
void CDuplDataFile::OnPreloadCellHash(u32 current, const u32* cells, int count) {
  if (current == 0) return;
  for (u32 k = 0; k < nPreloads; ++k) Mem_Free(preloads[k].block);
  nPreloads = 0;
  if (!cellTable || !cells) return;
  for (int i = 0; i < count && nPreloads < DUPL_MAX_PRELOADS; ++i) {
    const auto* e = static_cast<const DuplCellElement*>(HashCompact_Find(cellTable, cells[i]));
    if (!e) continue;
    int j = FindBlock(e, current);
    if (j < 0) continue;
    // One read is kept for the block of the cell the player enters.
    if (outstanding + 1 >= DUPL_READ_SLOTS) break;
    const u32 position = base + e->offsets.get()[j] / 16;
    const u32 size = e->sizes.get()[j];
    if (!Request(position, size, DUPL_BLOCK_ID, 1)) break;
    preloads[nPreloads++] = {cells[i], current, position, size, nullptr};
  }
}
