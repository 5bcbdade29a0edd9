// An entity's volume that reports characters: a character body entering sends
// the hit message to the own container, one leaving the left message. The
// volume is the placed instance's box (a box phantom) or its collision shape
// (a fixed body whose bounding volume is that shape). The kit's callbacks only
// mark what happened; the messages go out from the component's update.
#pragma once
#include "core/BigEndian.h"
#include "entity/ComponentType.h"
#include "sdk/physics/hkpBvShape.h"
#include "sdk/physics/hkpPhantom.h"

class IcsStr;
class hkpRigidBody;

enum : u32 {
  PERSONEVENTBOX_PROPERTY_COMPONENT = 0x0D10FC55,  // on a box phantom: its component
  PEB_HIT_SENT = 0x1,
  PEB_LEFT_SENT = 0x2,
  PEB_ENABLED = 0x4,
  PEB_ENTER_PENDING = 0x8,
  PEB_LEAVE_PENDING = 0x10,
};

struct PersonEventBoxParams {
  be_u32 isActive;
  be_u32 useCollisionShape;
  be_u32 createMessage;
  be_u32 destroyMessage;
  be_u32 once;
  be_u32 isAi;
  be_u32 aiName;
  be_u32 hitMessage;
  be_u32 leftMessage;
};
static_assert(sizeof(PersonEventBoxParams) == 36);

struct PersonEventBoxRecord {
  be_u32 enabled;  // the enabled bit as stored, 4 or 0
  be_u32 hitSent;  // 1 or 0
};
static_assert(sizeof(PersonEventBoxRecord) == 8);

// The child of a shape-mode box's bounding volume: its enter and leave
// events find the component in the volume's user data.
class PersonEventPCS : public hkpPhantomCallbackShape {
 public:
  MEM_CLASS_ALLOC
  void phantomEnterEvent(const hkpCollidable* own, const hkpCollidable* other, const hkpCollisionInput& input) override;
  void phantomLeaveEvent(const hkpCollidable* own, const hkpCollidable* other) override;
};

// The one overlap listener of every box-mode phantom.
class PersonEventBoxListener : public hkpPhantomOverlapListener {
 public:
  void collidableAddedCallback(const hkpCollidableAddedEvent& event) override;
  void collidableRemovedCallback(const hkpCollidableRemovedEvent& event) override;
};

extern ComponentStructDescEntry aPersonEventBoxComponentStructDesc[9];

class PersonEventBoxComponent : public ComponentOf<PersonEventBoxComponent, PersonEventBoxParams> {
 public:
  COMPONENT_TYPE(0x49C93775, 0, aPersonEventBoxComponentStructDesc)  // "personeventbox"
  PersonEventBoxComponent(int name, ComponentContainer* owner, const void* defaults);
  ~PersonEventBoxComponent() override;

  void Init() override {}
  void Update(float dt) override;
  void Message(int msg) override;
  u32 PersistenceSize() override { return sizeof(PersonEventBoxRecord); }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  // Shape mode waits, trying again at each update, until the instance's
  // collision shape is resident.
  void CreatePhantom();
  void DestroyPhantom();
  // The placed instance's box in the world; false without an instance.
  bool CalcMinMax(V_t* min, V_t* max);
  // Each sends its message when it has one and the once rule allows.
  void Hit();
  void Left();

  // For the kit's callbacks: an event of the collidable counts (name filter).
  bool Accepts(const hkpCollidable* other) const;
  void MarkEnter() { flags_ |= PEB_ENTER_PENDING; }
  void MarkLeave() { flags_ |= PEB_LEAVE_PENDING; }

  u32 GetFlags() const { return flags_; }
  hkpRigidBody* GetBody() const { return body_; }
  hkpAabbPhantom* GetPhantom() const { return phantom_; }

 private:
  void CreateBody();
  void CreateBox();
  void Follow();

  hkpRigidBody* body_ = nullptr;
  hkpAabbPhantom* phantom_ = nullptr;
  PersonEventBoxListener* listener_;
  u32 flags_ = 0;
  IcsStr* ics_ = nullptr;  // the collision shape awaited by shape mode
};
