/*
 * Keeps a list of streamed AI cells around a current one, fixes up each blob once its bytes are
 * in, and shares a fixed number of search steps a frame among the queued requests. UpdateInt goes
 * in that order, then picks the current cell, whose neighbour list decides which cells are let go
 * and which requested. SDE_RESOLVED is the gate: lookups and portal changes pass over an entry
 * without it. Portal states are recorded by name in the mission's store and laid over a cell at
 * its fix-up, so they outlast its stay in memory.
 */
#include "ai/map/MapCellMgr.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "ai/map/MapPath.h"
#include "core/Crc32.h"
#include "data/StreamEntries.h"
#include "entity/PersistenceMgr.h"
#include "script/ScriptMgr.h"
#include "sdk/os/OS.h"

MapCellMgr* MapCellMgr::spMapCellMgr = nullptr;
MemPool MapCellMgr::sMemPoolRequest;
VM::VMObject* MapCellMgr_pClassTable = nullptr;

namespace {

MapCellMgr::StoreFn gMissionStore = nullptr;

PersistenceMgr* Store() { return gMissionStore ? gMissionStore() : nullptr; }

// The recorded state of the name: 1 open, 0 closed, -1 no record (a record
// too short to hold the word counts as none).
int Recorded(PersistenceMgr* store, u32 name) {
  u32 size = 0;
  const void* data = store ? store->Load(name, &size) : nullptr;
  if (!data || size < 4) return -1;
  be_u32 word;
  std::memcpy(&word, data, 4);
  return word.get() != 0 ? 1 : 0;
}

// Writes the same big-endian word that Recorded reads. Without a store nothing is kept, yet the
// callers still change the loaded portals.
void Record(u32 name, int open) {
  PersistenceMgr* store = Store();
  if (!store) return;
  if (void* data = store->Save(name, 4)) {
    be_u32 word;
    word = u32(open);
    std::memcpy(data, &word, 4);
  }
}

MapCellData* Blob(AiMapStr* e) { return static_cast<MapCellData*>(e->data); }
bool FixedUp(const AiMapStr* e) { return e && (e->flags & SDE_RESOLVED) && e->data; }

// Opens or closes the cell's persistent portals of that name.
void SetPortals(MapCellData* cell, u32 name, int open) {
  MapAreaData* area = cell->area.get();
  if (!area) return;
  MapAreaPersistentPortal* persistent = area->persistent.get();
  MapAreaPortalNew* portals = area->portals.get();
  for (u32 i = 0; i < area->persistentCount.get(); ++i) {
    if (persistent[i].name.get() != name) continue;
    MapAreaPortalNew* p = &portals[persistent[i].portal.get()];
    open ? MapArea_PortalActivate(p) : MapArea_PortalDeactivate(p);
  }
}

// Lays the store over the cell's persistent portals; `absentOpens` opens
// those without a record, else they keep their state.
void ApplyPortals(MapCellData* cell, PersistenceMgr* store, bool absentOpens) {
  MapAreaData* area = cell->area.get();
  if (!area) return;
  MapAreaPersistentPortal* persistent = area->persistent.get();
  MapAreaPortalNew* portals = area->portals.get();
  for (u32 i = 0; i < area->persistentCount.get(); ++i) {
    // Three states fold into two outcomes: 0 closes, 1 opens, and -1 opens too unless the next
    // line passes over it.
    const int state = Recorded(store, persistent[i].name.get());
    if (state < 0 && !absentOpens) continue;
    MapAreaPortalNew* p = &portals[persistent[i].portal.get()];
    state != 0 ? MapArea_PortalActivate(p) : MapArea_PortalDeactivate(p);
  }
}

// Block A's address words are baked, never fixed up: they are followed only
// when the pairs and every record they name lie inside the block.
void ApplyBlockA(MapCellData* cell, PersistenceMgr* store) {
  u8* block = cell->blockA.get();
  const u32 size = cell->blockASize.get();
  if (!block) return;
  if (size < MAPCELL_BLOCKA_MIN) {
    OSReport("MapCellMgr::PersistenceUpdate: cell 0x%08X: block A is too short; skipped\n", cell->cellId.get());
    return;
  }
  be_u16 count16;
  be_u32 recordsAt, pairsAt;
  std::memcpy(&count16, block + MAPCELL_BLOCKA_COUNT, 2);
  std::memcpy(&recordsAt, block + MAPCELL_BLOCKA_RECORDS, 4);
  std::memcpy(&pairsAt, block + MAPCELL_BLOCKA_PAIRS, 4);
  // The baked words are console addresses, so the block's own address is taken to that space too;
  // a baked address minus start is then an offset into the block. The sums are 64-bit so that a
  // large count or index cannot wrap back into range.
  const u64 start = OS_ToConsole(block), end = start + size;
  const u32 count = count16.get();
  const u64 records = recordsAt.get(), pairs = pairsAt.get();
  // The range of the pairs is settled first, because the loop reads record indices out of them; it
  // stops at the first index whose 52-byte record would end past the block.
  bool inside = pairs >= start && pairs + 8ull * count <= end && records >= start && records <= end;
  for (u32 i = 0; inside && i < count; ++i) {
    be_u32 index;
    std::memcpy(&index, block + (pairs - start) + 8ull * i + 4, 4);
    inside = records + u64(MAPCELL_BLOCKA_RECORD) * (u64(index.get()) + 1) <= end;
  }
  if (!inside) {
    OSReport("MapCellMgr::PersistenceUpdate: cell 0x%08X: block A's records lie outside it; skipped\n",
             cell->cellId.get());
    return;
  }
  // A second pass, so that a bad index in a late pair leaves the earlier records' flags untouched.
  for (u32 i = 0; i < count; ++i) {
    be_u32 name, index;
    std::memcpy(&name, block + (pairs - start) + 8ull * i, 4);
    std::memcpy(&index, block + (pairs - start) + 8ull * i + 4, 4);
    u8* flags = block + (records - start) + u64(MAPCELL_BLOCKA_RECORD) * index.get() + MAPCELL_BLOCKA_FLAGS;
    // An open or unrecorded switch clears the three bits and a closed one sets them: flags of 0x0f
    // become 0x01 when open, 0x01 becomes 0x0f when closed.
    if (Recorded(store, name.get()) != 0)
      *flags &= u8(~MAPCELL_BLOCKA_BITS);
    else
      *flags |= MAPCELL_BLOCKA_BITS;
  }
}

void DAreaActivatePortal(int, int retSlot) {
  MapCellMgr::ActivatePortal(int(VM::GetUserdata(1)));
  VM::ReturnNil(retSlot);
}

void DAreaDeactivatePortal(int, int retSlot) {
  MapCellMgr::DeactivatePortal(int(VM::GetUserdata(1)));
  VM::ReturnNil(retSlot);
}

// Each is a global function too, under its long name.
const DScriptMethod kMapCellMethods[] = {
    {"area_activateportal", 2, DAreaActivatePortal, "aimap_area_activateportal", "u"},
    {"area_deactivateportal", 2, DAreaDeactivatePortal, "aimap_area_deactivateportal", "u"},
};
DSCRIPT_NATIVES("aimap", kMapCellMethods);

void MakeClassTable() {
  if (MapCellMgr_pClassTable || !VM::maObjects) return;
  MapCellMgr_pClassTable = DScriptMgr::NewClassTable("aimap", kMapCellMethods, int(std::size(kMapCellMethods)));
  if (!MapCellMgr_pClassTable) return;
  // The global reads its portal where the method does: after a first argument of any kind.
  for (const DScriptMethod& m : kMapCellMethods) DScriptMgr::AddFunction(m.longName, m.nargs, m.native, nullptr, "au");
  if (VM::VMObject* aimap = VM::NewTable(MapCellMgr_pClassTable))
    VM::SetVarTable(Ostvale::Crc32("aimap").GetValue(), aimap);
}

}  // namespace

