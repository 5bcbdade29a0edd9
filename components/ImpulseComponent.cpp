/*
 * Turns a matching message into one push on the container's rigid body. Message calls Fire, which
 * looks up the body component, builds a frame from the position and rotation parameters,
 * optionally carries it into the container's space, and takes its impulse directions from the rows
 * of the result. Nothing is kept between shots except the parameters themselves: DSetForce
 * overwrites the force there, and the next Fire reads it.
 */
#include "components/ImpulseComponent.h"

#include "components/PhysicalDynamicComponent.h"
#include "components/PhysicalDynamicShapeComponent.h"
#include "core/Matrix.h"
#include "script/VM.h"

// clang-format off
ComponentStructDescEntry aImpulseComponentStructDesc[7] = {
    {0x022C1780, COMPTYPE_WORD,    4,  0, nullptr, 0, false, NameKind::NotAName},  // "islocalspace"
    {0xD4AFFB7A, COMPTYPE_WORD,    0,  0, nullptr, 0, false, NameKind::Message},  // trigger message
    {0x97688328, COMPTYPE_FLOAT1,  8,  0, nullptr, 0},  // "force"
    {0xFD1B137F, COMPTYPE_FLOAT1,  12, 0, nullptr, 0},  // angular x
    {0x8A1C23E9, COMPTYPE_FLOAT1,  16, 0, nullptr, 0},  // angular y
    {0x13157253, COMPTYPE_FLOAT1,  20, 0, nullptr, 0},  // angular z
    {0x3E4AD1B3, COMPTYPE_POSQUAT, 24, 0, nullptr, 0},  // "direction"
};
// clang-format on

COMPONENT_FACTORY(ImpulseComponent)

namespace {

constexpr f32 kDegToRad = 0.017453292f;

const ComponentMethod kMethods[] = {{"setforce", 2, ImpulseComponent::DSetForce, nullptr, "n"}};

}  // namespace

VM::VMObject* ImpulseComponent_pClassTable = nullptr;

const ComponentScriptClass& ImpulseComponent::ScriptClass() {
  static const ComponentScriptClass c = {"ImpulseComponent", "impulse", &ImpulseComponent_pClassTable, kMethods,
                                         int(std::size(kMethods))};
  return c;
}
COMPONENT_SCRIPT_NATIVES(ImpulseComponent);

void ImpulseComponent::Message(int msg) {
  if (u32(msg) == mParams.triggerMessage.get()) Fire();
}

void ImpulseComponent::Fire() {
  if (!container_) return;
  PhysicalDynamicBase* mover =
      static_cast<PhysicalDynamicBase*>(container_->GetComponentByType(int(PhysicalDynamicComponent::TYPE_ID)));
  if (!mover)
    mover =
        static_cast<PhysicalDynamicBase*>(container_->GetComponentByType(int(PhysicalDynamicShapeComponent::TYPE_ID)));
  if (!mover) return;
  // Read before CreatePhysical, so a body first made by that call is not pushed by this trigger:
  // the mover is set up and made dynamic, and a later trigger finds the body.
  hkpRigidBody* body = mover->GetRigidBody();
  mover->CreatePhysical();
  mover->ActivateDynamic();
  if (!body) return;
  const Q_t q = {mParams.rotation[0].get(), mParams.rotation[1].get(), mParams.rotation[2].get(),
                 mParams.rotation[3].get()};
  const V_t at = {mParams.position[0].get(), mParams.position[1].get(), mParams.position[2].get()};
  Mtx_t m;
  Mtx_QV(&m, &q, &at);
  // In the container's space, its scale included.
  if (mParams.isLocalSpace.get()) ComponentContainer_MtxConcat(&m, container_->GetCompMtx(), &m);
  const f32* row0 = &m.m[0];
  const f32* row1 = &m.m[4];
  const f32* row2 = &m.m[8];
  const f32 force = mParams.force.get();
  hkVector4 linear;
  // Row 2 carries any scale of the container: with a unit rotation, a container scaled by 2 and a
  // local-space force of 10, the impulse has length 20.
  linear.set(row2[0] * force, row2[1] * force, row2[2] * force, 0.0f);
  body->activate();
  body->applyLinearImpulse(linear);
  const f32 ax = mParams.angularX.get() * kDegToRad, ay = mParams.angularY.get() * kDegToRad,
            az = mParams.angularZ.get() * kDegToRad;
  hkVector4 angular;
  // The angles go with the axes in a shifted order: y with row 0, z with row 1, x with row 2. In
  // an identity frame an angular x of 90 alone gives (0, 0, 1.5708).
  angular.set(row0[0] * ay + row1[0] * az + row2[0] * ax, row0[1] * ay + row1[1] * az + row2[1] * ax,
              row0[2] * ay + row1[2] * az + row2[2] * ax, 0.0f);
  body->activate();
  body->applyAngularImpulse(angular);
}

void ImpulseComponent::DSetForce(int, int retSlot) {
  // Set first so that the early exits below also leave the script a result.
  VM::ReturnNil(retSlot);
  auto* self = static_cast<ImpulseComponent*>(TarnikObject::GetThis(int(SCRIPT_TYPE_ID)));
  if (!self) {
    TarnikObject::ReportMissing("ImpulseComponent", "DSetForce");
    return;
  }
  // The raw bits of anything else would reach the kit as a force.
  if (!VM::IsNumber(1)) {
    VM::Error("*** ImpulseComponent::DSetForce - Error, value passed in is not a number ***\n");
    return;
  }
  self->SetForce(VM::GetNumber(1));
}
