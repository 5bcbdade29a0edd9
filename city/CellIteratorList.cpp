/*
 * Keeps the city cells in play and spreads their loading, object creation and release over many
 * frames. Add puts a cell among the pending ones, Update turns it into an active iterator once its
 * data is there, and Remove sets it aside as inactive until Release frees it; the table finds the
 * cell entry by identifier in all three states. Update runs release, requests, preload and object
 * creation in that order, and a step that is not finished ends the frame. OnCellChanged queues a
 * change of current cell and starts those steps again. Release, the preload and MakeObjects take
 * active_[0] as the current cell.
 */
#include "city/CellIteratorList.h"

#include <algorithm>

#include "city/CellStr.h"
#include "core/Assert.h"
#include "core/HashFixed.h"
#include "core/Queue.h"
#include "data/StreamEntries.h"
#include "data/StreamMgr.h"
#include "sdk/os/OS.h"

// Counts cell changes that came while objects were still to be made. It is static, so all lists
// share it; two or more signal bad streaming, and a finished MakeObjects clears it.
int CellIteratorList::m_gnNotCreatedCells = 0;

namespace {

// Physical cells first, then by ascending identifier.
int CompareGridCellIterator_LoadPriority(const CityGridCellIterator* a, const CityGridCellIterator* b) {
  const int pa = CityGridCellIterator_isPhysical(a), pb = CityGridCellIterator_isPhysical(b);
  if (pa != pb) return pa ? -1 : 1;
  // Equal identifiers give 1 both ways round, so the sort's "less than 0" test is false for both,
  // as a strict ordering needs.
  return CityGridCellIterator_CellID(a) >= CityGridCellIterator_CellID(b) ? 1 : -1;
}

// Closes the gap by shifting the later items down, which keeps the order. A loop that removes item
// i must look at i again, since the next item now stands there.
template <class T>
void RemoveAt(T* items, u32* count, u32 i) {
  for (u32 k = i + 1; k < *count; ++k) items[k - 1] = items[k];
  --*count;
}

// Without a stream manager the phase reads as over and requests as closed, so Update does not wait
// on either.
bool StreamCellPhase() { return StreamMgr::mpMgr && StreamMgr::mpMgr->cellPhase; }
bool StreamCellRequestsOpen() { return StreamMgr::mpMgr && StreamMgr::mpMgr->cellRequestsOpen; }
void StreamCellDataRequested() {
  if (StreamMgr::mpMgr) StreamMgr::mpMgr->cellDataRequested = 1;
}

}  // namespace

// The list owns the table and the change queue and deletes both in its destructor. Four of the
// eight views are in use until SetViewOrder says otherwise.
CellIteratorList::CellIteratorList(GridDefinition* grid)
    : grid_(grid),
      loadCursor_(0),
      viewCursor_(0),
      pending_{},
      numPending_(0),
      physicalPending_(0),
      active_{},
      numActive_(0),
      physicalActive_(0),
      inactive_{},
      numInactive_(0),
      table_(HashFixed_New(CELLLIST_BUCKETS, CELLLIST_MAX_CELLS)),
      viewOrder_{0, 1, 2, 3, 4, 5, 6, 7},
      numViewOrder_(4),
      objectsToMake_(0),
      preloaded_(0),
      released_(0),
      requestsDone_(0),
      firstPassDone_(0),
      changes_(Queue_New(CELLLIST_MAX_CHANGES, sizeof(CityGridCellIterator*))),
      badStreamingCB_(nullptr),
      badStreamingUser_(nullptr),
      badSignalled_(0),
      playerInWorldCB_(nullptr),
      playerInWorldUser_(nullptr) {}

CellIteratorList::~CellIteratorList() {
  // Cells go first, because their teardown still uses the table and the queue.
  DeleteCellData();
  if (table_) HashFixed_Delete(table_);
  if (changes_) Queue_Delete(changes_);
}

// ---- Lookups ---------------------------------------------------------------------

