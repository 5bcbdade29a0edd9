/*
 * Keeps the cell around the player and its neighbours loaded, and draws what that cell lists. Each
 * running update finds the current cell from the player's position, turns a change of cell into
 * queued adds and removes, and hands these to the cell list. The grid's instances are shared with
 * the containers, which call back through the table CityMgrPub registers. A start cell must be set
 * before any cell is queued. Teardown is spread over updates: Destroy only asks for it, and Update
 * has to go on being called until isDead answers 1.
 */
#include "city/CityMgr.h"

#include <cmath>
#include <cstring>

#include "city/CityGridInstance.h"
#include "core/DynArray.h"
#include "core/HashFixed.h"
#include "core/Queue.h"
#include "data/RomInstanceStr.h"
#include "data/StreamEntries.h"
#include "data/StreamMgr.h"
#include "entity/ComponentContainer.h"
#include "entity/ComponentContainerMgr.h"
#include "render/RenderMgr.h"
#include "sdk/os/OS.h"

CityMgrPub* gpCityMgr = nullptr;
u8 CityMgr::gvRenderID = 0;

namespace {

// Slack in the units of the plane distance, so that a point on a shared border counts as inside
// the cells on both sides and does not fall between them.
constexpr f32 kInsideSlack = 0.1f;

const be_u32* Neighbours(const CityGridCell* cell) { return cell->neighbours.ptr<be_u32>(); }

bool IsNeighbour(const CityGridCell* cell, u32 id) {
  for (u32 n = 0; n < cell->numNeighbours; ++n)
    if (Neighbours(cell)[n] == id) return true;
  return false;
}

// The instance indices a view of the cell lists; none past its views.
const be_u16* ViewIndices(const CityGridCell* cell, u32 view, u32* count) {
  *count = 0;
  // The cell's own count and the fixed maximum both bound the view. The count is already 0 here,
  // so a caller that loops up to it does not touch the null list.
  if (view >= cell->numViews || view >= CELL_MAX_VIEWS) return nullptr;
  const auto* base = reinterpret_cast<const u8*>(cell);
  // After the cell header comes one word per view: the byte offset, from the start of the cell, of
  // that view's list. The list is a u16 count followed by that many u16 indices.
  const auto* list = reinterpret_cast<const be_u16*>(base + u32(reinterpret_cast<const be_u32*>(cell + 1)[view]));
  *count = list[0];
  return list + 1;
}

void PutRef(Queue* q, u32 id, int physical) {
  CityCellRef ref;
  CityCellRef_Init(&ref, id, physical);
  if (!Queue_Put(q, &ref)) OSReport("CityMgr - Error, no room to queue cell 0x%08x\n", id);
}

CityCellRef* QueuedRef(Queue* q, int i) { return static_cast<CityCellRef*>(Queue_PeekEntry(q, i)); }

}  // namespace

// Looking along x = 0.8, z = -0.6, x is dominant: first is 0, second is 3, then (3 + 2) & 3 = 1
// and (0 + 2) & 3 = 2, which gives 0, 3, 1, 2. On a tie z goes first, and a component of exactly 0
// counts as the negative side.
void CityMgr_ViewOrder(const V_t* direction, u8 order[4]) {
  const f32 x = direction->x, z = direction->z;
  const bool xFirst = std::fabs(x) > std::fabs(z);
  const u8 xSide = x > 0 ? 0 : 2, zSide = z > 0 ? 1 : 3;
  const u8 first = xFirst ? xSide : zSide;
  const u8 second = xFirst ? zSide : xSide;
  order[0] = first;
  order[1] = second;
  order[2] = u8((second + 2) & 3);
  order[3] = u8((first + 2) & 3);
}

