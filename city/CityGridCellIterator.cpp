/*
 * Makes and releases the instances a city cell lists, and requests and gives up the stream data
 * the cell names. Each view is a slot and the extra objects are one more; a slot has a pending and
 * a made list, and an instance moves between them as it is made or released. Cells share instances
 * through refCount, so budgets are charged only for a first making and a last release. Loading
 * keeps a cursor per list and goes on where the stream manager stopped it.
 * CityGridCellIterator_Delete frees only the lists, so DestroyCell has to release the instances
 * before it.
 */
#include "city/CityGridCellIterator.h"

#include <cstdio>
#include <cstring>

#include "city/CellStr.h"
#include "city/CityGridInstance.h"
#include "core/Assert.h"
#include "core/DynArray.h"
#include "data/RomInstanceStr.h"
#include "data/StreamEntries.h"
#include "data/StreamIndex.h"
#include "data/StreamMgr.h"
#include "render/Mesh3dStr.h"
#include "render/TexRomStr.h"
#include "sdk/os/OS.h"

namespace {

enum : u32 { LIST_CELLS, LIST_INSTANCES, LIST_ICS, LIST_MESHES, LIST_MESHDATA, LIST_TEXTURES };

// The order in which a cell's data are requested.
constexpr u32 kLoadOrder[CELL_LISTS] = {LIST_CELLS,    LIST_INSTANCES, LIST_ICS,
                                        LIST_TEXTURES, LIST_MESHDATA,  LIST_MESHES};

// The slot has to be one in use, as no range is tested here. A view starts with its count and its
// indices follow: a view at offset 200 with count 3 has them at 202 to 207.
const be_u16* ListedIndices(const CityGridCell* cell, u32 slot, u32* count) {
  if (slot == CELLIT_EXTRAS) {
    *count = cell->numExtras;
    return cell->extras.ptr<be_u16>();
  }
  const auto* base = reinterpret_cast<const u8*>(cell);
  const be_u32* views = reinterpret_cast<const be_u32*>(cell + 1);
  const auto* view = reinterpret_cast<const be_u16*>(base + u32(views[slot]));
  *count = view[0];
  return view + 1;
}

u32 NumSlots(const CityGridCellIterator* it) { return it->numViews; }

// Every slot in use: the views, then the extra objects.
template <class F>
void ForEachSlot(const CityGridCellIterator* it, F f) {
  for (u32 v = 0; v < NumSlots(it); ++v) f(v);
  f(u32(CELLIT_EXTRAS));
}

CityGridInstance* Instance(const CityGridCellIterator* it, u32 index) {
  GridDefinition* g = it->grid;
  if (index >= g->numInstances) return nullptr;
  return g->instances.get() + index;
}

// Refills the slot's pending list from the record, in listed order.
void Rebuild(CityGridCellIterator* it, u32 slot) {
  // Only the lists are reset, not the reference counts, so the made list must hold no references
  // by now or they would be lost. Without a resolved record the slot stays empty.
  CityInstList& pending = it->pending[slot];
  pending.count = 0;
  it->made[slot].count = 0;
  CityGridCell* cell = CityGridCellIterator_Cell(it);
  if (!cell || (slot != CELLIT_EXTRAS && slot >= it->numViews)) return;
  u32 n = 0;
  const be_u16* indices = ListedIndices(cell, slot, &n);
  for (u32 i = 0; i < n; ++i) {
    CityGridInstance* inst = Instance(it, indices[i]);
    if (!inst) continue;  // said when the iterator was made
    BRASH_ASSERT(pending.count < pending.capacity, "a pending list holds what its record lists");
    pending.items[pending.count++] = inst;
  }
}

bool Loads(const CityGridCell* cell, u32 id) {
  // The whole list is searched, not just the entries loaded on arrival.
  const be_u32* ids = cell->lists[LIST_INSTANCES].ptr<be_u32>();
  for (u32 i = 0; i < cell->counts[LIST_INSTANCES][1]; ++i)
    if (ids[i] == id) return true;
  return false;
}

// Whether a slot before this one (in ForEachSlot's order) lists the index.
bool ListedEarlier(const CityGridCellIterator* it, const CityGridCell* cell, u32 slot, u32 index) {
  // The extra objects come last, so every view counts as earlier for them; for view 2 only views 0
  // and 1 do.
  const u32 views = slot == CELLIT_EXTRAS ? NumSlots(it) : slot;
  for (u32 v = 0; v < views; ++v) {
    u32 n = 0;
    const be_u16* indices = ListedIndices(cell, v, &n);
    for (u32 i = 0; i < n; ++i)
      if (indices[i] == index) return true;
  }
  return false;
}

// What a view or the extra objects list that the cell cannot make as listed:
// an index past the grid's table, an instance listed twice in one list (the
// one it stands in for is missing) or one whose record the cell does not
// load (it would not be in when made). Each is an object quietly never made:
// said once, as the cell comes in, and counted against the world; an instance
// that several views list is one fault, said with the first.
void SayListed(const CityGridCellIterator* it, const CityGridCell* cell, u32 slot) {
  u32 n = 0;
  const be_u16* indices = ListedIndices(cell, slot, &n);
  const GridDefinition* g = it->grid;
  for (u32 i = 0; i < n; ++i) {
    const u32 index = indices[i];
    const char* why = nullptr;
    char text[96];
    if (index >= g->numInstances) {
      if (ListedEarlier(it, cell, slot, index)) continue;
      std::snprintf(text, sizeof text, "instance %u past the grid's %u", index, u32(g->numInstances));
      why = text;
    } else {
      // Only the entries before this one are compared, so in the list 5, 9, 5 the third entry is
      // reported and the first is not.
      for (u32 j = 0; j < i && !why; ++j)
        if (indices[j] == index) why = "an instance twice";
      const u32 id = g->instances.get()[index].id;
      if (!why && !Loads(cell, id) && !ListedEarlier(it, cell, slot, index)) {
        std::snprintf(text, sizeof text, "instance 0x%08X, whose record it does not load", id);
        why = text;
      }
    }
    if (!why) continue;
    OSReport("CityGridCellIterator: cell 0x%08X of \"%s\" lists %s\n", CityGridCellIterator_CellID(it),
             StreamMgr::FileName(it->cellStr), why);
    StreamIndex_RecordRefused();
  }
}

void Take(CityGridCellIterator* it, u32 slot, u16 at) {
  CityInstList& pending = it->pending[slot];
  CityInstList& made = it->made[slot];
  BRASH_ASSERT(made.count < made.capacity, "a made list holds what its record lists");
  // The last pending instance fills the gap: taking entry 0 of A, B, C leaves C, B. The reference
  // count is not touched here; the caller has already added this slot's reference.
  made.items[made.count++] = pending.items[at];
  pending.items[at] = pending.items[--pending.count];
}

// Takes the referenced pending instances without cost.
void TakeReferenced(CityGridCellIterator* it, u32 slot) {
  CityInstList& pending = it->pending[slot];
  // Going from the end keeps the swap in Take harmless: the instance it moves into place i has
  // already been looked at. Going up would skip it.
  for (int i = int(pending.count) - 1; i >= 0; --i) {
    CityGridInstance* inst = pending.items[i];
    if (inst->refCount == 0) continue;
    inst->refCount = u16(inst->refCount + 1);
    Take(it, slot, u16(i));
  }
}

int CreateSlot(CityGridCellIterator* it, u32 slot, u32 budget) {
  CityInstList& pending = it->pending[slot];
  int made = 0;
  // An instance that is already referenced costs nothing, and the budget is tested only when a new
  // one is due. With budget 2 and pending A (new), B (shared), C (new), D (new), D and C are made,
  // B is taken for free and A gives -1. Without A the result would be 2, so -1 means that
  // instances are left, not merely that the budget is used up.
  while (pending.count) {
    const u16 last = u16(pending.count - 1);
    CityGridInstance* inst = pending.items[last];
    if (inst->refCount > 0) {
      inst->refCount = u16(inst->refCount + 1);
    } else {
      if (budget == 0) return -1;
      --budget;
      ++made;
      CityGridInstance_CreateInstanceA(inst);
    }
    Take(it, slot, last);
  }
  return made;
}

// Returns the budget left over, or -1 when it ran out with instances still made. Using up the last
// unit on the last instance gives 0, not -1.
int DestroySlot(CityGridCellIterator* it, u32 slot, u32 budget) {
  CityInstList& made = it->made[slot];
  CityInstList& pending = it->pending[slot];
  while (made.count) {
    if (budget == 0) return -1;
    CityGridInstance* inst = made.items[--made.count];
    // Pending again at once, so that a cell taken back before its release is
    // over still knows every instance it lists.
    pending.items[pending.count++] = inst;
    CityGridInstance_ReleaseInstanceA(inst);
    // Dropping a reference that other holders share is free; only the release that brings the
    // count to 0 is charged. CELLIT_NO_LIMIT is never counted down, so it also comes back
    // unchanged for the next slot.
    if (inst->refCount == 0 && budget != CELLIT_NO_LIMIT) --budget;
  }
  // Instances went back to pending in reverse order of making; this restores the record's order.
  Rebuild(it, slot);
  return int(budget);  // CELLIT_NO_LIMIT reads as -2
}

StreamDataEntry* CreateEntry(u32 list, u32 id) {
  switch (list) {
    case LIST_CELLS:
      // Cells are asked for with physical 0: being listed brings in a cell's record but does not
      // make it physical.
      return CellStr::Create(id, 0, 1);
    case LIST_INSTANCES:
      return RomInstanceStr::Create(int(id), 1, 1);
    case LIST_ICS:
      return IcsStr::Create(id, 1, 1);
    case LIST_TEXTURES:
      return TexRomStr::Create(id, 1, 1);
    case LIST_MESHDATA:
      return Mesh3dDataStr::Create(id, 1, 1);
    default:
      return Mesh3dStr::Create(id, 1, 1);
  }
}

// Requests the first `part` entries of each list (0: all) from the cursors.
int Load(CityGridCellIterator* it, bool difference) {
  CityGridCell* cell = CityGridCellIterator_Cell(it);
  if (!cell) return 0;
  for (u32 list : kLoadOrder) {
    // With counts 3 and 10, a difference load ends after entries 0 to 2, and a full load with the
    // same cursor goes on with entries 3 to 9.
    const u32 end = cell->counts[list][difference ? 0 : 1];
    const be_u32* ids = cell->lists[list].ptr<be_u32>();
    // The cursor is a reference into the iterator, so its progress outlasts the call.
    for (u16& at = it->loadCursor[list]; at < end; ++at) {
      // Tested before the entry is created and the cursor moves, so a refused entry is the first
      // one tried next time. A return of 0 means call again; requestsDone is set only once every
      // list has reached its end.
      if (!StreamMgr::IsAddCityRequest()) return 0;
      CreateEntry(list, ids[at]);
    }
  }
  it->requestsDone = 1;
  return 1;
}

int DelayedCount() {
  return StreamMgr::mpMgr && StreamMgr::mpMgr->delayed ? DynArray_NumElements(StreamMgr::mpMgr->delayed) : 0;
}

// Ends the persistence of every live entry the lists name.
void EndPersistence(const be_Slot32* lists, const u16* counts) {
  // The position of a list gives its stream type, so both sets of lists have to keep the record's
  // order. Entries that are not live are passed over.
  for (u32 list = 0; list < CELL_LISTS; ++list) {
    const be_u32* ids = lists[list].ptr<be_u32>();
    for (u32 i = 0; i < counts[list]; ++i)
      if (StreamDataEntry* e = StreamMgr::FindEntry(ids[i], CityGridCell_ListType(list))) e->Delete(1);
  }
}

}  // namespace

