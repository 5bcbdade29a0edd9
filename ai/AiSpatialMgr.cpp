#include "ai/AiSpatialMgr.h"

#include <cmath>
#include <new>

#include "ai/AiNpc.h"
#include "ai/AiSpatialReader.h"
#include "core/Crc32.h"
#include "core/HashFixed.h"
#include "core/LeastForm.h"
#include "render/Elmvar.h"
#include "render/RenderMgr.h"
#include "sdk/os/OS.h"

AiSpatialMgr* AiSpatialMgr::spAiSpatialMgr = nullptr;
HashFixed* AiSpatialMgr::mpHashGrid = nullptr;

namespace {

// Base distances in cells; the entries marked in kLooksAhead are rewritten
// each frame as base + the camera's look-ahead.
constexpr s8 kTableBase[AiSpatialMgr::TABLE] = {12, 4, 6, 2, 8, 4, 0, 0, 12, 12, 16, 20, 6, 10, 14, 0, 2, 5, 10, 15};
constexpr bool kLooksAhead[AiSpatialMgr::TABLE] = {1, 1, 1, 1, 1, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
enum : int { LOOK_AHEAD = 15, LOD_FIRST = 16 };

const u32 kTableName = Ostvale::Crc32("aispatialmgr").GetValue();
VM::VMObject* gpScriptTable = nullptr;

void SetNumber(const char* name, float value) {
  VM::VarType v;
  VM::SetNumber(&v, value);
  VM::SetVar(Ostvale::Crc32(name).GetValue(), &v);
}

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

bool Beyond(unsigned short dx, unsigned short dz, int t) { return dx > t || dz > t; }

float Length2D(const V_t& v) { return std::sqrt(v.x * v.x + v.z * v.z); }

u32 GridKey(int cx, int cz) { return (u32(u16(cx)) << 16) | u32(u16(cz)); }

float Distance2(const V_t& a, const V_t& b) {
  const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
  return x * x + y * y + z * z;
}

}  // namespace

s16 AiSpatial_Cell(float v) {
  const int cell = int(v * 0.125f);
  return s16(v < 0 ? cell - 1 : cell);
}

AiSpatialMgr::AiSpatialMgr() {
  mpNpcBlock = Mem_New(sizeof(AiNpc) * NPCS + 15);
  auto* npcs = reinterpret_cast<AiNpc*>((reinterpret_cast<uintptr_t>(mpNpcBlock) + 15) & ~uintptr_t(15));
  for (int i = 0; i < NPCS; ++i) mpFree[mnFree++] = ::new (&npcs[i]) AiNpc;
  mpHashGrid = HashFixed_New(GRID_BUCKETS, GRID_NODES);
  HashFixed_DuplicatesEnable(mpHashGrid);
  for (int i = 0; i < TABLE; ++i) maTable[i] = kTableBase[i];
  RegisterScriptGlobals();
}

AiSpatialMgr::~AiSpatialMgr() {
  auto* npcs = reinterpret_cast<AiNpc*>((reinterpret_cast<uintptr_t>(mpNpcBlock) + 15) & ~uintptr_t(15));
  for (int i = 0; i < NPCS; ++i) npcs[i].~AiNpc();
  Mem_Delete(mpNpcBlock);
  HashFixed_Delete(mpHashGrid);
  mpHashGrid = nullptr;
  ReleaseScriptGlobals();
}

AiSpatialMgr* AiSpatialMgr::Create() {
  if (!spAiSpatialMgr) spAiSpatialMgr = new AiSpatialMgr;
  return spAiSpatialMgr;
}

void AiSpatialMgr::Destroy() {
  if (!spAiSpatialMgr) return;
  Flush();
  delete spAiSpatialMgr;
  spAiSpatialMgr = nullptr;
}

void AiSpatialMgr::Flush() {
  AiSpatialMgr* m = spAiSpatialMgr;
  if (!m) return;
  // No brain leaves the pool until requests turn into NPCs; what is left to
  // empty is the bookkeeping.
  m->mnRequests = 0;
  m->mnPending = 0;
  HashFixed_Flush(mpHashGrid);
  m->mnSpare = 0;
  m->mnFrame = 0;
}

void AiSpatialMgr::Update(float dt) {
  if (dt == 0) return;
  AiSpatialMgr* m = Create();
  m->mfFrameTime = dt;
  m->UpdateInt();
}

void AiSpatialMgr::UpdateInt() {
  TrackCamera();
  const int tick = int(1000 * mfFrameTime) + 1;
  auto* npcs = reinterpret_cast<AiNpc*>((reinterpret_cast<uintptr_t>(mpNpcBlock) + 15) & ~uintptr_t(15));
  for (int i = 0; i < NPCS; ++i) npcs[i].mnClock += u32(tick);
  for (int i = 0; i < mnReaders; ++i)
    if (mpReaders[i]->mnFlags & SPATIALREADER_MOVES) Rekey(mpReaders[i], false);
  UpdateNpcs();
  ++mnFrame;
}

void AiSpatialMgr::UpdateNpcs() { LEAST_FORM("AiSpatialMgr::UpdateNpcs"); }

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
  V_t f{-row[8], 0, -row[10]};
  const float f2 = f.x * f.x + f.z * f.z;
  if (f2 > 0.00001f) {
    const float fl = std::sqrt(f2);
    f = {f.x / fl, 0, f.z / fl};
  }
  mfForwardSpeed = std::fmax(0.0f, f.x * dir.x + f.z * dir.z) * speed;
  mfSideSpeed = std::fabs(row[0] * dir.x + row[1] * dir.y + row[2] * dir.z) * speed;

