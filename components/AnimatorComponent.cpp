/*
 * Plays an animation on an entity and writes the result into its world matrix. An animator with a
 * source plays that record's tracks on top of the entity's matrix. Without one, the entity's first
 * animator drives it from the entity's own record, and later ones keep no controller but pass
 * their commands to the first. Commands come from messages and scripts, go through Owner() and do
 * nothing when no controller was made. Init decides which case holds, so it has to run before a
 * command can have an effect.
 */
#include "components/AnimatorComponent.h"

#include "core/Matrix.h"
#include "data/RomInstance.h"
#include "data/RomInstanceStr.h"
#include "sdk/os/OS.h"

// clang-format off
ComponentStructDescEntry aAnimatorComponentStructDesc[11] = {
    {0x8DDAF3EE, COMPTYPE_WORD,   0,  0,              nullptr, 0, false, NameKind::NotAName},  // "isactive"
    {0x8541406C, COMPTYPE_WORD,   4,  0,              nullptr, 0, false, NameKind::Message},  // turn-on message
    {0xF7BE9018, COMPTYPE_WORD,   8,  0,              nullptr, 0, false, NameKind::Message},  // stop message
    {0x8C1D1043, COMPTYPE_WORD,   12, 0,              nullptr, 0, false, NameKind::Message},  // "donemessage"
    {0xA050A7DC, COMPTYPE_FLAG,   16, ANIMATOR_PLAY,   nullptr, 0},
    {0x6E023A40, COMPTYPE_FLAG,   16, ANIMATOR_PLAYTO, nullptr, 0},
    {0xC4081B46, COMPTYPE_FLAG,   16, ANIMATOR_THIRD,  nullptr, 0},
    {0x6F949845, COMPTYPE_FLOAT1, 24, 0,              nullptr, 0},  // "time"
    {0xD14D703E, COMPTYPE_WORD,   20, 0,              nullptr, 0, false, NameKind::NotAName},  // start-position flag
    {0x84A5DA07, COMPTYPE_FLOAT1, 28, 0,              nullptr, 0},  // "startpos"
    {0xF95DCAA8, COMPTYPE_WORD,   32, 0,              nullptr, 0, false, NameKind::Animation},  // animation source
};
// clang-format on

VM::VMObject* AnimatorComponent_pClassTable = nullptr;

COMPONENT_FACTORY(AnimatorComponent)

namespace {

// A master is the entity's first animator, which has none of its own; the
// bound only guards against a chain the data could not have made.
constexpr int kMaxMasterChain = CONTAINER_MAX_COMPONENTS;

AnimCtrl2* NewController(const RomInstance* rom) {
  AnimStateRom state;
  AnimStateRom_InitRomInstance(rom, &state);
  const V_t pos = rom->position;
  const Q_t rot = {rom->orientation[0], rom->orientation[1], rom->orientation[2], rom->orientation[3]};
  return new AnimCtrl2(&state, &pos, &rot);
}

}  // namespace

AnimatorComponent::~AnimatorComponent() {
  // The controller goes first, as it reads tracks that the entry's reference keeps in place.
  delete ctrl_;
  if (sourceEntry_) sourceEntry_->Delete(0);
}

const ComponentScriptClass& AnimatorComponent::ScriptClass() {
  // The counts include the object itself: playto has 2, the object and its one number, which the
  // handler reads as argument 1.
  static const ComponentMethod kMethods[] = {
      {"playto", 2, DPlayTo, nullptr, "a"},     {"playtoshortest", 2, DPlayToShortest, nullptr, "a"},
      {"stop", 1, DStop, nullptr, ""},          {"setat", 2, DSetAt, nullptr, "a"},
      {"setspeed", 2, DSetSpeed, nullptr, "a"}, {"gettime", 1, DGetTime, nullptr, ""},
  };
  static const ComponentScriptClass kClass = {"AnimatorComponent", "animator", &AnimatorComponent_pClassTable, kMethods,
                                              int(std::size(kMethods))};
  return kClass;
}
COMPONENT_SCRIPT_NATIVES(AnimatorComponent);