CityGridCellIterator* CityGridCellIterator_New(GridDefinition* grid, CellStr* cellstr) {
  CityGridCell* cell = cellstr ? cellstr->CityGridCell() : nullptr;
  if (!grid || !cell) return nullptr;
  auto* it = new CityGridCellIterator;
  if (!it) return nullptr;
  // Zeroing sets the counts, cursors and done flags that the rest of the file starts from, and
  // leaves block null when nothing is listed.
  std::memset(static_cast<void*>(it), 0, sizeof *it);
  it->grid = grid;
  it->cellStr = cellstr;
  it->numViews = cell->numViews;
  if (it->numViews > CELL_MAX_VIEWS) {
    OSReport("CityGridCellIterator: cell 0x%08x has %u views, only %u are read\n", cellstr->id, it->numViews,
             u32(CELL_MAX_VIEWS));
    it->numViews = CELL_MAX_VIEWS;
  }
  u32 total = 0;
  ForEachSlot(it, [&](u32 slot) {
    u32 n = 0;
    ListedIndices(cell, slot, &n);
    it->pending[slot].capacity = it->made[slot].capacity = u16(n);
    // Each slot needs room for all its instances twice, as all of them may be pending or all made.
    // A view of 3 and 2 extra objects take 2 * 3 + 2 * 2 = 10 pointers.
    total += 2 * n;
  });
  auto** items = total ? static_cast<CityGridInstance**>(_Mem_Alloc(u32(total * sizeof(CityGridInstance*)))) : nullptr;
  if (total && !items) {
    OSReport("CityGridCellIterator: no memory for the %u instances of cell 0x%08x\n", total / 2, cellstr->id);
    delete it;
    return nullptr;
  }
  it->block = items;
  ForEachSlot(it, [&](u32 slot) {
    it->pending[slot].items = items;
    items += it->pending[slot].capacity;
    it->made[slot].items = items;
    items += it->made[slot].capacity;
  });
  ForEachSlot(it, [&](u32 slot) {
    SayListed(it, cell, slot);
    Rebuild(it, slot);
    // References to instances that other cells have already made are added now, without a budget,
    // so those cells can leave without the shared objects being released. Rebuild has to fill the
    // pending list first.
    if (cellstr->physical) TakeReferenced(it, slot);
  });
  return it;
}

