/*
 * Searches a way between two sectors as a state machine that spends one unit per state. The start
 * sector's open portals fill the open list; then the cheapest node is picked, tested for the goal
 * or the length limit, expanded one portal at a time with each candidate weighed against both
 * lists, and closed. The build state walks back through the closed list and writes the steps goal
 * first. Nodes hold sector ids rather than pointers, looked up again where needed, because cells
 * may be released between frames.
 */
#include "ai/map/MapPath.h"

#include <cmath>
#include <new>

#include "core/Geometry.h"

namespace {

constexpr f32 kNoCost = 1e6f;

AiMapPathNode FreshNode() {
  AiMapPathNode n;
  n.sector = n.parent = MAPAREA_NO_SECTOR;
  n.depth = 1;
  n.slot = n.portal = n.crossing = 0;
  n.g = n.h = n.f = kNoCost;
  return n;
}

f32 Flat(const V_t& a, const V_t& b) { return std::hypot(b.x - a.x, b.z - a.z); }

// The sector of a node or step with its area; null when its cell is gone.
const MapAreaSectorNew* Sector(u32 id, const MapAreaData** area) {
  *area = nullptr;
  return MapArea_FindSector(id, area);
}

const MapAreaPortalNew* SlotPortal(const MapAreaData* area, const MapAreaSectorNew* s, u32 slot, u16* index) {
  if (slot >= s->portalCount) return nullptr;
  const u16 i = s->portalIndices.get()[slot].get();
  if (i >= area->portalCount.get()) return nullptr;
  if (index) *index = i;
  return &area->portals.get()[i];
}

u32 Neighbour(const MapAreaSectorNew* s, u32 slot) {
  return slot < s->portalCount ? s->neighbours.get()[slot].get() : MAPAREA_NO_SECTOR;
}

// Two nodes stand for one portal when they name the same record: the same
// index in the same cell's area (indices of different cells are unrelated).
bool SamePortal(const AiMapPathNode& a, const AiMapPathNode& b) {
  return a.portal == b.portal && (a.sector & MAPAREA_CELL_MASK) == (b.sector & MAPAREA_CELL_MASK);
}

}  // namespace

AiMapPath* AiMapPath::Create() {
  static_assert(alignof(AiMapPath) <= 16);
  void* page = MapCellMgr::sMemPoolRequest.AllocDataPage();
  if (!page) return nullptr;
  // Built in place on the pool page, so Destroy must run the destructor itself; that takes the
  // request out of the queue before the page goes back.
  AiMapPath* path = new (page) AiMapPath;
  path->made = 1;
  path->status = 0;
  return path;
}

void AiMapPath::Destroy(AiMapPath* path) {
  if (!path) return;
  path->~AiMapPath();
  MapCellMgr::sMemPoolRequest.DeletePage(path);
}

void AiMapPath::Setup(AStarPath* path, unsigned char maxLength, unsigned int start, unsigned int goal,
                      const V_t* startPos, const V_t* goalPos) {
  mpPath = path;
  // The length is a modulus and bounds the steps written into the path.
  mnMaxLength = (maxLength == 0 || maxLength > AIMAPPATH_MAX_STEPS) ? u8(AIMAPPATH_MAX_STEPS) : maxLength;
  mnStart = start;
  mnGoal = goal;
  mvStart = *startPos;
  mvGoal = *goalPos;
  mnState = AIMAPPATH_START;
  mnOpen = mnClosed = 0;
  mnComplete = 0;
  // Write counts up before it stores, so -1 puts the first step at index 0 and also stands for an
  // empty path.
  mnPathCount = -1;
  mCurrent = mCandidate = FreshNode();
  mnCursor = 0;
  status = 0;
  if (start == MAPAREA_NO_SECTOR || goal == MAPAREA_NO_SECTOR)
    mnState = AIMAPPATH_FAILED;
  else if (start == goal)
    mnState = AIMAPPATH_SAME_SECTOR;
}

// Start and goal in one sector give 1 with a count of -1. A failed search keeps its bits and gives
// 0 each time.
int AiMapPath::GetResult(s8* count) {
  if (!(status & MAPREQ_RESULT) || (status & MAPREQ_FAILED)) return 0;
  status &= u8(~MAPREQ_RESULT);
  if (count) *count = mnPathCount;
  return 1;
}

u16 AiMapPath::CalculateCost(const V_t* from, const V_t* to, const MapAreaPortalNew* portal, float* costFrom,
                             float* costTo) {
  const V_t p0 = portal->p0.get(), p1 = portal->p1.get();
  float u = 0, v = 0;
  if (Segment2D_x_Segment2D(from->x, from->z, to->x, to->z, p0.x, p0.z, p1.x, p1.z, &u, &v)) {
    // From (0, 0) to (10, 0) over a portal from (4, -1) to (4, 3), u is 0.4 and v is 0.25: the
    // legs are 4 and 6 and the return is 16383.
    const f32 length = Flat(*from, *to);
    *costFrom = u * length;
    *costTo = length - *costFrom;
    return u16(v * 65535.0f);
  }
  const f32 a = Flat(p0, *from), b = Flat(p0, *to), c = Flat(p1, *from), d = Flat(p1, *to);
  // Both ends are tried as a detour; on a tie the second is taken, since the first needs a
  // strictly shorter sum.
  if (a + b < c + d) {
    *costFrom = a;
    *costTo = b;
    return 0;
  }
  *costFrom = c;
  *costTo = d;
  return 65535;
}