void AnimatorComponent::Init() {
  if (!container_) return;
  if (const u32 source = mParams.source) {
    RomInstanceStr* entry = RomInstanceStr::Create(int(source), 0, 0);
    const RomInstance* rom = entry ? entry->RomInstance() : nullptr;
    if (!rom) {
      OSReport("AnimatorComponent::Init - Error, animation source 0x%08x is not resident; the animator stays still\n",
               source);
      if (entry) entry->Delete(0);
      return;
    }
    // The controller reads its tracks in place: the entry stays referenced
    // for as long as the controller lives.
    ctrl_ = NewController(rom);
    if (!ctrl_) {
      entry->Delete(0);
      return;
    }
    sourceEntry_ = entry;
    ctrl_->SetContainer(container_);
    container_->EnableMovable();
    return;
  }
  // With no source, the first animator found by type owns the controller. A later one only
  // remembers it as its master, so that the entity's own animation has a single controller.
  Component* first = container_->GetComponentByType(int(TYPE_ID));
  if (first != this) {
    master_ = static_cast<AnimatorComponent*>(first);
    return;
  }
  const RomInstance* rom = container_->GetRomInstance();
  AnimStateRom state;
  // If no state can be set up from the record, the animator stays without a controller and its
  // commands do nothing.
  if (!rom || AnimStateRom_InitRomInstance(rom, &state) == 0) return;
  ctrl_ = NewController(rom);
  if (!ctrl_) return;
  ctrl_->SetContainer(container_);
  container_->EnableMovable();
}

AnimatorComponent* AnimatorComponent::Owner() {
  AnimatorComponent* a = this;
  for (int i = 0; a->master_ && i < kMaxMasterChain; ++i) a = a->master_;
  return a;
}

void AnimatorComponent::Update(float dt) {
  Component::Update(dt);
  if (!ctrl_) return;
  ctrl_->Update(dt);
  Mtx_t& world = container_->world;
  // Without a source the controller's matrix replaces the world matrix, taken relative to the
  // parent if there is one.
  if (!mParams.source) {
    if (container_->parent)
      ComponentContainer_MtxConcat(ctrl_->GetMtx(), &container_->parent->world, &world);
    else
      world = *ctrl_->GetMtx();
  } else if (playing_) {
    // The target is also an operand here, so the product is made from a copy; otherwise values
    // still to be read could be overwritten.
    const Mtx_t own = world;
    ComponentContainer_MtxConcat(ctrl_->GetMtx(), &own, &world);
  }
  // The flags change before the message goes out: a receiver that starts the next playback sets
  // playing_ to 1 and doneSent_ to 0 through StartPlay, and that must not be overwritten
  // afterwards.
  if (!doneSent_ && doneMessage_ && ctrl_->IsDone()) {
    playing_ = 0;
    doneSent_ = 1;
    container_->SendMsg(int(doneMessage_), 0);
  }
}

void AnimatorComponent::Message(int msg) {
  if (u32(msg) == mParams.turnOnMessage)
    TurnOn();
  else if (u32(msg) == mParams.stopMessage)
    Stop();
}

// Makes the done message due again for a new playback. It runs on the owner, so the message loaded
// is the owner's; PlayToShortest and TurnOn replace it when another animator gave the command.
void AnimatorComponent::StartPlay() {
  playing_ = 1;
  doneSent_ = 0;
  doneMessage_ = mParams.doneMessage;
}

void AnimatorComponent::Play(float loops) {
  AnimatorComponent* o = Owner();
  if (!o->ctrl_) return;
  o->StartPlay();
  o->ctrl_->Play(loops);
}

void AnimatorComponent::PlayTo(float fraction) {
  AnimatorComponent* o = Owner();
  if (!o->ctrl_) return;
  o->StartPlay();
  o->ctrl_->PlayTo(fraction);
}

void AnimatorComponent::PlayToShortest(float fraction) {
  AnimatorComponent* o = Owner();
  if (!o->ctrl_) return;
  o->StartPlay();
  o->ctrl_->PlayToShortest(fraction);
  if (o != this) o->doneMessage_ = mParams.doneMessage;
}

void AnimatorComponent::SetTime(float fraction) {
  AnimatorComponent* o = Owner();
  if (!o->ctrl_) return;
  // After a jump to another time the done message may go out again once the controller is done.
  o->doneSent_ = 0;
  o->ctrl_->Set(fraction);
}

void AnimatorComponent::Stop() {
  AnimatorComponent* o = Owner();
  if (!o->ctrl_) return;
  o->playing_ = 0;
  o->ctrl_->Stop();
}

