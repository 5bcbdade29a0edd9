/*
 * Turns repeated calls to Activate into one start and one end of a use. Each accepted call marks
 * the frame as used, and Update clears the mark, so a use lasts while at least one call falls
 * between consecutive updates. Messages leave through Send, to the component's own container. The
 * on state is separate from the use: start and stop messages switch it, it is what gets saved, and
 * neither Activate nor IsValid tests it. The last person is kept as a pointer and a handle
 * together, so that a script request can check one against the other.
 */
#include "game/types/InteractComponent.h"

#include <iterator>

#include "components/TriggerTagComponents.h"
#include "core/Matrix.h"
#include "core/Vector.h"
#include "person/PersonSim.h"
#include "script/VM.h"
#include "sound/SoundMgr.h"

// clang-format off
ComponentStructDescEntry aInteractComponentStructDesc[26] = {
    {0xFED48D5A, COMPTYPE_WORD,    0,  0,                     nullptr, 0, false, NameKind::Animation},  // "inanim"
    {0x67AB645B, COMPTYPE_WORD,    4,  0,                     nullptr, 0, false, NameKind::Animation},  // "anim"
    {0xF1C08248, COMPTYPE_WORD,    8,  0,                     nullptr, 0, false, NameKind::Animation},  // "outanim"
    {0x580B8E06, COMPTYPE_WORD,    12, 0,                     nullptr, 0, false, NameKind::NotAName},  // "animloops"
    {0xA0A5F359, COMPTYPE_POSQUAT, 16, 0,                     nullptr, 0},  // "animpos"
    {0x8541406C, COMPTYPE_WORD,    44, 0,                     nullptr, 0, false, NameKind::Message},  // "startmessage"
    {0xF7BE9018, COMPTYPE_WORD,    48, 0,                     nullptr, 0, false, NameKind::Message},  // "stopmessage"
    {0x253B536C, COMPTYPE_WORD,    52, 0,                     nullptr, 0, false, NameKind::Message},  // "activatemessage"
    {0x78F28166, COMPTYPE_WORD,    56, 0,                     nullptr, 0, false, NameKind::Message},  // "deactivatemessage"
    {0x575C8028, COMPTYPE_WORD,    60, 0,                     nullptr, 0, false, NameKind::Message},  // "notemessage"
    {0x2ABA58DD, COMPTYPE_WORD,    64, 0,                     nullptr, 0, false, NameKind::Animation},  // "inanimationdone"
    {0xEA03C27B, COMPTYPE_WORD,    68, 0,                     nullptr, 0, false, NameKind::Animation},  // "loopanimationdone"
    {0x136B2A8E, COMPTYPE_WORD,    72, 0,                     nullptr, 0, false, NameKind::Animation},  // "outanimationdone"
    {0xF88EC384, COMPTYPE_WORD,    76, 0,                     nullptr, 0, false, NameKind::Sound},  // "sound"
    {0x9226145B, COMPTYPE_WORD,    80, 0,                     nullptr, 0, false, NameKind::StringKey},  // "activatetext"
    {0xBADCB199, COMPTYPE_WORD,    84, 0,                     nullptr, 0, false, NameKind::StringKey},  // "inlooptext"
    {0xD2D2BE31, COMPTYPE_WORD,    88, 0,                     nullptr, 0, false, NameKind::Nothing},  // "interactmode"
    {0xF55C7A7D, COMPTYPE_FLAG,    92, INTERACT_LOOP_FIXED,   nullptr, 0},  // "loopisfixed"
    {0x597FB503, COMPTYPE_FLAG,    92, INTERACT_LOOP_ENDLESS, nullptr, 0},
    {0x1EA3B16C, COMPTYPE_FLAG,    92, INTERACT_FRONT_ONLY,   nullptr, 0},  // "isfrontonly"
    {0x67B59FC8, COMPTYPE_FLAG,    92, INTERACT_AUTO,         nullptr, 0},  // "isauto"
    {0x8DDAF3EE, COMPTYPE_FLAG,    92, INTERACT_ACTIVE,       nullptr, 0},  // "isactive"
    {0x132E91ED, COMPTYPE_FLAG,    92, INTERACT_MOVE_ANIMS,   nullptr, 0},  // "usemoveanim"
    {0xF24F85B0, COMPTYPE_FLAG,    92, INTERACT_NO_WALK,      nullptr, 0},  // "isnowalk"
    {0xB259D911, COMPTYPE_FLAG,    92, INTERACT_FLAG_100,     nullptr, 0},
    {0x76BF560A, COMPTYPE_WORD,    96, 0,                     nullptr, 0, false, NameKind::ScriptFunction},  // "enablescript"
};
// clang-format on