void AiMapPath::Update(int units) {
  // A finished search is read, not run again: a second build would write
  // past the path.
  if (status & MAPREQ_DONE) return;
  for (int i = 0; i < units; ++i) {
    switch (mnState) {
      case AIMAPPATH_START:
        StepStart();
        break;
      case AIMAPPATH_PICK:
        StepPick();
        break;
      case AIMAPPATH_TEST:
        StepTest();
        break;
      case AIMAPPATH_EXPAND:
        StepExpand();
        break;
      case AIMAPPATH_EVALUATE:
        StepEvaluate();
        break;
      case AIMAPPATH_CLOSE:
        StepClose();
        break;
      case AIMAPPATH_BUILD:
        // A build that fails changes mnState but not the status; the next Update then reports it
        // through the default case.
        BuildPath();
        return;
      case AIMAPPATH_SAME_SECTOR:
        status |= MAPREQ_DONE | MAPREQ_RESULT;
        return;
      default:
        status |= MAPREQ_DONE | MAPREQ_FAILED | MAPREQ_RESULT;
        return;
    }
  }
}

void AiMapPath::StepStart() {
  const MapAreaData *area = nullptr, *goalArea = nullptr;
  const MapAreaSectorNew* s = Sector(mnStart, &area);
  if (!s || !Sector(mnGoal, &goalArea)) {
    mnState = AIMAPPATH_FAILED;
    return;
  }
  // The open list bounds the start sector's portals as it bounds expansion.
  for (u32 slot = 0; slot < s->portalCount && mnOpen < AIMAPPATH_OPEN; ++slot) {
    u16 index = 0;
    const MapAreaPortalNew* portal = SlotPortal(area, s, slot, &index);
    if (!portal || portal->closed.get() != 0) continue;
    AiMapPathNode& n = maOpen[mnOpen++];
    n = FreshNode();
    n.sector = mnStart;
    n.slot = u16(slot);
    n.portal = index;
    n.crossing = CalculateCost(&mvStart, &mvGoal, portal, &n.g, &n.h);
    n.f = n.g + n.h;
  }
  mnState = AIMAPPATH_PICK;
}

void AiMapPath::StepPick() {
  if (mnOpen == 0) {
    mnState = AIMAPPATH_FAILED;
    return;
  }
  // Equal costs go to the earlier entry, and index 0 stands if no f is under kNoCost, so a node is
  // picked in either case.
  u32 best = 0;
  f32 bestF = kNoCost;
  for (u32 i = 0; i < mnOpen; ++i) {
    if (maOpen[i].f < bestF) {
      bestF = maOpen[i].f;
      best = i;
    }
  }
  mCurrent = maOpen[best];
  maOpen[best] = maOpen[--mnOpen];
  mnState = AIMAPPATH_TEST;
}

void AiMapPath::StepTest() {
  const MapAreaData* area = nullptr;
  const MapAreaSectorNew* s = Sector(mCurrent.sector, &area);
  if (!s) {
    mnState = AIMAPPATH_FAILED;
    return;
  }
  // Tested before the goal so that the path fits: with a limit of 12, a goal reached at depth 11
  // needs 11 sectors plus the goal step, 12 in all, while depth 12 ends in a partial path.
  if (mCurrent.depth % mnMaxLength == 0) {
    mnComplete = 0;
    mnState = AIMAPPATH_BUILD;
  } else if (Neighbour(s, mCurrent.slot) == mnGoal) {
    mnComplete = 1;
    mnState = AIMAPPATH_BUILD;
  } else {
    mnState = AIMAPPATH_EXPAND;
  }
}