// References held through the made lists are not dropped here; an iterator deleted with made
// instances would leave their counts raised.
void CityGridCellIterator_Delete(CityGridCellIterator* it) {
  if (!it) return;
  if (it->block) Mem_Free(it->block);
  delete it;
}

u32 CityGridCellIterator_CellID(const CityGridCellIterator* it) { return it->cellStr ? it->cellStr->id : 0u; }

CityGridCell* CityGridCellIterator_Cell(const CityGridCellIterator* it) {
  return it->cellStr ? it->cellStr->CityGridCell() : nullptr;
}

CellStr* CityGridCellIterator_CellStr(const CityGridCellIterator* it) { return it->cellStr; }

int CityGridCellIterator_isPhysical(const CityGridCellIterator* it) {
  return it->cellStr && it->cellStr->physical ? 1 : 0;
}

int CityGridCellIterator_IsRequestsDone(const CityGridCellIterator* it) { return it->requestsDone; }

int CityGridCellIterator_IsFreeDiffData(const CityGridCellIterator* it) { return it->giveUpDone; }

int CityGridCellIterator_IsDiffLoadData(const CityGridCellIterator* it) {
  const CityGridCell* cell = CityGridCellIterator_Cell(it);
  return cell && !(cell->flags & CELL_NO_DIFFERENCE) ? 1 : 0;
}

