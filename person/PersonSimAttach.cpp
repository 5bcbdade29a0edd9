// What a body carries and how a few outside events reach it: riding a moving
// container, weapons fixed at the character's weapon markers, the head gear,
// the hint over the head and the objects attached at markers (the last three
// made by streaming and stored by their creation callbacks), the hair style,
// a hit by fumes, and the notes of the body's animations. The frame update
// moves what is stored here with the body.
#include <cmath>

#include "anim/SkelBone.h"
#include "anim/character/Character.h"
#include "components/MeshComponent.h"
#include "core/Assert.h"
#include "core/Crc32.h"
#include "core/NamesGiven.h"
#include "core/Singleton.h"
#include "data/RomInstanceStr.h"
#include "entity/ComponentContainer.h"
#include "entity/ComponentContainerMgr.h"
#include "entity/DescMgr.h"
#include "person/BodyServices.h"
#include "person/LocoMotion.h"
#include "person/PersonSim.h"
#include "person/PersonSimDesc.h"
#include "person/PersonStates.h"
#include "script/ScriptMgr.h"
#include "sdk/os/OS.h"
#include "sound/SoundMgr.h"

namespace {

constexpr u32 kEquipMsg = 0x4BD19A03;
constexpr u32 kMeleeHitMask = 0xF114E180;
constexpr int kMoveHitMelee = 45;

// Marker kinds of the weapon locations, and the script names of those.
constexpr int kWeaponMarkers[PERSON_WEAPONS] = {PERSON_MARKER_HAND_A, PERSON_MARKER_HAND_B, 65, 66, PERSON_MARKER_HAIR};
constexpr u32 kLocationNames[PERSON_WEAPONS] = {
    0x00E53B40,  // "left_hand"
    0xAF572B52,  // "right_hand"
    0xEE08405C,  // "left_foot"
    0x41BA504E,  // "right_foot"
    0xA7F3F69C,  // "head"
};
constexpr u32 kHandRight = 0xB4CA7514;  // "right"

const char kSetHandSyntax[] = "Error: Syntax is person:sethand(left/right_hand, weapon_name, offset) ***\n";
const char kSetHandCount[] =
    "Error: Expected 2 or 3 parameters! Syntax is person:sethand(left/right_hand, weapon_name, offset) ***\n";
const char kSetWeaponSyntax[] =
    "Error: Syntax is person:setweapon(left_hand/right_hand/left_foot/right_foot, weapon_name) ***\n";
const char kSetWeaponCount[] =
    "Error: Expected 1 or 2 parameters! Syntax is person:setweapon(left_hand/right_hand/left_foot/right_foot, "
    "weapon_name) ***\n";

bool IsNil(int slot) { return VM::GetStack(slot)->type == VM::TYPE_NIL; }

// The person of the running method, with nil written as its result first.
PersonSim* ThisPerson(int retSlot) {
  VM::ReturnNil(retSlot);
  return static_cast<PersonSim*>(TarnikObject::GetThis(int(PERSONSIM_TYPE_ID)));
}

// The container a script table argument names, or null.
ComponentContainer* ContainerArg(int slot) {
  return static_cast<ComponentContainer*>(TarnikObject::GetThis(VM::GetStack(slot), int(ComponentContainer::TYPE_ID)));
}

int LocationOf(u32 name) {
  for (int i = 0; i < PERSON_WEAPONS; ++i)
    if (kLocationNames[i] == name) return i;
  return -1;
}

// "right" is the right hand; any other name, the left.
int HandOf(u32 name) { return name == kHandRight ? 1 : 0; }

// A container made from the archetype's instance record at m, or null.
ComponentContainer* MakeWeapon(u32 archetype, const Mtx_t* m) {
  RomInstanceStr* instance = RomInstanceStr::Create(int(archetype), 0, 0);
  if (!instance) return nullptr;
  ComponentContainer* c = ComponentContainerMgr::CreateContainer(m, instance, 1, 0, nullptr);
  instance->Delete(0);
  return c;
}

void StopAndRelease(ComponentContainer** c) {
  if (!*c) return;
  (*c)->SendMsg(int(PERSON_MSG_STOP), 1);
  (*c)->Release();
  *c = nullptr;
}

// Whether a streamed creation went into the manager's queue (a full queue or
// an unknown instance drops it without a word).
bool Streamed(u32 archetype, const Mtx_t* m, int deleteWhenUnlocked, StreamingContainerCB cb, void* user) {
  const int before = ComponentContainerMgr::mNumStreamingContainers;
  ComponentContainerMgr::CreateContainer(int(archetype), m, deleteWhenUnlocked, cb, user, 0, nullptr);
  return ComponentContainerMgr::mNumStreamingContainers > before;
}

}  // namespace