int CellIteratorList::FindPending(u32 id) const {
  for (u32 i = 0; i < numPending_; ++i)
    if (pending_[i]->id == id) return int(i);
  return -1;
}

int CellIteratorList::FindActive(u32 id) const {
  for (u32 i = 0; i < numActive_; ++i)
    if (CityGridCellIterator_CellID(active_[i]) == id) return int(i);
  return -1;
}

int CellIteratorList::FindInactive(u32 id) const {
  for (u32 i = 0; i < numInactive_; ++i)
    if (CityGridCellIterator_CellID(inactive_[i]) == id) return int(i);
  return -1;
}

// An index out of range gives null and leaves id untouched; id itself may be null.
CityGridCell* CellIteratorList::GetActiveCell(int index, u32* id) const {
  if (index < 0 || index >= int(numActive_)) return nullptr;
  if (id) *id = CityGridCellIterator_CellID(active_[index]);
  return CityGridCellIterator_Cell(active_[index]);
}

int CellIteratorList::NumChanges() const { return changes_ ? changes_->count : 0; }

// A queue entry holds a pointer to an iterator, so the peeked address is read through once more.
// An index without an entry gives null.
CityGridCellIterator* CellIteratorList::Change(int i) const {
  void* at = Queue_PeekEntry(changes_, i);
  return at ? *static_cast<CityGridCellIterator**>(at) : nullptr;
}

bool CellIteratorList::ChangeQueued(const CityGridCellIterator* it, int* at) const {
  for (int i = 0; i < NumChanges(); ++i)
    if (Change(i) == it) {
      if (at) *at = i;
      return true;
    }
  return false;
}

// The queue holds bare pointers, so an iterator must leave it before it is deleted. Going
// backwards keeps the indices still to visit valid after a deletion.
void CellIteratorList::Forget(CityGridCellIterator* it) {
  for (int i = NumChanges() - 1; i >= 0; --i)
    if (Change(i) == it) Queue_DeleteEntry(changes_, i);
}

// Views still pending count against idleness for physical cells alone; the others get no objects
// made here.
int CellIteratorList::isIdle() const {
  if (numPending_ || objectsToMake_ || !StreamMgr::isIdle()) return 0;
  for (u32 i = 0; i < numActive_; ++i) {
    if (!CityGridCellIterator_isPhysical(active_[i])) continue;
    for (u32 v = 0; v < numViewOrder_; ++v)
      if (CityGridCellIterator_ViewPending(active_[i], viewOrder_[v])) return 0;
  }
  return 1;
}

// ---- Callbacks -------------------------------------------------------------------

void CellIteratorList::SetBadStreamingCB(CityBadStreamingCB fn, void* user) {
  badStreamingCB_ = fn;
  badStreamingUser_ = user;
}

void CellIteratorList::SetIsPlayerInWorldCB(CityPlayerInWorldCB fn, void* user) {
  playerInWorldCB_ = fn;
  playerInWorldUser_ = user;
}

// The flag makes the callback fire once with 1, however often this is called, until ClearBad has
// answered it with 0.
void CellIteratorList::SignalBad() {
  if (badSignalled_) return;
  badSignalled_ = 1;
  if (badStreamingCB_) badStreamingCB_(1, badStreamingUser_);
}

void CellIteratorList::ClearBad() {
  if (!badSignalled_) return;
  badSignalled_ = 0;
  if (badStreamingCB_) badStreamingCB_(0, badStreamingUser_);
}

// ---- Cells in and out ------------------------------------------------------------

void CellIteratorList::Recount() {
  physicalActive_ = 0;
  for (u32 i = 0; i < numActive_; ++i) physicalActive_ += u32(CityGridCellIterator_isPhysical(active_[i]));
}

// Slot 0 is the current cell and keeps its place; the rest are sorted behind it. Below three cells
// there is at most one to sort.
void CellIteratorList::SortActive() {
  if (numActive_ < 3) return;
  std::stable_sort(active_ + 1, active_ + numActive_, [](CityGridCellIterator* a, CityGridCellIterator* b) {
    return CompareGridCellIterator_LoadPriority(a, b) < 0;
  });
}

