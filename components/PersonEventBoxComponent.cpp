/*
 * Turns accepted characters entering or leaving one volume into messages to the component's
 * container. The kit's callbacks find the component from the volume, apply its filter and set a
 * pending bit in flags_. Update then works in a fixed order: it creates or drops the volume to
 * match the enabled bit, moves it after the container, and sends what the pending bits call for.
 * Message changes only the enabled bit, so the volume appears or goes at the next Update.
 */
#include "components/PersonEventBoxComponent.h"

#include <cmath>

#include "components/PlacedBox.h"
#include "core/Quat.h"
#include "data/RomInstance.h"
#include "data/StreamEntries.h"
#include "platform/HavokPhysics.h"

// clang-format off
ComponentStructDescEntry aPersonEventBoxComponentStructDesc[9] = {
    {0x8DDAF3EE, COMPTYPE_WORD, 0,  0, nullptr, 0, false, NameKind::NotAName},  // "isactive"
    {0xEEBA1609, COMPTYPE_WORD, 4,  0, nullptr, 0, false, NameKind::NotAName},  // use collision shape
    {0x750F694A, COMPTYPE_WORD, 8,  0, nullptr, 0, false, NameKind::Message},  // "createmessage"
    {0xA3911CA7, COMPTYPE_WORD, 12, 0, nullptr, 0, false, NameKind::Message},  // "destroymessage"
    {0x724FC9E2, COMPTYPE_WORD, 16, 0, nullptr, 0, false, NameKind::NotAName},  // once
    {0x79553286, COMPTYPE_WORD, 20, 0, nullptr, 0, false, NameKind::NotAName},  // "isai"
    {0x992FC97A, COMPTYPE_WORD, 24, 0, nullptr, 0, false, NameKind::Instance},  // "ainame"
    {0xD2B16B66, COMPTYPE_WORD, 28, 0, nullptr, 0, false, NameKind::Message},  // hit message
    {0x2A35F262, COMPTYPE_WORD, 32, 0, nullptr, 0, false, NameKind::Message},  // left message
};
// clang-format on

// The factory keeps the listener every box shares for its own life.
class PersonEventBoxComponentFactory final : public ComponentFactoryOf<PersonEventBoxComponent> {
 public:
  static PersonEventBoxListener* RequestListener() { return &listener_; }

 private:
  static inline PersonEventBoxListener listener_;
};
PersonEventBoxComponentFactory gPersonEventBoxComponentFactory;

namespace {

// Shape mode uses 18 and 19, box mode 26 and 27; isAi picks the second of each pair.
enum : u32 {
  LAYER_PLAYER = 18,
  LAYER_AI = 19,
  LAYER_EVENTBOX_PLAYER = 26,
  LAYER_EVENTBOX_AI = 27,
};

PersonEventBoxComponent* FromPhantom(const hkpPhantom* phantom) {
  return phantom ? static_cast<PersonEventBoxComponent*>(
                       HavokPhysics::GetObjectProperty(phantom, PERSONEVENTBOX_PROPERTY_COMPONENT))
                 : nullptr;
}

// Shape mode has no phantom to carry a property, so CreateBody puts the component's address in the
// shape's user data. Zero there gives null, and the event is ignored.
PersonEventBoxComponent* FromVolume(const hkpCollidable* own) {
  const hkpShape* shape = own ? own->getShape() : nullptr;
  return shape ? reinterpret_cast<PersonEventBoxComponent*>(uintptr_t(shape->getUserData())) : nullptr;
}

}  // namespace

// ---- Kit callbacks ----------------------------------------------------------------

void PersonEventBoxListener::collidableAddedCallback(const hkpCollidableAddedEvent& event) {
  PersonEventBoxComponent* box = FromPhantom(event.m_phantom);
  if (box && box->Accepts(event.m_collidable)) box->MarkEnter();
}

void PersonEventBoxListener::collidableRemovedCallback(const hkpCollidableRemovedEvent& event) {
  // A collidable that was never taken in cannot leave, so its removal must not set a mark.
  if (!event.m_collidableWasAdded) return;
  PersonEventBoxComponent* box = FromPhantom(event.m_phantom);
  if (box && box->Accepts(event.m_collidable)) box->MarkLeave();
}

