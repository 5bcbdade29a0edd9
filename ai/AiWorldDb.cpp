#include "ai/AiWorldDb.h"

#include <cstring>

#include "ai/AiServices.h"
#include "core/LeastForm.h"
#include "core/MemPool.h"

MemPool* AiWorldDb::sMemPoolDBEntries = nullptr;

void AiWorldDb::MemPoolCreate() {
  if (!sMemPoolDBEntries) sMemPoolDBEntries = new MemPool(POOL_ENTRIES, int(sizeof(AiWorldDbEntry)));
}

void AiWorldDb::MemPoolDestroy() {
  delete sMemPoolDBEntries;
  sMemPoolDBEntries = nullptr;
}

int AiWorldDb::EntriesInUse() {
  return sMemPoolDBEntries ? sMemPoolDBEntries->count - sMemPoolDBEntries->freeCount : 0;
}

namespace {
AiWorldDbEntry* NewEntry(char kind, float distance, int owner) {
  void* page = AiWorldDb::sMemPoolDBEntries ? AiWorldDb::sMemPoolDBEntries->AllocDataPage() : nullptr;
  if (!page) return nullptr;
  auto* e = static_cast<AiWorldDbEntry*>(page);
  std::memset(static_cast<void*>(e), 0, sizeof *e);
  e->mnKind = s8(kind);
  e->mfDistance = distance;
  e->mnOwner = u32(owner);
  return e;
}
}  // namespace

AiWorldDbEntry* AiWorldDbEntry::Create(char kind, float distance, int owner, void* object) {
  AiWorldDbEntry* e = NewEntry(kind, distance, owner);
  if (e) e->mpObject = object;
  return e;
}

AiWorldDbEntry* AiWorldDbEntry::Create(char kind, float distance, int owner, const V_t* position) {
  AiWorldDbEntry* e = NewEntry(kind, distance, owner);
  if (!e) return nullptr;
  e->mvPos = *position;
  e->mnFlags = AIDBENTRY_POSITION | AIDBENTRY_KEEP;
  return e;
}

void AiWorldDbEntry::UnLock() {
  if (mnLocks == 0) return;  // a lock too many would free the page twice
  if (--mnLocks) return;
  mnFlags |= AIDBENTRY_DELETED;
  if (AiWorldDb::sMemPoolDBEntries) AiWorldDb::sMemPoolDBEntries->DeletePage(this);
}

const V_t* AiWorldDbEntry::GetPosition() {
  if (mnFlags & AIDBENTRY_POSITION) return &mvPos;
  if (!mpObject) return nullptr;
  switch (mnKind) {
    case AIDB_PERSON:
      return AiServices_Position(static_cast<PersonSim*>(mpObject));
    default:
      return nullptr;
  }
}

float AiWorldDbEntry::GetSpeed() { return 0.0f; }

VM::VMObject* AiWorldDbEntry::GetTarnikTable() {
  return mnKind == AIDB_PERSON && mpObject && !(mnFlags & AIDBENTRY_POSITION)
             ? AiServices_Table(static_cast<PersonSim*>(mpObject))
             : nullptr;
}

AiSpatialReader* AiWorldDbEntry::GetSpatialReader() { return nullptr; }

void AiWorldDb::Init(AiNpcVariables*) { LEAST_FORM("AiWorldDb::Init"); }
void AiWorldDb::InitVisionMtx() { LEAST_FORM("AiWorldDb::InitVisionMtx"); }
void AiWorldDb::CreateListener(const V_t*, float, u32, u32, u32) { LEAST_FORM("AiWorldDb::CreateListener"); }
void AiWorldDb::Clear() { LEAST_FORM("AiWorldDb::Clear"); }
void AiWorldDb::Update() { LEAST_FORM("AiWorldDb::Update"); }