// ---- Riding a container -------------------------------------------------------------------------------------------

void PersonSim::DoAttach(ComponentContainer* container, int turns, int moves, const V_t*) {
  if (!container) return;
  const Mtx_t* m = container->GetCompMtx();
  mpAttachMtx = m;
  mnAttachHandle = container->Handle();
  ClrFlag(PSF_PHYSICAL);
  if (mpLocoMotion) mpLocoMotion->ProcessPhysicalStateChange();
  // The heading of the matrix's z axis.
  mfAttachAngle = mfPrevAngle = std::atan2(m->m[10], m->m[8]);
  mvLastAttachPos = {m->m[12], m->m[13], m->m[14]};
  SetFlag(PSF_ATTACHED);
  if (turns)
    SetFlag(PSF_ATTACH_TURNS);
  else
    ClrFlag(PSF_ATTACH_TURNS);
  if (moves)
    SetFlag(PSF_ATTACH_MOVES);
  else
    ClrFlag(PSF_ATTACH_MOVES);
}

void PersonSim::DoDetach() {
  if (!TstFlag(PSF_ATTACHED)) return;
  ClrFlag(PSF_ATTACHED);
  SetFlag(PSF_PHYSICAL);
  if (mpLocoMotion) mpLocoMotion->ProcessPhysicalStateChange();
  mfAttachAngle = 0.0f;
  mpAttachMtx = nullptr;
  mnAttachHandle = 0;
  ClrFlag(PSF_ATTACH_MOVES | PSF_ATTACH_TURNS | PSF_EXTERNAL_MATRIX);
}

// ---- Weapons ------------------------------------------------------------------------------------------------------

void PersonSim::SetWeapon(int location, ComponentContainer* container, int lock) {
  if (location < 0 || location >= PERSON_WEAPONS || !container) {
    OSReport("PersonSim::SetWeapon - Error, no weapon location %d\n", location);
    return;
  }
  BodyServices_Get().giveWeapon(container, this);
  auto* mesh = static_cast<MeshComponent*>(container->GetComponentByType(int(MeshComponent::TYPE_ID)));
  if (location == PERSON_WEAPON_LEFT_HAND) mpHandMeshA = mesh;
  if (location == PERSON_WEAPON_RIGHT_HAND) mpHandMeshB = mesh;

  Mtx_t at;
  MarkerPlacement(kWeaponMarkers[location], &mMtx, &at);
  mapWeapons[location] = container;
  container->local = at;
  container->flags |= CONTAINER_MOVABLE;
  if (lock) container->Lock();

  container->EnableOcclusion(0);
  container->EnableMovable();
  container->SendMsg(int(kEquipMsg), 0);
  // Every level below follows too: each first child and all its siblings.
  for (ComponentContainer* level = container->firstChild; level; level = level->firstChild)
    for (ComponentContainer* c = level; c; c = c->nextSibling) c->EnableMovable();
}

void PersonSim::ReleaseWeapon(int location) {
  ComponentContainer*& slot = mapWeapons[location];
  if (slot) {
    slot->EnableOcclusion(1);
    slot->Release();
    slot = nullptr;
  }
  if (location == PERSON_WEAPON_LEFT_HAND) mpHandMeshA = nullptr;
  if (location == PERSON_WEAPON_RIGHT_HAND) mpHandMeshB = nullptr;
}

// ---- Head gear, hint, attached objects ----------------------------------------------------------------------------

void PersonSim::ReleaseHeadGear() {
  StopAndRelease(&mpHeadGear);
  mpHeadGearMesh = nullptr;
}

void PersonSim::ReleaseHint() { StopAndRelease(&mpHintContainer); }