void AnimatorComponent::SetSpeed(float s) {
  AnimatorComponent* o = Owner();
  if (!o->ctrl_) return;
  o->doneSent_ = 0;
  o->ctrl_->SetAnimSpeed(s);
}

float AnimatorComponent::GetTime() {
  AnimatorComponent* o = Owner();
  return o->ctrl_ ? o->ctrl_->UnitTime() : 0.0f;
}

float AnimatorComponent::GetTimeAsTicks() {
  AnimatorComponent* o = Owner();
  return o->ctrl_ ? o->ctrl_->CurrentTime() : 0.0f;
}

const AnimTrack* AnimatorComponent::GetPositionTrack() {
  AnimatorComponent* o = Owner();
  return o->ctrl_ ? o->ctrl_->GetTrackPosition() : nullptr;
}

void AnimatorComponent::TurnOn() {
  // The start position is set first, so that the playback chosen below runs from there.
  if (mParams.setStartPos) SetTime(mParams.startPos);
  const u32 flags = mParams.flags;
  // The time parameter is a number of loops for Play, but a fraction of the animation for PlayTo
  // and SetTime. With both flags set ANIMATOR_PLAY wins; with neither the animation only jumps to
  // that place.
  if (flags & ANIMATOR_PLAY)
    Play(mParams.time);
  else if (flags & ANIMATOR_PLAYTO)
    PlayTo(mParams.time);
  else
    SetTime(mParams.time);
  // SetTime loads no done message, and Play and PlayTo load the owner's, so the animator being
  // turned on puts in its own last.
  AnimatorComponent* o = Owner();
  if (o != this || ctrl_) o->doneMessage_ = mParams.doneMessage;
}

void AnimatorComponent::PersistenceReset() {
  if (ctrl_) ctrl_->Set(0.0f);
  if (mParams.isActive)
    TurnOn();
  else
    Stop();
}

// Must match what PersistenceSave writes: the clock follows the record only when there is a
// controller.
u32 AnimatorComponent::PersistenceSize() {
  return u32(sizeof(AnimatorRecord)) + (ctrl_ ? u32(sizeof(TimeCtrlSave)) : 0u);
}

void* AnimatorComponent::PersistenceSave(void* p) {
  AnimatorRecord r;
  r.doneSent = doneSent_;
  r.playing = playing_;
  r.doneMessage = doneMessage_;
  p = ComponentRecord_Save(p, r);
  if (!ctrl_) return p;
  TimeCtrlSave clock;
  ctrl_->Save(&clock);
  return ComponentRecord_Save(p, clock);
}

void* AnimatorComponent::PersistenceLoad(void* p) {
  AnimatorRecord r;
  p = ComponentRecord_Load(p, &r);
  doneSent_ = r.doneSent;
  playing_ = r.playing;
  doneMessage_ = r.doneMessage;
  // The record does not say whether a clock follows; having a controller decides it, as it did
  // when saving. If the two differed, whatever is read next would start at the wrong place.
  if (!ctrl_) return p;
  TimeCtrlSave clock;
  p = ComponentRecord_Load(p, &clock);
  ctrl_->Load(&clock);
  return p;
}

// ---- Script class ---------------------------------------------------------------

void AnimatorComponent::DPlayTo(int, int retSlot) {
  if (AnimatorComponent* self = This(retSlot, "DPlayTo")) self->PlayTo(VM::GetNumber(1));
}
void AnimatorComponent::DPlayToShortest(int, int retSlot) {
  if (AnimatorComponent* self = This(retSlot, "DPlayToShortest")) self->PlayToShortest(VM::GetNumber(1));
}
void AnimatorComponent::DStop(int, int retSlot) {
  if (AnimatorComponent* self = This(retSlot, "DStop")) self->Stop();
}
void AnimatorComponent::DSetAt(int, int retSlot) {
  if (AnimatorComponent* self = This(retSlot, "DSetAt")) self->SetTime(VM::GetNumber(1));
}
void AnimatorComponent::DSetSpeed(int, int retSlot) {
  if (AnimatorComponent* self = This(retSlot, "DSetSpeed")) self->SetSpeed(VM::GetNumber(1));
}
void AnimatorComponent::DGetTime(int, int retSlot) {
  // An animator without a controller still returns a number to the script, 0.
  if (AnimatorComponent* self = This(retSlot, "DGetTime")) VM::ReturnNumber(retSlot, self->GetTime());
}