int CityGridCellIterator_ViewPending(const CityGridCellIterator* it, u32 view) {
  return view < it->numViews && it->pending[view].count ? 1 : 0;
}

int CityGridCellIterator_AnyPending(const CityGridCellIterator* it) {
  int any = 0;
  ForEachSlot(it, [&](u32 slot) { any |= it->pending[slot].count ? 1 : 0; });
  return any;
}

void CityGridCellIterator_PrepareToLoad(CityGridCellIterator* it) {
  it->requestsDone = 0;
  it->giveUpDone = 0;
  // Rewinding makes the next load go through each list from its first entry again.
  for (u16& c : it->loadCursor) c = 0;
}

u32 CityGridCellIterator_MakeBudget(const CityGridCellIterator* it) {
  const CityGridCell* cell = CityGridCellIterator_Cell(it);
  // The record can lower the budget but not raise it past 15: 6 stays 6, 40 becomes 15, and 0
  // stays 0, which allows only shared instances to be taken.
  const u32 b = cell ? cell->makeBudget : 15u;
  return b < 15u ? b : 15u;
}

u32 CityGridCellIterator_ReleaseBudget(const CityGridCellIterator* it) {
  const CityGridCell* cell = CityGridCellIterator_Cell(it);
  const u32 b = cell ? cell->releaseBudget : 20u;
  return b < 20u ? b : 20u;
}