COMPONENT_FACTORY(InteractComponent)

VM::VMObject* InteractComponent_pClassTable = nullptr;

namespace {

const ComponentMethod kInteractMethods[] = {{"lastinteracter", 1, InteractComponent::DGetLastInteracter, nullptr, ""}};

// Without a container the identity stands in, so the animation position is then taken as world
// coordinates.
const Mtx_t* WorldOf(const ComponentContainer* c) {
  static const Mtx_t kIdentity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
  return c ? c->GetCompMtx() : &kIdentity;
}

}  // namespace

const ComponentScriptClass& InteractComponent::ScriptClass() {
  static const ComponentScriptClass c = {"InteractComponent", "interact", &InteractComponent_pClassTable,
                                         kInteractMethods, int(std::size(kInteractMethods))};
  return c;
}
COMPONENT_SCRIPT_NATIVES(InteractComponent);

// Settles the parameters in place, so later readers need no fallback: a zero text key becomes the
// default one.
void InteractComponent::Init() {
  if (!mParams.interactMode.get()) VM::Error("***InteractComponent::Init - No interact mode defined!***\n");
  TriggerTag_Apply(container_, "interact");
  if (!mParams.activateText.get()) mParams.activateText = kDefaultActivateText;
  if (!mParams.inLoopText.get()) mParams.inLoopText = kDefaultInLoopText;
  // The endless flag wins over the loop count in the data. Without it a count of 0 becomes 1 and
  // other counts stay: 0 gives 1, 3 stays 3, and 3 with the flag gives -1.
  if (mParams.flags.get() & INTERACT_LOOP_ENDLESS)
    mParams.animLoops = -1;
  else if (mParams.animLoops.get() == 0)
    mParams.animLoops = 1;
  lastInteracter_ = nullptr;
  lastInteracterHandle_ = 0;
}

// Ends a use one update after its last call. If Activate runs before update 1 and not again,
// update 1 only clears the mark, and update 2 finds it clear and sends the deactivate message.
void InteractComponent::Update(float dt) {
  ScriptedComponentOf::Update(dt);
  if (activated_ && !usedThisFrame_) {
    // Cleared before sending, so code reached through the message finds the use already over.
    activated_ = 0;
    Send(mParams.deactivateMessage.get());
  }
  // Must come after the test above; clearing first would end each use on its first update.
  usedThisFrame_ = 0;
}

void InteractComponent::Message(int msg) {
  if (u32(msg) == mParams.startMessage.get()) {
    if (!on_) TurnOn();
  } else if (u32(msg) == mParams.stopMessage.get()) {
    if (on_) TurnOff();
  }
}

void InteractComponent::TurnOn() { on_ = 1; }

// Drops a running use without a deactivate message, since the next Update finds nothing activated.
void InteractComponent::TurnOff() {
  on_ = 0;
  activated_ = 0;
  usedThisFrame_ = 0;
}

void* InteractComponent::PersistenceLoad(void* p) { return OnRecord_Load(p, this); }

// Only the on state is written, as 1 or 0; a use in progress is not part of the record.
void* InteractComponent::PersistenceSave(void* p) { return OnRecord_Save(p, on_ ? 1u : 0u); }

void InteractComponent::PersistenceReset() { Component_Switch(this, (mParams.flags.get() & INTERACT_ACTIVE) != 0); }

