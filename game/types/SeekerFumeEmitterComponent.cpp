/*
 * Launches homing fumes one at a time on a timer and tracks them until they end. Init copies the
 * parameters into one record that the emitted fumes share by pointer; a message or
 * PersistenceReset starts a burst, and Update runs the timer, calls Emit and sweeps the list for
 * ended fumes. live_ follows the list's entries, and with emitted_ it decides in IsDead when the
 * burst is over. A listed pointer may outlast its fume, so ask SeekerFumeMgr::Holds before
 * following it.
 */
#include "game/types/SeekerFumeEmitterComponent.h"

#include "core/SysRand.h"
#include "core/Vector.h"
#include "entity/TriggerComponent.h"
#include "game/SeekerFume.h"
#include "game/SeekerFumeDesc.h"
#include "game/SeekerFumeMgr.h"
#include "person/PersonSim.h"

namespace {

u32 ParseFactionList(const ComponentListHeader* list) { return ParseTriggerList(list); }

}  // namespace

// clang-format off
ComponentStructDescEntry aSeekerFumeEmitterComponentStructDesc[29] = {
    {0x8DDAF3EE, COMPTYPE_WORD,           0,   0, nullptr,          0, false, NameKind::NotAName},  // "isactive"
    {0x8541406C, COMPTYPE_WORD,           4,   0, nullptr,          0, false, NameKind::Message},  // "startmessage"
    {0xF7BE9018, COMPTYPE_WORD,           8,   0, nullptr,          0, false, NameKind::Message},  // "stopmessage"
    {0x8C1D1043, COMPTYPE_WORD,           12,  0, nullptr,          0, false, NameKind::Message},  // "donemessage"
    {0xC6789F78, COMPTYPE_WORD,           16,  0, nullptr,          0, false, NameKind::Message},  // "killallfumesmessage"
    {0x7CB5A078, COMPTYPE_VECTOR,         20,  0, nullptr,          0},  // "spread"
    {0x96901F54, COMPTYPE_WORD,           32,  0, nullptr,          0, false, NameKind::NotAName},  // "number"
    {0x6F949845, COMPTYPE_FLOAT1,         36,  0, nullptr,          0},  // "time"
    {0x2E05B6D2, COMPTYPE_VECTOR,         40,  0, nullptr,          0},  // "wobbleamount"
    {0x9A1632AD, COMPTYPE_FLOAT1,         52,  0, nullptr,          0},  // "wobbletime"
    {0xFCD4A2B2, COMPTYPE_FLOAT1,         56,  0, nullptr,          0},  // "wobblestopdist"
    {0x5A1D25A7, COMPTYPE_FLOAT1,         60,  0, nullptr,          0},  // "gravity"
    {0x0F26FEF6, COMPTYPE_FLOAT1,         64,  0, nullptr,          0},  // "speed"
    {0x29BB6F44, COMPTYPE_FLOAT1,         68,  0, nullptr,          0},  // "lockonradius"
    {0xED2E4E40, COMPTYPE_FLOAT1,         72,  0, nullptr,          0},  // "lockontime"
    {0x93875A49, COMPTYPE_FLOAT1,         76,  0, nullptr,          0},  // "range"
    {0x3DE73088, COMPTYPE_FLOAT1,         80,  0, nullptr,          0},  // "lifetime"
    {0xE16F3A56, COMPTYPE_WORD,           84,  0, nullptr,          0, false, NameKind::Mesh},  // "mesh"
    {0xCC55397A, COMPTYPE_WORD,           88,  0, nullptr,          0, false, NameKind::Effect},  // "particles"
    {0x7913BE01, COMPTYPE_FLOAT1,         92,  0, nullptr,          0},  // "collisionradius"
    {0xD4FFCF0F, COMPTYPE_WORD,           96,  0, nullptr,          0, false, NameKind::NotAName},  // "collisionnumber"
    {0x6FB37BEE, COMPTYPE_WORD,           100, 0, nullptr,          0, false, NameKind::NotAName},  // "isreturning"
    {0xFEE35EFF, COMPTYPE_WORD,           104, 0, nullptr,          0, false, NameKind::NotAName},  // "isnolockon"
    {0x4E695934, COMPTYPE_WORD,           108, 0, nullptr,          0, false, NameKind::NotAName},  // "isspinattackable"
    {0xA1A60010, COMPTYPE_WORD,           112, 0, nullptr,          0, false, NameKind::NotAName},  // "isexplodeoncontact"
    {0x7197611C, COMPTYPE_WORD,           116, 0, nullptr,          0, false, NameKind::Effect},  // "explosion"
    {0x11C8546C, COMPTYPE_FLOAT1,         120, 0, nullptr,          0},  // "damage"
    {0x1C422B26, COMPTYPE_FLOAT1,         124, 0, nullptr,          0},  // "damagetime"
    {0x0435FA43, COMPTYPE_CONVERTED_LIST, 128, 0, ParseFactionList, 0, false, NameKind::Faction},  // "factionlist"
};
// clang-format on

