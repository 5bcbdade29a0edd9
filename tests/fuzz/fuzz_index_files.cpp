// Stream index files from disc: the bytes are one stream file, read both as a
// per-type index and as a city's duplicated-data file through the disc
// request queue (served on this thread). Accepted indexes are searched, and
// the duplicated-data file enters and preloads the cells its table lists.
// Every block taken for an input must be back when it is done.
#include <cstdlib>
#include <string>
#include <vector>

#include "core/Mem.h"
#include "data/IopStreamer.h"
#include "data/StreamIndex.h"
#include "platform/CDVD.h"
#include "tests/data/StreamStandIn.h"
#include "tests/fixtures/DiscLayer.h"
#include "tests/fixtures/StoreWalk.h"

namespace {

volatile u32 gSink;

u32 HeapUsed() {
  return Mem_apPushedHeap[0]->used + Mem_p8ByteHeap->used + Mem_p16ByteHeap->used + Mem_p32ByteHeap->used;
}

// A static object, so that its folder is removed as the program ends.
TempDisc* Disc() {
  static TempDisc disc;
  static const bool up = [] {
    Mem_Init();
    disc.Add("f.wii", "");
    DiscLayer_Create(disc);
    CDVD_Create(1, 0);
    streamDestroy();  // the queue is served on this thread
    return true;
  }();
  (void)up;
  return &disc;
}

void Step(IopStreamer* streamer, VarArrayCd* va, CDuplDataFile* dupl) {
  StreamStandIn_Serve(streamer);
  streamer->ReceiveRequests();
  va->Update();
  dupl->Update();
}

void Search(const VarArrayCd* va) {
  if (!va->varArray) return;
  const HashCompact* index = va->varArray->index;
  for (u32 i = 0; i < HashCompact_NumElements(index) && i < 32; ++i) {
    u32 id = BE_Read<u32>(HashCompact_Element(index, i)), position = 0, size = 0;
    gSink = gSink + u32(va->Find(id, &position, &size)) + position + size;
  }
}

void Search(const CDuplDataFile* dupl) {
  for (u32 t = 0; t < DUPL_NUM_TABLES; ++t) {
    const HashCompact* table = dupl->tables[t];
    for (u32 i = 0; table && i < HashCompact_NumElements(table) && i < 16; ++i) {
      u32 id = BE_Read<u32>(HashCompact_Element(table, i)), position = 0, size = 0;
      gSink = gSink + u32(dupl->FindData(int(t), id, &position, &size)) + position + size;
    }
  }
}

// Enters each listed cell from each of its blocks' previous cells, with the
// other cells preloaded from it.
void WalkCells(IopStreamer* streamer, VarArrayCd* va, CDuplDataFile* dupl) {
  if (!dupl->cellTable) return;
  std::vector<u32> cells;
  for (u32 i = 0; i < HashCompact_NumElements(dupl->cellTable) && i < 8; ++i)
    cells.push_back(static_cast<const DuplCellElement*>(HashCompact_Element(dupl->cellTable, i))->cell);
  for (u32 cell : cells) {
    const auto* e = static_cast<const DuplCellElement*>(HashCompact_Find(dupl->cellTable, cell));
    for (u32 j = 0; e && j < e->count && j < 4; ++j) {
      u32 previous = e->previousCells.get()[j];
      dupl->OnPreloadCellHash(previous, cells.data(), int(cells.size()));
      Step(streamer, va, dupl);
      dupl->OnCellChange(cell, previous);
      Step(streamer, va, dupl);
      Search(dupl);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (size > (1u << 20)) return 0;
  TempDisc* disc = Disc();
  disc->Add("f.wii", std::string(reinterpret_cast<const char*>(data), size));
  disc->Mount();
  const u32 before = HeapUsed();
  auto* streamer = new IopStreamer;
  auto* va = new VarArrayCd("f");
  auto* dupl = new CDuplDataFile("f");
  if (!streamer || !va || !dupl) std::abort();
  for (int frame = 0; frame < 10; ++frame) Step(streamer, va, dupl);
  Search(va);
  WalkCells(streamer, va, dupl);
  // Reads still queued are withdrawn by the indexes as they go.
  dupl->OnPreloadCellHash(1, nullptr, 0);
  delete dupl;
  delete va;
  streamer->ReceiveRequests();
  delete streamer;
  if (HeapUsed() != before) std::abort();
  if (!GameHeapsSound()) std::abort();
  return 0;
}
