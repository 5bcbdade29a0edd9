/*
 * Moves a fixed pool of NPC brains between free, active, frozen and dead lists according to their
 * cell distance from a centre that runs ahead of the camera. Each frame Update moves that centre
 * first, then re-keys moving readers, grades the NPCs, runs the brains and ends with one removal
 * or one create request. The grid of 8-unit cells is static and shared with the overlap queries,
 * so a reader has to be taken out under the cell it was stored with. Lists are unordered: the last
 * entry fills a freed slot, which is why the frame's NPC loops run downwards.
 */
#include "ai/AiSpatialMgr.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "ai/AiNpc.h"
#include "ai/AiServices.h"
#include "ai/AiSpatialReader.h"
#include "core/Assert.h"
#include "core/Crc32.h"
#include "core/HashFixed.h"
#include "core/LeastForm.h"
#include "core/Saturate.h"
#include "core/Vector.h"
#include "render/Elmvar.h"
#include "render/RenderMgr.h"
#include "sdk/os/OS.h"

AiSpatialMgr* AiSpatialMgr::spAiSpatialMgr = nullptr;
// Lives and dies with the instance; static so that Rekey and Gather can reach it without one.
HashFixed* AiSpatialMgr::mpHashGrid = nullptr;

namespace {

// Base distances in cells; the entries marked in kLooksAhead are rewritten
// each frame as base + the camera's look-ahead.
constexpr s8 kTableBase[AiSpatialMgr::TABLE] = {12, 4, 6, 2, 8, 4, 0, 0, 12, 12, 16, 20, 6, 10, 14, 0, 2, 5, 10, 15};
constexpr bool kLooksAhead[AiSpatialMgr::TABLE] = {1, 1, 1, 1, 1, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
// Entry 15 has a base of 0, so after TrackCamera it holds the bare look-ahead, 0 to 5 cells.
// Entries 16 to 19 are the four detail limits.
enum : int { LOOK_AHEAD = 15, LOD_FIRST = 16 };

const u32 kTableName = Ostvale::Crc32("aispatialmgr").GetValue();
// Set only while this code holds a lock on a table it made itself.
VM::VMObject* gpScriptTable = nullptr;

void SetNumber(const char* name, float value) {
  VM::VarType v;
  VM::SetNumber(&v, value);
  VM::SetVar(Ostvale::Crc32(name).GetValue(), &v);
}

// When the VM already has a table under this name nothing is set and gpScriptTable stays as it
// was, so ReleaseScriptGlobals does not clear a table made elsewhere.
void RegisterScriptGlobals() {
  if (!VM::maObjects) return;
  const VM::VarType* existing = VM::GetVar(kTableName);
  if (existing && VM::IsTable(existing)) return;
  SetNumber("prio_manual", 4);
  SetNumber("prio_critical", 3);
  SetNumber("prio_normal", 2);
  SetNumber("prio_low", 1);
  gpScriptTable = VM::NewTable(nullptr);
  if (!gpScriptTable) return;
  VM::LockObject(gpScriptTable);
  VM::SetVarTable(kTableName, gpScriptTable);
}

// Once the VM's objects are gone the table can no longer be unlocked, so just the pointer is
// dropped.
void ReleaseScriptGlobals() {
  if (!gpScriptTable) return;
  if (VM::maObjects) {
    VM::VarType nil;
    VM::SetNil(&nil);
    VM::SetVar(kTableName, &nil);
    VM::UnlockObject(gpScriptTable);
  }
  gpScriptTable = nullptr;
}

// Distance is measured as a square and the limit itself is still inside: 12 cells against a limit
// of 12 is not beyond. A limit of 65535 can never be passed by 16-bit deltas.
bool Beyond(unsigned short dx, unsigned short dz, int t) { return dx > t || dz > t; }

float Length2D(const V_t& v) { return std::sqrt(v.x * v.x + v.z * v.z); }

// Going through u16 keeps a negative z from spreading its sign bits over x: cell (2, -1) gives
// 0x0002FFFF.
u32 GridKey(int cx, int cz) { return (u32(u16(cx)) << 16) | u32(u16(cz)); }

// The cells a radius reaches each way, as a whole number the grid's 16-bit
// cells hold: NaN, within no distance, reaches none.
int CellReach(float radius) {
  const float cells = radius * 0.125f;
  // NaN is the one value unequal to itself. It would pass through the clamp and has no int value;
  // the -1 returned instead makes Gather's loops empty.
  if (cells != cells) return -1;
  return int(std::clamp(cells, -32768.0f, 32767.0f));
}

}  // namespace

// A coordinate past what an int holds (a script's 1e11, NaN) takes its
// nearest end before the cell is kept in 16 bits.
s16 AiSpatial_Cell(float v) {
  // Truncation rounds toward zero, so negatives are lowered by one: -4 gives 0, then -1, and -8
  // gives -1, then -2. The subtraction is done in 64 bits because the saturated cell may already
  // be the lowest int.
  const int cell = Sat_TruncS32(v * 0.125f);
  return s16(v < 0 ? s64(cell) - 1 : s64(cell));
}

// Without its pool or its grid the manager is left empty, for Create to
// report and let go.
AiSpatialMgr::AiSpatialMgr() {
  // The 15 spare bytes let the first NPC be rounded up to a 16-byte boundary. The raw pointer is
  // the one kept, since that is what must be freed.
  mpNpcBlock = Mem_New(sizeof(AiNpc) * NPCS + 15);
  mpHashGrid = HashFixed_New(GRID_BUCKETS, GRID_NODES);
  if (!mpNpcBlock || !mpHashGrid) return;
  auto* npcs = reinterpret_cast<AiNpc*>((reinterpret_cast<uintptr_t>(mpNpcBlock) + 15) & ~uintptr_t(15));
  // The free list is a stack, so NPC 29 is the first handed out.
  for (int i = 0; i < NPCS; ++i) mpFree[mnFree++] = ::new (&npcs[i]) AiNpc(i);
  // Readers in the same cell share one key, so the grid has to accept several entries under it.
  HashFixed_DuplicatesEnable(mpHashGrid);
  for (int i = 0; i < TABLE; ++i) maTable[i] = kTableBase[i];
  RegisterScriptGlobals();
}

AiSpatialMgr::~AiSpatialMgr() {
  // The same test as in the constructor: the NPCs were built only if both allocations succeeded.
  // Placement new built them, so their destructors must be called by hand before the block is
  // freed.
  if (mpNpcBlock && mpHashGrid) {
    auto* npcs = reinterpret_cast<AiNpc*>((reinterpret_cast<uintptr_t>(mpNpcBlock) + 15) & ~uintptr_t(15));
    for (int i = 0; i < NPCS; ++i) npcs[i].~AiNpc();
  }
  Mem_Delete(mpNpcBlock);
  if (mpHashGrid) HashFixed_Delete(mpHashGrid);
  mpHashGrid = nullptr;
  ReleaseScriptGlobals();
}

// After a failure spAiSpatialMgr stays null, so the next call tries the allocation again.
AiSpatialMgr* AiSpatialMgr::Create() {
  if (spAiSpatialMgr) return spAiSpatialMgr;
  AiSpatialMgr* m = new AiSpatialMgr;
  if (m && (!m->mpNpcBlock || !mpHashGrid)) {
    delete m;
    m = nullptr;
  }
  if (!m) OSReport("AiSpatialMgr::Create: no memory for the spatial manager\n");
  spAiSpatialMgr = m;
  return m;
}

void AiSpatialMgr::Destroy() {
  if (!spAiSpatialMgr) return;
  // Flushing comes first because the NPCs' Remove and the request removal should run while the
  // instance and its grid still exist.
  Flush();
  delete spAiSpatialMgr;
  spAiSpatialMgr = nullptr;
}

// Entries are retired from the end, so nothing is shifted. mnWalk is not reset, which keeps walk
// marks left on the NPCs from matching a later walk.
void AiSpatialMgr::Flush() {
  AiSpatialMgr* m = spAiSpatialMgr;
  if (!m) return;
  while (m->mnActive) m->RetireAt(m->mpActive, &m->mnActive, m->mnActive - 1);
  while (m->mnFrozen) m->RetireAt(m->mpFrozen, &m->mnFrozen, m->mnFrozen - 1);
  while (m->mnDead) m->RetireAt(m->mpDead, &m->mnDead, m->mnDead - 1);
  while (m->mnRequests) AiCreateRequestRemove(m->mnRequests - 1u, 1);
  m->mnRequests = 0;
  m->mnPending = 0;
  HashFixed_Flush(mpHashGrid);
  m->mnSpare = 0;
  m->mnFrame = 0;
}

void AiSpatialMgr::Update(float dt) {
  // TrackCamera divides by the frame time, so a zero step must not reach it.
  if (dt == 0) return;
  AiSpatialMgr* m = Create();
  if (!m) return;
  m->mfFrameTime = dt;
  m->UpdateInt();
}

void AiSpatialMgr::UpdateInt() {
  TrackCamera();
  // A frame's milliseconds saturate rather than wrap the clocks' sums.
  const u32 tick = u32(Sat_TruncS32(1000 * mfFrameTime)) + 1;
  auto* npcs = reinterpret_cast<AiNpc*>((reinterpret_cast<uintptr_t>(mpNpcBlock) + 15) & ~uintptr_t(15));
  // All pooled NPCs advance, free ones included. The extra 1 keeps the clocks moving even in a
  // frame shorter than a millisecond; 0.25 s adds 251.
  for (int i = 0; i < NPCS; ++i) npcs[i].mnClock += tick;
  for (int i = 0; i < mnReaders; ++i)
    if (mpReaders[i]->mnFlags & SPATIALREADER_MOVES) Rekey(mpReaders[i], false);
  UpdateNpcs();
  ++mnFrame;
}

void AiSpatialMgr::UpdateNpcs() {
  GradeActive();
  GradeFrozen();
  CalculateFlockAdjustVel();
  // One number serves both loops below, so an NPC met in the active and the dead list is still run
  // once.
  ++mnWalk;
  for (int i = mnActive - 1; i >= 0; --i) {
    if (!FirstInWalk(mpActive, mnActive, i)) continue;
    AiNpc* npc = mpActive[i];
    // Fell out of the world.
    if (npc->GetPosition()->y < -1000)
      RetireAt(mpActive, &mnActive, i);
    else
      npc->Update(0, mfFrameTime);
  }
  // A dead NPC keeps updating until its body has faded to an alpha of 0, then goes back to the
  // pool.
  for (int i = mnDead - 1; i >= 0; --i) {
    if (!FirstInWalk(mpDead, mnDead, i)) continue;
    AiNpc* npc = mpDead[i];
    if (AiServices_Get().alpha(npc->mpPerson) <= 0)
      RetireAt(mpDead, &mnDead, i);
    else
      npc->Update(10000, mfFrameTime);
  }
  // Odd frames try one pending removal, even frames one create request, so the two never fall in
  // the same frame.
  if (mnFrame & 1)
    RemoveOnePending();
  else if (mnRequests)
    AiCreateRequestProcess();
}

// A brain may remove other NPCs: the list's last moves into each freed slot
// and the list shrinks under the walk, which then meets an NPC it has run
// already, or a slot past the end.
bool AiSpatialMgr::FirstInWalk(AiNpc** list, int count, int i) {
  // The range test must come first: a slot past the end can still hold the pointer of an NPC that
  // has left the list.
  if (i >= count || list[i]->mnLastWalk == mnWalk) return false;
  list[i]->mnLastWalk = mnWalk;
  return true;
}

// An NPC without a body counts as on screen, so the shorter off-screen distances do not apply to
// it.
int AiSpatialMgr::Grade(AiNpc* npc, unsigned short dx, unsigned short dz) {
  PersonSim* body = npc->mpPerson;
  return EvalCellDeltas(dx, dz, char(npc->mnPrio), char(npc->mnMode), char(body && AiServices_Get().isOffScreen(body)),
                        npc->mfOffScreenTime);
}

// Going down, the entry moved into slot i has already been graded. Death is tested before
// distance, so a dead NPC goes to its own list to fade rather than being frozen or retired here.
void AiSpatialMgr::GradeActive() {
  const bool cutscene = AiServices_Get().cutscenePlaying() != 0;
  for (int i = mnActive - 1; i >= 0; --i) {
    AiNpc* npc = mpActive[i];
    Rekey(npc, false);
    short dx, dz;
    DeltaPos2Cam(npc->GetPosition(), &dx, &dz);
    npc->mnLod = s8(EvalCellDeltas2LOD(u16(dx), u16(dz)));
    if (npc->mpPerson && AiServices_Get().isDead(npc->mpPerson)) {
      mpDead[mnDead++] = npc;
      mpActive[i] = mpActive[--mnActive];
      continue;
    }
    int grade = Grade(npc, u16(dx), u16(dz));
    // The cutscene animates the body itself; the brain waits.
    if (grade == 3 && cutscene && (npc->mnAiFlags & (AINPC_CUTSCENE_MODE | AINPC_CUTSCENE_EXCLUDED))) grade = 2;
    // Grades 0 and 1 are the same for an active NPC. They differ in GradeFrozen, where 1 leaves
    // the NPC frozen.
    switch (grade) {
      case 0:
      case 1:
        RetireAt(mpActive, &mnActive, i);
        break;
      case 2:
        npc->Freeze();
        mpFrozen[mnFrozen++] = npc;
        mpActive[i] = mpActive[--mnActive];
        break;
      case 3:
        ManagePhysics(npc);
        break;
      default:
        break;
    }
  }
}

void AiSpatialMgr::ManagePhysics(AiNpc* npc) {
  PersonSim* body = npc->mpPerson;
  if (!body || !npc->CanBePhysical() || !npc->ReadyToCheckPhysical()) return;
  const bool physical = AiServices_Get().isPhysical(body) != 0;
  // IsPositionClear gets the NPC's own position pointer, which is how it leaves this NPC out of
  // the test. A blocked spot changes nothing, so the switch is tried again at a later check.
  if (!physical && npc->mnLod == 0 && IsPositionClear(npc->GetPosition(), 0.6f, 0, 0))
    AiServices_Get().setPhysical(body, 1);
  else if (physical && npc->mnLod > 0)
    AiServices_Get().setPhysical(body, 0);
}

void AiSpatialMgr::GradeFrozen() {
  const bool cutscene = AiServices_Get().cutscenePlaying() != 0;
  const int cx = AiSpatial_Cell(mvCentre.x), cz = AiSpatial_Cell(mvCentre.z);
  for (int i = mnFrozen - 1; i >= 0; --i) {
    AiNpc* npc = mpFrozen[i];
    // A frozen NPC is measured from the cell it was last keyed under. Two 16-bit cells differ by
    // at most 65535, which just fits the unsigned delta.
    int grade = Grade(npc, u16(std::abs(npc->mnCellX - cx)), u16(std::abs(npc->mnCellZ - cz)));
    // -1 matches neither branch below, so the NPC stays frozen for the length of the cutscene, as
    // it does for grades 1 and 2.
    if (cutscene && (npc->mnAiFlags & (AINPC_CUTSCENE_MODE | AINPC_CUTSCENE_EXCLUDED))) grade = -1;
    if (grade == 3) {
      // The NPC was not re-keyed while frozen, so its cell is brought up to date before it becomes
      // active.
      Rekey(npc, false);
      npc->UnFreeze();
      mpActive[mnActive++] = npc;
      mpFrozen[i] = mpFrozen[--mnFrozen];
    } else if (grade == 0) {
      RetireAt(mpFrozen, &mnFrozen, i);
    }
  }
}

void AiSpatialMgr::RemoveOnePending() {
  for (int i = 0; i < mnPending; ++i) {
    AiNpc* npc = mpPending[i];
    // A queued NPC has no body to be unseen yet; its mark waits for one.
    if (!npc->mpPerson || !AiServices_Get().isOffScreen(npc->mpPerson) || npc->mfOffScreenTime <= 2.0f) continue;
    mpPending[i] = mpPending[--mnPending];
    AiRemove(npc);
    return;
  }
}

// The grid entry is looked up by the stored cell, not the present position, because that is the
// key it was inserted under.
void AiSpatialMgr::Retire(AiNpc* npc) {
  if ((npc->mnFlags & SPATIALREADER_IN_GRID) &&
      HashFixed_RemoveSpecific(mpHashGrid, GridKey(npc->mnCellX, npc->mnCellZ), npc))
    npc->ClrFlags(SPATIALREADER_IN_GRID);
  // Without this a reused NPC would inherit the removal mark of its former life.
  for (int i = 0; i < mnPending; ++i)
    if (mpPending[i] == npc) {
      mpPending[i] = mpPending[--mnPending];
      break;
    }
  npc->Remove();
  mpFree[mnFree++] = npc;
}

// The NPC leaves the list before Retire runs, so its Remove never sees itself listed. With 5
// entries and i = 1, entry 4 moves to slot 1 and the count becomes 4.
void AiSpatialMgr::RetireAt(AiNpc** list, u8* count, int i) {
  AiNpc* npc = list[i];
  list[i] = list[--*count];
  Retire(npc);
}

// An NPC is on one list at a time, so the search ends at the first match. One that is neither
// listed nor queued is left untouched.
int AiSpatialMgr::AiRemove(AiNpc* npc) {
  AiSpatialMgr* m = spAiSpatialMgr;
  if (!m) return 1;
  struct {
    AiNpc** list;
    u8* count;
  } lists[] = {{m->mpActive, &m->mnActive}, {m->mpFrozen, &m->mnFrozen}, {m->mpDead, &m->mnDead}};
  for (auto& l : lists)
    for (int i = 0; i < *l.count; ++i)
      if (l.list[i] == npc) {
        m->RetireAt(l.list, l.count, i);
        return 1;
      }
  for (unsigned i = 0; i < m->mnRequests; ++i)
    if (m->maRequests[i].mpNpc == npc) {
      AiCreateRequestRemove(i, 1);
      break;
    }
  return 1;
}

void AiSpatialMgr::AiRemoveRequest(AiNpc* npc) {
  AiSpatialMgr* m = spAiSpatialMgr;
  if (!m) return;
  // Refusing duplicates keeps the marks within the array, which has one place per pooled NPC.
  for (int i = 0; i < m->mnPending; ++i)
    if (m->mpPending[i] == npc) return;
  m->mpPending[m->mnPending++] = npc;
}

// The first pass takes frozen NPCs and the dead and active ones off screen; the second also takes
// the dead and active in view. Within a pass low priorities go first, and priority 0 is never
// taken.
int AiSpatialMgr::TryToReclaimAi(int count, unsigned maxPriority) {
  AiSpatialMgr* m = spAiSpatialMgr;
  if (!m) return 0;
  int freed = 0;
  // In one scan the entry moved into a freed place waits for the next scan.
  auto scan = [&](AiNpc** list, u8* count_, unsigned p, bool offScreenOnly, bool retire) {
    for (int i = 0; i < *count_ && freed < count; ++i) {
      AiNpc* npc = list[i];
      if (npc->mnPrio != p) continue;
      if (offScreenOnly && !(npc->mpPerson && AiServices_Get().isOffScreen(npc->mpPerson))) continue;
      if (retire)
        m->RetireAt(list, count_, i);
      else
        AiRemove(npc);
      ++freed;
    }
  };
  for (int pass = 0; pass < 2; ++pass)
    for (unsigned p = 1; p <= maxPriority && freed < count; ++p) {
      if (pass == 0) scan(m->mpFrozen, &m->mnFrozen, p, false, true);
      scan(m->mpDead, &m->mnDead, p, pass == 0, true);
      // Each scan skips the entries moved into freed slots, so it removes about half the matches:
      // a full list goes 30, 15, 7, 3, 1, 0, well within 12 scans.
      for (int k = 0; k < 12; ++k) scan(m->mpActive, &m->mnActive, p, pass == 0, false);
    }
  return freed;
}

int AiSpatialMgr::IsPositionClearOfEnemies(const V_t* pos, unsigned groupMask, float radius) {
  Create();
  AiSpatialReader* found[50];
  const u32 n = Gather(AiSpatial_Cell(pos->x), AiSpatial_Cell(pos->z), CellReach(radius), found, 50);
  for (u32 i = 0; i < n; ++i) {
    if (found[i]->mnType != SPATIALREADER_NPC) continue;
    auto* npc = static_cast<AiNpc*>(found[i]);
    // An NPC that has no body yet counts as living.
    if (!(npc->mnEnemyMask & groupMask) || (npc->mpPerson && AiServices_Get().isDead(npc->mpPerson))) continue;
    const float reach = radius + npc->GetRadius();
    // Squares are compared to spare a root. Discs that just touch do not overlap: a reach of 1.5
    // and a distance of 1.5 is clear.
    if (V_DistSq(npc->GetPosition(), pos) < reach * reach) return 0;
  }
  return 1;
}

void AiSpatialMgr::TrackCamera() {
  const float* row = Elmvar_CamToWorldMtx.m;
  const V_t cam{row[12], row[13], row[14]};
  // The way the camera moved, over the last frame or the one before when
  // that was clearly shorter (a jump of the camera counts less).
  V_t d1{cam.x - mvLastCam.x, 0, cam.z - mvLastCam.z};
  V_t d2{mvLastCam.x - mvEarlierCam.x, 0, mvLastCam.z - mvEarlierCam.z};
  const float l1 = d1.x * d1.x + d1.z * d1.z, l2 = d2.x * d2.x + d2.z * d2.z;
  V_t dir = l2 < l1 - 0.001f ? d2 : d1;
  const float len = Length2D(dir);
  if (len > 0) dir = {dir.x / len, 0, dir.z / len};
  const float speed = len / mfFrameTime;
  // The camera looks along its negative third axis, here flattened to the ground.
  V_t f{-row[8], 0, -row[10]};
  const float f2 = f.x * f.x + f.z * f.z;
  // Looking straight down leaves almost no ground direction, and dividing by its length would blow
  // up.
  if (f2 > 0.00001f) {
    const float fl = std::sqrt(f2);
    f = {f.x / fl, 0, f.z / fl};
  }
  // Moving backwards gives 0, so the centre never runs behind the camera.
  mfForwardSpeed = std::fmax(0.0f, f.x * dir.x + f.z * dir.z) * speed;
  mfSideSpeed = std::fabs(row[0] * dir.x + row[1] * dir.y + row[2] * dir.z) * speed;

  V_t target = cam;
  int k = 0;
  if (speed > 0.1f) {
    // The look-ahead grows with forward speed up to 20 units a second. At 10, a is 0.5: the target
    // lies 20 units ahead and k = int(2.5) = 2, so a base distance of 12 becomes 14.
    const float a = std::fmin(1.0f, mfForwardSpeed / 20.0f);
    target = {cam.x + f.x * 40 * a, cam.y, cam.z + f.z * 40 * a};
    k = int(5 * a);
  } else {
    mfForwardSpeed = mfSideSpeed = 0;
  }
  // The centre closes a fraction of the gap each frame, at a rate of at least 3 so it still
  // catches up when the camera stands still. Capping at 1 prevents overshoot.
  const float step = std::fmin(1.0f, mfFrameTime * std::fmax(3.0f, speed));
  mvCentre = {mvCentre.x + (target.x - mvCentre.x) * step, mvCentre.y + (target.y - mvCentre.y) * step,
              mvCentre.z + (target.z - mvCentre.z) * step};
  for (int i = 0; i < TABLE; ++i)
    if (kLooksAhead[i]) maTable[i] = s8(kTableBase[i] + k);
  mvEarlierCam = mvLastCam;
  mvLastCam = cam;
}

// With always set, the reader is inserted without looking at its stored cell; ReaderAdd uses this
// for a reader that has not been keyed yet. The stored cell is overwritten last because the
// removal needs the old one.
void AiSpatialMgr::Rekey(AiSpatialReader* reader, bool always) {
  const V_t* p = reader->GetPosition();
  const s16 cx = AiSpatial_Cell(p->x), cz = AiSpatial_Cell(p->z);
  // A reader out of the grid keeps the cell it left: one taken out and put
  // back in that cell must still go in.
  if (!always && (reader->mnFlags & SPATIALREADER_IN_GRID) && cx == reader->mnCellX && cz == reader->mnCellZ) return;
  if (!always && (reader->mnFlags & SPATIALREADER_IN_GRID))
    HashFixed_RemoveSpecific(mpHashGrid, GridKey(reader->mnCellX, reader->mnCellZ), reader);
  HashFixed_Insert(mpHashGrid, GridKey(cx, cz), reader);
  reader->SetFlags(SPATIALREADER_IN_GRID);
  reader->mnCellX = cx;
  reader->mnCellZ = cz;
}

void AiSpatialMgr::ReaderAdd(AiSpatialReader* reader) {
  AiSpatialMgr* m = Create();
  if (!m) return;
  // The count is a byte: a 256th reader would wrap it to 0 and lose them all.
  if (m->mnReaders == READERS - 1) {
    OSReport("AiSpatialMgr::ReaderAdd: all %d reader places are taken; the reader is not added\n", READERS - 1);
    return;
  }
  m->mpReaders[m->mnReaders++] = reader;
  Rekey(reader, true);
}

void AiSpatialMgr::ReaderRemove(AiSpatialReader* reader) {
  AiSpatialMgr* m = spAiSpatialMgr;
  if (!m) return;
  // A reader that is not registered is left alone, its grid entry included.
  for (int i = 0; i < m->mnReaders; ++i) {
    if (m->mpReaders[i] != reader) continue;
    m->mpReaders[i] = m->mpReaders[--m->mnReaders];
    m->mpReaders[m->mnReaders] = nullptr;
    if ((reader->mnFlags & SPATIALREADER_IN_GRID) &&
        HashFixed_RemoveSpecific(mpHashGrid, GridKey(reader->mnCellX, reader->mnCellZ), reader))
      reader->ClrFlags(SPATIALREADER_IN_GRID);
    return;
  }
}

// Covers a square of cells: reach 0 is the centre cell, 1 is nine cells, a negative reach none. It
// stops at max, so readers beyond that are not reported.
u32 AiSpatialMgr::Gather(int cx, int cz, int reach, AiSpatialReader** out, u32 max) {
  if (!mpHashGrid) return 0;  // no manager: nothing is on the grid
  u32 n = 0;
  for (int x = cx - reach; x <= cx + reach && n < max; ++x)
    for (int z = cz - reach; z <= cz + reach && n < max; ++z)
      n += HashFixed_FindAll(mpHashGrid, GridKey(x, z), reinterpret_cast<void**>(out + n), max - n);
  return n;
}

int AiSpatialMgr::IsPositionClear(const V_t* pos, float radius, int, unsigned skipFlags) {
  Create();
  AiSpatialReader* found[25];
  // A reader less than 8 units away on both axes lies in one of these nine cells.
  const u32 n = Gather(AiSpatial_Cell(pos->x), AiSpatial_Cell(pos->z), 1, found, 25);
  for (u32 i = 0; i < n; ++i) {
    AiSpatialReader* r = found[i];
    // Positions are compared by address, so another reader at equal coordinates still blocks.
    if ((r->mnFlags & skipFlags) || r->GetPosition() == pos) continue;
    const float reach = radius + r->GetRadius();
    if (V_DistSq(r->GetPosition(), pos) < reach * reach) return 0;
  }
  return 1;
}

int AiSpatialMgr::IsReaderInsideType(AiSpatialReader* reader, int type) {
  Create();
  // Cleared because the loop below stops at the first null instead of using Gather's count.
  AiSpatialReader* found[50] = {};
  Gather(reader->mnCellX, reader->mnCellZ, 1, found, 50);
  const V_t at = *reader->GetPosition();
  for (AiSpatialReader* r : found) {
    if (!r) break;
    if (r->mnType != type) continue;
    const float reach = reader->GetRadius() + r->GetRadius();
    if (V_DistSq(r->GetPosition(), &at) < reach * reach) return 1;
  }
  return 0;
}

void AiSpatialMgr::Render() { RenderObj_AddCB(8, 0, RenderCB, Create(), nullptr); }

// Nothing of an NPC is drawn by its brain.
void AiSpatialMgr::RenderCB(void*) {}

void AiSpatialMgr::InitCamera() {
  AiSpatialMgr* m = Create();
  if (!m) return;
  m->mvLastCam = m->mvEarlierCam = m->mvCentre = {};
  m->mfForwardSpeed = m->mfSideSpeed = 0;
}

// Modes 1 to 3 have a long limit that applies to any NPC and a shorter one once it has been off
// screen long enough. Mode 4 picks limits by priority: with no look-ahead, priority 2 at 13 cells
// is within its removal limit of 16 but past its freeze limit of 10, so the grade is 2.
int AiSpatialMgr::EvalCellDeltas(unsigned short dx, unsigned short dz, char priority, char mode, char offScreen,
                                 float offScreenSeconds) {
  const s8* t = Create()->maTable;
  int cap = 25;
  int grade = 3;
  switch (mode) {
    case 1:
      grade = (offScreen && offScreenSeconds > 1.0f && Beyond(dx, dz, t[3])) || Beyond(dx, dz, t[2]) ? 1 : 3;
      break;
    case 2:
      grade = (offScreen && offScreenSeconds > 10.0f && Beyond(dx, dz, t[5])) || Beyond(dx, dz, t[4]) ? 0 : 3;
      break;
    case 3:
      grade = (offScreen && offScreenSeconds > 3.0f && Beyond(dx, dz, t[1])) || Beyond(dx, dz, t[0]) ? 1 : 3;
      break;
    case 4: {
      int remove = 0, freeze = 0;
      if (priority >= 1 && priority <= 3) {
        remove = t[8 + priority];
        freeze = t[11 + priority];
      } else if (priority == 4) {
        // Priority 4 also lifts the general cap of 25 cells, so distance never freezes or removes
        // it.
        remove = freeze = cap = 65535;
      }
      grade = Beyond(dx, dz, remove) ? 0 : Beyond(dx, dz, freeze) ? 2 : 3;
      break;
    }
    default:
      break;
  }
  return Beyond(dx, dz, cap) ? 0 : grade;
}

// The limits rise, so the first one not passed is the closest level. With no look-ahead they are
// 2, 5, 10 and 15: 5 cells gives level 1, 6 gives 2.
int AiSpatialMgr::EvalCellDeltas2LOD(unsigned short dx, unsigned short dz) {
  const s8* t = Create()->maTable;
  for (int lod = 0; lod < 4; ++lod)
    if (!Beyond(dx, dz, t[LOD_FIRST + lod])) return lod;
  return -1;
}

// These three are the freeze limits EvalCellDeltas uses for priorities 1, 2 and 3 in mode 4, with
// the current look-ahead included.
int AiSpatialMgr::GetCellDistFreezScriptLow() { return Create()->maTable[12]; }
int AiSpatialMgr::GetCellDistFreezScriptNormal() { return Create()->maTable[13]; }
int AiSpatialMgr::GetCellDistFreezScriptHigh() { return Create()->maTable[14]; }

// Without a manager the origin stands in for the centre. A delta above 32767 comes out negative,
// so callers must cast it back to u16: 40000 is stored as -25536.
void AiSpatialMgr::DeltaPos2Cam(const V_t* pos, short* dx, short* dz) {
  const AiSpatialMgr* m = Create();
  const V_t centre = m ? m->mvCentre : V_t{};
  *dx = short(u16(std::abs(AiSpatial_Cell(pos->x) - AiSpatial_Cell(centre.x))));
  *dz = short(u16(std::abs(AiSpatial_Cell(pos->z) - AiSpatial_Cell(centre.z))));
}

AiNpc* AiSpatialMgr::AiAlloc(int nameCrc, int maxPriority) {
  AiSpatialMgr* m = spAiSpatialMgr;
  if (!m) return nullptr;
  // Reclaiming starts only when the pool is empty, and a maxPriority of 0 frees nothing.
  if (!m->mnFree) TryToReclaimAi(1, unsigned(maxPriority));
  if (!m->mnFree) return nullptr;
  AiNpc* npc = m->mpFree[--m->mnFree];
  npc->mnNameCrc = u32(nameCrc);
  if (npc->mpPerson) AiServices_Get().setName(npc->mpPerson, nameCrc);
  return npc;
}

AiNpc* AiSpatialMgr::FindAi(int nameCrc) {
  const AiSpatialMgr* m = spAiSpatialMgr;
  if (!m) return nullptr;
  for (int i = 0; i < m->mnActive; ++i)
    if (m->mpActive[i]->mnNameCrc == u32(nameCrc)) return m->mpActive[i];
  for (int i = 0; i < m->mnFrozen; ++i)
    if (m->mpFrozen[i]->mnNameCrc == u32(nameCrc)) return m->mpFrozen[i];
  return nullptr;
}

BRASH_CHECK_WALK bool AiSpatialMgr_CheckPools(const AiNpc* const* others, int count) {
  std::vector<const AiNpc*> npcs;
  for (int i = 0; i < count; ++i)
    if (others[i]) npcs.push_back(others[i]);
  if (const AiSpatialMgr* m = AiSpatialMgr::spAiSpatialMgr) {
    const auto* pooled =
        reinterpret_cast<const AiNpc*>((reinterpret_cast<uintptr_t>(m->mpNpcBlock) + 15) & ~uintptr_t(15));
    // Free NPCs are included too, since one may still hold pages of the pools.
    for (int i = 0; i < AiSpatialMgr::NPCS; ++i) npcs.push_back(&pooled[i]);
  }
  std::vector<const AiPlan*> plans;
  for (const AiNpc* npc : npcs) plans.push_back(&npc->mGoals.mPlan);
  // Kept in a variable so that both checks run even when the first one fails.
  const bool nodes = ActionMemPool_Check(plans.data(), int(plans.size()));
  return AiWorldDb_Check(npcs.data(), int(npcs.size())) && nodes;
}
