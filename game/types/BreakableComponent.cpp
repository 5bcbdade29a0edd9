/*
 * Breaks an object into its child containers, throws the pieces outward and deletes them after a
 * time. Break creates the children and only marks the pieces; Update pushes each one once its body
 * exists, then counts towards the cull time. The flags carry the state between these steps, with
 * one bit of pushed_ for each piece in child order. A break comes from a message, or from the
 * container kind below, which passes on the impulse its collision listener recorded. Persistence
 * keeps only whether the object is broken.
 */
#include "game/types/BreakableComponent.h"

#include "components/CollisionListenerComponent.h"
#include "components/PhysicalDynamicComponent.h"
#include "core/SysRand.h"
#include "core/Vector.h"
#include "entity/ComponentContainerMgr.h"
#include "sdk/os/OS.h"

// clang-format off
ComponentStructDescEntry aBreakableComponentStructDesc[10] = {
    {0xC374D6F5, COMPTYPE_WORD,   0,  0, nullptr, 0, false, NameKind::Message},  // "breakmessage"
    {0xB6D1AAB8, COMPTYPE_FLOAT1, 4,  0, nullptr, 0},  // "pushup"
    {0xAECEA950, COMPTYPE_FLOAT1, 8,  0, nullptr, 0},  // "pushuprand"
    {0x5113363F, COMPTYPE_FLOAT1, 12, 0, nullptr, 0},  // "pushside"
    {0xEDEBA451, COMPTYPE_FLOAT1, 16, 0, nullptr, 0},  // "pushsiderand"
    {0xF2B27263, COMPTYPE_FLOAT1, 20, 0, nullptr, 0},  // "spinoffset"
    {0x772D4A75, COMPTYPE_FLOAT1, 24, 0, nullptr, 0},  // share of the hit
    {0x12E16620, COMPTYPE_FLOAT1, 28, 0, nullptr, 0},  // "deletedist"
    {0xE8329589, COMPTYPE_FLOAT1, 32, 0, nullptr, 0},  // "culltime"
    {0x06DADD3B, COMPTYPE_FLOAT1, 36, 0, nullptr, 0},  // "culldist"
};
// clang-format on

COMPONENT_FACTORY(BreakableComponent)

namespace {

constexpr u32 kBreakableCollision = 0x03591E8C;  // "breakable_collision"

// A value in [-1, 1] in steps of 0.02.

// A piece is a child with a simulated body; null for any other child.
PhysicalDynamicComponent* PieceOf(ComponentContainer* child) {
  return static_cast<PhysicalDynamicComponent*>(child->GetComponentByType(int(PhysicalDynamicComponent::TYPE_ID)));
}

class BreakableCollisionFactory final : public ComponentContainerFactory {
 public:
  BreakableCollisionFactory() { ComponentContainerMgr::PreRegisterFactory(int(kBreakableCollision), this); }
  ComponentContainer* Create(const Mtx_t* mtx, Archetype* archetype, RomInstanceStr* instance,
                             CityGridInstance* cityInstance, int id, ComponentContainer* parent, int deleteWhenUnlocked,
                             int persistent, int globalSave, unsigned int value) override {
    return new BreakableCollisionContainer(mtx, archetype, instance, cityInstance, id, parent, deleteWhenUnlocked,
                                           persistent, globalSave, value);
  }
};
// Constructing this object is what registers the factory, so it must stay although its name is not
// used again.
BreakableCollisionFactory gBreakableCollisionFactory;

}  // namespace

void BreakableComponent::Message(int msg) {
  // A break by message has no hit behind it, so the pieces get only the push from the params.
  if (u32(msg) == mParams.breakMessage.get()) Break(nullptr);
}