// A wrong mode returns before anything is stored, so a refused call neither changes the last
// interacter nor prolongs a use.
int InteractComponent::Activate(int mode, PersonSim* person) {
  if (u32(mode) != mParams.interactMode.get()) return 0;
  // Recorded on each accepted call, so a second person joining a running use becomes the last
  // interacter without another activate message.
  lastInteracter_ = person;
  lastInteracterHandle_ = person ? person->Handle() : 0;
  if (!activated_) {
    activated_ = 1;
    if (const u32 msg = mParams.activateMessage.get()) {
      const u32 sound = mParams.sound.get();
      if (sound && Ostvale::Sound::Sounds::m_instance)
        Ostvale::Sound::Sounds::m_instance->Play(Ostvale::Crc32(int(sound)));
      Send(msg);
    }
  }
  // Outside the first-call branch on purpose: repeated calls are what keep the use from ending in
  // Update.
  usedThisFrame_ = 1;
  return 1;
}

// Ends a use at once. With the activated state cleared, the next Update does not send the message
// a second time.
void InteractComponent::Deactivate() {
  if (!activated_) return;
  activated_ = 0;
  Send(mParams.deactivateMessage.get());
}

void InteractComponent::GetAnimPos(V_t* position, V_t* direction) {
  const Mtx_t* world = WorldOf(container_);
  const V_t at = {mParams.animPos[0].get(), mParams.animPos[1].get(), mParams.animPos[2].get()};
  const Q_t q = {mParams.animPos[3].get(), mParams.animPos[4].get(), mParams.animPos[5].get(),
                 mParams.animPos[6].get()};
  Mtx_MulV(world, &at, position);
  Mtx_t facing;
  Mtx_Q(&facing, &q);
  // The third row is the quaternion's z axis, the way the person faces. An unrotated quaternion
  // gives (0, 0, 1), the container's own forward axis.
  const V_t z = {facing.m[8], facing.m[9], facing.m[10]};
  // A direction must not pick up the container's translation, hence a different multiply from the
  // one used for the point.
  Mtx_MulV3(world, &z, direction);
}

// Only the facing from GetAnimPos counts here; the offset is measured from the container's origin.
// With the origin at zero and facing (0, 0, 1), p = (3, 0, 2) gives 2 and passes, p = (0, 0, -1)
// gives -1 and fails, and a point exactly level gives 0 and passes.
int InteractComponent::IsValid(const V_t* p) {
  if (!(mParams.flags.get() & INTERACT_FRONT_ONLY)) return 1;
  V_t position, direction, d;
  GetAnimPos(&position, &direction);
  const Mtx_t* world = WorldOf(container_);
  const V_t origin = {world->m[12], world->m[13], world->m[14]};
  V_Sub(&d, p, &origin);
  return V_Dot(&d, &direction) >= 0.0f ? 1 : 0;
}

// A zero message means none was set, so callers pass parameters on without testing them.
void InteractComponent::Send(u32 msg) {
  if (msg && container_) container_->SendMsg(int(msg), 0);
}

void InteractComponent::SendInAnimationDoneMessage() { Send(mParams.inAnimationDone.get()); }

void InteractComponent::SendLoopAnimationDoneMessage() { Send(mParams.loopAnimationDone.get()); }

void InteractComponent::SendOutAnimationDoneMessage() { Send(mParams.outAnimationDone.get()); }

void InteractComponent::SendNoteMessage() { Send(mParams.noteMessage.get()); }

void InteractComponent::DGetLastInteracter(int, int retSlot) {
  InteractComponent* self = This(retSlot, "DGetLastInteracter");
  if (!self) return;
  // The handle is resolved first and its object compared with the stored pointer; the person is
  // read only after both agree, because the pointer alone may outlive its body. On failure nothing
  // is put in the return slot.
  const void* object = NativeRegistry_Resolve(self->lastInteracterHandle_, TarnikObject::TYPE_ID);
  PersonSim* person = self->lastInteracter_;
  // A body taken down keeps its memory for the next one: it answers as gone.
  if (!object || !person || object != static_cast<TarnikObject*>(person) || !person->mbActive) return;
  VM::ReturnTable(retSlot, person->GetTarnikTable());
}