int CityGridCellIterator_CreateView(CityGridCellIterator* it, u32 view, u32 budget) {
  if (!CityGridCellIterator_Cell(it) || view >= it->numViews) return 0;
  // Blocked requests give the same -1 as a spent budget, so the caller sees a view that is not
  // finished. The extra objects are made without this test.
  if (StreamMgr::IsBlockCellRequests()) return -1;
  return CreateSlot(it, view, budget);
}

int CityGridCellIterator_CreateExtraObjects(CityGridCellIterator* it, u32 budget) {
  if (!CityGridCellIterator_Cell(it)) return 0;
  return CreateSlot(it, CELLIT_EXTRAS, budget);
}

// Adds references to instances already made elsewhere; it makes none itself and does not set the
// cell's physical flag.
void CityGridCellIterator_SetPhysical(CityGridCellIterator* it) {
  ForEachSlot(it, [&](u32 slot) { TakeReferenced(it, slot); });
}

int CityGridCellIterator_DestroyView(CityGridCellIterator* it, u32 view, u32 budget) {
  if (view >= it->numViews) return int(budget);
  return DestroySlot(it, view, budget);
}

int CityGridCellIterator_DestroyExtraObjects(CityGridCellIterator* it, u32 budget) {
  return DestroySlot(it, CELLIT_EXTRAS, budget);
}

int CityGridCellIterator_DestroyCell(CityGridCellIterator* it, u32 budget) {
  // What one slot leaves is the budget of the next: with 5, a view that uses 3 passes on 2. The
  // no-limit value travels through the int as -2 and so does not meet the -1 that stops the loop.
  int left = int(budget);
  for (u32 v = 0; v < it->numViews && left != -1; ++v) left = DestroySlot(it, v, u32(left));
  if (left != -1) left = DestroySlot(it, CELLIT_EXTRAS, u32(left));
  return left;
}

int CityGridCellIterator_LoadDiffData(CityGridCellIterator* it) { return Load(it, true); }

int CityGridCellIterator_LoadAllData(CityGridCellIterator* it) { return Load(it, false); }

int CityGridCellIterator_FreeDiffData(CityGridCellIterator* it) {
  CityGridCell* cell = CityGridCellIterator_Cell(it);
  // The result is how far the manager's delayed list grew during this call, so its length is taken
  // before any entry is let go. A list that shrank counts as 0.
  const int before = DelayedCount();
  if (cell) {
    u16 counts[CELL_LISTS];
    for (u32 l = 0; l < CELL_LISTS; ++l) counts[l] = cell->giveUpCounts[l];
    EndPersistence(cell->giveUp, counts);
  }
  it->giveUpDone = 1;
  const int delayed = DelayedCount() - before;
  return delayed > 0 ? delayed : 0;
}

void CityGridCellIterator_FreeAllData(CityGridCellIterator* it) {
  CityGridCell* cell = CityGridCellIterator_Cell(it);
  // The cell list decides for all six lists: with cell counts 4 and 9 every listed entry's
  // persistence ends, with 4 and 4 none does. The prestreamed data are deleted and the flags reset
  // either way.
  if (cell && cell->counts[LIST_CELLS][1] > cell->counts[LIST_CELLS][0]) {
    u16 counts[CELL_LISTS];
    for (u32 l = 0; l < CELL_LISTS; ++l) counts[l] = cell->counts[l][1];
    EndPersistence(cell->lists, counts);
  }
  StreamMgr::DeletePrestreamedData(0);
  it->requestsDone = 0;
  it->giveUpDone = 0;
}
