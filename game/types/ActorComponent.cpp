/*
 * Runs the actor as a small state machine: GetReady moves it from idle to loading, AnimLoadedCB to
 * loaded, Start to playing, and the end of the list or Stop back to idle. Playback rests on two
 * counters: nextAnim_ is the index to play next, loadedAnims_ the number of loads finished, so
 * equal counters mean the next animation is still on its way. The body and the animation cache are
 * reached through gOps. What the actor holds must be released before Init, which clears the
 * counters that say what is held.
 */
#include "game/types/ActorComponent.h"

#include <cmath>

#include "ai/AiNpc.h"
#include "ai/AiSpatialMgr.h"
#include "anim/character/Character.h"
#include "core/Matrix.h"
#include "data/RomInstance.h"
#include "data/RomInstanceStr.h"
#include "game/types/CutsceneComponent.h"
#include "person/PersonSim.h"

// clang-format off
ComponentStructDescEntry aActorComponentStructDesc[10] = {
    {0x992FC97A, COMPTYPE_WORD, 0,  0, nullptr, 0, false, NameKind::Instance},  // "ainame"
    {0x7DA2D693, COMPTYPE_WORD, 4,  0, nullptr, 0, false, NameKind::Instance},  // "startmarker"
    {0x79688B67, COMPTYPE_WORD, 8,  0, nullptr, 0, false, NameKind::Instance},  // "endmarker"
    {0xABDEE3D4, COMPTYPE_WORD, 12, 0, nullptr, 0, false, NameKind::NotAName},  // "isshowweapon"
    {0x8CD71C63, COMPTYPE_WORD, 16, 0, nullptr, 0, false, NameKind::Message},  // "showweaponmsg"
    {0x44C69FE4, COMPTYPE_WORD, 20, 0, nullptr, 0, false, NameKind::Message},  // "hideweaponmsg"
    {0x94E60370, COMPTYPE_LIST, 24, 0, nullptr, 0, false, NameKind::Animation},  // "animations"
    {0x79EB8D38, COMPTYPE_LIST, 28, 0, nullptr, 0, false, NameKind::Sound},  // "voiceovers"
    {0x343DCABC, COMPTYPE_LIST, 32, 0, nullptr, 0, false, NameKind::Descriptor},  // "playerweapons"
    {0x730A7100, COMPTYPE_WORD, 36, 0, nullptr, 0, false, NameKind::NotAName},  // "startnotrendering"
};
// clang-format on

COMPONENT_FACTORY(ActorComponent)

namespace {

// Turns an animation's duration into the seconds Update counts down: 9600 ticks give 2 seconds.
constexpr float kAnimTicksPerSecond = 4800.0f;
// The list indexes are bytes: a longer list plays its first 255.
constexpr u32 kMaxListed = 255;

// The NPC holds its own body; one without a body is an actor without a person.
PersonSim* BodyOfNpc(AiNpc* npc) { return npc ? npc->mpPerson : nullptr; }

// The entries are matched to ActorBodyOps by position alone. The enter and exit calls share one
// signature, so swapping them would still compile.
const ActorBodyOps kGameOps = {
    BodyOfNpc,
    [](AiNpc* npc, const V_t* at, float heading, int beam) { npc->EnterCutsceneMode(at, heading, beam); },
    [](AiNpc* npc, const V_t* at, float heading, int beam) { npc->ExitCutsceneMode(at, heading, beam); },
    [](PersonSim* body) { return body->mpHairCharacter != nullptr; },
    [](PersonSim* body, int anim) { return body->GetAnimXRef(anim); },
    SkelAnimCache::GetAnim,
    SkelAnimCache::ReleaseAnim,
    [](PersonSim* body, int anim, AnimStartCB cb, void* user) {
      if (body->mpCharacter)
        body->mpCharacter->PlayAnim(anim, 0, nullptr, 0.0f, cb, user, 0.0f, 0, nullptr, nullptr, 1, 3);
    },
    [](PersonSim* body) { return body->mpCharacter ? body->mpCharacter->GetNotesMainAnim() : 0; },
    [](PersonSim* body) { return body->GetDontRenderFlag(); },
    [](PersonSim* body, int hidden) { body->SetDontRender(hidden); },
    [](PersonSim* body, bool on) {
      if (on)
        body->SetFlag(PSF_HEAD_TURNING);
      else
        body->ClrFlag(PSF_HEAD_TURNING);
    },
    [](PersonSim* body, int tag) { body->PlayVO(tag); },
    [](PersonSim* body) { body->StopVO(); },
};
const ActorBodyOps* gOps = &kGameOps;

}  // namespace