void AiMapPath::StepExpand() {
  const MapAreaData *area = nullptr, *nextArea = nullptr;
  const MapAreaSectorNew* s = Sector(mCurrent.sector, &area);
  const MapAreaPortalNew* crossed = s ? SlotPortal(area, s, mCurrent.slot, nullptr) : nullptr;
  const u32 next = s ? Neighbour(s, mCurrent.slot) : MAPAREA_NO_SECTOR;
  const MapAreaSectorNew* n = Sector(next, &nextArea);
  if (!crossed || !n) {
    mnState = AIMAPPATH_FAILED;
    return;
  }
  // A candidate found at the last slot is evaluated before the sector closes.
  if (mnCursor >= n->portalCount) {
    mnCursor = 0;
    mnState = AIMAPPATH_CLOSE;
    return;
  }
  const V_t p0 = crossed->p0.get(), p1 = crossed->p1.get();
  // Turns the stored crossing back into a point on the portal: 16383 lies about 0.25 of the way
  // from p0 to p1. The next leg starts there.
  const f32 t = f32(mCurrent.crossing) / 65535.0f;
  const V_t x = {p0.x + (p1.x - p0.x) * t, p0.y + (p1.y - p0.y) * t, p0.z + (p1.z - p0.z) * t};

  u16 index = 0;
  const MapAreaPortalNew* portal = SlotPortal(nextArea, n, mnCursor, &index);
  // The pointer test keeps the search from turning back through the portal it came in by, where
  // both sectors list the same record.
  if (portal && portal->closed.get() == 0 && portal != crossed) {
    AiMapPathNode& c = mCandidate;
    c.sector = next;
    c.parent = mCurrent.sector;
    c.depth = u16(mCurrent.depth + 1);
    c.slot = u16(mnCursor);
    c.portal = index;
    f32 leg = 0;
    c.crossing = CalculateCost(&x, &mvGoal, portal, &leg, &c.h);
    c.g = mCurrent.g + leg;
    c.f = c.g + c.h;
    mnState = AIMAPPATH_EVALUATE;
  }
  // One slot is tried per unit, and mnCursor keeps the place. A last slot without a candidate
  // closes the node at once, which saves a unit.
  if (++mnCursor >= n->portalCount && mnState != AIMAPPATH_EVALUATE) {
    mnCursor = 0;
    mnState = AIMAPPATH_CLOSE;
  }
}

void AiMapPath::StepEvaluate() {
  const AiMapPathNode& c = mCandidate;
  bool eligible = true;
  for (u32 i = 0; i < mnClosed; ++i) {
    if (!SamePortal(maClosed[i], c)) continue;
    // A closed node at f 40 gives way to a candidate at 35, which may then join the open list; at
    // 40 or more the candidate is barred from joining.
    if (c.f < maClosed[i].f)
      maClosed[i] = maClosed[--mnClosed];
    else
      eligible = false;
    break;
  }
  bool twin = false;
  for (u32 i = 0; i < mnOpen; ++i) {
    if (!SamePortal(maOpen[i], c)) continue;
    if (c.f < maOpen[i].f) maOpen[i] = c;
    twin = true;
    break;
  }
  // A full open list drops further candidates.
  if (eligible && !twin && mnOpen < AIMAPPATH_OPEN) maOpen[mnOpen++] = c;
  mnState = AIMAPPATH_EXPAND;
}

void AiMapPath::StepClose() {
  if (mnClosed < AIMAPPATH_CLOSED) {
    // The node joins the list once the portals beyond it have been tried; the parents that
    // BuildPath follows are found here.
    maClosed[mnClosed++] = mCurrent;
    mnState = AIMAPPATH_PICK;
  } else {
    mnComplete = 0;  // a partial path from the current node
    mnState = AIMAPPATH_BUILD;
  }
}

void AiMapPath::Write(u32 sector, u32 slot) {
  ++mnPathCount;
  mpPath->steps[mnPathCount] = {sector, slot};
}

void AiMapPath::BuildPath() {
  // For depth 3 and a limit of 12, k is 3: the goal goes to step 0, the loop writes steps 1 and 2,
  // and the write after it puts the start sector at 3. For depth 12, k becomes 11, and steps 0 to
  // 10 plus the last write fill the path's twelve places.
  int k = mCurrent.depth % mnMaxLength;
  if (k == 0) {
    k = mnMaxLength - 1;
    mnComplete = 0;
  }
  if (mnGoal != MAPAREA_NO_SECTOR && mnComplete == 1) Write(mnGoal, AIMAPPATH_GOAL_SLOT);
  while (mCurrent.parent != MAPAREA_NO_SECTOR && mnPathCount < k - 1) {
    Write(mCurrent.sector, mCurrent.slot);
    // The closed node this one was reached from: in the parent sector, with
    // this sector beyond its portal.
    const AiMapPathNode* parent = nullptr;
    for (u32 i = 0; i < mnClosed && !parent; ++i) {
      const AiMapPathNode& c = maClosed[i];
      if (c.sector != mCurrent.parent) continue;
      const MapAreaData* area = nullptr;
      const MapAreaSectorNew* s = Sector(c.sector, &area);
      if (!s) {
        mnState = AIMAPPATH_FAILED;
        return;
      }
      if (Neighbour(s, c.slot) == mCurrent.sector) parent = &c;
    }
    // A parent a better twin displaced leaves a chain with a gap: a path
    // through it would skip a sector, so the search fails instead.
    if (!parent) {
      mnState = AIMAPPATH_FAILED;
      return;
    }
    mCurrent = *parent;
  }
  Write(mCurrent.sector, mCurrent.slot);
  status |= MAPREQ_DONE | MAPREQ_RESULT;
}