void BreakableComponent::Break(const V_t* impulse) {
  // A broken object ignores further breaks until Unbreak, so repeated hits neither restart the
  // timer nor push the pieces again.
  if ((flags_ & BREAKABLE_BROKEN) || !container_) return;
  container_->CreateChildren();
  // Set first and cleared by the first piece found, so an object without pieces never enters
  // PushPieces.
  flags_ |= BREAKABLE_ALL_PUSHED;
  u32 pieces = 0;
  for (ComponentContainer* c = container_->firstChild; c; c = c->nextSibling) {
    if (!PieceOf(c)) continue;
    if (pieces < kMaxPieces) {
      flags_ &= ~u32(BREAKABLE_ALL_PUSHED);
      pushed_ &= ~(1u << pieces);
    }
    ++pieces;
  }
  // The mask has no bit for the rest: they fall as they lie.
  if (pieces > kMaxPieces)
    OSReport("BreakableComponent: 0x%08x has %u pieces; only the first %u are pushed\n", container_->id, pieces,
             kMaxPieces);
  flags_ |= BREAKABLE_BROKEN;
  flags_ &= ~u32(BREAKABLE_PIECES_DELETED);
  sinceBreak_ = 0.0f;
  // Copied, because the pushes happen in later calls and may wait several frames for a body.
  hitImpulse_ = impulse ? *impulse : V_t{0.0f, 0.0f, 0.0f};
}

void BreakableComponent::Unbreak() {
  if (!(flags_ & BREAKABLE_BROKEN)) return;
  if (container_) container_->DeleteChildren();
  flags_ &= ~u32(BREAKABLE_BROKEN | BREAKABLE_PIECES_DELETED);
  // Stops a push still pending from the old break. The bits in pushed_ can stay, as Break clears
  // those it needs.
  flags_ |= BREAKABLE_ALL_PUSHED;
}

void BreakableComponent::Update(float dt) {
  Component::Update(dt);
  if (!container_) return;
  // Only a broken object runs out of time: a whole one never dies.
  if ((flags_ & BREAKABLE_BROKEN) && !(flags_ & BREAKABLE_PIECES_DELETED)) {
    sinceBreak_ += dt;
    // The count starts at the break, not at the push. With a cull time of 5, the pieces go in the
    // first update that brings the sum above 5.
    if (sinceBreak_ > mParams.cullTime.get()) {
      container_->DeleteChildren();
      flags_ |= BREAKABLE_PIECES_DELETED;
    }
  }
  if (!(flags_ & BREAKABLE_ALL_PUSHED)) PushPieces();
}

// A piece whose body is not made yet keeps the flag clear, to be tried again
// next frame; a piece pushed once is never pushed again.
void BreakableComponent::PushPieces() {
  // Assumed done until a piece without a body clears it again, which brings Update back here next
  // frame.
  flags_ |= BREAKABLE_ALL_PUSHED;
  const V_t centre = *container_->GetCompPos();
  u32 i = 0;
  for (ComponentContainer* c = container_->firstChild; c && i < kMaxPieces; c = c->nextSibling) {
    PhysicalDynamicComponent* piece = PieceOf(c);
    if (!piece) continue;
    // The index advances for every piece, pushed or not, and counts in the same order as Break.
    // Moving the increment below the test would shift the bits of the later pieces.
    const u32 bit = 1u << i++;
    if (pushed_ & bit) continue;
    hkpRigidBody* body = piece->GetRigidBody();
    if (!body) {
      flags_ &= ~u32(BREAKABLE_ALL_PUSHED);
      continue;
    }
    const V_t at = *c->GetCompPos();
    // Outward from the object's centre in the horizontal plane only; the upward part is set
    // separately below.
    V_t d = {at.x - centre.x, 0.0f, at.z - centre.z};
    const f32 r1 = SysRand_SignedUnit();
    // The random part swings both ways: pushSide 4 with pushSideRand 1 and a draw of -0.5 gives
    // 3.5.
    V_SetLength(&d, &d, mParams.pushSide.get() + mParams.pushSideRand.get() * r1);
    const f32 r2 = SysRand_SignedUnit();
    d.y = mParams.pushUp.get() + mParams.pushUpRand.get() * r2;
    V_t share;
    V_Scale(&share, &hitImpulse_, mParams.impulseFactor.get());
    V_Sum(&d, &d, &share);
    // Up to here d is a change of speed. Multiplying by the mass makes light and heavy pieces fly
    // alike: an upward 3 on a mass of 20 becomes an impulse of 60, which again yields 3.
    V_Scale(&d, &d, body->getMass());
    const f32 r3 = SysRand_SignedUnit();
    const f32 r4 = SysRand_SignedUnit();
    const f32 r5 = SysRand_SignedUnit();
    const f32 spin = mParams.spinOffset.get();
    // Pushing at a random point, up to spinOffset away from the piece's position on each axis, is
    // what sets it spinning. A larger offset gives the same flight but allows more spin.
    const V_t point = {at.x + r3 * spin, at.y + r4 * spin, at.z + r5 * spin};
    hkVector4 impulse, where;
    HavokV_V(impulse, &d);
    HavokV_V(where, &point);
    body->activate();
    body->applyPointImpulse(impulse, where);
    // Marked only after the impulse is applied, so a piece that was skipped for want of a body is
    // still due.
    pushed_ |= bit;
  }
}