  V_t target = cam;
  int k = 0;
  if (speed > 0.1f) {
    const float a = std::fmin(1.0f, mfForwardSpeed / 20.0f);
    target = {cam.x + f.x * 40 * a, cam.y, cam.z + f.z * 40 * a};
    k = int(5 * a);
  } else {
    mfForwardSpeed = mfSideSpeed = 0;
  }
  const float step = std::fmin(1.0f, mfFrameTime * std::fmax(3.0f, speed));
  mvCentre = {mvCentre.x + (target.x - mvCentre.x) * step, mvCentre.y + (target.y - mvCentre.y) * step,
              mvCentre.z + (target.z - mvCentre.z) * step};
  for (int i = 0; i < TABLE; ++i)
    if (kLooksAhead[i]) maTable[i] = s8(kTableBase[i] + k);
  mvEarlierCam = mvLastCam;
  mvLastCam = cam;
}

void AiSpatialMgr::Rekey(AiSpatialReader* reader, bool always) {
  const V_t* p = reader->GetPosition();
  const s16 cx = AiSpatial_Cell(p->x), cz = AiSpatial_Cell(p->z);
  if (!always && cx == reader->mnCellX && cz == reader->mnCellZ) return;
  if (!always && (reader->mnFlags & SPATIALREADER_IN_GRID))
    HashFixed_RemoveSpecific(mpHashGrid, GridKey(reader->mnCellX, reader->mnCellZ), reader);
  HashFixed_Insert(mpHashGrid, GridKey(cx, cz), reader);
  reader->SetFlags(SPATIALREADER_IN_GRID);
  reader->mnCellX = cx;
  reader->mnCellZ = cz;
}

