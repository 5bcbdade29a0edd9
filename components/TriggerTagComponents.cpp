/*
 * Marks a container's trigger with an effect kind and keeps the state of that effect. Each Init
 * passes its kind name to TriggerTag_Apply, which widens the masks of the trigger and puts it back
 * into the broad phase if it has a handle. The trigger carries only the kind; the numbers stay in
 * the components, where the shake switches its values by messages, the rumble works out a strength
 * from a position and heat holds one value that can be changed. Shake and heat also save and load
 * their state.
 */
#include "components/TriggerTagComponents.h"

#include "core/Vector.h"
#include "entity/TriggerComponent.h"
#include "platform/TriggerMgr.h"
#include "script/VM.h"
#include "sdk/os/OS.h"

// clang-format off
ComponentStructDescEntry aCameraShakeComponentStructDesc[5] = {
    {0x8DDAF3EE, COMPTYPE_WORD,   0,  0, nullptr, 0, false, NameKind::NotAName},  // "isactive"
    {0x8541406C, COMPTYPE_WORD,   4,  0, nullptr, 0, false, NameKind::Message},  // start message
    {0xF7BE9018, COMPTYPE_WORD,   8,  0, nullptr, 0, false, NameKind::Message},  // stop message
    {0x6F949845, COMPTYPE_FLOAT1, 12, 0, nullptr, 0},  // "time"
    {0xD6B9E1D8, COMPTYPE_FLOAT1, 16, 0, nullptr, 0},  // "strength"
};
ComponentStructDescEntry aRumbleComponentStructDesc[3] = {
    {0x72D3D780, COMPTYPE_FLOAT1, 0, 0, nullptr, 0},  // "innerradius"
    {0x7CC6AF33, COMPTYPE_FLOAT1, 4, 0, nullptr, 0},  // outer radius
    {0xD6B9E1D8, COMPTYPE_FLOAT1, 8, 0, nullptr, 0},  // "strength"
};
ComponentStructDescEntry aHeatComponentStructDesc[1] = {
    {0xBA44E6F8, COMPTYPE_FLOAT1, 0, 0, nullptr, 0},  // "heat"
};
// clang-format on

COMPONENT_FACTORY(CameraShakeComponent)
COMPONENT_FACTORY(RumbleComponent)
COMPONENT_FACTORY(HeatComponent)

namespace {

struct HeatRecord {
  be_f32 heat;
};
// Has to agree with the 4 bytes PersistenceSize reports, since saving and loading move this whole
// record.
static_assert(sizeof(HeatRecord) == 4);

// The count of 2 takes in the object itself, so the one value passed by the script is argument 1.
const ComponentMethod kHeatMethods[] = {{"set", 2, HeatComponent::DSet, nullptr, "a"}};

}  // namespace

VM::VMObject* HeatComponent_pClassTable = nullptr;

bool TriggerTag_Apply(ComponentContainer* container, const char* kind) {
  auto* trigger =
      container ? static_cast<TriggerComponent*>(container->GetComponentByType(int(TRIGGER_COMPONENT_TYPE))) : nullptr;
  if (!trigger) return false;
  // Bits are added and none cleared, so a container with both a rumble and a heat component ends
  // up with both kinds, whichever Init runs first.
  trigger->triggerMask |= u32(TriggerMgr::ParseCollisionFilterStr(kind));
  if (trigger->handle) {
    // Listeners already inside hear the trigger leave and come back with the new bit.
    trigger->handle->RemoveFromBroadPhase();
    // Changed while the trigger is out of the broad phase, so it goes back in under the new mask.
    trigger->broadPhaseMask = trigger->triggerMask;
    trigger->handle->AddToBroadPhase();
  } else {
    // Without a handle there is nothing to take out and put back, so the mask is just stored.
    trigger->broadPhaseMask = trigger->triggerMask;
  }
  return true;
}

// ---- Camera shake ---------------------------------------------------------------

void CameraShakeComponent::Init() {
  on_ = mParams.isActive.get() != 0;
  TriggerTag_Apply(container_, "camerashake");
}

void CameraShakeComponent::Message(int msg) {
  // Stop is tested first, so if both parameters hold the same message it switches the shake off.
  if (u32(msg) == mParams.stopMessage.get())
    on_ = false;
  else if (u32(msg) == mParams.startMessage.get())
    on_ = true;
}

void* CameraShakeComponent::PersistenceSave(void* p) { return OnRecord_Save(p, on_ ? 1u : 0u); }

void* CameraShakeComponent::PersistenceLoad(void* p) {
  OnRecord r;
  p = ComponentRecord_Load(p, &r);
  // Any nonzero saved word counts as on.
  on_ = r.on.get() != 0;
  return p;
}

// ---- Rumble ---------------------------------------------------------------------

void RumbleComponent::Init() { TriggerTag_Apply(container_, "rumble"); }

// Takes the distance from the container to the position and scales the strength by it. With radii
// 2 and 6, a distance of 3 gives 1 - 1/4 = 0.75, so a strength of 0.8 yields 0.6. Without a
// container the distance is measured from the origin.
float RumbleComponent::CalculateRumbleStrength(const V_t* position) const {
  V_t at = {0.0f, 0.0f, 0.0f};
  if (container_) at = *container_->GetCompPos();
  V_t d;
  V_Sub(&d, &at, position);
  const float distance = V_Mag(&d);
  const float inner = mParams.innerRadius.get(), outer = mParams.outerRadius.get();
  float factor = 0.0f;
  // Tested in this order, equal radii never divide by zero.
  if (distance <= inner)
    factor = 1.0f;
  else if (distance <= outer)
    factor = 1.0f - (distance - inner) / (outer - inner);
  return factor * mParams.strength.get();
}

// ---- Heat -----------------------------------------------------------------------

const ComponentScriptClass& HeatComponent::ScriptClass() {
  static const ComponentScriptClass c = {"HeatComponent", "heat", &HeatComponent_pClassTable, kHeatMethods,
                                         int(std::size(kHeatMethods))};
  return c;
}
COMPONENT_SCRIPT_NATIVES(HeatComponent);

void HeatComponent::Init() {
  // Set before tagging, so the value is in place even when the container has no trigger.
  heat_ = mParams.heat.get();
  // The value still works for whoever reads it; only listeners cannot find it.
  if (!TriggerTag_Apply(container_, "heat"))
    OSReport("HeatComponent: container %08x has no trigger to tag as heat\n", container_ ? container_->id : 0u);
}

void* HeatComponent::PersistenceSave(void* p) {
  HeatRecord r;
  r.heat = heat_;
  return ComponentRecord_Save(p, r);
}

void* HeatComponent::PersistenceLoad(void* p) {
  HeatRecord r;
  p = ComponentRecord_Load(p, &r);
  // The saved value replaces the one from the parameters, so a heat changed by a script or by
  // other code survives a load.
  heat_ = r.heat.get();
  return p;
}

void HeatComponent::DSet(int, int retSlot) {
  HeatComponent* self = This(retSlot, "DSet");
  if (!self) return;
  // A call without a number reports the syntax and leaves the heat as it was.
  if (!VM::IsNumber(1)) {
    VM::Error("Error, syntax is heat:set(1.0)");
    return;
  }
  self->SetHeat(VM::GetNumber(1));
}