void PersonEventPCS::phantomEnterEvent(const hkpCollidable* own, const hkpCollidable* other, const hkpCollisionInput&) {
  PersonEventBoxComponent* box = FromVolume(own);
  if (box && box->Accepts(other)) box->MarkEnter();
}

void PersonEventPCS::phantomLeaveEvent(const hkpCollidable* own, const hkpCollidable* other) {
  PersonEventBoxComponent* box = FromVolume(own);
  if (box && box->Accepts(other)) box->MarkLeave();
}

// ---- The component ----------------------------------------------------------------

PersonEventBoxComponent::PersonEventBoxComponent(int name, ComponentContainer* owner, const void* defaults)
    : ComponentOf(name, owner, defaults), listener_(PersonEventBoxComponentFactory::RequestListener()) {}

// The phantom's property and the shape's user data hold this address without owning the component,
// so the volume must go first.
PersonEventBoxComponent::~PersonEventBoxComponent() { DestroyPhantom(); }

bool PersonEventBoxComponent::Accepts(const hkpCollidable* other) const {
  const u32 name = mParams.aiName.get();
  // Without isAi, or with a zero name, no name is compared: the layer chosen at creation is then
  // the only restriction set here.
  if (!mParams.isAi.get() || !name) return true;
  // Collidables here are their own roots; only a kit entity has a name.
  if (!other || other->getType() != HK_COLLIDABLE_ENTITY || !other->getOwner()) return false;
  return u32(HavokPhysics::GetObjectName(other->getOwner())) == name;
}

bool PersonEventBoxComponent::CalcMinMax(V_t* min, V_t* max) { return PlacedBox_Calc(container_, min, max); }

void PersonEventBoxComponent::CreatePhantom() {
  if (mParams.useCollisionShape.get())
    CreateBody();
  else
    CreateBox();
}

void PersonEventBoxComponent::CreateBody() {
  hkpWorld* world = HavokPhysics::GetWorld();
  RomInstance* rom = container_ ? container_->GetRomInstance() : nullptr;
  if (body_ || !world || !rom) return;
  if (!ics_) ics_ = IcsStr::Create(RomInstance_IcsName(rom), 0, 0);
  // Built over a shape that is not there yet the body would have none: the
  // box waits for it, asking again at every update.
  if (!ics_ || !(ics_->flags & SDE_READY) || !ics_->shape) return;
  auto* pcs = new PersonEventPCS;
  if (!pcs) return;
  auto* bv = new hkpBvShape(ics_->shape, pcs);
  // The bounding volume keeps its own reference to the callback shape, so dropping ours leaves it
  // as the owner. The body takes over bv in the same way below.
  pcs->removeReference();
  // Set before the body enters the world, because an event from then on needs the address to find
  // the component.
  bv->setUserData(u64(reinterpret_cast<uintptr_t>(this)));
  const u32 layer = mParams.isAi.get() ? LAYER_AI : LAYER_PLAYER;
  body_ = HavokPhysics::CreateRigidBody(bv, container_->GetCompMtx(), layer, hkpMotion::MOTION_FIXED, 1.0f, 0.5f, 0.4f,
                                        0.0f, 0.05f, nullptr, nullptr);
  bv->removeReference();
  // On failure ics_ stays held, so the next Update tries again with the same request.
  if (!body_) return;
  world->addEntity(body_);
  body_->activate();
  ics_->Delete(0);
  ics_ = nullptr;
}

void PersonEventBoxComponent::CreateBox() {
  if (phantom_) return;
  phantom_ = PlacedBox_NewPhantom(container_, mParams.isAi.get() ? LAYER_EVENTBOX_AI : LAYER_EVENTBOX_PLAYER,
                                  PERSONEVENTBOX_PROPERTY_COMPONENT, this, listener_, "PersonEventBoxComponent");
}

void PersonEventBoxComponent::DestroyPhantom() {
  if (ics_) {
    ics_->Delete(0);
    ics_ = nullptr;
  }
  if (hkpRigidBody* body = body_) {
    body_ = nullptr;
    if (hkpWorld* world = body->getWorld()) world->removeEntity(body);
    body->removeReference();
  }
  PlacedBox_DropPhantom(&phantom_);
}

