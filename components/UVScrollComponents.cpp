/*
 * Moves the texture offset of a mesh belonging to the same container. Both components find that
 * mesh through SiblingMesh, step their offset with Scrolled and store it with WriteOffset, and
 * none of this touches mesh data before the mesh is ready. The first scrolls at a speed that
 * scripts can read and change. The second runs in phases: it speeds up to a base speed, holds it,
 * and on a message changes to an end speed and reports that it is done. Its flags choose the phase
 * and its rates are derived from them, so SetRates has to follow each change of phase.
 */
#include "components/UVScrollComponents.h"

#include <iterator>

#include "components/MeshColorComponent.h"
#include "components/MeshComponent.h"
#include "components/MeshShockwaveComponent.h"
#include "render/Mesh3dStr.h"
#include "script/VM.h"

// clang-format off
ComponentStructDescEntry aUVScrollComponentStructDesc[6] = {
    {0x8DDAF3EE, COMPTYPE_WORD, 0, 0, nullptr, 0, false, NameKind::NotAName},  // "isactive"
    {0x8541406C, COMPTYPE_WORD, 4, 0, nullptr, 0, false, NameKind::Message},  // "startmessage"
    {0xF7BE9018, COMPTYPE_WORD, 8, 0, nullptr, 0, false, NameKind::Message},  // "stopmessage"
    {0x2329343A, COMPTYPE_FLOAT1, 12, 0, nullptr, 0},  // "uspeed"
    {0xA5BD4694, COMPTYPE_FLOAT1, 16, 0, nullptr, 0},  // "vspeed"
    {0xBF49DA72, COMPTYPE_WORD, 20, 0, nullptr, 0, false, NameKind::Message},  // "resetuvmessage"
};
// The u and v speeds of each pair must stay next to each other, because the code reads them as
// two-element arrays with u at index 0 and v at index 1.
ComponentStructDescEntry aUVAccelerateScrollComponentStructDesc[13] = {
    {0x8DDAF3EE, COMPTYPE_WORD, 0, 0, nullptr, 0, false, NameKind::NotAName},  // "isactive"
    {0x8541406C, COMPTYPE_WORD, 4, 0, nullptr, 0, false, NameKind::Message},  // "startmessage"
    {0xF7BE9018, COMPTYPE_WORD, 8, 0, nullptr, 0, false, NameKind::Message},  // "stopmessage"
    {0x736130F5, COMPTYPE_WORD, 12, 0, nullptr, 0, false, NameKind::Message},  // "deceleratemessage"
    {0x8C1D1043, COMPTYPE_WORD, 16, 0, nullptr, 0, false, NameKind::Message},  // "donemessage"
    {0x9C352490, COMPTYPE_FLOAT1, 20, 0, nullptr, 0},  // "acceleratetime"
    {0xB8739520, COMPTYPE_FLOAT1, 24, 0, nullptr, 0},  // "deceleratetime"
    {0x59D1ED84, COMPTYPE_FLOAT1, 28, 0, nullptr, 0},  // "startspeedu"
    {0xC0D8BC3E, COMPTYPE_FLOAT1, 32, 0, nullptr, 0},  // "startspeedv"
    {0x91AF66A7, COMPTYPE_FLOAT1, 36, 0, nullptr, 0},  // "basespeedu"
    {0x08A6371D, COMPTYPE_FLOAT1, 40, 0, nullptr, 0},  // "basespeedv"
    {0x5D1BB070, COMPTYPE_FLOAT1, 44, 0, nullptr, 0},  // "endspeedu"
    {0xC412E1CA, COMPTYPE_FLOAT1, 48, 0, nullptr, 0},  // "endspeedv"
};
// clang-format on

COMPONENT_FACTORY(UVScrollComponent)
COMPONENT_FACTORY(UVAccelerateScrollComponent)

