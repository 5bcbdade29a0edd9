#include "person/BodyServices.h"

namespace {
BodyServices gServices = {};
}  // namespace

void BodyServices_Set(const BodyServices* services) { gServices = services ? *services : BodyServices{}; }

int BodyServices_InteractActivate(InteractComponent* point, int mode, PersonSim* body) {
  return gServices.interactActivate ? gServices.interactActivate(point, mode, body) : 0;
}

BodyInteract BodyServices_InteractRead(const InteractComponent* point) {
  BodyInteract out = {};
  if (gServices.interactRead) gServices.interactRead(point, &out);
  return out;
}

void BodyServices_InteractAnimPos(InteractComponent* point, V_t* position, V_t* direction) {
  *position = {};
  *direction = {};
  if (gServices.interactAnimPos) gServices.interactAnimPos(point, position, direction);
}

void BodyServices_InteractSend(InteractComponent* point, int message) {
  if (gServices.interactSend) gServices.interactSend(point, message);
}

int BodyServices_ParseAttackTypes(const char* text) {
  return gServices.parseAttackTypes ? gServices.parseAttackTypes(text) : 0;
}

void BodyServices_PrintAttackTypes(int flags, char* text) {
  text[0] = '\0';
  if (gServices.printAttackTypes) gServices.printAttackTypes(flags, text);
}

void BodyServices_GiveWeapon(ComponentContainer* weapon, PersonSim* body) {
  if (gServices.giveWeapon) gServices.giveWeapon(weapon, body);
}

int BodyServices_SeekerFumeHit(SeekerFume* fume, PersonSim* body, int kind) {
  return gServices.seekerFumeHit ? gServices.seekerFumeHit(fume, body, kind) : 0;
}
