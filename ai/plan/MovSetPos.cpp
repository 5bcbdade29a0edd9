/*
 * Works out target points for the moving node that follows in a plan. Where a point has to be
 * computed, Update does it and stores it in the node, returning a failure when there is none;
 * SwitchFrom then copies it to the shared data. An entry is passed on along with its position only
 * where the target is still the entry itself, so that the mover can follow it. The shared pointer
 * carries no lock of its own: these nodes hold theirs until destroyed, and MovMoveTo::SwitchTo
 * takes another.
 */
#include "ai/plan/MovSetPos.h"

#include <cmath>

#include "ai/AiNpcVariables.h"
#include "ai/AiServices.h"
#include "ai/AiWorldDb.h"
#include "ai/map/MapArea.h"
#include "ai/plan/ActionSetPosHome.h"
#include "ai/plan/MovMoveTo.h"
#include "core/SysRand.h"
#include "core/Vector.h"

namespace {
// Backing off less than this is not worth a move.
constexpr float kBackOffMin = 2.0f;
// Vectors with a smaller squared length are left as they are, which avoids dividing by nearly
// zero.
constexpr float kNormaliseMinSq = 1e-5f;

bool EntryValid(const AiWorldDbEntry* entry) { return entry && entry->IsValid(); }

void Normalise(V_t* v) {
  const float sq = V_Dot(v, v);
  if (sq > kNormaliseMinSq) V_Scale(v, v, 1.0f / std::sqrt(sq));
}

// 1 when one of the sector's portals lies between a and the way to b.
int PortalToward(unsigned id, const V_t* a, const V_t* b) {
  const MapAreaSectorNew* s = MapArea_FindSector(id);
  for (u32 slot = 0; s && slot < s->portalCount; ++slot) {
    const MapAreaPortalNew* portal = MovSlotPortal(id, slot);
    if (portal && MapArea_PortalTestPoint(portal, a, b)) return 1;
  }
  return 0;
}

// Passing a null entry also clears one left by an earlier node, so the mover goes to the fixed
// position.
void Write(AiPlanSharedData* shared, const V_t* position, AiWorldDbEntry* entry) {
  shared->mnHasTarget = 1;
  shared->mvTarget = *position;
  shared->mpTargetEntry = entry;
}
}  // namespace

MovSetPos::MovSetPos(AiNpcVariables* vars, AiWorldDbEntry* entry) : ActionBase(vars), mpEntry(entry) {
  if (mpEntry) mpEntry->Lock();
}

MovSetPos::MovSetPos(AiNpcVariables* vars, const V_t* position) : ActionBase(vars), mvPosition(*position) {}

MovSetPos::~MovSetPos() {
  if (mpEntry) mpEntry->UnLock();
}

int MovSetPos::Update() { return !mpEntry || mpEntry->IsValid() ? ACTION_DONE : ACTION_ABORTED; }

void MovSetPos::SwitchFrom(AiPlanSharedData* shared) {
  if (!mpEntry) {
    Write(shared, &mvPosition, nullptr);
    return;
  }
  if (mpEntry->IsValid()) {
    if (const V_t* at = mpEntry->GetPosition()) shared->mvTarget = *at;
  }
  shared->mnHasTarget = 1;
  shared->mpTargetEntry = mpEntry;
}

void ActionSetPosHome::SwitchFrom(AiPlanSharedData* shared) { Write(shared, &mpVars->mvHomePos, nullptr); }

MovSetPosBackOff::MovSetPosBackOff(AiNpcVariables* vars, AiWorldDbEntry* entry, float distance)
    : ActionBase(vars), mfDistance(distance), mpEntry(entry) {
  if (mpEntry) mpEntry->Lock();
}

MovSetPosBackOff::~MovSetPosBackOff() {
  if (mpEntry) mpEntry->UnLock();
}