void PersonSim::HeadGearCB(void* body, ComponentContainer* container) {
  auto* self = static_cast<PersonSim*>(body);
  if (!self || !container) return;
  // A creation that overtook this one left its head gear: it goes.
  if (self->mpHeadGear != container) self->ReleaseHeadGear();
  self->mpHeadGear = container;
  container->EnableMovable();
  container->SendMsg(int(PERSON_MSG_START), 1);
  container->EnableRendering(!self->GetDontRenderFlag());
  self->mpHeadGearMesh = static_cast<MeshComponent*>(container->GetComponentByType(int(MeshComponent::TYPE_ID)));
}

void PersonSim::HintCreationCB(void* body, ComponentContainer* container) {
  auto* self = static_cast<PersonSim*>(body);
  if (!self) return;
  self->ClrFlag(PSF_HINT_STREAMING);
  if (!container) return;
  if (self->mpHintContainer != container) self->ReleaseHint();
  self->mpHintContainer = container;
  container->SendMsg(int(PERSON_MSG_START), 1);
}

int PersonSim::RequestAttachedObject(int marker, int archetype) {
  // Counting the pending ones keeps room for every creation that lands.
  if (mnNumAttached + mnNumAttachStreams >= PERSON_ATTACH_SLOTS) return 0;
  for (AttachRequest& r : maAttachStreams) {
    if (r.body) continue;
    r = {this, u32(archetype), SkelMarker_GetSkelMarker(marker)};
    if (!Streamed(u32(archetype), &mRenderMtx, 1, AttachObjectCB, &r)) {
      r = {};
      return 0;
    }
    ++mnNumAttachStreams;
    return 1;
  }
  return 0;
}

void PersonSim::AttachObjectCB(void* request, ComponentContainer* container) {
  auto* r = static_cast<AttachRequest*>(request);
  PersonSim* self = r ? r->body : nullptr;
  if (!self) {
    if (container) container->Release();
    return;
  }
  // The request's own slot is freed, whichever of them lands first.
  const AttachRequest done = *r;
  *r = {};
  --self->mnNumAttachStreams;
  BRASH_ASSERT(self->mnNumAttachStreams >= 0, "a creation landed that was never counted");
  if (!container) return;
  if (self->mnNumAttached >= PERSON_ATTACH_SLOTS) {
    OSReport("PersonSim::AttachObjectCB - Error, no room for attached object 0x%08X\n", done.archetype);
    container->Release();
    return;
  }
  self->maAttached[self->mnNumAttached++] = {container, done.archetype, done.marker};
  container->SendMsg(int(PERSON_MSG_START), 1);
  container->EnableRendering(!self->GetDontRenderFlag());
}

void PersonSim::RemoveAttachedObject(int markerId, int archetype) {
  const s32 kind = SkelMarker_GetSkelMarker(markerId);
  for (int i = 0; i < mnNumAttached;) {
    AttachSlot& a = maAttached[i];
    if (a.marker != kind || (archetype && a.word != u32(archetype))) {
      ++i;
      continue;
    }
    StopAndRelease(&a.container);
    // The last entry takes the place and is looked at in turn.
    a = maAttached[--mnNumAttached];
    maAttached[mnNumAttached] = {};
    if (archetype) return;
  }
}

// ---- Hair ---------------------------------------------------------------------------------------------------------

int PersonSim::GetAnimXRef(int anim) { return mpHairDesc ? PersonHairDesc_FindAnimXRef(mpHairDesc, u32(anim)) : -1; }

void PersonSim::MakeHairCharacter() {
  const auto* hairChar = static_cast<const CharacterDesc*>(
      DescMgr::FindID(int(mpHairDesc->hairCharDesc.get()), int(CHARACTERDESC_TYPE_ID)));
  if (!hairChar) {
    OSReport("PersonSim - Error, no hair character 0x%08X\n", mpHairDesc->hairCharDesc.get());
    return;
  }
  mpHairCharacter = new Character(hairChar, int(mpHairDesc->hairAnimDesc.get()), nullptr, nullptr, -1);
  if (!mpHairCharacter || !mpCharacter || !mpCharacter->mnMainAnim) return;
  mpHairCharacter->PlayAnim(GetAnimXRef(mpCharacter->mnMainAnim), 0, nullptr, mpCharacter->GetAnimDuration(),
                            SyncAnimCB, this, 5.0f, 0, nullptr, nullptr, 0, 3);
}

