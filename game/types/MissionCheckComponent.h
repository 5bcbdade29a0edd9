// Tells its container, once after it is made or reset, whether a named
// mission is the one being played: "runningmsg" when it is, "stoppedmsg" when
// not, to the container and all its descendants.
#pragma once
#include <cstddef>

#include "core/BigEndian.h"
#include "entity/ComponentStruct.h"
#include "entity/ComponentType.h"

struct MissionCheckParams {
  be_u32 missionName;
  be_u32 runningMsg;
  be_u32 stoppedMsg;
};
static_assert(sizeof(MissionCheckParams) == 12 && offsetof(MissionCheckParams, stoppedMsg) == 8);

// The saved record: whether the answer is still to be sent.
struct MissionCheckRecord {
  be_u32 pending;
};
static_assert(sizeof(MissionCheckRecord) == 4);

extern ComponentStructDescEntry aMissionCheckComponentStructDesc[3];

class MissionCheckComponent : public ComponentOf<MissionCheckComponent, MissionCheckParams> {
 public:
  COMPONENT_TYPE(0x48E97007, 0, aMissionCheckComponentStructDesc)  // "missioncheck"

  MissionCheckComponent(int name, ComponentContainer* owner, void* defaults) : ComponentOf(name, owner, defaults) {}

  void Update(float dt) override;
  u32 PersistenceSize() override { return sizeof(MissionCheckRecord); }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override { pending_ = 1; }

  bool IsPending() const { return pending_ != 0; }

 private:
  u32 pending_ = 1;
};