int CityMgr_IsInCell(const CityGridCell* cell, const V_t* p) {
  const be_f32* planes = cell->planes.ptr<be_f32>();
  for (u32 i = 0; i < cell->numPlanes; ++i) {
    // Four floats a plane: an outward normal and its distance. For the plane (1, 0, 0, 10) a point
    // at x = 10.05 gives 0.05 and is still inside, while one at x = 10.2 gives 0.2 and is out. A
    // cell without planes holds every point.
    const be_f32* pl = planes + 4 * i;
    if (f32(pl[0]) * p->x + f32(pl[1]) * p->y + f32(pl[2]) * p->z - f32(pl[3]) > kInsideSlack) return 0;
  }
  return 1;
}

// ---- The manager -----------------------------------------------------------------

CityMgr::CityMgr(GridDefinition* g)
    : grid(g),
      currentCell(nullptr),
      currentRef{},
      previousRef{},
      previousCell(nullptr),
      previousCellId(0),
      position{},
      direction{},
      previousPosition{},
      previousDirection{},
      viewOrder{0, 1, 2, 3, 4, 5, 6, 7},
      addQueue(Queue_New(CITY_QUEUE_ROOM, sizeof(CityCellRef))),
      removeQueue(Queue_New(CITY_QUEUE_ROOM, sizeof(CityCellRef))),
      list(new CellIteratorList(g)),
      startFlag(0),
      missingStartCell(0),
      state(CITY_CREATED),
      permanent(DynArray_New(sizeof(RomInstanceStr*))),
      dynamic(HashFixed_New(CITY_DYNAMIC_BUCKETS, CITY_MAX_DYNAMIC)),
      backCellId(0) {
  // Room for the whole waiting list is taken up front. If that fails the array is dropped, so that
  // IsValid answers false and Update does nothing.
  if (permanent && !DynArray_Grow(permanent, CITY_MAX_PERMANENT)) {
    DynArray_Delete(permanent);
    permanent = nullptr;
  }
  StreamMgr::InitCityMemory(grid);
}

CityMgr::~CityMgr() {
  delete list;
  if (permanent) {
    // What is left here still waits, each entry with the reference AddPermanentObjects took; it
    // can be given back only while the stream manager exists.
    for (int i = 0; StreamMgr::Exists() && i < DynArray_NumElements(permanent); ++i)
      (*static_cast<RomInstanceStr**>(DynArray_Element(permanent, i)))->Delete(0);
    DynArray_Delete(permanent);
  }
  if (dynamic) HashFixed_Delete(dynamic);
  if (addQueue) Queue_Delete(addQueue);
  if (removeQueue) Queue_Delete(removeQueue);
}

bool CityMgr::IsValid() const {
  return grid && addQueue && removeQueue && list && list->IsValid() && permanent && dynamic;
}

void CityMgr::MakeReadyPermanentObjects() {
  // From the back, so that a removal does not shift entries still to be visited. Only the place in
  // the waiting list goes: the entry's reference stays until RemovePermanentObjects, and an
  // identifier the grid does not know is dropped without making anything.
  for (int i = DynArray_NumElements(permanent) - 1; i >= 0; --i) {
    RomInstanceStr* e = *static_cast<RomInstanceStr**>(DynArray_Element(permanent, i));
    if (!e->isReady()) continue;
    if (CityGridInstance* inst = GridDefinition_FindInstanceIndex(grid, e->id)) CityGridInstance_CreateInstanceA(inst);
    DynArray_Remove(permanent, i);
  }
}

void CityMgr::Queues() {
  CityCellRef ref;
  // Adds wait in their queue while cell requests are blocked; the list update and the removes go
  // on regardless.
  if (!StreamMgr::IsBlockCellRequests())
    while (Queue_Get(addQueue, &ref)) {
      // Only a refused add of the start cell, while there is no current cell yet, goes further;
      // other refused adds are simply dropped.
      if (list->Add(&ref) || currentCell || ref.cellId != currentRef.cellId) continue;
      // A start cell that no stream file holds never comes: the game is told,
      // and the cell phase it opened ends, so that the reads it holds back
      // (the city's teardown waits for them) go on.
      if (!StreamMgr::Holds(ref.cellId, STREAM_TYPE_CELL)) {
        missingStartCell = ref.cellId;
        StreamMgr::StopCellReq();
      }
    }
  list->Update(CITY_MAKE_BUDGET, &currentRef, startFlag);
  while (Queue_Get(removeQueue, &ref)) list->Remove(&ref);
}