COMPONENT_FACTORY(SeekerFumeEmitterComponent)

SeekerFumeEmitterComponent::~SeekerFumeEmitterComponent() {
  // The fumes go first: ClearSeekers walks fumes_ and detaches the fumes still held from desc_, so
  // both must exist until it is done.
  if (SeekerFumeMgr::IsCreated()) ClearSeekers();
  if (desc_) Mem_Free(desc_);
  if (fumes_) DynArray_Delete(fumes_);
}

// Leaves the emitter off; isActive takes effect in PersistenceReset. The list and the record are
// allocated only when null, so a repeated Init reuses them. If the record can't be allocated,
// desc_ stays null and Update does nothing beyond the base class.
void SeekerFumeEmitterComponent::Init() {
  on_ = 0;
  emitted_ = live_ = 0;
  timer_ = 0.0f;
  owner_ = nullptr;
  if (!fumes_) fumes_ = DynArray_New(int(sizeof(SeekerFume*)));
  if (fumes_) DynArray_Empty(fumes_);
  if (!desc_) desc_ = static_cast<SeekerFumeDesc*>(_Mem_Alloc(u32(sizeof(SeekerFumeDesc))));
  if (!desc_) return;
  // The record has no parameter for "isfadeonlimit", "lockangle" and
  // "traceaccuracy": the type's defaults keep an emitted fume a homing fume
  // that fades at its limit.
  SeekerFumeDesc_SetDefaults(desc_);
  SeekerFumeDesc& d = *desc_;
  const SeekerFumeEmitterParams& p = mParams;
  d.wobble.set(p.wobbleAmount.get());
  d.wobbleTime = p.wobbleTime.get();
  d.wobbleStopDistance = p.wobbleStopDist.get();
  d.gravity = p.gravity.get();
  d.speed = p.speed.get();
  d.lockRadious = p.lockOnRadius.get();
  d.lockWaitTime = p.lockOnTime.get();
  d.lockOnRange = p.range.get();
  d.lifetime = p.lifetime.get();
  d.rayId = p.mesh.get();
  d.trailParticles = p.particles.get();
  d.rayRadius = p.collisionRadius.get();
  d.trailBallLength = s32(p.collisionNumber.get());
  d.isReturning = p.isReturning.get();
  d.isNoLockOn = p.isNoLockOn.get();
  d.isSpinAttackable = p.isSpinAttackable.get();
  d.isExplodeOnContact = p.isExplodeOnContact.get();
  d.expParticle = p.explosion.get();
  d.damage = p.damage.get();
  d.damageTime = p.damageTime.get();
  d.targetFaction = s32(p.factionList.get());
}

// Starts a fresh burst, even when one is running. The zero timer lets the first fume go in the
// next Update, and live_ is left alone because fumes of an earlier burst may still be flying.
void SeekerFumeEmitterComponent::TurnOn() {
  on_ = 1;
  emitted_ = 0;
  timer_ = 0.0f;
}

// Fumes already launched fly on, and Update keeps sweeping them while the emitter is off.
void SeekerFumeEmitterComponent::TurnOff() { on_ = 0; }

// Init clears the owner, so call this after it. Emit reads a matrix through the bare pointer,
// which must therefore stay valid while fumes can still be emitted; null goes back to the
// container.
void SeekerFumeEmitterComponent::SetOwner(void* owner, short isPerson) {
  owner_ = owner;
  ownerIsPerson_ = isPerson;
}

SeekerFume* SeekerFumeEmitterComponent::GetFume(int i) const {
  if (!fumes_ || i < 0 || i >= DynArray_NumElements(fumes_)) return nullptr;
  return *static_cast<SeekerFume**>(DynArray_Element(fumes_, i));
}

void SeekerFumeEmitterComponent::ClearSeekers() {
  // Runs backwards so that removing entry i leaves the indices still to be visited unchanged. A
  // null list starts at -1 and skips the loop.
  for (int i = fumes_ ? DynArray_NumElements(fumes_) - 1 : -1; i >= 0; --i) {
    SeekerFume* fume = GetFume(i);
    // A world flush may have deleted the fume already.
    if (SeekerFumeMgr::Holds(fume)) {
      fume->Kill();
      fume->Unlock();
      fume->ClearDesc();
    }
    DynArray_Remove(fumes_, i);
    --live_;
  }
}

