/*
 * A state machine around one emitter event. Messages and persistence calls go through Start and
 * Stop; Start merely requests, and Update alone asks the emitter for the event and watches for its
 * end. event_ is the handle shared by these steps: while it is set, Start does nothing, so it must
 * be cleared whenever the event is over.
 */
#include "components/SoundComponent.h"

#include "sound/SoundEmitter.h"

using Ostvale::Sound::SoundEmitter;

// clang-format off
ComponentStructDescEntry aSoundComponentStructDesc[7] = {
    {0x8DDAF3EE, COMPTYPE_WORD,   0,  0, nullptr, 0, false, NameKind::NotAName},  // "isactive"
    {0x8541406C, COMPTYPE_WORD,   4,  0, nullptr, 0, false, NameKind::Message},  // "startmessage"
    {0xF7BE9018, COMPTYPE_WORD,   8,  0, nullptr, 0, false, NameKind::Message},  // "stopmessage"
    {0x5E237E06, COMPTYPE_WORD,   12, 0, nullptr, 0, false, NameKind::Sound},  // "name"
    {0xB79710DF, COMPTYPE_WORD,   16, 0, nullptr, 0, false, NameKind::NotAName},  // "positional"
    {0x6E96F7E2, COMPTYPE_WORD,   20, 0, nullptr, 0, false, NameKind::NotAName},  // "doppler"
    {0xB99ACDDE, COMPTYPE_FLOAT1, 24, 0, nullptr, 0},  // "volume"
};
// clang-format on

COMPONENT_FACTORY(SoundComponent)

namespace {

// The saved form, one big-endian word; size, save and load all go by this type and so stay in
// step.
struct PlayingRecord {
  be_u32 playing;
};
static_assert(sizeof(PlayingRecord) == 4);

}  // namespace

SoundComponent::~SoundComponent() { Stop(); }

void SoundComponent::Init() {
  state_ = STATE_IDLE;
  restartDelay_ = 0.0f;
  event_ = nullptr;
}

void SoundComponent::Start() {
  // A second start message does not restart a sound in progress. During the wait for a retry no
  // event is held, so a start then cuts the wait short.
  if (event_) return;
  restartDelay_ = 0.0f;
  state_ = STATE_START;
}

void SoundComponent::Stop() {
  if (event_) SoundEmitter::Stop(&event_, 1);
  event_ = nullptr;
  state_ = STATE_IDLE;
}

void SoundComponent::Message(int msg) {
  if (u32(msg) == mParams.startMessage.get())
    Start();
  else if (u32(msg) == mParams.stopMessage.get())
    Stop();
}

void SoundComponent::Update(float dt) {
  Component::Update(dt);
  const int sound = int(mParams.name.get());
  const bool positional = mParams.positional.get() != 0 && container_;
  switch (state_) {
    case STATE_START:
      if (SoundEmitter::Start(sound, positional ? container_->GetCompPos() : nullptr, nullptr, &event_)) {
        state_ = STATE_PLAYING;
      } else if (SoundEmitter::IsLooping(sound)) {
        // With dt at 0.25 the wait ends on the fourth update and the fifth tries again. A sound
        // that does not loop is dropped instead, so it cannot play late.
        restartDelay_ = kRetryDelay;
        state_ = STATE_WAITING;
      } else {
        state_ = STATE_IDLE;
      }
      break;
    case STATE_PLAYING:
      if (!SoundEmitter::IsPlaying(&event_)) {
        // Cleared before the state changes, as a handle left here would block Start. A looping
        // sound is started again in the next update.
        event_ = nullptr;
        state_ = SoundEmitter::IsLooping(sound) ? STATE_START : STATE_IDLE;
      }
      break;
    case STATE_WAITING:
      restartDelay_ -= dt;
      if (restartDelay_ <= 0.0f) {
        restartDelay_ = 0.0f;
        state_ = STATE_START;
      }
      break;
    default:
      break;
  }
  // Comes after the switch so that an event started in this update is placed too.
  if (positional) SoundEmitter::SetPosition(container_->GetCompPos(), &event_);
}

u32 SoundComponent::PersistenceSize() { return sizeof(PlayingRecord); }

// A sound asked for but not yet playing is saved as not playing.
void* SoundComponent::PersistenceSave(void* p) {
  PlayingRecord r;
  r.playing = state_ == STATE_PLAYING ? 1u : 0u;
  return ComponentRecord_Save(p, r);
}

void* SoundComponent::PersistenceLoad(void* p) {
  PlayingRecord r;
  p = ComponentRecord_Load(p, &r);
  // The record has no play position, so a restored sound is started afresh by the next update; one
  // already held plays on.
  if (r.playing.get())
    Start();
  else
    Stop();
  return p;
}

void SoundComponent::PersistenceReset() {
  // Init leaves the component idle whatever isActive says; the parameter takes effect here.
  if (mParams.isActive.get())
    Start();
  else
    Stop();
}