int CellIteratorList::Add(const CityCellRef* ref) {
  const u32 id = CityCellRef_GetCellID(ref);
  if (static_cast<CellStr*>(HashFixed_Find(table_, id))) {
    const int inactive = FindInactive(id);
    // A cell removed but not yet released comes back with its iterator, so nothing is loaded again
    // for it.
    if (inactive >= 0 && numActive_ < CELLLIST_MAX_CELLS) {
      active_[numActive_++] = inactive_[inactive];
      RemoveAt(inactive_, &numInactive_, u32(inactive));
    }
    UpdateRef(ref);
    Recount();
    SortActive();
    return 1;
  }
  // The sum over the three lists is what is limited, so a cell can move from one list to another
  // without overflowing it.
  if (numPending_ + numActive_ + numInactive_ >= CELLLIST_MAX_CELLS) {
    OSReport("CellIteratorList::Add - Error, cell 0x%08x refused: %u cells in play\n", id, u32(CELLLIST_MAX_CELLS));
    return 0;
  }
  CellStr* cs = CellStr::Create(id, CityCellRef_IsPhysical(ref), 0);
  if (!cs) return 0;
  cs->physical = u32(CityCellRef_IsPhysical(ref));
  HashFixed_Insert(table_, id, cs);
  pending_[numPending_++] = cs;
  physicalPending_ += cs->physical;
  return 1;
}

void CellIteratorList::UpdateRef(const CityCellRef* ref) {
  const u32 id = CityCellRef_GetCellID(ref);
  auto* cs = static_cast<CellStr*>(HashFixed_Find(table_, id));
  const u32 physical = u32(CityCellRef_IsPhysical(ref));
  if (!cs || cs->physical == physical) return;
  // Swaps the old flag for the new one in the count: with 3 physical cells pending, one that turns
  // non-physical gives 3 + 0 - 1 = 2.
  if (FindPending(id) >= 0) physicalPending_ = physicalPending_ + physical - cs->physical;
  cs->physical = physical;
  const int at = FindActive(id);
  if (at >= 0 && physical) {
    CityGridCellIterator_SetPhysical(active_[at]);
    objectsToMake_ = 1;
  }
  if (at >= 0 && !physical) released_ = 0;  // its objects go in the next release
}

void CellIteratorList::Remove(const CityCellRef* ref) {
  const u32 id = CityCellRef_GetCellID(ref);
  auto* cs = static_cast<CellStr*>(HashFixed_Find(table_, id));
  if (!cs) return;
  const int pending = FindPending(id);
  // A pending cell has no iterator yet, so its entry can go at once. The count must drop too, or
  // Update would keep waiting for it.
  if (pending >= 0) {
    physicalPending_ -= cs->physical;
    RemoveAt(pending_, &numPending_, u32(pending));
    HashFixed_Remove(table_, id);
    cs->Delete(0);
    return;
  }
  const int at = FindActive(id);
  if (at < 0) return;
  // An active cell may own many objects, so it is only set aside here and Release destroys it
  // within the frame budgets.
  inactive_[numInactive_++] = active_[at];
  RemoveAt(active_, &numActive_, u32(at));
  // Keeps the cursor on the same cell after the shift: with the cursor at 3 and cell 1 removed,
  // that cell now stands at 2.
  if (loadCursor_ > u32(at)) --loadCursor_;
  if (loadCursor_ >= numActive_) loadCursor_ = 0, viewCursor_ = 0;
  released_ = 0;
  Recount();
  SortActive();
}

// A negative count becomes 0 and one above the limit is cut. Setting the same order again leaves
// the view cursor alone, so it does not restart object creation within a cell.
void CellIteratorList::SetViewOrder(int count, const u8* order) {
  if (count < 0) count = 0;
  if (count > int(CELL_MAX_VIEWS)) {
    OSReport("CellIteratorList::SetViewOrder - Error, %d views, only %u are kept\n", count, u32(CELL_MAX_VIEWS));
    count = CELL_MAX_VIEWS;
  }
  bool changed = u32(count) != numViewOrder_;
  for (int i = 0; i < count; ++i) {
    changed |= viewOrder_[i] != order[i];
    viewOrder_[i] = order[i];
  }
  numViewOrder_ = u32(count);
  if (changed) viewCursor_ = 0;
}