void CityMgr::Update(float, const V_t* pos, const V_t* dir) {
  if (!IsValid()) return;
  previousPosition = position;
  previousDirection = direction;
  position = *pos;
  direction = *dir;
  MakeReadyPermanentObjects();
  CityMgr_ViewOrder(dir, viewOrder);
  list->SetViewOrder(4, viewOrder);
  switch (state) {
    // The first two updates only advance the state, so cells are first looked at in the third.
    case CITY_CREATED:
    case CITY_FIRST_UPDATE:
      ++state;
      break;
    case CITY_RUNNING:
      if (!RenderMgr_IsFinishMove()) ValidateCell(pos);
      if (currentCell) ReadReleaseSetup();
      Queues();
      break;
    case CITY_TEARDOWN:
      Queues();
      // A city that never came to its first cell has made nothing, and its
      // list would wait for good on a cell phase only that cell ends.
      if ((currentCell && !list->isIdle()) || DynArray_NumElements(permanent) > 0) break;
      DeleteCellData();
      // A cell phase the city opened and never worked through (its start
      // cell refused) would leave the stream manager serving only priority
      // reads for good.
      StreamMgr::StopCellReq();
      ComponentContainerMgr::Flush();
      StreamMgr::FlushDelayedDelete();
      ComponentContainerMgr::CheckCityContainersAreDead();
      state = CITY_FLUSHING;
      break;
    case CITY_FLUSHING:
      // Repeated once an update until the flush returns 0; only then does isDead answer 1.
      if (StreamMgr::FlushDelayedDelete() == 0) state = CITY_DEAD;
      break;
    default:
      break;
  }
}

void CityMgr::ValidateCell(const V_t* pos) {
  u32 id = 0;
  if (!currentCell) {
    // The first active cell is taken whatever the position, and startFlag, which is passed to the
    // list's update, goes to 1.
    CityGridCell* cell = list->GetActiveCell(0, &id);
    if (!cell) return;
    currentCell = cell;
    CityCellRef_Init(&currentRef, id, 1);
    startFlag = 1;
    return;
  }
  // The current cell is kept as long as it holds the point, so that overlapping borders do not
  // make the city switch back and forth.
  if (CityMgr_IsInCell(currentCell, pos)) return;
  int found = -1;
  CityGridCell* cell = nullptr;
  for (int i = 0; i < list->NumOfActive(); ++i) {
    cell = list->GetActiveCell(i, &id);
    if (id != currentRef.cellId && cell && CityMgr_IsInCell(cell, pos)) {
      found = i;
      break;
    }
  }
  // No other active cell holds the point, for instance because the next one has not arrived yet:
  // the old cell stays current.
  if (found < 0) return;
  // Example: from A to C, which are not neighbours, with B active and next to both, this update
  // moves to B, and a later one goes on to C if the player is still there. Without such a B the
  // move goes straight to C, as cell, id and found still describe C.
  if (!IsNeighbour(currentCell, id)) {
    // Moves go from neighbour to neighbour: through a cell next to both.
    for (u32 n = 0; n < currentCell->numNeighbours; ++n) {
      const u32 via = Neighbours(currentCell)[n];
      const int at = list->FindActive(via);
      if (at >= 0 && IsNeighbour(cell, via)) {
        found = at;
        cell = list->GetActiveCell(at, &id);
        break;
      }
    }
  }
  const u32 left = currentRef.cellId;
  currentCell = cell;
  CityCellRef_Init(&currentRef, id, 1);
  // The list is given the cell before the one being left, so backCellId moves on only after this
  // call.
  if (list->OnCellChanged(found, backCellId)) StreamMgr::SetGameCell(id, left);
  backCellId = left;
}