// ---- Fumes and notes ----------------------------------------------------------------------------------------------

void PersonSim::HitByFumes(float amount) {
  if (!mpDesc || !mpDesc->hurtByFumes.get()) return;
  switch (mnState) {
    case PERSON_STATE_SPAWN:
    case kStateDead:
    case kStateAlert:
    case kStateThrow:
    case kStateStunned:
    case kStateCutscene:
      return;
    case kStateJump:
    case kStateLand:
    case kStateUserAnim:
      ChangeState(PERSON_STATE_IDLE);
      break;
    default:
      break;
  }
  if (mpFumesHitCB && VM::maObjects) {
    const int base = VM::GetSafeStackIndex();
    if (VM::HasStackRoom(base, 1)) {
      VM::SetTable(base, GetTarnikTable());
      DScriptMgr::DelayedCall(mpFumesHitCB, 1, base);
    }
  }
  if (!TstFlag(PSF_INVULNERABLE | PSF_IGNORE_DAMAGE)) {
    HealthTo(mfHealth - amount * mpDesc->damageFactor.get());
    mnLastDamageType = ATTACK_FUME;
  }
  if (!mpDesc->meleeIsHitSubstate.get())
    DoHit(kMoveHitMelee, 0);
  else
    StartMaskedReaction(kMoveHitMelee, kMeleeHitMask, true);
}

void PersonSim::NoteTrackCB(const KeyNote* note, void* body) {
  auto* self = static_cast<PersonSim*>(body);
  if (!note || !self) return;
  if (const u32 sound = note->sound.get())
    Ostvale::Sound::Sounds::Instance()->Play(Ostvale::Crc32(sound), &self->mvPos);
  if (const u32 msg = note->message.get())
    if (self->mpBodyContainer) self->mpBodyContainer->SendMsg(int(msg), 0);
}

// ---- Script methods -----------------------------------------------------------------------------------------------

void PersonSim::DSetHand(int nargs, int retSlot) {
  PersonSim* self = ThisPerson(retSlot);
  if (!self) return;
  if (nargs != 3 && nargs != 4) {
    VM::Error(kSetHandCount);
    return;
  }
  const int hand = HandOf(VM::GetUserdata(1));
  if (IsNil(2)) {
    self->ReleaseWeapon(hand);
    return;
  }
  // The offset is checked but not used.
  if (nargs == 4 && !VM::IsNumber(3)) {
    VM::Error(kSetHandSyntax);
    return;
  }
  if (VM::IsUserdata(2)) {
    Mtx_t at;
    self->MarkerPlacement(kWeaponMarkers[hand], &self->mMtx, &at);
    ComponentContainer* weapon = MakeWeapon(VM::GetUserdata(2), &at);
    if (!weapon) return;
    self->ReleaseWeapon(hand);
    self->SetWeapon(hand, weapon, 0);
  } else if (ComponentContainer* weapon = ContainerArg(2)) {
    // The same weapon again keeps the one lock the body has on it.
    const int lock = weapon != self->mapWeapons[hand];
    if (lock) self->ReleaseWeapon(hand);
    self->SetWeapon(hand, weapon, lock);
  }
}

void PersonSim::DSetWeapon(int nargs, int retSlot) {
  PersonSim* self = ThisPerson(retSlot);
  if (!self) return;
  if (nargs < 2) {
    VM::Error(kSetWeaponCount);
    return;
  }
  const int location = LocationOf(VM::GetUserdata(1));
  if (location < 0) {
    VM::Error(kSetWeaponSyntax);
    return;
  }
  if (nargs == 2 || IsNil(2)) {
    self->ReleaseWeapon(location);
    return;
  }
  if (nargs != 3) {
    VM::Error(kSetWeaponCount);
    return;
  }
  if (VM::IsUserdata(2)) {
    ComponentContainer* weapon = MakeWeapon(VM::GetUserdata(2), &self->mRenderMtx);
    if (!weapon) return;
    // The old weapon would stay in the world with a lock nobody drops.
    self->ReleaseWeapon(location);
    self->SetWeapon(location, weapon, 0);
  } else if (ComponentContainer* weapon = ContainerArg(2)) {
    const int lock = weapon != self->mapWeapons[location];
    if (lock) self->ReleaseWeapon(location);
    self->SetWeapon(location, weapon, lock);
  }
}