// Takes the index of the new current cell and the identifier of the cell before the last one left.
// Returns 1 when the queue was empty or the player turned back and it was flushed, otherwise 0.
int CellIteratorList::OnCellChanged(int index, u32 previousCell) {
  CityGridCellIterator* it = GetActive(index);
  if (!it) return 0;
  if (objectsToMake_) ++m_gnNotCreatedCells;
  objectsToMake_ = 1;
  preloaded_ = 0;
  released_ = 0;
  loadCursor_ = 0;
  viewCursor_ = 0;
  CityGridCellIterator_PrepareToLoad(it);
  const bool back = CityGridCellIterator_CellID(it) == previousCell;
  int answer = 0;
  if (NumChanges() > 0) {
    CityGridCellIterator* head = Change(0);
    // Back in the cell whose change is being worked on: the later changes no longer matter and the
    // head stays to be finished.
    if (head == it) {
      while (NumChanges() > 1) Queue_DeleteEntry(changes_, NumChanges() - 1);
      return 0;
    }
    if (back) {
      Queue_Flush(changes_);
      // With changes A, B, C queued and D a physical neighbour of A, B and C are dropped and D is
      // added below, leaving A, D. The single entry left at the check then raises no signal.
      answer = 1;
    } else if (NumChanges() > 2) {
      const CityGridCell* cell = CityGridCellIterator_Cell(head);
      const be_u32* neighbours = cell ? cell->neighbours.ptr<be_u32>() : nullptr;
      for (u32 n = 0; cell && n < cell->numPhysicalNeighbours; ++n) {
        if (neighbours[n] != CityGridCellIterator_CellID(it)) continue;
        while (NumChanges() > 1) Queue_DeleteEntry(changes_, NumChanges() - 1);
        m_gnNotCreatedCells = 0;
        break;
      }
    }
  } else {
    answer = 1;
    if (back && m_gnNotCreatedCells > 0) --m_gnNotCreatedCells;
  }
  // Tested before the new change is added, so the signal comes when a third change joins two that
  // are waiting.
  if (NumChanges() >= 2 || m_gnNotCreatedCells >= 2) SignalBad();
  if (!ChangeQueued(it, nullptr) && !Queue_Put(changes_, &it))
    OSReport("CellIteratorList::OnCellChanged - Error, %u cell changes queued already\n", u32(CELLLIST_MAX_CHANGES));
  return answer;
}

// ---- Per frame -------------------------------------------------------------------

void CellIteratorList::TakeLoadedCells() {
  bool taken = false;
  for (u32 i = 0; i < numPending_;) {
    CellStr* cs = pending_[i];
    if (cs->IsRefused()) {
      // Its refusal was reported; it counts as done, so that neither the
      // cell phase nor the teardown waits for it.
      physicalPending_ -= cs->physical;
      RemoveAt(pending_, &numPending_, i);
      HashFixed_Remove(table_, cs->id);
      cs->Delete(0);
      continue;
    }
    CityGridCellIterator* it = cs->CityGridCell() ? CityGridCellIterator_New(grid_, cs) : nullptr;
    if (!it) {
      ++i;
      continue;
    }
    physicalPending_ -= cs->physical;
    RemoveAt(pending_, &numPending_, i);
    active_[numActive_++] = it;
    objectsToMake_ = 1;
    taken = true;
  }
  if (!taken) return;
  Recount();
  SortActive();
}