// ---- Requests --------------------------------------------------------------------

MapReqBase::~MapReqBase() { MapCellMgr::RemoveMapRequest(this); }

int MapReqBase::GetResult() {
  if ((status & MAPREQ_DONE) && !(status & MAPREQ_FAILED)) {
    status &= u8(~(MAPREQ_DONE | MAPREQ_FAILED));
    return 1;
  }
  return 0;
}

int MapCellMgr::AddMapRequest(MapReqBase* request) {
  MapCellMgr* m = spMapCellMgr;
  if (!m || !request) return 0;
  if (request->queued) return 1;
  if (m->mnRequests >= MAPCELL_MAX_REQUESTS) return 0;
  request->queued = 1;
  m->mapRequests[m->mnRequests++] = request;
  return 1;
}

void MapCellMgr::RemoveMapRequest(MapReqBase* request) {
  MapCellMgr* m = spMapCellMgr;
  if (!m || !request || !request->queued) return;
  for (u32 i = 0; i < m->mnRequests; ++i) {
    if (m->mapRequests[i] != request) continue;
    // The last request fills the gap, so the order changes and this slot may hold another request
    // at once; UpdateInt's loop allows for that.
    m->mapRequests[i] = m->mapRequests[--m->mnRequests];
    m->mapRequests[m->mnRequests] = nullptr;
    break;
  }
  request->queued = 0;
}

