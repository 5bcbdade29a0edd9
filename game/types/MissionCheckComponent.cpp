/*
 * Each arming yields a single answer: the next update compares the current mission's id with the
 * configured one and picks the message. The pending mark travels through saves, so a load neither
 * repeats an answer already given nor loses one still owed.
 */
#include "game/types/MissionCheckComponent.h"

#include "game/Mission.h"
#include "game/MissionMgr.h"

// clang-format off
ComponentStructDescEntry aMissionCheckComponentStructDesc[3] = {
    {0x882DF085, COMPTYPE_WORD, 0, 0, nullptr, 0, false, NameKind::Descriptor},  // "missionname"
    {0x8D29E0C1, COMPTYPE_WORD, 4, 0, nullptr, 0, false, NameKind::Message},  // "runningmsg"
    {0xCF67B51D, COMPTYPE_WORD, 8, 0, nullptr, 0, false, NameKind::Message},  // "stoppedmsg"
};
// clang-format on

COMPONENT_FACTORY(MissionCheckComponent)

void MissionCheckComponent::Update(float dt) {
  Component::Update(dt);
  if (!pending_) return;
  // Cleared before the container check and the send, so without a container the answer is dropped,
  // not retried.
  pending_ = 0;
  if (!container_) return;
  const Mission* current = MissionMgr::GetMission();
  const bool running = current && current->mnMissionId == mParams.missionName.get();
  container_->SendMsg(int(running ? mParams.runningMsg.get() : mParams.stoppedMsg.get()), 1);
}

void* MissionCheckComponent::PersistenceLoad(void* p) {
  MissionCheckRecord r;
  p = ComponentRecord_Load(p, &r);
  pending_ = r.pending.get();
  return p;
}

void* MissionCheckComponent::PersistenceSave(void* p) {
  MissionCheckRecord r;
  r.pending = pending_;
  return ComponentRecord_Save(p, r);
}