void SeekerFumeEmitterComponent::Message(int msg) {
  const u32 m = u32(msg);
  if (m == mParams.startMessage.get()) {
    TurnOn();
  } else if (m == mParams.stopMessage.get()) {
    TurnOff();
  } else if (m == mParams.killAllFumesMessage.get()) {
    // With no fume live the message is ignored and a running burst goes on.
    if (live_ > 0) {
      ClearSeekers();
      TurnOff();
    }
  }
}

// Between two fumes of a burst nothing may be live, so an emitter that is on must also have used
// up its number. With number 3 and two emitted it is not dead yet, even if both have ended.
bool SeekerFumeEmitterComponent::IsDead() {
  if (live_ > 0) return false;
  return emitted_ >= s32(mParams.number.get()) || !on_;
}

void SeekerFumeEmitterComponent::Emit() {
  // Without an owner the emitter's own container aims and frames its fumes.
  void* owner = owner_ ? owner_ : container_;
  const short isPerson = owner_ ? ownerIsPerson_ : 0;
  const Mtx_t* frame =
      isPerson ? &static_cast<PersonSim*>(owner)->mMtx : &static_cast<ComponentContainer*>(owner)->local;
  const V_t spread = mParams.spread.get();
  V_t dir = {frame->m[8], frame->m[9], frame->m[10]};
  // A remainder of 0 to 100 becomes a factor from -1 to 1 in steps of 0.02. A remainder of 75, for
  // example, gives 0.5, which with a spread of 0.4 adds 0.2 to that axis.
  dir.x += f32(SysRand_Next() % 101 - 50) * 0.02f * spread.x;
  dir.y += f32(SysRand_Next() % 101 - 50) * 0.02f * spread.y;
  dir.z += f32(SysRand_Next() % 101 - 50) * 0.02f * spread.z;
  V_Norm(&dir);
  auto* fume = new SeekerFume(container_->GetCompMtx(), &dir, desc_, owner, isPerson);
  if (!fume) return;
  fume->Lock();
  DynArray_Add(fumes_, &fume);
  ++emitted_;
  ++live_;
}

void SeekerFumeEmitterComponent::Update(float dt) {
  Component::Update(dt);
  if (!container_ || !desc_ || !fumes_) return;
  if (on_) {
    timer_ -= dt;
    // A fume lives on the manager's list; with no manager there is nobody
    // to fly or delete it.
    if (timer_ <= 0.0f && emitted_ < s32(mParams.number.get()) && SeekerFumeMgr::mpInstance) {
      // Set afresh, not added to what is left, so overshoot is dropped and at most one fume leaves
      // per update. A time of 0.5 spaces them roughly half a second apart; a time of 0 sends one
      // each update.
      timer_ = mParams.time.get();
      Emit();
    }
    // Checked before the sweep below, so when the last fume ends in this update the message waits
    // for the next one. Without a done message the emitter stays on after its burst, but emits
    // nothing more until TurnOn resets emitted_.
    if (const u32 done = mParams.doneMessage.get(); done && IsDead()) {
      container_->SendMsg(int(done), 0);
      TurnOff();
    }
  }
  for (int i = DynArray_NumElements(fumes_) - 1; i >= 0; --i) {
    SeekerFume* fume = GetFume(i);
    const bool gone = !SeekerFumeMgr::Holds(fume);  // deleted by a world flush
    if (!gone && !fume->IsDead()) continue;
    // The fume's memory is gone, so only the entry is dropped; Unlock or ClearDesc would touch
    // freed memory.
    if (gone) {
      DynArray_Remove(fumes_, i);
      --live_;
      continue;
    }
    fume->Unlock();
    // Released, the fume waits for the manager's next update; it must not
    // read a record this emitter may free before then.
    fume->ClearDesc();
    DynArray_Remove(fumes_, i);
    --live_;
  }
}

void SeekerFumeEmitterComponent::PersistenceReset() {
  // The listed fumes are ended first: forgotten, they would keep this
  // emitter's lock for ever and point at its record.
  ClearSeekers();
  live_ = 0;
  if (mParams.isActive.get())
    TurnOn();
  else
    TurnOff();
}

void* SeekerFumeEmitterComponent::PersistenceSave(void* p) { return OnRecord_Save(p, on_); }

void* SeekerFumeEmitterComponent::PersistenceLoad(void* p) {
  OnRecord r;
  p = ComponentRecord_Load(p, &r);
  // Sets the flag directly instead of calling TurnOn, so emitted_ and timer_ keep the values they
  // had.
  on_ = r.on.get();
  return p;
}