void PersonSim::DGetWeapon(int, int retSlot) {
  PersonSim* self = ThisPerson(retSlot);
  if (!self || !self->mapWeapons[PERSON_WEAPON_RIGHT_HAND]) return;
  VM::ReturnTable(retSlot, self->mapWeapons[PERSON_WEAPON_RIGHT_HAND]->GetTarnikTable());
}

void PersonSim::DSetHeadGear(int, int retSlot) {
  PersonSim* self = ThisPerson(retSlot);
  if (!self) return;
  self->ReleaseHeadGear();
  ComponentContainerMgr::CreateContainer(int(VM::GetUserdata(1)), &self->mRenderMtx, 1, HeadGearCB, self, 0, nullptr);
}

void PersonSim::DRemoveHeadGear(int, int retSlot) {
  PersonSim* self = ThisPerson(retSlot);
  if (!self) return;
  self->ReleaseHeadGear();
  // A head gear still streaming would land after its removal.
  ComponentContainerMgr::CancelStreamingContainer(self, HeadGearCB);
}

void PersonSim::DSetHintComponent(int, int retSlot) {
  PersonSim* self = ThisPerson(retSlot);
  if (!self) return;
  self->ReleaseHint();
  if (self->TstFlag(PSF_HINT_STREAMING)) ComponentContainerMgr::CancelStreamingContainer(self, HintCreationCB);
  self->mfHintHeight = VM::GetNumber(2);
  Mtx_t at = self->mMtx;
  at.m[13] += self->mfHintHeight;
  // The body's lock is the hint's only one: released, the hint is deleted.
  ComponentContainerMgr::CreateContainer(int(VM::GetUserdata(1)), &at, 1, HintCreationCB, self, 0, nullptr);
  self->SetFlag(PSF_HINT_STREAMING);
}

void PersonSim::DCancelHintComponent(int, int retSlot) {
  PersonSim* self = ThisPerson(retSlot);
  if (!self) return;
  self->ReleaseHint();
  // The streaming flag stays until the next hint is made.
  ComponentContainerMgr::CancelStreamingContainer(self, HintCreationCB);
}

void PersonSim::DAttachObject(int, int retSlot) {
  PersonSim* self = ThisPerson(retSlot);
  if (!self) return;
  if (!self->RequestAttachedObject(int(VM::GetUserdata(1)), int(VM::GetUserdata(2))))
    VM::Error(
        "*** PersonSim::DAttachObject - Error, object 0x%08X not attached: %d objects are attached or coming ***\n",
        VM::GetUserdata(2), self->mnNumAttached + self->mnNumAttachStreams);
}

void PersonSim::DDetachObject(int nargs, int retSlot) {
  PersonSim* self = ThisPerson(retSlot);
  if (!self) return;
  self->RemoveAttachedObject(int(VM::GetUserdata(1)), nargs >= 3 ? int(VM::GetUserdata(2)) : 0);
}

void PersonSim::DSetHairStyle(int, int retSlot) {
  PersonSim* self = ThisPerson(retSlot);
  if (!self) return;
  // The old hair stays drawn until the new one can be seen; a hair made
  // since, never seen, goes at once.
  if (self->mpHairCharacter) {
    if (self->mpOldHairCharacter)
      delete self->mpHairCharacter;
    else
      self->mpOldHairCharacter = self->mpHairCharacter;
    self->mpHairCharacter = nullptr;
  }
  self->ClrFlag(PSF_HAIR_SWAP_PENDING);
  // Only a hair record: another type's may be smaller than one.
  const u32 id = VM::GetUserdata(1);
  self->mpHairDesc = static_cast<const PersonHairDesc*>(DescMgr::FindID(int(id), int(PERSONHAIRDESC_TYPE_ID)));
  if (self->mpHairDesc)
    self->MakeHairCharacter();
  else if (id)
    VM::Error("person:sethairstyle - no hair descriptor %s; the body goes without hair.\n", NamesGiven_Show(id).text);
}