// ---- The manager -------------------------------------------------------------------

MapCellMgr::MapCellMgr() {
  // A page holds the largest request, the path search.
  sMemPoolRequest.Init(MAPCELL_MAX_REQUESTS, int(sizeof(AiMapPath)));
  MakeClassTable();
}

MapCellMgr::~MapCellMgr() {
  for (u32 i = 0; i < mnCells; ++i) mapCells[i]->Delete(0);
  mnCells = 0;
  for (u32 i = 0; i < mnRequests; ++i) mapRequests[i]->queued = 0;
  mnRequests = 0;
  sMemPoolRequest.Destroy();
  if (MapCellMgr_pClassTable && VM::maObjects) VM::UnlockObject(MapCellMgr_pClassTable);
  MapCellMgr_pClassTable = nullptr;
}

void MapCellMgr::Create() {
  if (!spMapCellMgr) spMapCellMgr = new MapCellMgr;
}

void MapCellMgr::Destroy() {
  delete spMapCellMgr;
  spMapCellMgr = nullptr;
}

void MapCellMgr::SetMissionStore(StoreFn store) { gMissionStore = store; }

void MapCellMgr::Update(float dt) {
  if (spMapCellMgr) spMapCellMgr->UpdateInt(dt);
}

void MapCellMgr::SetStartCellID(unsigned int id) {
  MapCellMgr* m = spMapCellMgr;
  if (!m) return;
  // Cleared first, so that ReleaseCell has no current index to carry along. The cell requested at
  // the end is then alone in the list, which is what lets ValidateMapCell adopt it as current.
  m->mnCurrent = -1;
  while (m->mnCells > 0) m->ReleaseCell(m->mnCells - 1u);
  m->RequestCell(id);
}

// Fills the gap with the last cell and its refused flag, and moves mnCurrent along if that cell
// was current: with five cells and current 4, releasing 1 moves cell 4 to index 1 and sets
// mnCurrent to 1. Callers must not release the current cell while mnCurrent still names it.
void MapCellMgr::ReleaseCell(u32 index) {
  mapCells[index]->Delete(0);
  const u32 last = --mnCells;
  mapCells[index] = mapCells[last];
  refused_[index] = refused_[last];
  mapCells[last] = nullptr;
  refused_[last] = false;
  if (s32(last) == mnCurrent) mnCurrent = s32(index);
}