namespace {

// The counts include the object, hence 2 for a setter with one value and 1 for a getter with none.
const ComponentMethod kMethods[] = {
    {"modifyu", 2, UVScrollComponent::DModifyU, nullptr, "a"},
    {"modifyv", 2, UVScrollComponent::DModifyV, nullptr, "a"},
    {"setu", 2, UVScrollComponent::DSetU, nullptr, "a"},
    {"setv", 2, UVScrollComponent::DSetV, nullptr, "a"},
    {"getu", 1, UVScrollComponent::DGetU, nullptr, ""},
    {"getv", 1, UVScrollComponent::DGetV, nullptr, ""},
};

// An entry can exist before its data is ready, so a non-null pointer alone is not enough to write
// through.
bool Loaded(const Mesh3dStr* mesh) { return mesh && (mesh->flags & SDE_READY); }

// The mesh entry of the container's plain mesh, else its shockwave, else its
// tinted mesh.
Mesh3dStr* SiblingMesh(ComponentContainer* c, bool plainOnly) {
  if (!c) return nullptr;
  // A component that has no mesh entry yet is passed over like a missing one, and the search goes
  // on to the next kind.
  if (auto* m = static_cast<MeshComponent*>(c->GetComponentByType(int(MeshComponent::TYPE_ID))))
    if (Mesh3dStr* e = m->GetMesh3dStr()) return e;
  if (plainOnly) return nullptr;
  if (auto* m = static_cast<MeshShockwaveComponent*>(c->GetComponentByType(int(MeshShockwaveComponent::TYPE_ID))))
    if (Mesh3dStr* e = m->GetMesh3dStr()) return e;
  if (auto* m = static_cast<MeshColorComponent*>(c->GetComponentByType(int(MeshColorComponent::TYPE_ID))))
    return m->GetMesh3dStr();
  return nullptr;
}

// One step of an offset, brought back into [0, 1] by one wrap.
f32 Scrolled(f32 offset, f32 speed, f32 dt) {
  // 0.9 at speed 0.5 over 0.4 reaches 1.1 and wraps to 0.1, while 0.1 moved by -0.2 wraps to 0.9.
  // A single wrap is enough as long as one step moves by no more than 1. Exactly 1 is left as it
  // is.
  offset += speed * dt;
  if (offset > 1.0f) offset -= 1.0f;
  if (offset < 0.0f) offset += 1.0f;
  return offset;
}

void WriteOffset(Mesh3dStr* mesh, const f32 (&offset)[2]) {
  Mesh3dData_Wii* data = Mesh3d_Data(mesh->Mesh());
  if (!data) return;
  data->texOffsetU = offset[0];
  data->texOffsetV = offset[1];
}

// The object a uvscroll method runs on; null (result nil) without one.
UVScrollComponent* ScrollThis(int retSlot, const char* method) {
  // Nil is set first so that each early exit already has a result; the getters then overwrite it
  // with their number.
  VM::ReturnNil(retSlot);
  auto* self = static_cast<UVScrollComponent*>(TarnikObject::GetThis(int(UVScrollComponent::SCRIPT_TYPE_ID)));
  if (!self) TarnikObject::ReportMissing("UVScrollComponent", method);
  return self;
}

// A setter's argument: nothing when it is not a number.
template <void (UVScrollComponent::*Set)(float)>
void SetterNative(int retSlot, const char* method) {
  // The setter is a template argument, so each native below is a single call sharing the same
  // checks. A value that is not a number is ignored without a report.
  UVScrollComponent* self = ScrollThis(retSlot, method);
  if (self && VM::IsNumber(1)) (self->*Set)(VM::GetNumber(1));
}

}  // namespace

VM::VMObject* UVScrollComponent_pClassTable = nullptr;

const ComponentScriptClass& UVScrollComponent::ScriptClass() {
  static const ComponentScriptClass c = {"UVScrollComponent", "uvscroll", &UVScrollComponent_pClassTable, kMethods,
                                         int(std::size(kMethods))};
  return c;
}
COMPONENT_SCRIPT_NATIVES(UVScrollComponent);

// ---- Scrolling at a speed -----------------------------------------------------------

UVScrollComponent::UVScrollComponent(int name, ComponentContainer* owner, void* defaults)
    : ScriptedComponentOf(name, owner, defaults), mesh_(nullptr), on_(0), offset_{0.0f, 0.0f}, speed_{0.0f, 0.0f} {}

void UVScrollComponent::Init() {
  // Only the speeds are taken here. The switch stays off from the constructor until a start
  // message, PersistenceReset or PersistenceLoad sets it.
  speed_[0] = mParams.uSpeed.get();
  speed_[1] = mParams.vSpeed.get();
}

void UVScrollComponent::Update(float dt) {
  Component::Update(dt);
  // Repeated each frame until a mesh turns up, since a sibling may get its entry after this
  // component starts.
  if (!mesh_) mesh_ = SiblingMesh(container_, false);
  if (!Loaded(mesh_)) return;
  if (on_) {
    offset_[0] = Scrolled(offset_[0], speed_[0], dt);
    offset_[1] = Scrolled(offset_[1], speed_[1], dt);
  }
  // Written while switched off too, so the mesh keeps showing the offset at which the scroll
  // stopped.
  WriteOffset(mesh_, offset_);
}

