// The actor of an in-game cutscene: takes one AI-driven person over while the
// cutscene plays. The cutscene manager drives it: GetReady when the cutscene
// starts, Start once every actor is ready, Stop when it ends, IsDone to learn
// when the person has been handed back. Between Start and Stop its own update
// plays the person's animations back to back, each loaded one step ahead,
// and speaks its lines and hides or shows it on the animations' notes.
//
// An actor whose character the spatial manager does not find holds no
// person: it still loads, becomes ready and ends, touching no body.
#pragma once
#include <cstddef>

#include "anim/AnimTable.h"
#include "anim/SkelAnimCache.h"
#include "core/BigEndian.h"
#include "entity/ComponentStruct.h"
#include "entity/ComponentType.h"

class AiNpc;
class CutsceneComponent;
class PersonSim;
class RomInstanceStr;

struct ActorParams {
  be_u32 aiName;       // the non-player character taken over
  be_u32 startMarker;  // instance the person is put on at the start, 0 for none
  be_u32 endMarker;    // and at the end
  // The weapon settings: data carries them, the actor does not use them.
  be_u32 isShowWeapon;
  be_u32 showWeaponMsg;
  be_u32 hideWeaponMsg;
  be_Ptr32<const ComponentListHeader> animations;  // played in order
  be_Ptr32<const ComponentListHeader> voiceOvers;  // spoken in order, one per note
  be_Ptr32<const ComponentListHeader> playerWeapons;
  be_u32 startNotRendering;
};
static_assert(sizeof(ActorParams) == 40 && offsetof(ActorParams, animations) == 24 &&
              offsetof(ActorParams, startNotRendering) == 36);

extern ComponentStructDescEntry aActorComponentStructDesc[10];

// What the actor does to the person's body and to the animation cache; the
// game's own unless a test puts fakes in (a null record restores them).
struct ActorBodyOps {
  // The body the character drives, or null.
  PersonSim* (*bodyOf)(AiNpc* npc);
  // The character's brain lets go of its body, beamed to at facing heading
  // first when beam is set, and takes it back.
  void (*enterCutscene)(AiNpc* npc, const V_t* at, float heading, int beam);
  void (*exitCutscene)(AiNpc* npc, const V_t* at, float heading, int beam);
  bool (*hasHair)(PersonSim* body);
  int (*hairAnimOf)(PersonSim* body, int anim);
  void (*getAnim)(int id, SkelAnimCacheCB cb, void* user);
  void (*releaseAnim)(int id, SkelAnimCacheCB cb, void* user, int freeNow);
  void (*playAnim)(PersonSim* body, int anim, AnimStartCB cb, void* user);
  // The note flags of the body's main animation this frame.
  int (*notes)(PersonSim* body);
  bool (*isHidden)(PersonSim* body);
  void (*setHidden)(PersonSim* body, int hidden);
  void (*setHeadTurning)(PersonSim* body, bool on);
  void (*playVO)(PersonSim* body, int tag);
  void (*stopVO)(PersonSim* body);
};

class ActorComponent : public ComponentOf<ActorComponent, ActorParams> {
 public:
  COMPONENT_TYPE(0x447556F9, 0, aActorComponentStructDesc)  // "actor"
  enum State : s8 { STATE_IDLE = 1, STATE_LOADING = 2, STATE_LOADED = 3, STATE_PLAYING = 4 };
  enum : int { NOTE_NEXT_VO = 0x2000, NOTE_FLIP_HIDDEN = 0x8000 };

  ActorComponent(int name, ComponentContainer* owner, void* defaults);
  ~ActorComponent() override;

  void Init() override;
  void Update(float dt) override;
  void* PersistenceLoad(void* p) override;
  void PersistenceReset() override;

  void GetReady();
  void CheckRomInstanceStreaming();
  void CancelRomInstanceStreaming();
  // The first animation is loaded and both markers are in place.
  int IsReady();
  void Start();
  void Stop();
  // 1 while the actor holds no person and is idle.
  int IsDone();

  void LoadAnim(int index);
  void ReleaseAnim(int index);
  void PlayAnim(int index);
  static void AnimLoadedCB(void* actor, SkelAnim* anim);
  static void UserAnimCB(Character* character, void* actor, SkelAnim* anim);

  static void SetBodyOps(const ActorBodyOps* ops);

  State GetState() const { return State(state_); }
  PersonSim* GetPerson() const { return person_; }
  bool IsWaiting() const { return waiting_ != 0; }
  float GetTimeLeft() const { return timeLeft_; }

 private:
  // A marker's place, kept once its instance is in: its stream entry is
  // dropped then, and the record may go with it.
  struct Marker {
    RomInstanceStr* entry;
    bool resolved;
    V_t position;
    f32 heading;
  };

  static void Resolve(Marker& m);
  static void Drop(Marker& m);
  u32 AnimCount() const;
  int AnimId(int index) const;
  // Releases what the actor holds of the list: the animation playing or
  // last played, and the next one, loaded or still loading.
  void ReleaseHeld();

  PersonSim* person_ = nullptr;
  Marker start_{}, end_{};
  CutsceneComponent* cutscene_ = nullptr;
  s8 state_ = STATE_IDLE;
  s8 waiting_ = 0;
  s8 hidden_ = 0;
  s8 savedHidden_ = 0;
  u8 pending_ = 0;
  s8 hasHair_ = 0;
  u8 nextAnim_ = 0;
  u8 loadedAnims_ = 0;
  u8 nextVo_ = 0;
  f32 timeLeft_ = 0;
};