void MapCellMgr::RequestCell(u32 id) {
  if (mnCells >= MAPCELL_MAX_CELLS) {
    OSReport("MapCellMgr: all %u cell places are taken; cell 0x%08X is not loaded\n", unsigned(MAPCELL_MAX_CELLS), id);
    return;
  }
  // When Create gives null the list stays as it was; UpdateInt asks again for a missing neighbour
  // when the current cell next changes.
  if (AiMapStr* e = AiMapStr::Create(id, 0)) {
    refused_[mnCells] = false;
    mapCells[mnCells++] = e;
  }
}

int MapCellMgr::FixUp(AiMapStr* e) {
  if (e->flags & SDE_RESOLVED) return 1;
  if (!(e->flags & SDE_LOADED) || !e->data) return 0;
  const char* why = "";
  if (!MapCell_Check(e->data, e->size, &why)) {
    StreamDataEntry_Refused(e, "MapCellMgr: cell", why);
    return 0;
  }
  MapCellData* cell = Blob(e);
  // Its sectors are named by the cell id it holds, its neighbours find it by
  // the one it streams as: another cell's blob would answer for this one.
  if (cell->cellId.get() != e->id) {
    char held[64];
    std::snprintf(held, sizeof held, "its blob holds the cell id 0x%08X", unsigned(cell->cellId.get()));
    StreamDataEntry_Refused(e, "MapCellMgr: cell", held);
    return 0;
  }
  MapCell_FixUp(cell);
  // Needs the area address just set, and comes before the flag and the waiters' call so that
  // neither announces a cell without its recorded portals. A portal with no record keeps the state
  // in its blob here, whereas PersistenceUpdate opens it.
  ApplyPortals(cell, Store(), false);
  e->flags |= SDE_RESOLVED;
  // The manager holds its own reference throughout, so a waiter letting go of
  // its reference here cannot end the entry under the walk.
  e->OnObjectReadyToUse();
  return 1;
}

void MapCellMgr::UpdateInt(float) {
  mvFocus = {0.0f, 0.0f, 0.0f};

  for (u32 i = 0; i < mnCells; ++i) {
    AiMapStr* e = mapCells[i];
    // A refused cell is passed over while it stays listed, which keeps its report to one; a cell
    // still streaming is looked at again next frame.
    if (refused_[i] || (e->flags & SDE_RESOLVED) || !(e->flags & SDE_LOADED) || !e->data) continue;
    if (!FixUp(e)) refused_[i] = true;
  }

  if (mnRequests > 0) {
    // Four requests get 30 / 4 = 7 steps each and a full queue of 30 gets one each, so the share
    // does not fall to 0. A request found done below still counts in this frame's share.
    const int units = int(MAPCELL_UNITS_PER_FRAME / mnRequests);
    for (u32 i = 0; i < mnRequests;) {
      MapReqBase* r = mapRequests[i];
      if (r->IsDone()) {
        RemoveMapRequest(r);
        continue;
      }
      // The update may take r out of the queue or end it, so afterwards r is compared but not
      // followed.
      r->Update(units);
      // A request that left the queue in its update has its slot refilled.
      if (i < mnRequests && mapRequests[i] == r) ++i;
    }
  }

  // A current cell whose bytes are lent away keeps its place until they are
  // read again and fixed up.
  if (mnCurrent >= 0 && !(mapCells[mnCurrent]->flags & SDE_LOADED)) return;
  const int current = ValidateMapCell(&mvFocus);
  if (current == mnCurrent) return;
  mnCurrent = current;
  if (current < 0) return;
  const MapCellData* cell = Blob(mapCells[current]);
  const u32 count = cell->neighbourCount.get();
  const be_u32* neighbours = cell->neighbours.get();
  auto isNeighbour = [&](u32 id) {
    for (u32 n = 0; n < count; ++n)
      if (neighbours[n].get() == id) return true;
    return false;
  };
  // The neighbour ids lie in the current cell's blob, which this loop keeps. ReleaseCell may move
  // that cell to another index, so the test reads mnCurrent and not the local copy; i stays put
  // after a release because another cell may now sit there. Releasing before requesting frees
  // places for the new neighbours.
  for (u32 i = 0; i < mnCells;) {
    if (s32(i) != mnCurrent && !isNeighbour(mapCells[i]->id))
      ReleaseCell(i);
    else
      ++i;
  }
  for (u32 n = 0; n < count; ++n) {
    const u32 id = neighbours[n].get();
    bool listed = false;
    for (u32 i = 0; i < mnCells && !listed; ++i) listed = mapCells[i]->id == id;
    if (!listed) RequestCell(id);
  }
}