// Step of the release: -1 when a budget ran out (the frame ends).
int CellIteratorList::Release() {
  if (released_) return 0;
  CityGridCellIterator* current = active_[0];
  u32 budget = CityGridCellIterator_ReleaseBudget(current);
  // A current cell with data still to load, or a second change waiting, replaces the cell's own
  // budget with the out-of-step one.
  if (CityGridCellIterator_IsDiffLoadData(current) || NumChanges() > 1) budget = CELLLIST_OUT_OF_STEP_BUDGET;
  for (u32 i = 0; i < numActive_; ++i) {
    if (CityGridCellIterator_isPhysical(active_[i])) continue;
    // DestroyCell answers with the budget left, which the next cell goes on with; -1 ends the
    // frame, and released_ stays 0 so that the next frame resumes.
    const int left = CityGridCellIterator_DestroyCell(active_[i], budget);
    if (left == -1) return -1;
    budget = u32(left);
  }
  while (numInactive_) {
    CityGridCellIterator* it = inactive_[numInactive_ - 1];
    if (CityGridCellIterator_DestroyCell(it, CELLLIST_OUT_OF_STEP_BUDGET) == -1) return -1;
    --numInactive_;
    Forget(it);
    // The entry is fetched before its iterator is deleted, and its identifier is used for the
    // table before the entry itself goes.
    CellStr* cs = CityGridCellIterator_CellStr(it);
    CityGridCellIterator_Delete(it);
    HashFixed_Remove(table_, cs->id);
    cs->Delete(0);
  }
  released_ = 1;
  return 0;
}

// Step of the requests: -1 while they go on (the frame ends).
int CellIteratorList::Request(int startFlag) {
  if (!StreamCellRequestsOpen()) return 0;
  // The first pass loads everything for each physical cell, one after another, and then holds
  // until startFlag is set. After that, only queued changes cause requests.
  if (!requestsDone_) {
    for (u32 i = 0; i < numActive_; ++i) {
      CityGridCellIterator* it = active_[i];
      if (!CityGridCellIterator_isPhysical(it) || CityGridCellIterator_IsRequestsDone(it)) continue;
      StreamCellDataRequested();
      if (!CityGridCellIterator_LoadAllData(it)) return -1;
    }
    if (!startFlag) return -1;
    StreamMgr::StopCellReq();
    requestsDone_ = 1;
    return 0;
  }
  if (NumChanges() == 0) {
    StreamMgr::StopCellReq();
    return 0;
  }
  CityGridCellIterator* head = Change(0);
  // Old data is freed before new data is asked for; while something was still freed, the load
  // waits for a later frame.
  if (!CityGridCellIterator_IsFreeDiffData(head) && CityGridCellIterator_FreeDiffData(head) > 0) return -1;
  if (CityGridCellIterator_IsDiffLoadData(head)) {
    StreamCellDataRequested();
    if (!CityGridCellIterator_LoadDiffData(head)) return -1;
  }
  // The pointer in head stays usable after its entry is gone, because the entry held just a copy.
  // The next change then becomes the stream manager's game cell, with head as the cell it came
  // from.
  Queue_DeleteEntry(changes_, 0);
  if (CityGridCellIterator* next = Change(0))
    StreamMgr::SetGameCell(CityGridCellIterator_CellID(next), CityGridCellIterator_CellID(head));
  else
    StreamMgr::StopCellReq();
  return -1;
}

// Makes objects view by view until the budget is spent; the two cursors keep the place between
// frames. With a budget of 20 and a cell budget of 12, it starts with 12, and a view that makes 5
// leaves 7.
void CellIteratorList::MakeObjects(u32 budget) {
  CityGridCellIterator* current = active_[0];
  u32 left = std::min(budget, CityGridCellIterator_MakeBudget(current));
  // The first pass, or more than one change that overtook object creation, sets both limits aside.
  if (m_gnNotCreatedCells > 1 || !firstPassDone_) left = CELLLIST_OUT_OF_STEP_BUDGET;
  for (; loadCursor_ < numActive_; ++loadCursor_, viewCursor_ = 0) {
    CityGridCellIterator* it = active_[loadCursor_];
    if (!CityGridCellIterator_isPhysical(it)) continue;
    for (; viewCursor_ < numViewOrder_; ++viewCursor_) {
      const int made = CityGridCellIterator_CreateView(it, viewOrder_[viewCursor_], left);
      if (made == -1) return;
      left -= u32(made);
    }
    // By now viewCursor_ equals numViewOrder_, so if this runs out of budget, the next frame skips
    // the views and comes straight back here.
    const int made = CityGridCellIterator_CreateExtraObjects(it, left);
    if (made == -1) return;
    left -= u32(made);
  }
  loadCursor_ = 0;
  viewCursor_ = 0;
  objectsToMake_ = 0;
  firstPassDone_ = 1;
  ClearBad();
  m_gnNotCreatedCells = 0;
}

