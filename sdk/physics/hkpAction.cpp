/*
 * Holds one counted reference to the action's body; the new body is referenced before the old one
 * is released, so setting the same body again cannot free it.
 */
#include "sdk/physics/hkpAction.h"

#include "sdk/physics/hkpRigidBody.h"

hkpUnaryAction::hkpUnaryAction(hkpRigidBody* body) { setRigidBody(body); }

hkpUnaryAction::~hkpUnaryAction() { setRigidBody(nullptr); }

void hkpUnaryAction::setRigidBody(hkpRigidBody* body) {
  if (body) body->addReference();
  if (m_body) m_body->removeReference();
  m_body = body;
}