// ---- Cells ---------------------------------------------------------------------------

const MapCellData* MapCellMgr::GetCell(const V_t* p) {
  MapCellMgr* m = spMapCellMgr;
  if (!m) return nullptr;
  for (u32 i = 0; i < m->mnCells; ++i)
    if (FixedUp(m->mapCells[i]) && MapCell_Contains(Blob(m->mapCells[i]), p)) return Blob(m->mapCells[i]);
  return nullptr;
}

const MapCellData* MapCellMgr::GetCell(unsigned int id) {
  MapCellMgr* m = spMapCellMgr;
  if (!m) return nullptr;
  // Both ids are masked, so a sector's id finds its cell as well as the cell's own id does.
  for (u32 i = 0; i < m->mnCells; ++i)
    if (FixedUp(m->mapCells[i]) && (Blob(m->mapCells[i])->cellId.get() & MAPAREA_CELL_MASK) == (id & MAPAREA_CELL_MASK))
      return Blob(m->mapCells[i]);
  return nullptr;
}

const MapAreaData* MapCellMgr::GetCellArea(unsigned int id) {
  const MapCellData* cell = GetCell(id);
  return cell ? MapCell_Area(cell) : nullptr;
}

int MapCellMgr::ValidateMapCell(V_t* p) {
  MapCellMgr* m = spMapCellMgr;
  if (!m) return -1;
  // With no current cell, a lone fixed-up cell is taken whatever its box: this is how the start
  // cell becomes current.
  if (m->mnCurrent < 0) return m->mnCells == 1 && FixedUp(m->mapCells[0]) ? 0 : -1;
  if (!FixedUp(m->mapCells[m->mnCurrent])) return -1;
  // The current cell wins while its box holds p, so overlapping boxes cause no switching to and
  // fro. It also stays when no box holds p.
  if (MapCell_Contains(Blob(m->mapCells[m->mnCurrent]), p)) return m->mnCurrent;
  for (u32 i = 0; i < m->mnCells; ++i)
    if (s32(i) != m->mnCurrent && FixedUp(m->mapCells[i]) && MapCell_Contains(Blob(m->mapCells[i]), p)) return s32(i);
  return m->mnCurrent;
}

// ---- Portals -------------------------------------------------------------------------

void MapCellMgr::ActivatePortal(int name) {
  // Recorded first, and even without a manager: a cell not yet fixed up takes the state from the
  // store in FixUp.
  Record(u32(name), 1);
  if (MapCellMgr* m = spMapCellMgr)
    for (u32 i = 0; i < m->mnCells; ++i)
      if (FixedUp(m->mapCells[i])) SetPortals(Blob(m->mapCells[i]), u32(name), 1);
}

void MapCellMgr::DeactivatePortal(int name) {
  Record(u32(name), 0);
  if (MapCellMgr* m = spMapCellMgr)
    for (u32 i = 0; i < m->mnCells; ++i)
      if (FixedUp(m->mapCells[i])) SetPortals(Blob(m->mapCells[i]), u32(name), 0);
}

void MapCellMgr::PersistenceUpdate() {
  MapCellMgr* m = spMapCellMgr;
  if (!m) return;
  // With no store each name counts as unrecorded, so the persistent portals open and the named
  // block A bits are cleared.
  PersistenceMgr* store = Store();
  for (u32 i = 0; i < m->mnCells; ++i) {
    if (!FixedUp(m->mapCells[i])) continue;
    ApplyPortals(Blob(m->mapCells[i]), store, true);
    ApplyBlockA(Blob(m->mapCells[i]), store);
  }
}