void CellIteratorList::Update(u32 budget, const CityCellRef* current, int startFlag) {
  if (!IsValid()) return;
  TakeLoadedCells();
  const int at = current ? FindActive(CityCellRef_GetCellID(current)) : -1;
  if (at > 0) {
    // Brings the current cell to the front and keeps the others in order: with at = 2, A B C D
    // becomes C A B D.
    std::rotate(active_, active_ + at, active_ + at + 1);
    SortActive();
  }
  if (m_gnNotCreatedCells > 0 && playerInWorldCB_ && !playerInWorldCB_(playerInWorldUser_)) SignalBad();
  // The steps below read active_[0], so an empty list must stop here. Physical cells still pending
  // hold everything back until they are taken or refused.
  if (numActive_ == 0 || physicalPending_ > 0 || StreamMgr::IsBlockCellRequests()) return;
  if (!preloaded_) {
    if (Release() == -1 || Request(startFlag) == -1) return;
    if (StreamCellPhase() || !startFlag) return;
    CityGridCell* cell = CityGridCellIterator_Cell(active_[0]);
    u32 neighbours[256];
    for (u32 n = 0; n < cell->numNeighbours; ++n) neighbours[n] = cell->neighbours.ptr<be_u32>()[n];
    StreamMgr::PreloadDuplicatedDataHash(CityGridCellIterator_CellID(active_[0]), neighbours,
                                         cell->numPhysicalNeighbours);
    preloaded_ = 1;
  }
  // Objects wait until the queued changes are through, so that none are made for a cell the player
  // has already left behind.
  if (objectsToMake_ && !StreamCellPhase() && NumChanges() == 0) MakeObjects(budget);
}

// ---- Teardown --------------------------------------------------------------------

void CellIteratorList::OnPlayerSpawn() {
  if (changes_) Queue_Flush(changes_);
  DeleteCellData();
}

// Empties the list in one go, without budgets. The queue is flushed first, as it points to the
// iterators deleted below.
void CellIteratorList::DeleteCellData() {
  if (changes_) Queue_Flush(changes_);
  if (table_) HashFixed_Flush(table_);
  // Once the stream manager has gone, so have the cell entries with its
  // pools: the iterators are only freed.
  const bool entries = StreamMgr::Exists();
  auto drop = [entries](CityGridCellIterator* it) {
    CellStr* cs = CityGridCellIterator_CellStr(it);
    if (entries) {
      CityGridCellIterator_DestroyCell(it, CELLIT_NO_LIMIT);
      CityGridCellIterator_FreeAllData(it);
    }
    CityGridCellIterator_Delete(it);
    if (entries) cs->Delete(0);
  };
  for (u32 i = 0; i < numActive_; ++i) drop(active_[i]);
  for (u32 i = 0; i < numInactive_; ++i) drop(inactive_[i]);
  for (u32 i = 0; entries && i < numPending_; ++i) pending_[i]->Delete(0);
  numActive_ = numInactive_ = numPending_ = 0;
  m_gnNotCreatedCells = 0;
  physicalActive_ = physicalPending_ = 0;
  loadCursor_ = viewCursor_ = 0;
  // With these cleared, the next cells go through the full request pass and the first-pass object
  // budget again.
  objectsToMake_ = preloaded_ = released_ = requestsDone_ = firstPassDone_ = 0;
  ClearBad();
}