// One record serves every actor, and only its address is kept, so it must outlive its use.
void ActorComponent::SetBodyOps(const ActorBodyOps* ops) { gOps = ops ? ops : &kGameOps; }

ActorComponent::ActorComponent(int name, ComponentContainer* owner, void* defaults)
    : ComponentOf(name, owner, defaults) {}

ActorComponent::~ActorComponent() {
  ReleaseHeld();
  CancelRomInstanceStreaming();
}

void ActorComponent::Init() {
  // Must come before the markers are cleared: overwriting a live entry pointer would lose the
  // entry without its Delete.
  CancelRomInstanceStreaming();
  person_ = nullptr;
  start_ = {};
  end_ = {};
  state_ = STATE_IDLE;
  waiting_ = hidden_ = savedHidden_ = 0;
  pending_ = 0;
  hasHair_ = 0;
  nextAnim_ = loadedAnims_ = nextVo_ = 0;
  timeLeft_ = 0;
  cutscene_ = container_
                  ? static_cast<CutsceneComponent*>(container_->GetComponentByType(int(CutsceneComponent::TYPE_ID)))
                  : nullptr;
}

// ---- The list ------------------------------------------------------------------

u32 ActorComponent::AnimCount() const {
  const ComponentListHeader* list = mParams.animations.get();
  const u32 n = list ? list->numItems.get() : 0;
  // The cap is 255, not 256, so that nextAnim_ can reach the count and end the list; with 256 the
  // byte would wrap from 255 to 0 and the list would start over.
  return n < kMaxListed ? n : kMaxListed;
}

// Checks neither the list nor the index; its callers compare the index with AnimCount first, which
// is 0 for a null list.
int ActorComponent::AnimId(int index) const { return int(ComponentList_Items(mParams.animations.get())[index].get()); }

void ActorComponent::LoadAnim(int index) {
  if (index < 0 || u32(index) >= AnimCount()) return;
  const int anim = AnimId(index);
  // Both counts are in before either load can answer: a resident animation
  // answers inside the call.
  pending_ = person_ && hasHair_ ? 2 : 1;
  if (pending_ == 2) gOps->getAnim(gOps->hairAnimOf(person_, anim), AnimLoadedCB, this);
  gOps->getAnim(anim, AnimLoadedCB, this);
}

void ActorComponent::ReleaseAnim(int index) {
  if (index < 0 || u32(index) >= AnimCount()) return;
  const int anim = AnimId(index);
  // Mirrors LoadAnim's choice, so person_ and hasHair_ must still be set when this runs.
  if (person_ && hasHair_) gOps->releaseAnim(gOps->hairAnimOf(person_, anim), AnimLoadedCB, this, 1);
  gOps->releaseAnim(anim, AnimLoadedCB, this, 1);
}

void ActorComponent::ReleaseHeld() {
  // With nextAnim_ at 2, animation 1 is the one playing or last played, and 2 is held if it is
  // loading or loadedAnims_ is 3. Before any load both tests fail and nothing is released.
  if (nextAnim_ > 0) ReleaseAnim(nextAnim_ - 1);
  // The next one counts while it loads too: its load is cancelled, so no
  // callback reaches an actor that has let go of it.
  if (u32(nextAnim_) < AnimCount() && (pending_ > 0 || loadedAnims_ == nextAnim_ + 1)) ReleaseAnim(nextAnim_);
  pending_ = 0;
}