void CityMgr::ReadReleaseSetup() {
  // Nothing to do until the current cell differs from the one last queued. Going from A
  // (neighbours B, C) to B (neighbours A, D) queues A, B, C to remove and B, A, D to add; the
  // pairs for A and B cancel below, which leaves C to remove and D to add. The first cell has
  // nothing to remove.
  if (currentCell == previousCell) return;
  if (previousCell) {
    if (!Queue_Put(removeQueue, &previousRef)) OSReport("CityMgr - Error, no room to queue a cell\n");
    for (u32 n = 0; n < previousCell->numNeighbours; ++n)
      PutRef(removeQueue, Neighbours(previousCell)[n], n < previousCell->numPhysicalNeighbours);
  }
  if (!Queue_Put(addQueue, &currentRef)) OSReport("CityMgr - Error, no room to queue a cell\n");
  // The physical neighbours stand first in the list, so the position alone gives the flag.
  for (u32 n = 0; n < currentCell->numNeighbours; ++n)
    PutRef(addQueue, Neighbours(currentCell)[n], n < currentCell->numPhysicalNeighbours);
  previousCellId = currentRef.cellId;
  previousCell = currentCell;
  previousRef = currentRef;
  // A cell both left and entered stays: only a changed physical flag counts.
  for (int a = addQueue->count - 1; a >= 0; --a) {
    CityCellRef* add = QueuedRef(addQueue, a);
    for (int r = removeQueue->count - 1; r >= 0; --r) {
      CityCellRef* rem = QueuedRef(removeQueue, r);
      if (!CityCellRef_Cmp(add, rem)) continue;
      // The add carries the new flag, so a cell that turns physical, or stops being so, is changed
      // in place rather than dropped and loaded again.
      if (add->physical != rem->physical) list->UpdateRef(add);
      Queue_DeleteEntry(removeQueue, r);
      Queue_DeleteEntry(addQueue, a);
      break;
    }
  }
}

int CityMgr::RenderInstance(CityGridInstance* inst) {
  ComponentContainer* object = inst->gameObject.get();
  // The stamp keeps an instance listed in several views, or also in the dynamic table, from being
  // drawn twice in one pass.
  if (!object || !(object->flags & CONTAINER_RENDERING) || inst->renderStamp == gvRenderID) return 0;
  inst->renderStamp = gvRenderID;
  const int result = object->Render(1);
  return result == 1 || result == 2 ? 1 : 0;
}

int CityMgr::RenderCell() {
  // A new stamp is needed even without a current cell, because the dynamic objects are checked
  // against it too.
  ++gvRenderID;
  int counted = 0;
  if (currentCell && IsValid()) {
    const be_u16* views[4];
    u32 counts[4], at[4] = {};
    for (u32 k = 0; k < 4; ++k) views[k] = ViewIndices(currentCell, viewOrder[k], &counts[k]);
    CityGridInstance* instances = grid->instances.get();
    // Each round takes one index from each view in viewOrder, so no single long list uses up the
    // cap. The rounds end with the two front lists: with counts 2, 1, 5, 5 there are two rounds,
    // and the last two views each get through 2 of their 5.
    while (counted < int(CITY_RENDER_CAP) && (at[0] < counts[0] || at[1] < counts[1])) {
      for (u32 k = 0; k < 4 && counted < int(CITY_RENDER_CAP); ++k) {
        if (at[k] >= counts[k]) continue;
        const u32 index = views[k][at[k]++];
        if (index < grid->numInstances) counted += RenderInstance(&instances[index]);
      }
    }
  }
  if (dynamic) {
    struct Walk {
      CityMgr* mgr;
      int counted;
    } walk{this, 0};
    // The dynamic objects are not held to the cap, so the total returned can exceed
    // CITY_RENDER_CAP.
    HashFixed_Call(
        dynamic,
        [](HashFixed*, u32, void* value, void* user) {
          auto* w = static_cast<Walk*>(user);
          w->counted += w->mgr->RenderInstance(static_cast<CityGridInstance*>(value));
        },
        &walk);
    counted += walk.counted;
  }
  return counted;
}