// Tries five points around the body, scores each by how well the map connects it, and picks one of
// the best at random.
int MovSetPosBackOff::Update() {
  if (!EntryValid(mpEntry)) return ACTION_FAILED;
  const V_t* at = mpEntry->GetPosition();
  const V_t* pos = AiServices_Get().position(mpVars->mpPerson);
  if (!at || !pos) return ACTION_FAILED;
  const V_t entryPos = *at, body = *pos;
  const unsigned entrySector = MapArea_SectorFind(&entryPos, nullptr, nullptr, 0);

  V_t d;
  V_Sub(&d, &body, &entryPos);
  // Only the missing distance is covered: for a distance of 10 and a body 6 away, each candidate
  // lies 4 from the body. At 9 away only 1 is missing, and the node fails.
  const float back = mfDistance - std::sqrt(V_Dot(&d, &d));
  if (back < kBackOffMin) return ACTION_FAILED;
  Normalise(&d);
  const V_t up = {0, 1, 0};
  V_t side, diagonal1, diagonal2;
  V_Cross(&side, &up, &d);
  // The sum of two unit vectors at right angles is about 1.41 long, so the diagonals are brought
  // back to length 1 before they are scaled.
  V_Sum(&diagonal1, &d, &side);
  V_Sub(&diagonal2, &d, &side);
  Normalise(&diagonal1);
  Normalise(&diagonal2);

  // The candidates fan out from one side, through straight away from the entry, to the other side.
  // The side vector is listed twice and the last use is negated.
  const V_t* directions[CANDIDATES] = {&side, &diagonal1, &d, &diagonal2, &side};
  for (int i = 0; i < CANDIDATES; ++i) {
    V_t offset;
    V_Scale(&offset, directions[i], i == CANDIDATES - 1 ? -back : back);
    V_t& c = maCandidates[i];
    V_Sum(&c, &body, &offset);
    int& score = maScores[i];
    score = 0;
    const MapAreaSectorNew* sector = nullptr;
    const unsigned id = MapArea_SectorFind(&c, &sector, nullptr, 0);
    // A point off the map keeps score 0, which the selection below cannot pick.
    if (!sector) continue;
    Plane ground;
    MapArea_AdjustPoint2GndPlane(&c, MapArea_GetGndPlane(&ground, sector));
    // The body's own sector scores 8. A candidate in another sector than the entry gets 4 + 1 + 1
    // = 6 when portals link both ways, and at most -95 when one is missing. Sharing the entry's
    // sector, or an entry off the map, gives 4.
    if (id == mpVars->mnSector) {
      score = 8;
    } else if (entrySector != MAPAREA_NO_SECTOR && entrySector != id) {
      const int out = PortalToward(id, &c, &entryPos);
      const int in = PortalToward(entrySector, &entryPos, &c);
      score += out + in;
      if (!out || !in) score -= 100;
      score += 4;
    } else {
      score = 4;
    }
  }

  // Starting at 1 shuts out scores of 0 and below. A better score empties the list and an equal
  // one joins it: 8, 6, 8, 0, 4 leaves candidates 0 and 2.
  int best = 1, picks[CANDIDATES], count = 0;
  for (int i = 0; i < CANDIDATES; ++i) {
    if (maScores[i] > best) {
      best = maScores[i];
      count = 0;
    }
    if (maScores[i] == best) picks[count++] = i;
  }
  if (!count) return ACTION_FAILED;
  // The cast to unsigned keeps the remainder from being negative, and count is not zero here.
  mvResult = maCandidates[picks[u32(SysRand_Next()) % u32(count)]];
  return ACTION_DONE;
}

void MovSetPosBackOff::SwitchFrom(AiPlanSharedData* shared) { Write(shared, &mvResult, nullptr); }

MovSetPosClosest::MovSetPosClosest(AiNpcVariables* vars, AiWorldDbEntry* entry, int sectorSide)
    : ActionBase(vars), mnKind(KIND_ENTRY), mnSectorSide(s16(sectorSide)), mpEntry(entry) {
  if (mpEntry) mpEntry->Lock();
}

MovSetPosClosest::MovSetPosClosest(AiNpcVariables* vars, const V_t* position, int sectorSide)
    : ActionBase(vars), mnKind(KIND_POSITION), mnSectorSide(s16(sectorSide)), mvPosition(*position) {}

MovSetPosClosest::~MovSetPosClosest() {
  if (mpEntry) mpEntry->UnLock();
}

int MovSetPosClosest::Update() {
  V_t target = mvPosition;
  if (mnKind == KIND_ENTRY) {
    if (!EntryValid(mpEntry)) return ACTION_FAILED;
    const V_t* at = mpEntry->GetPosition();
    if (!at) return ACTION_FAILED;
    target = *at;
  }
  const V_t* pos = AiServices_Get().position(mpVars->mpPerson);
  if (!pos) return ACTION_FAILED;
  const V_t body = *pos;

  if (mnSectorSide) {
    const V_t dir = {target.x - body.x, 0, target.z - body.z};
    // t is the fraction of the way to the target. From x 2 to x 10, a t of 0.5 gives x 6, at the
    // body's own height. Outside the range above 0 up to 1 the target is used unchanged.
    const float t = MapArea_PositionOnSectorSide(mpVars->mnSector, &body, &target);
    if (t > 0 && t <= 1.0f)
      mvResult = {body.x + dir.x * t, body.y, body.z + dir.z * t};
    else
      mvResult = target;
    return ACTION_DONE;
  }

  V_t d;
  V_Sub(&d, &body, &target);
  const float len = std::sqrt(V_Dot(&d, &d));
  if (len > 0) V_Scale(&d, &d, 1.0f / len);
  // The ray runs from the target back to the body, so the hit found is on the target's side of the
  // way.
  const Ray ray = {target, d, len};
  unsigned id = MAPAREA_NO_SECTOR;
  float t = 0;
  switch (MapArea_SectorCloseBy(&ray, &id, &t)) {
    case 1:
      mvResult = target;
      break;
    case 2:
      // t is a fraction of the ray: 0.25 of a length of 8 puts the result 2 units from the target.
      V_Scale(&d, &d, t * len);
      V_Sum(&mvResult, &target, &d);
      // The point found is no longer where the entry is.
      if (mpEntry) mpEntry->UnLock();
      mpEntry = nullptr;
      break;
    default:
      return ACTION_FAILED;
  }
  return ACTION_DONE;
}

void MovSetPosClosest::SwitchFrom(AiPlanSharedData* shared) { Write(shared, &mvResult, mpEntry); }

int MovSetPosInteract::Update() {
  return AiServices_Get().interactStandPoint(mnContainer, &mvPosition) < 0 ? ACTION_FAILED : ACTION_DONE;
}

void MovSetPosInteract::SwitchFrom(AiPlanSharedData* shared) { Write(shared, &mvPosition, nullptr); }