void UVScrollComponent::Message(int msg) {
  if (msg == 0) return;
  const u32 m = u32(msg);
  // Tested apart from start and stop, so one message can both reset the offset and switch the
  // scroll.
  if (m == mParams.resetUVMessage.get()) {
    offset_[0] = offset_[1] = 0.0f;
    // Shows the reset at once; a mesh that is not ready gets the zero offset from a later Update.
    if (Loaded(mesh_)) WriteOffset(mesh_, offset_);
  }
  if (m == mParams.startMessage.get()) {
    on_ = 1;
  } else if (m == mParams.stopMessage.get()) {
    on_ = 0;
    // The next Update looks the mesh up again, even while off, so a mesh exchanged in the meantime
    // is picked up. This comes after the reset above, which still needs the pointer.
    mesh_ = nullptr;
  }
}

u32 UVScrollComponent::PersistenceSize() {
  // With neither message set, Message cannot switch the scroll, so there is no state worth a
  // record. Save and load both ask this first, which keeps them in step over how far the pointer
  // moves.
  return mParams.startMessage.get() || mParams.stopMessage.get() ? sizeof(OnRecord) : 0;
}

void* UVScrollComponent::PersistenceSave(void* p) {
  if (!PersistenceSize()) return p;
  return OnRecord_Save(p, on_);
}

void* UVScrollComponent::PersistenceLoad(void* p) {
  if (!PersistenceSize()) {
    // No record was written, so the switch comes from the parameters and the pointer is handed
    // back unmoved.
    PersistenceReset();
    return p;
  }
  OnRecord r;
  p = ComponentRecord_Load(p, &r);
  on_ = r.on.get() ? 1 : 0;
  return p;
}

void UVScrollComponent::PersistenceReset() { on_ = mParams.isActive.get() ? 1 : 0; }

void UVScrollComponent::DModifyU(int, int retSlot) { SetterNative<&UVScrollComponent::ModifyU>(retSlot, "DModifyU"); }
void UVScrollComponent::DModifyV(int, int retSlot) { SetterNative<&UVScrollComponent::ModifyV>(retSlot, "DModifyV"); }
void UVScrollComponent::DSetU(int, int retSlot) { SetterNative<&UVScrollComponent::SetU>(retSlot, "DSetU"); }
void UVScrollComponent::DSetV(int, int retSlot) { SetterNative<&UVScrollComponent::SetV>(retSlot, "DSetV"); }

void UVScrollComponent::DGetU(int, int retSlot) {
  // The script gets the current scroll speed here, not the texture offset.
  if (UVScrollComponent* self = ScrollThis(retSlot, "DGetU")) VM::ReturnNumber(retSlot, self->speed_[0]);
}

void UVScrollComponent::DGetV(int, int retSlot) {
  if (UVScrollComponent* self = ScrollThis(retSlot, "DGetV")) VM::ReturnNumber(retSlot, self->speed_[1]);
}

// ---- Accelerating and decelerating ------------------------------------------------

UVAccelerateScrollComponent::UVAccelerateScrollComponent(int name, ComponentContainer* owner, void* defaults)
    : ComponentOf(name, owner, defaults), flags_(0), accel_{0, 0}, offset_{0, 0}, speed_{0, 0}, mesh_(nullptr) {}

// The rate of the running phase; 0 for a phase of no time, which ends at its
// first update instead.
void UVAccelerateScrollComponent::SetRates() {
  // Cleared first, so a component in neither phase gets no rate. A start speed of 0, a base speed
  // of 2 and a time of 4 give a rate of 0.5.
  accel_[0] = accel_[1] = 0.0f;
  const UVAccelerateScrollParams& p = mParams;
  if (flags_ & UVSCROLL_ACCELERATING) {
    const f32 t = p.accelerateTime.get();
    if (t > 0.0f)
      for (int i = 0; i < 2; ++i) accel_[i] = (p.baseSpeed[i].get() - p.startSpeed[i].get()) / t;
  } else if (flags_ & UVSCROLL_DECELERATING) {
    const f32 t = p.decelerateTime.get();
    if (t > 0.0f)
      for (int i = 0; i < 2; ++i) accel_[i] = (p.endSpeed[i].get() - p.baseSpeed[i].get()) / t;
  }
}

void UVAccelerateScrollComponent::Accelerate() {
  // The flags are replaced rather than added to, so the two phases are never set together. The
  // speed is not touched: a restart goes on from whatever speed was left.
  flags_ = UVSCROLL_RUNNING | UVSCROLL_ACCELERATING;
  SetRates();
}

void UVAccelerateScrollComponent::Decelerate() {
  // The rate runs from base to end speed even if the base was not reached yet. With base 2, end 0
  // and time 2 the rate is -1, so a scroll caught at speed 1 gets to its end in about half the
  // time.
  flags_ = UVSCROLL_RUNNING | UVSCROLL_DECELERATING;
  SetRates();
}