void PersonEventBoxComponent::Follow() {
  const Mtx_t* m = container_->GetCompMtx();
  if (body_) {
    Q_t q;
    Q_Mtx(&q, m);
    float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // A zero quaternion becomes the identity; length is set to 1 in the same list so that the
    // divisions below stay defined.
    if (length == 0.0f) q = {0, 0, 0, length = 1.0f};
    // The kit turns the other way round: the vector part changes sign.
    const hkQuaternion rotation(-q.x / length, -q.y / length, -q.z / length, q.w / length);
    hkVector4 position;
    position.set(m->m[12], m->m[13], m->m[14]);
    body_->setPositionAndRotation(position, rotation);
  }
  hkAabb box;
  if (phantom_ && PlacedBox_Aabb(container_, &box)) phantom_->setAabb(box);
}

void PersonEventBoxComponent::Hit() {
  const u32 msg = mParams.hitMessage.get();
  // With once set, the sent bit blocks repeats. A zero message returns before the bit is set, so
  // nothing counts as sent.
  if (!msg || (mParams.once.get() && (flags_ & PEB_HIT_SENT))) return;
  container_->SendMsg(int(msg), 0);
  flags_ |= PEB_HIT_SENT;
}

void PersonEventBoxComponent::Left() {
  const u32 msg = mParams.leftMessage.get();
  if (!msg || (mParams.once.get() && (flags_ & PEB_LEFT_SENT))) return;
  container_->SendMsg(int(msg), 0);
  flags_ |= PEB_LEFT_SENT;
}

void PersonEventBoxComponent::Update(float dt) {
  Component::Update(dt);
  if (!container_) return;
  const bool enabled = (flags_ & PEB_ENABLED) != 0;
  if (enabled && !body_ && !phantom_)
    CreatePhantom();
  else if (!enabled && (body_ || phantom_ || ics_))
    DestroyPhantom();
  // A container that cannot move keeps its volume where creation put it, which saves placing it
  // again at each update.
  if (enabled && container_->IsMovable()) Follow();
  // An entry and an exit in one frame cancel out.
  if ((flags_ & PEB_ENTER_PENDING) && (flags_ & PEB_LEAVE_PENDING)) flags_ &= ~(PEB_ENTER_PENDING | PEB_LEAVE_PENDING);
  // At most one of the two marks is left by now. Flags 0x1C, enabled with both marks, have become
  // 0x04 and send nothing, while 0x0C goes on to send the hit message. The marks are bits, not
  // counts: two entries between updates give one message.
  if (flags_ & PEB_LEAVE_PENDING) {
    flags_ &= ~PEB_LEAVE_PENDING;
    Left();
  }
  if (flags_ & PEB_ENTER_PENDING) {
    flags_ &= ~PEB_ENTER_PENDING;
    Hit();
  }
}

void PersonEventBoxComponent::Message(int msg) {
  if (u32(msg) == mParams.createMessage.get())
    flags_ |= PEB_ENABLED;
  else if (u32(msg) == mParams.destroyMessage.get())
    flags_ &= ~PEB_ENABLED;
}

void* PersonEventBoxComponent::PersistenceLoad(void* p) {
  PersonEventBoxRecord r;
  p = ComponentRecord_Load(p, &r);
  // Marks made before the load are dropped so that they cannot send messages into the restored
  // state. The next Update brings the volume in line with the enabled bit.
  flags_ &= ~(PEB_ENABLED | PEB_HIT_SENT | PEB_ENTER_PENDING | PEB_LEAVE_PENDING);
  if (r.enabled.get()) flags_ |= PEB_ENABLED;
  if (r.hitSent.get()) flags_ |= PEB_HIT_SENT;
  return p;
}

void* PersonEventBoxComponent::PersistenceSave(void* p) {
  PersonEventBoxRecord r;
  // Pending marks are not stored: flags 0x0D save enabled as 4 and hitSent as 1, and the entry
  // mark 0x8 is left out.
  r.enabled = flags_ & PEB_ENABLED;
  r.hitSent = flags_ & PEB_HIT_SENT;
  return ComponentRecord_Save(p, r);
}

// The left-sent bit stays for the component's life.
void PersonEventBoxComponent::PersistenceReset() {
  flags_ &= ~(PEB_ENABLED | PEB_HIT_SENT | PEB_ENTER_PENDING | PEB_LEAVE_PENDING);
  // The constructor leaves flags_ at zero and Init does nothing, so this is where isActive takes
  // effect.
  if (mParams.isActive.get()) flags_ |= PEB_ENABLED;
}