void AiSpatialMgr::ReaderAdd(AiSpatialReader* reader) {
  AiSpatialMgr* m = Create();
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

u32 AiSpatialMgr::Gather(int cx, int cz, int reach, AiSpatialReader** out, u32 max) {
  u32 n = 0;
  for (int x = cx - reach; x <= cx + reach && n < max; ++x)
    for (int z = cz - reach; z <= cz + reach && n < max; ++z)
      n += HashFixed_FindAll(mpHashGrid, GridKey(x, z), reinterpret_cast<void**>(out + n), max - n);
  return n;
}

int AiSpatialMgr::IsPositionClear(const V_t* pos, float radius, int, unsigned skipFlags) {
  Create();
  AiSpatialReader* found[25];
  const u32 n = Gather(AiSpatial_Cell(pos->x), AiSpatial_Cell(pos->z), 1, found, 25);
  for (u32 i = 0; i < n; ++i) {
    AiSpatialReader* r = found[i];
    if ((r->mnFlags & skipFlags) || r->GetPosition() == pos) continue;
    const float reach = radius + r->GetRadius();
    if (Distance2(*r->GetPosition(), *pos) < reach * reach) return 0;
  }
  return 1;
}

int AiSpatialMgr::IsReaderInsideType(AiSpatialReader* reader, int type) {
  Create();
  AiSpatialReader* found[50] = {};
  Gather(reader->mnCellX, reader->mnCellZ, 1, found, 50);
  const V_t at = *reader->GetPosition();
  for (AiSpatialReader* r : found) {
    if (!r) break;
    if (r->mnType != type) continue;
    const float reach = reader->GetRadius() + r->GetRadius();
    if (Distance2(*r->GetPosition(), at) < reach * reach) return 1;
  }
  return 0;
}

void AiSpatialMgr::Render() { RenderObj_AddCB(8, 0, RenderCB, Create(), nullptr); }

// Nothing of an NPC is drawn by its brain.
void AiSpatialMgr::RenderCB(void*) {}

void AiSpatialMgr::InitCamera() {
  AiSpatialMgr* m = Create();
  m->mvLastCam = m->mvEarlierCam = m->mvCentre = {};
  m->mfForwardSpeed = m->mfSideSpeed = 0;
}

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

int AiSpatialMgr::EvalCellDeltas2LOD(unsigned short dx, unsigned short dz) {
  const s8* t = Create()->maTable;
  for (int lod = 0; lod < 4; ++lod)
    if (!Beyond(dx, dz, t[LOD_FIRST + lod])) return lod;
  return -1;
}

int AiSpatialMgr::GetCellDistFreezScriptLow() { return Create()->maTable[12]; }
int AiSpatialMgr::GetCellDistFreezScriptNormal() { return Create()->maTable[13]; }
int AiSpatialMgr::GetCellDistFreezScriptHigh() { return Create()->maTable[14]; }

void AiSpatialMgr::DeltaPos2Cam(const V_t* pos, short* dx, short* dz) {
  const AiSpatialMgr* m = Create();
  *dx = short(u16(std::abs(AiSpatial_Cell(pos->x) - AiSpatial_Cell(m->mvCentre.x))));
  *dz = short(u16(std::abs(AiSpatial_Cell(pos->z) - AiSpatial_Cell(m->mvCentre.z))));
}

// The pool is empty until the NPC brains exist: callers give up at once.
AiNpc* AiSpatialMgr::AiAlloc(int, int) {
  LEAST_FORM("AiSpatialMgr::AiAlloc");
  return nullptr;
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

void AiSpatialMgr::AiCreateRequestNormal(AiNpc*, const AiClassDesc*, int, int, int, int, int, int, VM::VMObject*,
                                         VM::VMObject*, VM::VMObject*, VM::VMObject*, int, int, int, int, int) {
  LEAST_FORM("AiSpatialMgr::AiCreateRequestNormal");
}

void AiSpatialMgr::AiCreateRequestNormal(AiNpc*, const AiClassDesc*, int, int, int, int, int, int, VM::VMObject*,
                                         VM::VMObject*, VM::VMObject*, VM::VMObject*, int, int, int, int, const V_t*,
                                         float) {
  LEAST_FORM("AiSpatialMgr::AiCreateRequestNormal");
}

// Nothing is queued, so no NPC is listed in a mission.
void AiSpatialMgr::AiCreateRequestPurgeMission(Mission*) { LEAST_FORM("AiSpatialMgr::AiCreateRequestPurgeMission"); }