void UVAccelerateScrollComponent::Init() {
  // Only the plain mesh will do for this component, and null is acceptable here because Update
  // tries again.
  mesh_ = SiblingMesh(container_, true);
  accel_[0] = accel_[1] = 0.0f;
  speed_[0] = mParams.startSpeed[0].get();
  speed_[1] = mParams.startSpeed[1].get();
  if (mParams.isActive.get()) Accelerate();
}

void UVAccelerateScrollComponent::Message(int msg) {
  if (msg == 0) return;
  const u32 m = u32(msg);
  // Three separate tests, so the last match wins: a message shared by start and decelerate leaves
  // the component decelerating.
  if (m == mParams.startMessage.get()) Accelerate();
  // Clearing the flags freezes the scroll but keeps speed and offset for a later start.
  if (m == mParams.stopMessage.get()) flags_ = 0;
  if (m == mParams.decelerateMessage.get()) Decelerate();
}

// The phase ends once speed u has passed the target in the direction of its
// rate (never when that rate is 0), or at once for a phase of no time.
bool UVAccelerateScrollComponent::StepPhase(float dt, float time, const be_f32 (&target)[2]) {
  // Both speeds advance, but only u is compared with its goal. With goal 2, rate 0.5 and dt 0.25,
  // a speed of 1.9 becomes 2.025, has passed, and is set back to 2. Landing exactly on the goal
  // does not count as passing, so the phase then takes one more step.
  speed_[0] += accel_[0] * dt;
  speed_[1] += accel_[1] * dt;
  const f32 goal = target[0].get();
  const bool passed = (accel_[0] > 0.0f && speed_[0] > goal) || (accel_[0] < 0.0f && speed_[0] < goal);
  if (!passed && time > 0.0f) return false;
  // Removes the overshoot of the last step and brings v to its target together with u.
  speed_[0] = target[0].get();
  speed_[1] = target[1].get();
  return true;
}

void UVAccelerateScrollComponent::Update(float dt) {
  Component::Update(dt);
  // The mesh component may come later in the container than this one.
  if (!mesh_) mesh_ = SiblingMesh(container_, true);
  // A phase does not advance while the mesh is not ready, so the speeding up is not used up before
  // it can be seen.
  if (!(flags_ & UVSCROLL_RUNNING) || !Loaded(mesh_)) return;
  if (flags_ & UVSCROLL_ACCELERATING) {
    // The running flag stays set, so the scroll carries on at the base speed with no further
    // change.
    if (StepPhase(dt, mParams.accelerateTime.get(), mParams.baseSpeed)) flags_ &= ~u32(UVSCROLL_ACCELERATING);
  } else if (flags_ & UVSCROLL_DECELERATING) {
    if (StepPhase(dt, mParams.decelerateTime.get(), mParams.endSpeed)) {
      // Cleared before the message goes out: if a receiver answers by starting this component
      // again, the new flags are not overwritten afterwards. The running flag remains, so
      // scrolling continues at the end speed.
      flags_ &= ~u32(UVSCROLL_DECELERATING);
      if (container_) container_->SendMsg(int(mParams.doneMessage.get()), 0);
    }
  }
  // Uses the speed after this frame's phase step, including a speed just set to its target.
  offset_[0] = Scrolled(offset_[0], speed_[0], dt);
  offset_[1] = Scrolled(offset_[1], speed_[1], dt);
  WriteOffset(mesh_, offset_);
}

void* UVAccelerateScrollComponent::PersistenceSave(void* p) {
  // The offset and the rates are left out of the record; the rates can be worked out again from
  // the flags.
  UVAccelerateScrollRecord r;
  r.flags = flags_;
  r.speed[0] = speed_[0];
  r.speed[1] = speed_[1];
  return ComponentRecord_Save(p, r);
}

void* UVAccelerateScrollComponent::PersistenceLoad(void* p) {
  UVAccelerateScrollRecord r;
  p = ComponentRecord_Load(p, &r);
  // Keeps just the three known bits of the saved word.
  flags_ = r.flags.get() & (UVSCROLL_RUNNING | UVSCROLL_ACCELERATING | UVSCROLL_DECELERATING);
  speed_[0] = r.speed[0].get();
  speed_[1] = r.speed[1].get();
  // Must follow the restored flags, which decide the phase whose rate is computed. A saved phase
  // then goes on from the saved speed.
  SetRates();
  return p;
}

void UVAccelerateScrollComponent::PersistenceReset() {
  flags_ = 0;
  accel_[0] = accel_[1] = 0.0f;
  offset_[0] = offset_[1] = 0.0f;
  speed_[0] = mParams.startSpeed[0].get();
  speed_[1] = mParams.startSpeed[1].get();
  // Comes last because Accelerate sets the flags and rates that were cleared above; an inactive
  // component stays stopped at its start speed.
  if (mParams.isActive.get()) Accelerate();
}