void ActorComponent::AnimLoadedCB(void* actor, SkelAnim*) {
  auto* self = static_cast<ActorComponent*>(actor);
  // With hair two answers are due: the first takes pending_ from 2 to 1 and returns, the second
  // goes on. An answer when none is due is ignored, which keeps pending_ from wrapping below 0.
  if (self->pending_ == 0 || --self->pending_ > 0) return;
  if (self->state_ == STATE_LOADING) self->state_ = STATE_LOADED;
  if (self->waiting_) {
    if (self->cutscene_) self->cutscene_->LowerPaused();
    self->waiting_ = 0;
  }
  ++self->loadedAnims_;
}

void ActorComponent::UserAnimCB(Character*, void* actor, SkelAnim* anim) {
  // A null animation leaves no time, so the next playing Update moves on.
  static_cast<ActorComponent*>(actor)->timeLeft_ = anim ? SkelAnim_Duration(anim) / kAnimTicksPerSecond : 0.0f;
}

void ActorComponent::PlayAnim(int index) {
  if (!person_ || index < 0 || u32(index) >= AnimCount()) return;
  gOps->playAnim(person_, AnimId(index), UserAnimCB, this);
}

// ---- Markers -------------------------------------------------------------------

void ActorComponent::Resolve(Marker& m) {
  if (m.resolved || !m.entry) return;
  RomInstance* rom = m.entry->RomInstance();
  // The instance is not in yet; the entry stays and the next check tries again.
  if (!rom) return;
  const Q_t q = {rom->orientation[0], rom->orientation[1], rom->orientation[2], rom->orientation[3]};
  Mtx_t rotation;
  Mtx_Q(&rotation, &q);
  m.position = rom->position;
  // The heading is in radians, taken from the matrix's third row: an unrotated instance has 1 in
  // m[10] and 0 in m[8], which gives pi/2.
  m.heading = std::atan2(rotation.m[10], rotation.m[8]);
  m.resolved = true;
  Drop(m);
}

void ActorComponent::Drop(Marker& m) {
  if (m.entry) m.entry->Delete(0);
  m.entry = nullptr;
}

void ActorComponent::CheckRomInstanceStreaming() {
  Resolve(start_);
  Resolve(end_);
}

void ActorComponent::CancelRomInstanceStreaming() {
  Drop(start_);
  Drop(end_);
}

// ---- The cutscene's calls --------------------------------------------------------

void ActorComponent::GetReady() {
  // Set before LoadAnim, since a resident animation answers inside that call and AnimLoadedCB
  // moves only a loading actor to loaded.
  state_ = STATE_LOADING;
  person_ = gOps->bodyOf(AiSpatialMgr::FindAi(int(mParams.aiName.get())));
  hasHair_ = person_ && gOps->hasHair(person_) ? 1 : 0;
  if (AnimCount() > 0)
    LoadAnim(0);
  else
    state_ = STATE_LOADED;  // nothing to wait for
  // A marker already streaming or resolved is left alone, so a repeated call does not overwrite a
  // live entry.
  if (const u32 id = mParams.startMarker.get(); id && !start_.entry && !start_.resolved)
    start_.entry = RomInstanceStr::Create(int(id), 0, 0);
  if (const u32 id = mParams.endMarker.get(); id && !end_.entry && !end_.resolved)
    end_.entry = RomInstanceStr::Create(int(id), 0, 0);
}

int ActorComponent::IsReady() {
  if (state_ != STATE_LOADED) return 0;
  if (mParams.startMarker.get() && !start_.resolved) return 0;
  if (mParams.endMarker.get() && !end_.resolved) return 0;
  return 1;
}

void ActorComponent::Start() {
  const V_t origin = {0, 0, 0};
  // Without a resolved marker the origin only fills the argument; the beam flag passed below is
  // then 0.
  const V_t* at = start_.resolved ? &start_.position : &origin;
  const float heading = start_.resolved ? start_.heading : 0.0f;
  person_ = nullptr;
  if (AiNpc* npc = AiSpatialMgr::FindAi(int(mParams.aiName.get()))) {
    gOps->enterCutscene(npc, at, heading, start_.resolved ? 1 : 0);
    person_ = gOps->bodyOf(npc);
  }
  hidden_ = mParams.startNotRendering.get() != 0 ? 1 : 0;
  if (person_) {
    // Read before the cutscene's own setting goes in, so that Stop can put back what the person
    // had.
    savedHidden_ = gOps->isHidden(person_) ? 1 : 0;
    gOps->setHidden(person_, hidden_);
    gOps->setHeadTurning(person_, false);
  }
  state_ = STATE_PLAYING;
}