void CityMgr::DeleteCellData() {
  list->DeleteCellData();
  currentCell = previousCell = nullptr;
}

// Starts over from one cell. The queues are emptied before the new reference goes in, or adds and
// removes meant for the old place would still be carried out. currentCell stays null until the
// list has an active cell, which ValidateCell then picks up.
void CityMgr::SetStartCellID(u32 id) {
  if (!IsValid()) return;
  list->OnPlayerSpawn();
  currentCell = previousCell = nullptr;
  ComponentContainerMgr::Flush();
  StreamMgr::FlushDelayedDelete();
  Queue_Flush(addQueue);
  Queue_Flush(removeQueue);
  CityCellRef_Init(&currentRef, id, 1);
  Queue_Put(addQueue, &currentRef);
  previousRef = CityCellRef{};
  previousCellId = 0;
  backCellId = 0;
  startFlag = 0;
  missingStartCell = 0;
  StreamMgr::SetGameCell(id, 0);
}

// ---- The handle ------------------------------------------------------------------

namespace {

// What the containers placed by the grid ask of the current city.
const ContainerCity kContainerCity = {
    [](CityGridInstance* inst) {
      // Each call looks up gpCityMgr anew, so the table belongs to no particular city and does
      // nothing while there is none.
      if (gpCityMgr) gpCityMgr->LockObject(inst);
    },
    [](CityGridInstance* inst) {
      if (gpCityMgr) gpCityMgr->UnlockObject(inst);
    },
    [](CityGridInstance* inst) {
      if (gpCityMgr) gpCityMgr->DestroyCityInstance(inst);
    },
    [](CityGridInstance* inst, int on) {
      if (gpCityMgr) gpCityMgr->SetObjectDynamicState(inst, on);
    },
};

}  // namespace

CityMgrPub::CityMgrPub(GridDefinition* grid) : mpCityMgr(new CityMgr(grid)) {
  if (mpCityMgr && !mpCityMgr->IsValid()) OSReport("CityMgrPub - Error, no memory for the city manager\n");
  gpCityMgr = this;
  ComponentContainerMgr::SetCity(&kContainerCity);
}

CityMgrPub::~CityMgrPub() {
  delete mpCityMgr;
  mpCityMgr = nullptr;
  // Only the current city signs off: if a newer handle has taken over, its registration must stay.
  if (gpCityMgr == this) {
    gpCityMgr = nullptr;
    ComponentContainerMgr::SetCity(nullptr);
  }
}

CityMgr* CityMgrPub_GetCityMgr() { return gpCityMgr ? gpCityMgr->mpCityMgr : nullptr; }

void CityMgrPub::Update(float dt, const V_t* position, const V_t* direction) {
  if (mpCityMgr) mpCityMgr->Update(dt, position, direction);
}

int CityMgrPub::RenderCell() { return mpCityMgr ? mpCityMgr->RenderCell() : 0; }

void CityMgrPub::Destroy() {
  // Only an earlier state is raised, so a second call cannot take a city that is flushing or dead
  // back to teardown.
  if (mpCityMgr && mpCityMgr->state < CITY_TEARDOWN) mpCityMgr->state = CITY_TEARDOWN;
}

int CityMgrPub::isIdle() {
  return mpCityMgr && mpCityMgr->IsValid() && mpCityMgr->list->isIdle() &&
                 DynArray_NumElements(mpCityMgr->permanent) == 0
             ? 1
             : 0;
}

int CityMgrPub::isDead() { return !mpCityMgr || mpCityMgr->state == CITY_DEAD ? 1 : 0; }

int CityMgrPub::IsCityLoaded() { return mpCityMgr && mpCityMgr->list && !mpCityMgr->list->ObjectsToMake() ? 1 : 0; }

void CityMgrPub::SetStartCellID(u32 id) {
  if (mpCityMgr) mpCityMgr->SetStartCellID(id);
}

