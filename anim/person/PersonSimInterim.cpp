// Stand-ins for body operations whose real bodies come with another part of
// the body's work; each does the least its callers need.
#include "anim/person/PersonSim.h"
#include "core/LeastForm.h"

// The first argument is ignored and nothing is stored; the return slot is still set to nil, so the
// caller finds a defined result there.
void PersonSim::DSetHand(int, int retSlot) {
  LEAST_FORM("PersonSim::DSetHand");
  VM::ReturnNil(retSlot);
}

void PersonSim::DSetWeapon(int, int retSlot) {
  LEAST_FORM("PersonSim::DSetWeapon");
  VM::ReturnNil(retSlot);
}

// Gives nil even after DSetWeapon, which keeps nothing to read back.
void PersonSim::DGetWeapon(int, int retSlot) {
  LEAST_FORM("PersonSim::DGetWeapon");
  VM::ReturnNil(retSlot);
}

void PersonSim::DSetHintComponent(int, int retSlot) {
  LEAST_FORM("PersonSim::DSetHintComponent");
  VM::ReturnNil(retSlot);
}

// DSetHintComponent records no hint, so there is none to undo here.
void PersonSim::DCancelHintComponent(int, int retSlot) {
  LEAST_FORM("PersonSim::DCancelHintComponent");
  VM::ReturnNil(retSlot);
}

void PersonSim::DSetHairStyle(int, int retSlot) {
  LEAST_FORM("PersonSim::DSetHairStyle");
  VM::ReturnNil(retSlot);
}

void PersonSim::DSetHeadGear(int, int retSlot) {
  LEAST_FORM("PersonSim::DSetHeadGear");
  VM::ReturnNil(retSlot);
}

// Needs no check for headgear being worn, since DSetHeadGear leaves no state behind.
void PersonSim::DRemoveHeadGear(int, int retSlot) {
  LEAST_FORM("PersonSim::DRemoveHeadGear");
  VM::ReturnNil(retSlot);
}

void PersonSim::DAttachObject(int, int retSlot) {
  LEAST_FORM("PersonSim::DAttachObject");
  VM::ReturnNil(retSlot);
}

// May be called without a DAttachObject before it: neither changes the body.
void PersonSim::DDetachObject(int, int retSlot) {
  LEAST_FORM("PersonSim::DDetachObject");
  VM::ReturnNil(retSlot);
}
