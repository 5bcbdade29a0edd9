// Actions: the world calls each action it holds once per step, before the
// step moves anything, in the order they were added.
#pragma once
#include "sdk/physics/hkBase.h"

class hkpWorld;
class hkpRigidBody;

class hkpAction : public hkReferencedObject {
 public:
  virtual void applyAction(const hkStepInfo& stepInfo) = 0;
  // A copy over other bodies; null when the action cannot be copied.
  virtual hkpAction* clone() const = 0;
  hkpWorld* getWorld() const { return m_world; }
  void setWorld(hkpWorld* world) { m_world = world; }

 private:
  hkpWorld* m_world = nullptr;
};

// An action on one rigid body; holds a reference to it.
class hkpUnaryAction : public hkpAction {
 public:
  explicit hkpUnaryAction(hkpRigidBody* body = nullptr);
  ~hkpUnaryAction() override;
  hkpRigidBody* getRigidBody() const { return m_body; }
  void setRigidBody(hkpRigidBody* body);

 protected:
  hkpRigidBody* m_body = nullptr;
};
