// Pushes its container's simulated body each time its trigger message
// arrives: a linear impulse along the third axis of a frame from its
// parameters, and an angular impulse about the frame's axes. Scripts change
// the strength ("setforce").
#pragma once
#include <cstddef>

#include "core/BigEndian.h"
#include "entity/ComponentType.h"

struct ImpulseParams {
  be_u32 triggerMessage;
  be_u32 isLocalSpace;
  be_f32 force;
  be_f32 angularX;  // degrees, about the frame's third axis
  be_f32 angularY;  // about the first
  be_f32 angularZ;  // about the second
  be_f32 position[3];
  be_f32 rotation[4];  // an engine Q_t
};
static_assert(sizeof(ImpulseParams) == 52);
static_assert(offsetof(ImpulseParams, position) == 24);
static_assert(offsetof(ImpulseParams, rotation) == 36);

extern ComponentStructDescEntry aImpulseComponentStructDesc[7];

class ImpulseComponent : public ScriptedComponentOf<ImpulseComponent, ImpulseParams> {
 public:
  COMPONENT_TYPE(0xEA1CF70B, 0, aImpulseComponentStructDesc)  // "impulse"
  static constexpr u32 SCRIPT_TYPE_ID = 0x414A80DF;

  ImpulseComponent(int name, ComponentContainer* owner, void* defaults) : ScriptedComponentOf(name, owner, defaults) {}

  // The class's own script identifier and the component's, not the type's.
  bool IsTarnikType(int typeId) override { return u32(typeId) == SCRIPT_TYPE_ID || Component::IsTarnikType(typeId); }
  void Message(int msg) override;
  // Makes the body component active and dynamic and pushes its body; with
  // no dynamic body component nothing, and no push before the body exists.
  void Fire();
  float GetForce() const { return mParams.force.get(); }
  void SetForce(float f) { mParams.force = f; }

  static void DSetForce(int nargs, int retSlot);
  static const ComponentScriptClass& ScriptClass();
};
