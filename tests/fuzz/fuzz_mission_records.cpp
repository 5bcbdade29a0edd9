// The mission manager's two saved records from outside bytes: the first two
// bytes give the checkpoint record's length, its bytes follow, and the rest
// is the game record. Both go into their stores; the mission the game record
// names (or the test mission when it names none) is made, loaded and
// started, a checkpoint is saved and the mission finished. Every record is
// read within its bytes and the saved forms read back.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/BigEndian.h"
#include "core/Crc32.h"
#include "core/Mem.h"
#include "entity/DescMgr.h"
#include "entity/PersistenceMgr.h"
#include "game/Mission.h"
#include "game/MissionMgr.h"
#include "save/GameState.h"
#include "save/McMgrWii.h"
#include "script/NativeRegistry.h"
#include "script/ScriptMgr.h"
#include "tests/fixtures/StoreWalk.h"

namespace {

const char kMission[] = R"(<descriptors><mission name="m1">
  <checkpoint marker="c0"/><checkpoint marker="c1"/><checkpoint marker="c2"/>
</mission></descriptors>)";

void Put(PersistenceMgr* store, const uint8_t* data, size_t size) {
  if (!size) return;
  if (void* record = store->Save(MISSION_RECORD_ID, u32(size))) std::memcpy(record, data, size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 8192) return 0;
  size_t first = BE_Read<u16>(data);
  data += 2;
  size -= 2;
  if (first > size) first = size;
  Mem_Init();
  DScriptMgr::Create(256, 64, 512);
  GameState::Create(nullptr, 64, "fuzz", 1);
  DescMgr::Create(0x40000);
  MissionDesc_Register();
  DescMgr::AddXML(kMission, int(sizeof kMission - 1), 1);
  MissionMgr::Create();
  Put(GameState::GetMissionPersistence(), data, first);
  Put(GameState::GetGamePersistence(), data + first, size - first);
  GameState::CommitMission(0);
  GameState::CommitGame(0);

  MissionMgr::CreateMission(0);
  if (!MissionMgr::GetMission()) MissionMgr::CreateMission(int(Ostvale::Crc32("m1").GetValue()));
  Mission* mission = MissionMgr::GetMission();
  if (!mission) std::abort();
  MissionMgr::LoadMission();
  MissionMgr::Update(0.1f);
  if (mission->mnCheckpoint < 0 || mission->mnCheckpoint >= 32) std::abort();
  MissionMgr::StartMission();
  u32 marker = 0, car = 0, plane = 0, spline = 0;
  MissionMgr::GetMissionCheckpointMarker(&marker, &car, &plane, &spline);
  mission->mnCheckpointSave = 1;
  MissionMgr::Update(0.1f);
  u32 bytes = 0;
  if (!GameState::GetMissionPersistence()->Load(MISSION_RECORD_ID, &bytes) || bytes < 1032) std::abort();
  if (!GameState::GetGamePersistence()->Load(MISSION_RECORD_ID, &bytes) || bytes < 2052) std::abort();
  MissionMgr::StartMission();
  MissionMgr::FinishMission();
  MissionMgr::DestroyMission();
  if (!VM::CheckStore()) std::abort();
  MissionMgr::Destroy();
  DescMgr::Destroy();
  GameState::Destroy();
  McMgr_Wii::Destroy();
  DScriptMgr::Destroy();
  NativeRegistry_Reset();
  if (!GameHeapsSound()) std::abort();
  return 0;
}
