// Texture scrolling of a mesh drawn by a sibling component of the same
// container. The offset is written into the mesh's geometry block, which
// belongs to the mesh resource: every container drawing that mesh scrolls
// with it, and the last writer of a frame wins.
//
// UVScrollComponent scrolls at speeds from its parameters that scripts change.
// UVAccelerateScrollComponent accelerates from a start speed to a full speed,
// and on a message decelerates to an end speed, then sends its done message.
#pragma once
#include <cstddef>

#include "core/BigEndian.h"
#include "entity/ComponentType.h"

class Mesh3dStr;

struct UVScrollParams {
  be_u32 isActive;
  be_u32 startMessage;
  be_u32 stopMessage;  // also forgets the mesh, which is looked up again
  be_f32 uSpeed;
  be_f32 vSpeed;
  be_u32 resetUVMessage;
};
static_assert(sizeof(UVScrollParams) == 24);
static_assert(offsetof(UVScrollParams, uSpeed) == 12 && offsetof(UVScrollParams, resetUVMessage) == 20);

extern ComponentStructDescEntry aUVScrollComponentStructDesc[6];

class UVScrollComponent : public ScriptedComponentOf<UVScrollComponent, UVScrollParams> {
 public:
  COMPONENT_TYPE(0x52FF3AAC, 0, aUVScrollComponentStructDesc)  // "uvscroll"
  static constexpr u32 SCRIPT_TYPE_ID = 0x8C137CD6;            // "uvscrollcomponent"

  UVScrollComponent(int name, ComponentContainer* owner, void* defaults);

  bool IsTarnikType(int typeId) override { return u32(typeId) == SCRIPT_TYPE_ID || Component::IsTarnikType(typeId); }
  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;
  u32 PersistenceSize() override;
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  void ModifyU(float d) { speed_[0] += d; }
  void ModifyV(float d) { speed_[1] += d; }
  void SetU(float s) { speed_[0] = s; }
  void SetV(float s) { speed_[1] = s; }
  f32 GetSpeedU() const { return speed_[0]; }
  f32 GetSpeedV() const { return speed_[1]; }
  f32 GetOffsetU() const { return offset_[0]; }
  f32 GetOffsetV() const { return offset_[1]; }
  bool IsOn() const { return on_ != 0; }
  Mesh3dStr* GetMesh() const { return mesh_; }

  static const ComponentScriptClass& ScriptClass();
  static void DModifyU(int nargs, int retSlot);
  static void DModifyV(int nargs, int retSlot);
  static void DSetU(int nargs, int retSlot);
  static void DSetV(int nargs, int retSlot);
  static void DGetU(int nargs, int retSlot);
  static void DGetV(int nargs, int retSlot);

 private:
  Mesh3dStr* mesh_;  // found lazily
  u32 on_;
  f32 offset_[2];  // kept in [0, 1]
  f32 speed_[2];   // units a second
};

enum : u32 {
  UVSCROLL_RUNNING = 0x1,
  UVSCROLL_ACCELERATING = 0x2,
  UVSCROLL_DECELERATING = 0x4,
};

struct UVAccelerateScrollParams {
  be_u32 isActive;
  be_u32 startMessage;
  be_u32 stopMessage;
  be_u32 decelerateMessage;
  be_u32 doneMessage;
  be_f32 accelerateTime;
  be_f32 decelerateTime;
  be_f32 startSpeed[2];
  be_f32 baseSpeed[2];
  be_f32 endSpeed[2];
};
static_assert(sizeof(UVAccelerateScrollParams) == 52);
static_assert(offsetof(UVAccelerateScrollParams, accelerateTime) == 20);
static_assert(offsetof(UVAccelerateScrollParams, baseSpeed) == 36 &&
              offsetof(UVAccelerateScrollParams, endSpeed) == 44);

struct UVAccelerateScrollRecord {
  be_u32 flags;
  be_f32 speed[2];
};
static_assert(sizeof(UVAccelerateScrollRecord) == 12);

extern ComponentStructDescEntry aUVAccelerateScrollComponentStructDesc[13];

class UVAccelerateScrollComponent : public ComponentOf<UVAccelerateScrollComponent, UVAccelerateScrollParams> {
 public:
  COMPONENT_TYPE(0xB63D0B13, 0, aUVAccelerateScrollComponentStructDesc)  // "uvacceleratescroll"

  UVAccelerateScrollComponent(int name, ComponentContainer* owner, void* defaults);

  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;
  u32 PersistenceSize() override { return sizeof(UVAccelerateScrollRecord); }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  // Running and accelerating from the current speed; the rate takes the
  // start speed to the full speed in the acceleration time.
  void Accelerate();
  // Running and decelerating from the current speed; the rate takes the full
  // speed to the end speed in the deceleration time.
  void Decelerate();

  u32 GetFlags() const { return flags_; }
  f32 GetSpeedU() const { return speed_[0]; }
  f32 GetSpeedV() const { return speed_[1]; }
  f32 GetAccelerationU() const { return accel_[0]; }
  f32 GetAccelerationV() const { return accel_[1]; }
  f32 GetOffsetU() const { return offset_[0]; }

 private:
  void SetRates();
  // Ends the running phase at its target speed; true when it ended.
  bool StepPhase(float dt, float time, const be_f32 (&target)[2]);

  u32 flags_;
  f32 accel_[2];
  f32 offset_[2];
  f32 speed_[2];
  Mesh3dStr* mesh_;
};
