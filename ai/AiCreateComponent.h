// The component that spawns an NPC at its container when the camera comes
// near; the NPC tells it when it goes.
#pragma once
#include <cstddef>

#include "core/BigEndian.h"
#include "entity/ComponentStruct.h"
#include "entity/ComponentType.h"

class AiNpc;
struct AiClassDesc;

struct AiCreateParams {
  be_u32 isActive;
  be_u32 createMessage;
  be_u32 removeMessage;
  be_u32 destroyMessage;
  be_u32 aiName;  // 0: the container's name id
  be_u32 aiClass;
  be_u32 person;
  be_u32 character;
  be_u32 animTable;
  be_u32 fumesEmitter;
  be_u32 fumesCannon;
  be_u32 textureId;
  be_u32 creationCb;  // names of script globals holding the callbacks
  be_u32 deathCb;
  be_u32 deleteCb;
  be_u32 voLookup;
  be_u32 prio;  // a priority word
  be_u32 flags;
  be_u32 stored;
  be_u32 vehicleSeat;  // a seat word
  be_u32 spawnGlobal;  // looked up at spawn time, its value unused
  be_u32 respawn;
  be_u32 visionMode;  // a vision word
};
static_assert(sizeof(AiCreateParams) == 92 && offsetof(AiCreateParams, prio) == 64 &&
              offsetof(AiCreateParams, flags) == 68 && offsetof(AiCreateParams, respawn) == 84);

// The saved record: on, the spare byte, gone, a pad byte.
struct AiCreateRecord {
  u8 active;
  u8 spare;
  u8 gone;
  u8 pad;
};
static_assert(sizeof(AiCreateRecord) == 4);

extern ComponentStructDescEntry aAiCreateComponentStructDesc[27];

class AiCreateComponent : public ComponentOf<AiCreateComponent, AiCreateParams> {
 public:
  COMPONENT_TYPE(0x59593722, 0, aAiCreateComponentStructDesc)  // "aicreate"
  // The create flags data may set: always and never physical, flat ground
  // at the spawn point, excluded from cutscenes.
  static constexpr u32 ALLOWED_FLAGS = 0x606;

  AiCreateComponent(int name, ComponentContainer* owner, const void* defaults) : ComponentOf(name, owner, defaults) {}
  ~AiCreateComponent() override;

  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;
  u32 PersistenceSize() override { return sizeof(AiCreateRecord); }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  // Spawning on; an NPC of the component's name that already lives becomes
  // its own.
  void TurnOn();
  // Spawning off; the NPC leaves at once when instant, else once off screen.
  void TurnOff(int instant);
  // The component's NPC is gone; died when its body had died.
  void ReleaseAi(int died);
  int BuildAiName();
  u32 GetCreateFlag() const { return mParams.flags.get() & ALLOWED_FLAGS; }

  AiNpc* Npc() const { return npc_; }
  bool IsActive() const { return active_ != 0; }
  bool IsGone() const { return gone_ != 0; }
  s16 Priority() const { return priority_; }
  s16 Seat() const { return seat_; }
  s8 VisionMode() const { return visionMode_; }

 private:
  void Spawn();
  const AiClassDesc* FindClass() const;

  AiNpc* npc_ = nullptr;
  u8 active_ = 0;
  u8 spare_ = 0;
  u8 gone_ = 0;
  s8 visionMode_ = 0;
  s16 priority_ = 0;
  s16 seat_ = 0;
};