u32 CityMgrPub::MissingStartCell() { return mpCityMgr ? mpCityMgr->missingStartCell : 0; }

void CityMgrPub::SetBadStreamingCB(CityBadStreamingCB fn, void* user) {
  if (mpCityMgr && mpCityMgr->list) mpCityMgr->list->SetBadStreamingCB(fn, user);
}

void CityMgrPub::SetIsPlayerInWorldCB(CityPlayerInWorldCB fn, void* user) {
  if (mpCityMgr && mpCityMgr->list) mpCityMgr->list->SetIsPlayerInWorldCB(fn, user);
}

void CityMgrPub::AddPermanentObjects(int count, const u32* ids) {
  if (!mpCityMgr || !mpCityMgr->IsValid()) return;
  for (int i = 0; i < count; ++i) {
    // Once the list is full the remaining identifiers are left out, while those already added
    // stay.
    if (DynArray_NumElements(mpCityMgr->permanent) >= int(CITY_MAX_PERMANENT)) {
      OSReport("CityMgrPub::AddPermanentObjects - Error, %u objects wait already\n", u32(CITY_MAX_PERMANENT));
      return;
    }
    // This reference is held through the waiting and after the object is made, until
    // RemovePermanentObjects gives it back.
    RomInstanceStr* e = RomInstanceStr::Create(int(ids[i]), 0, 0);
    if (e) DynArray_Add(mpCityMgr->permanent, &e);
  }
}

void CityMgrPub::RemovePermanentObjects(int count, const u32* ids) {
  if (!mpCityMgr || !mpCityMgr->IsValid()) return;
  DynArray* waiting = mpCityMgr->permanent;
  for (int i = 0; i < count; ++i) {
    StreamDataEntry* e = StreamMgr::FindEntry(ids[i], STREAM_TYPE_INSTANCE);
    if (!e) continue;
    // One still waiting is forgotten with its reference, never read again.
    for (int k = DynArray_NumElements(waiting) - 1; k >= 0; --k)
      if (*static_cast<StreamDataEntry**>(DynArray_Element(waiting, k)) == e) DynArray_Remove(waiting, k);
    e->Delete(0);
    CityGridInstance* inst = GridDefinition_FindInstanceIndex(mpCityMgr->grid, ids[i]);
    if (inst && inst->refCount > 0) CityGridInstance_ReleaseInstanceA(inst);
  }
  ComponentContainerMgr::Flush();
}

void CityMgrPub::LockObject(CityGridInstance* inst) {
  if (inst) CityGridInstance_CreateInstanceA(inst);
}

void CityMgrPub::UnlockObject(CityGridInstance* inst) {
  if (inst) CityGridInstance_ReleaseInstanceA(inst);
}

void CityMgrPub::DestroyCityInstance(CityGridInstance* inst) {
  // Without a manager the object still goes; there is just no table to take it out of.
  if (inst) CityGridInstance_DestroyInstanceA(inst, mpCityMgr ? mpCityMgr->dynamic : nullptr);
}

void CityMgrPub::SetObjectDynamicState(CityGridInstance* inst, int on) {
  if (!inst || !mpCityMgr || !mpCityMgr->dynamic) return;
  HashFixed* table = mpCityMgr->dynamic;
  // Listed means this very instance, not just its identifier. Turning the state on or off twice
  // therefore changes nothing.
  const bool listed = HashFixed_Find(table, inst->id) == inst;
  if (on && !listed && HashFixed_NumEntries(table) >= CITY_MAX_DYNAMIC)
    OSReport("CityMgrPub::SetObjectDynamicState - Error, instance 0x%08x left out: %u dynamic objects already\n",
             u32(inst->id), u32(CITY_MAX_DYNAMIC));
  else if (on && !listed)
    HashFixed_Insert(table, inst->id, inst);
  else if (!on && listed)
    HashFixed_RemoveSpecific(table, inst->id, inst);
}
