// Plays one sound event for its container: started and stopped by messages,
// optionally placed at the container and kept there, restarted when a
// looping event ends, and retried every second while a looping one cannot
// start.
#pragma once
#include "core/BigEndian.h"
#include "entity/ComponentType.h"
#include "sdk/audio/FMOD.h"

struct SoundComponentParams {
  be_u32 isActive;
  be_u32 startMessage;
  be_u32 stopMessage;
  be_u32 name;  // the sound's identifier
  be_u32 positional;
  be_u32 doppler;  // kept, but nothing uses it
  be_f32 volume;   // kept, but nothing uses it
};
static_assert(sizeof(SoundComponentParams) == 28 && offsetof(SoundComponentParams, volume) == 24);

extern ComponentStructDescEntry aSoundComponentStructDesc[7];

class SoundComponent : public ComponentOf<SoundComponent, SoundComponentParams> {
 public:
  COMPONENT_TYPE(0xF88EC384, 0, aSoundComponentStructDesc)  // "sound"
  enum : s32 { STATE_IDLE = 0, STATE_START = 1, STATE_PLAYING = 2, STATE_WAITING = 3 };
  static constexpr float kRetryDelay = 1.0f;

  SoundComponent(int name, ComponentContainer* owner, const void* defaults) : ComponentOf(name, owner, defaults) {}
  // Stops the event as Stop does.
  ~SoundComponent() override;

  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;
  // Asks for a start at the next update, unless an event is held.
  void Start();
  // Lets the event fade out and forgets it.
  void Stop();
  u32 PersistenceSize() override;
  void* PersistenceSave(void* p) override;
  void* PersistenceLoad(void* p) override;
  void PersistenceReset() override;

  s32 State() const { return state_; }
  FMOD::Event* Event() const { return event_; }

 private:
  s32 state_ = STATE_IDLE;
  f32 restartDelay_ = 0.0f;
  FMOD::Event* event_ = nullptr;
};