void* BreakableComponent::PersistenceLoad(void* p) {
  BreakableRecord r;
  p = ComponentRecord_Load(p, &r);
  if (!(r.broken.get() & BREAKABLE_BROKEN)) {
    Unbreak();
    return p;
  }
  // Broken with its pieces long gone: they are not made again.
  if (container_) container_->DeleteChildren();
  // The broken flag makes a later Break return at once, and the deleted flag keeps the cull timer
  // from running for pieces that are not there.
  flags_ |= BREAKABLE_BROKEN | BREAKABLE_PIECES_DELETED;
  return p;
}

void* BreakableComponent::PersistenceSave(void* p) {
  BreakableRecord r;
  // Neither the timer nor the pieces are saved: an object stored in mid-break loads as broken and
  // already cleared away.
  r.broken = flags_ & BREAKABLE_BROKEN;
  return ComponentRecord_Save(p, r);
}

// ---- the container kind ------------------------------------------------------------

BreakableCollisionContainer::BreakableCollisionContainer(const Mtx_t* local, Archetype* a, RomInstanceStr* inst,
                                                         CityGridInstance* city, int containerId,
                                                         ComponentContainer* parentContainer, int deleteWhenUnlocked,
                                                         int persistent, int globalSave, unsigned int value)
    : ComponentContainerGeneral(local, a, inst, city, containerId, parentContainer, deleteWhenUnlocked, persistent,
                                globalSave, value) {
  // Looked up once and kept for Update. Either may be null, and then a collision does not break
  // the object.
  breakable_ = static_cast<BreakableComponent*>(GetComponentByType(int(BreakableComponent::TYPE_ID)));
  listener_ = static_cast<CollisionListenerComponent*>(GetComponentByType(int(CollisionListenerComponent::TYPE_ID)));
  if (!breakable_ || !listener_)
    OSReport("BreakableCollisionContainer: 0x%08x has no %s component; it never breaks\n", id,
             breakable_ ? "collisionlistener" : "breakable");
}

void BreakableCollisionContainer::Update(float dt) {
  // No check for an earlier break is needed while the listener still reports a hit, since Break
  // returns at once on a broken object.
  if (breakable_ && listener_ && listener_->IsSent()) breakable_->Break(&listener_->GetImpulse());
  ComponentContainerGeneral::Update(dt);
}

// The components go with the base's PreDelete.
void BreakableCollisionContainer::PreDelete() {
  // Cleared before the base call, so that an Update arriving afterwards finds null and not a
  // deleted component.
  breakable_ = nullptr;
  listener_ = nullptr;
  ComponentContainerGeneral::PreDelete();
}