void ActorComponent::Stop() {
  if (person_) {
    gOps->setHeadTurning(person_, true);
    gOps->setHidden(person_, savedHidden_);
    const V_t origin = {0, 0, 0};
    const V_t* at = end_.resolved ? &end_.position : &origin;
    const float heading = end_.resolved ? end_.heading : 0.0f;
    // The character is looked up again because the actor keeps only its body; if it is no longer
    // found, the body's flags are still restored.
    if (AiNpc* npc = AiSpatialMgr::FindAi(int(mParams.aiName.get())))
      gOps->exitCutscene(npc, at, heading, end_.resolved ? 1 : 0);
    gOps->stopVO(person_);
  }
  // Without a person too: what it loaded is let go, and it is done.
  ReleaseHeld();
  Init();
}

// Idle alone is not enough: after the last animation the state is idle while the person is still
// held.
int ActorComponent::IsDone() { return !person_ && state_ == STATE_IDLE ? 1 : 0; }

// ---- The frame -----------------------------------------------------------------

void ActorComponent::Update(float dt) {
  Component::Update(dt);
  if (!person_) return;
  if (state_ == STATE_LOADING || state_ == STATE_LOADED) {
    CheckRomInstanceStreaming();
    return;
  }
  if (state_ != STATE_PLAYING) return;
  // Init leaves timeLeft_ at 0, so the first playing frame falls below it and starts animation 0
  // at once.
  timeLeft_ -= dt;
  if (timeLeft_ > 0) {
    const int notes = gOps->notes(person_);
    // The two notes are tested separately, so one frame can both speak a line and flip the
    // visibility.
    if (notes & NOTE_NEXT_VO) {
      const ComponentListHeader* lines = mParams.voiceOvers.get();
      if (lines && nextVo_ < lines->numItems.get())
        gOps->playVO(person_, int(ComponentList_Items(lines)[nextVo_++].get()));
    }
    if (notes & NOTE_FLIP_HIDDEN) {
      hidden_ = hidden_ ? 0 : 1;
      gOps->setHidden(person_, hidden_);
    }
    return;
  }
  // Only AnimLoadedCB ends the wait within a run, so RaisePaused is called once for each late load
  // and matched by its LowerPaused.
  if (waiting_) return;
  if (u32(nextAnim_) >= AnimCount()) {
    state_ = STATE_IDLE;  // the person stays held until Stop
    return;
  }
  // For example, both at 2: animations 0 and 1 have loaded, 2 has not.
  if (nextAnim_ == loadedAnims_) {
    // Late: the cutscene holds until the load arrives, with the person in
    // the previous animation's end pose.
    if (cutscene_) cutscene_->RaisePaused();
    waiting_ = 1;
    return;
  }
  // The previous animation is let go only as the next one takes over, once.
  if (nextAnim_ > 0) ReleaseAnim(nextAnim_ - 1);
  PlayAnim(nextAnim_);
  // Advances before the load, so LoadAnim asks for the following entry. On the first frame 0
  // plays, nextAnim_ becomes 1 and animation 1 is requested; its arrival makes loadedAnims_ 2.
  ++nextAnim_;
  if (u32(nextAnim_) < AnimCount()) LoadAnim(nextAnim_);
}

// ---- Persistence ---------------------------------------------------------------

void* ActorComponent::PersistenceLoad(void* p) {
  // Nothing is read from p, which goes back unmoved; a load simply returns the actor to idle.
  ReleaseHeld();
  Init();
  return p;
}

void ActorComponent::PersistenceReset() {
  ReleaseHeld();
  Init();
}
