// The simulated body of an animated character in a mission: its skinned
// model (and an optional hair model), its locomotion on the physics kit, a
// table-driven state machine of 14 states, health and hit reactions, script
// callbacks, and the companion containers it carries (a body container with
// its trigger, effects at skeleton markers, weapons, head gear, attached
// objects, breath particles, a hint).
//
// Bodies are pooled: PersonSimMgr constructs every body at start-up, inactive,
// and Create fills a free one; Destroy returns it to the pool. Main thread
// only.
#pragma once
#include "anim/AnimTable.h"
#include "core/VecTypes.h"
#include "script/TarnikObject.h"

class AiSpatialReader;
class Character;
class ComponentContainer;
class InteractComponent;
class LightState;
class LocoMotion;
class MaterialPropertiesComponent;
class MeshComponent;
struct SkelAnim;
struct MirrorPlane;
class SoundBankZoneComponent;
class SurfacePropertiesComponent;
class TriggerComponent;
class WindZoneComponent;
class ZoneList;
class hkpRigidBody;
class hkpShape;
struct hkVector4;
struct AttributesTable;
struct CharacterDesc;
struct KeyNote;
struct MoveData_t;
struct PersonSimDesc;
struct PersonHairDesc;
struct SkelAnim;
namespace FMOD {
class Event;
}

// Bits of PersonSim::mFlags.
enum : u64 {
  PSF_CULLED = 1ull << 1,
  PSF_RAYCAST_ALLOWED = 1ull << 2,
  PSF_RENDER_IN_DEATH_SCENE = 1ull << 3,
  PSF_GROUND_SURFACE_FLAG = 1ull << 4,
  PSF_NO_DIE = 1ull << 5,
  PSF_RAYCAST_ENABLED = 1ull << 6,
  PSF_AIR_SAFETY = 1ull << 7,
  PSF_IGNORE_DAMAGE = 1ull << 8,
  PSF_INVULNERABLE = 1ull << 9,
  PSF_CREATE_OPTION = 1ull << 10,
  PSF_INITIAL = 1ull << 11,  // set at creation: walking velocity follows the ground's slope
  PSF_RUNNING = 1ull << 12,
  PSF_PROXY_ACTIVE = 1ull << 13,
  PSF_PHYSICAL = 1ull << 14,
  PSF_PHYSICAL_WANTED = 1ull << 15,
  PSF_PHYSICAL_FORCED = 1ull << 16,
  PSF_STUNNED = 1ull << 17,
  PSF_ATTACHED = 1ull << 18,
  PSF_VO_MUTED = 1ull << 20,
  PSF_MOVE_MODES = 1ull << 22,
  PSF_ALLOW_TURNING_ANIMS = 1ull << 23,
  PSF_GROUND_OVERRIDE = 1ull << 24,
  PSF_TURN_TO_MOVE = 1ull << 25,
  PSF_SETUP_POSE = 1ull << 26,
  PSF_HIT_PENDING = 1ull << 27,
  PSF_POSE_LOCKED = 1ull << 30,
  PSF_FROZEN = 1ull << 32,
  PSF_DONT_RENDER = 1ull << 33,
  PSF_STANDING_JUMP = 1ull << 35,
  PSF_BEING_DESTROYED = 1ull << 36,
  PSF_CUTSCENE = 1ull << 37,
  PSF_HINT_STREAMING = 1ull << 39,
  PSF_ATTACH_MOVES = 1ull << 40,
  PSF_ATTACH_TURNS = 1ull << 41,
  PSF_EXTERNAL_MATRIX = 1ull << 42,
  PSF_HAIR_SWAP_PENDING = 1ull << 43,
  PSF_RENDER_TARGET_ANGLE = 1ull << 45,
  PSF_HIT_ALONG_FACING = 1ull << 46,
  PSF_DEATH_NOTE = 1ull << 48,
  PSF_STUN_PENDING = 1ull << 52,
  PSF_HEAD_TURNING = 1ull << 58,
  PSF_BLEND_ANIM = 1ull << 63,
  // What Create starts from: bits 2, 6, 11, 22, 25 and 58.
  PSF_CREATE_FLAGS = 0x0400000002400844ull,
};

enum : u32 {
  PERSONSIM_TYPE_ID = 0x69F0BC67,   // "personsim"
  PERSON_PLAYER_NAME = 0x98197A65,  // "player"
  PERSON_MSG_START = 0x9F79558F,    // "start"
  PERSON_MSG_STOP = 0xB95616B6,     // "stop"
};

enum {
  PERSON_STATES = 14,
  PERSON_STATE_IDLE = 0,
  PERSON_STATE_SPAWN = 1,
  PERSON_EFFECTS = 4,
  PERSON_WEAPONS = 5,
  // Weapon slots, numbered as the attack definitions' weapon locations.
  PERSON_WEAPON_LEFT_HAND = 0,
  PERSON_WEAPON_RIGHT_HAND = 1,
  PERSON_ATTACH_SLOTS = 8,
  // Marker types.
  PERSON_MARKER_BODY = 35,
  PERSON_MARKER_EYE_CENTRE = 131,
  PERSON_MARKER_EYE_LEFT = 129,
  PERSON_MARKER_EYE_RIGHT = 130,
  PERSON_MARKER_HAND_A = 97,
  PERSON_MARKER_HAND_B = 98,
  PERSON_MARKER_HAIR = 134,
  PERSON_MARKER_HEAD_GEAR = 41,
  PERSON_MARKER_BREATH = 137,
  // Bone types.
  PERSON_BONE_PELVIS = 31,
  PERSON_BONE_LEFT_FOOT = 77,
  PERSON_BONE_RIGHT_FOOT = 95,
};

// The states of the machine that idles, runs, falls, jumps and lands.
enum {
  PERSON_STATE_RUN = 2,
  PERSON_STATE_AIR = 3,
  PERSON_STATE_JUMP = 4,
  PERSON_STATE_LAND = 5,
};

class PersonSim : public TarnikObject {
 public:
  typedef void (PersonSim::*StateFn)();
  // One row of the state table: nothing is called for a null function.
  struct FuncTableEntry {
    StateFn enter;
    StateFn exit;
    StateFn state;
    const char* name;
  };
  static const FuncTableEntry maFuncTable[PERSON_STATES];

  // Pending and attached objects of the attach slots.
  struct AttachSlot {
    ComponentContainer* container;
    u32 word;
    s32 marker;
  };
  // A pending attached-object creation; a free slot has no body.
  struct AttachRequest {
    PersonSim* body;
    u32 archetype;
    s32 marker;
  };

  // Inactive until Create.
  PersonSim();
  ~PersonSim() override;

  void InitTarnikFields(VM::VMObject* table) override;
  bool IsTarnikType(int type) override;
  VM::VMObject* GetTarnikClass() override;
  // Releases the class table GetTarnikClass built, if any.
  static void DestroyTarnikClass();

  void Create(const V_t* pos, float angle, const PersonSimDesc* desc, const CharacterDesc* charDesc, int animTable,
              int charOption, int noExtras, int throwObject, int physical, int createOption, int playerNumber,
              VM::VMObject* voTable, TarnikObject* owner, int spare);
  void Destroy();
  void ChangeDesc(const PersonSimDesc* desc);
  void SetCharacter(const CharacterDesc* desc, int charOption);
  void ChangeAnimTable(int table);
  void ChangeVOLookupTable(VM::VMObject* table) { mpVOTable = table; }
  void SetName(int name) { mnName = u32(name); }
  // The character data is in memory.
  void Loaded();
  void Lock() { ++mnUseCount; }
  void Unlock() { --mnUseCount; }
  // The matrix of the first marker of that type in the character's current
  // level of detail (the billboard level reads level 2); null without one.
  const Mtx_t* GetMarkerMtx(int type);
  int IsInZone(int kind);
  hkpRigidBody* GetRigidBody();

  void Update(float dt);
  void Render();
  // Rebuilds mMtx from the position and heading, and mRenderMtx from the
  // position, render heading and turn.
  void CalcPlayerMtx();
  // The render heading one frame nearer the heading, or the target angle
  // while PSF_RENDER_TARGET_ANGLE is set: at "TurnSpeed" while the body turns
  // to move, at once otherwise.
  void TurnRenderAngle(float dt);
  // Through the character's collision capsules at the render matrix; 0
  // without a character.
  int IntersectSegmentCapsules(const V_t* from, const V_t* to, float* fraction, int* capsule, V_t* normal);

  // Hands the weapon at an attack location (0 to 4) to the body.
  void SetWeapon(int location, ComponentContainer* container, int arg);

  void SetFlag(u64 mask) { mFlags |= mask; }
  void ClrFlag(u64 mask) { mFlags &= ~mask; }
  bool TstFlag(u64 mask) const { return (mFlags & mask) != 0; }
  bool GetDontRenderFlag() const { return TstFlag(PSF_DONT_RENDER); }
  bool IsBeingDestroyed() const { return TstFlag(PSF_BEING_DESTROYED); }

  // Exit of the current state, the previous state recorded, Enter of the new.
  void ChangeState(int state);

  static void SyncAnimCB(Character* character, void* body, SkelAnim* anim);
  static void NoteTrackCB(const KeyNote* note, void* body);
  static void StunnedEffectCB(void* body, ComponentContainer* container);
  static void AttachObjectCB(void* body, ComponentContainer* container);
  static void HintCreationCB(void* body, ComponentContainer* container);

  // State machine: the transition is ChangeState; the frame update runs
  // TakeStunRequest, then (after its health and zone work) RunState.
  void TakeStunRequest();
  void RunState();
  // The air test: not held up by the air safety or an attachment, and the
  // locomotion finds no ground under the feet.
  int IsInAir();
  void EnterIdle();
  void StateIdle();
  void EnterRun();
  void ExitRun();
  void StateRun();
  void EnterAir();
  void ExitAir();
  void StateAir();
  void DoAirSafetyChecks();
  // Jump and landing.
  void EnterJump();
  void ExitJump();
  void StateJump();
  void EnterLand();
  void ExitLand();
  void StateLand();
  void LandParticles(float fallSpeed);
  static void LandAnimCB(Character* character, void* body, SkelAnim* anim);

  // State requests, freezing, voice-over, physics switches and zone setters.
  // The requests leave any state through its Exit and answer 1 when the
  // requested state was entered.
  int DoJumpToDest(const V_t* dest, float height, int);
  // Interacting starts from idle, run or a user animation; in the interact
  // state a component that activates stops an endless loop from repeating.
  int UseInteractComponent(InteractComponent* component, int arg);
  int PlayUserAnim(int anim, int inAnim, int outAnim, int loops, int restart, float blendRate);
  // 1 in the user-animation state (a blend animation is not cancelled).
  int CancelUserAnim();
  void SetCutsceneMode(int on);
  int IsDead() const;
  void Freeze();
  // A pose the script locked stays frozen.
  void Unfreeze();
  static void FreezeAnimCB(Character* character, void* body, SkelAnim* anim);
  // Keeps the hair character playing the match of every body animation.
  static void AnimSelectedCB(void* body, const AnimTable::AnimData* data, MoveData_t* move);
  void PlayVO(int tag);
  void StopVO();
  void SetPhysical(int on);
  // The locomotion's answer: 0 when the shape would sink into the world.
  int SwapPhantomShape(hkpShape* shape, const hkVector4& offset);
  void SetBreathParticles(int archetype);
  void SetAmbientSound(u32 sound);
  void SetWind(WindZoneComponent* zone) { mpWindZone = zone; }
  void SetMirror(const MirrorPlane* plane) { mpMirrorZone = plane; }
  // The sound-bank zone whose banks are loaded for this body, if any.
  SoundBankZoneComponent* GetCurrentSoundBankZone() const { return mpSoundBankZone; }
  void SetCurrentSoundBankZone(SoundBankZoneComponent* zone) { mpSoundBankZone = zone; }
  // Movement input, heading and ground probe.
  // 1 when the direction was taken as movement; 0 when refused or zeroed.
  int SetMoveDirection(const V_t* direction);
  void SetAngle(float angle, int snap);
  // The body under the ground height in use (the pelvis ray's when it hit),
  // or null; update writes the ground height and normal.
  hkpRigidBody* DoRayCast(int update);
  void SetGroundNormal(const V_t* normal, float height);
  float GetBallRadius();
  // The centre of the head or body capsule in the world; mvPos without a character.
  void GetHeadPosition(V_t* out);
  void GetBodyPosition(V_t* out);

  // Drawing.
  static void RenderCB(PersonSim* body);
  static void RenderMirrorCB(PersonSim* body);
  void SetDontRender(int hide);
  float GetAlpha();
  void SetAlpha(float alpha);
  // Frame update, companion containers and teleport.
  // Places every companion container at its marker on the character.
  void UpdateContainers(const Mtx_t* renderMtx);
  // Teleports the body and everything it carries; 0 on a dead body.
  int Beam(const V_t* pos, float angle, int resetState);
  // The masked hit reaction has started: it runs for the animation's length.
  static void SubStateAnimCB(Character* character, void* body, SkelAnim* anim);
  // The footstep sound and footprint of a frame's main-animation notes (bit
  // 31 the left foot, bit 30 the right), on ground at groundHeight.
  void FootNotes(int notes, float groundHeight);

  u32 mbActive;
  s32 mnState;
  s32 mnPrevState;
  s32 mnNextState;
  const PersonSimDesc* mpDesc;
  const PersonHairDesc* mpHairDesc;
  LocoMotion* mpLocoMotion;
  V_t mvPos;
  V_t mvVelocity;
  f32 mfAngle;
  f32 mfLastAngle;
  f32 mfAttachAngle;
  f32 mfTargetAngle;
  V_t mvMoveVel;
  f32 mfTurnTarget;
  f32 mfTurn;
  f32 mfRenderAngle;
  f32 mfGroundHeight;
  f32 mfAnimGroundHeight;
  V_t mvGroundNormal;
  V_t mvGroundVel;
  s32 mnMoveMode;
  Mtx_t mMtx;
  Mtx_t mRenderMtx;
  Mtx_t mHairMtx;
  Mtx_t mPelvisMtx;
  V_t mvPelvisPos;
  // The stun request, read by the stunned state.
  f32 mfStunTime;
  u8 mnStunSubState;
  s32 mnStunAnim;
  f32 mfStunBlend;
  u64 mFlags;
  u32 mnName;
  s32 mnAnimTable;
  const CharacterDesc* mpCharDesc;
  Character* mpCharacter;
  Character* mpHairCharacter;
  Character* mpOldHairCharacter;
  const Mtx_t* mpHandMtxA;
  const Mtx_t* mpHandMtxB;
  const Mtx_t* mpHairMarkerMtx;
  const Mtx_t* mpHeadGearMarkerMtx;
  ComponentContainer* mpBodyContainer;
  f32 mfZoneDamage;
  f32 mfZoneDamagePeriod;
  f32 mfZoneDamageTimer;
  s8 mnPlayerNumber;
  ComponentContainer* mpBreathContainer;
  u32 mnBreathTemplate;
  f32 mfBreathTimer;
  ComponentContainer* mapEffectContainers[PERSON_EFFECTS];
  MeshComponent* mpHeadGearMesh;
  u32 mnHeadGearWord;
  ComponentContainer* mpStunnedContainer;
  ComponentContainer* mapWeapons[PERSON_WEAPONS];
  MeshComponent* mpHandMeshA;
  MeshComponent* mpHandMeshB;
  ComponentContainer* mpHeadGear;
  AttachRequest maAttachStreams[PERSON_ATTACH_SLOTS];
  AttachSlot maAttached[PERSON_ATTACH_SLOTS];
  s16 mnNumAttached;
  s16 mnNumAttachStreams;
  u32 mbSubStateAnim;
  u32 mbSubStateAnimStarting;
  f32 mfSubStateTime;
  // The state machine's own words.
  f32 mfMaxFallSpeed;
  f32 mfAirNearGroundTime;
  f32 mfAirHangTime;
  u32 mbFallVOPlayed;
  f32 mfPrevAngle;
  f32 mfDeltaTime;
  s32 mnUseCount;
  s32 mnNumSeekerFumes = 0;  // seeker fumes locked on to the body
  u32 mnJumpWord;
  s32 mnMood;
  f32 mfHealth;
  f32 mfMaxHealth;
  f32 mfFreezeFraction;
  f32 mfAnimSpeed;
  ZoneList* mpZoneList;
  f32 mfAirSafetyTime;
  LightState* mpLightState;
  f32 mfJumpHeight;
  VM::VMObject* mpHealthChangedCB;
  VM::VMObject* mpMeleeHitCB;
  VM::VMObject* mpMagicHitCB;
  VM::VMObject* mpFumesHitCB;
  VM::VMObject* mpDeathCB;
  VM::VMObject* mpVOTable;  // not locked
  VM::VMObject* mpLoadedCB;
  u32 mnAttachmentWords[2];
  TarnikObject* mpOwner;
  u32 mnDeathType;
  u32 mnLastDamageType;
  f32 mfStateTime;
  SurfacePropertiesComponent* mpGroundSurface;
  MaterialPropertiesComponent* mpMaterialProps;
  s32 mnLeftFootBone;
  s32 mnRightFootBone;
  s32 mnPelvisBone;
  u32 mnAmbientSound;
  FMOD::Event* mpAmbientEvent;
  WindZoneComponent* mpWindZone;
  const MirrorPlane* mpMirrorZone;
  SoundBankZoneComponent* mpSoundBankZone = nullptr;
  hkpRigidBody* mpGroundBody;
  f32 mfMoveLockTime;
  const Mtx_t* mpAttachMtx;  // the ridden container's world matrix
  // The ridden container's registry handle: the container may be deleted
  // while ridden, and a stale handle makes the body let go.
  NativeHandle mnAttachHandle = 0;
  V_t mvLastAttachPos;
  u32 mnAttachWords[2];
  u32 mnStateWord;
  ComponentContainer* mpHintContainer;
  f32 mfHintHeight;
  // Per-state blocks.
  s32 mnHitMove;      // the being-hit state's move
  s32 mnThrowObject;  // the throw state's object, from Create
  // The jump and landing states' block.
  u32 mbJumpToDest = 0;  // set by the requester, cleared by the jump's Exit
  V_t mvJumpDest = {};
  f32 mfJumpTime = 0.0f;
  f32 mfJumpDuration = 0.0f;  // expected flight time
  f32 mfJumpLastY = 0.0f;
  u8 mnJumpPhase = 0;  // 0 rising, 1 falling
  f32 mfLandTime = 0.0f;

  // Request words of the interact, user-animation and dead states.
  s32 mnInteractInAnim = 0;
  s32 mnInteractLoopAnim = 0;
  s32 mnInteractOutAnim = 0;
  s32 mnInteractLoops = 0;  // -1 endless
  s32 mbInteractRepeat = 0;
  f32 mfInteractAngle = 0.0f;
  InteractComponent* mpInteract = nullptr;
  s32 mnUserAnim = 0;
  s32 mnUserAnimIn = 0;
  s32 mnUserAnimOut = 0;
  s32 mnUserAnimLoops = 0;  // 0 or less: endless
  s32 mnUserAnimPhase = 0;
  f32 mfUserAnimTime = 0.0f;
  u32 mbUserAnimCancel = 0;
  f32 mfUserAnimBlendRate = 0.0f;

  // Hits, damage and the reaction states.
  enum : u32 {
    ATTACK_MELEE = 0x11ABFEA5,  // "attack_melee"
    ATTACK_MAGIC = 0xD74A6C2A,  // "attack_magic"
    ATTACK_AOE = 0x107F2A2E,    // "attack_aoe"
    ATTACK_RANGE = 0x4DCBDF4D,  // "attack_range"
    ATTACK_FUME = 0x90FDBC3E,
    ATTACK_ZONE = 0x9A010F98,
    DEATH_PIT = 0x363AC56C,
    ATTRIBUTE_STUN = 0xF374D10E,  // "stun"
  };
  void HitByAttack(float damage, int attackType, AttributesTable* attributes, const V_t* direction);
  // Ignored while invulnerable; applied on a dead body too.
  void Damage(float amount, int damageType);
  void SetDamageZone(float amount, float period);
  // 1 when a hit reaction was requested.
  int DoHit(int move, int playVO);
  // Products over the descriptor's attack outcome rows that match.
  float GetDamageFactor(int attackType, int attribute);
  float GetAttributeFactor(int attackType, int attribute, int* matched);
  // The descriptor's hit effect at at, or above the feet when at is null.
  void CreateHitParticle(const V_t* at);
  void EnterSpawn();
  void ExitSpawn();
  void StateSpawn();
  void EnterHit();
  void ExitHit();
  void StateHit();
  void EnterDead();
  void ExitDead();
  void StateDead();
  void EnterAlert();
  void ExitAlert();
  void StateAlert();
  void EnterStunned();
  void ExitStunned();
  void StateStunned();
  void EnterCutscene();
  void ExitCutscene();
  void StateCutscene();
  static void HitAnimCB(Character* character, void* body, SkelAnim* anim);
  static void StunnedAnimCB(Character* character, void* body, SkelAnim* anim);
  static void DeadAnimCB(Character* character, void* body, SkelAnim* anim);
  static void AlertAnimCB(Character* character, void* body, SkelAnim* anim);
  static void SpawnAnimCB(Character* character, void* body, SkelAnim* anim);
  f32 mfHitTime;
  s32 mnHitPhase;    // 100 request, 101 waiting, 102 playing
  s32 mnStunPhase;   // 100 request, 101 and 102 stunned, 103 done
  s32 mnDeathPhase;  // 0 waiting, 1 playing, 2 pose locked
  f32 mfDeathTime;
  s32 mnAlertPhase;  // 0-2 alert-in, 100-102 the loop, 200-202 alert-out
  u32 mbAlertEnd;
  f32 mfAlertTime;
  s32 mnSpawnPhase;  // 100 waiting, 200 running
  f32 mfSpawnTime;
  f32 mfSpawnFadeRate;

  // The NPC's AI spatial reader, kept on its navigation sector as a jump ends;
  // null for other bodies.
  AiSpatialReader* mpAiReader = nullptr;
  // The NPC's hold on where the body may go: the fraction of a move to
  // newPos it allows. Set while an NPC drives the body; nothing in the body
  // asks it, as NPCs keep to their map through their movement nodes.
  float (*mpMoveConstraintCB)(PersonSim* body, const V_t* newPos) = nullptr;
  // The interact, user-animation and throw states.
  void EnterInteract();
  void ExitInteract();
  void StateInteract();
  void EnterUserAnim();
  void ExitUserAnim();
  void StateUserAnim();
  void EnterThrow();
  void ExitThrow();
  void StateThrow();
  // 1 when the throw started; a user animation ends first, and the body must
  // then be idle or running with the target within the record's elevation
  // limit.
  int DoThrow(const V_t* target, float speed);
  static void InteractAnimCB(Character* character, void* body, SkelAnim* anim);
  static void UserAnimCB(Character* character, void* body, SkelAnim* anim);
  static void ThrowAnimCB(Character* character, void* body, SkelAnim* anim);
  s32 mnInteractPhase = 0;  // 0 approach; 100-102 in, 200-202 loop, 300-302 out
  f32 mfInteractTime = 0.0f;
  f32 mfUserAnimBlend = 0.0f;  // 0 to 1 while a blend animation blends in
  VM::VMObject* mpUserAnimEndCB = nullptr;
  VM::VMObject* mpBlendAnimEndCB = nullptr;
  ComponentContainer* mpThrownContainer = nullptr;  // held by the throw state
  s32 mnThrowPhase = 0;
  f32 mfThrowTime = 0.0f;
  f32 mfThrowSpeed = 0.0f;
  V_t mvThrowTarget = {};
  // Script class: the natives of the "person" methods (argument 0 the body,
  // see PersonSimScript.cpp), and the end callbacks the user-animation
  // requests store, each locked while stored.
  static void DName(int nargs, int retSlot);
  static void DPosition(int nargs, int retSlot);
  static void DAngle(int nargs, int retSlot);
  static void DGetHealth(int nargs, int retSlot);
  static void DSetHealth(int nargs, int retSlot);
  static void DGetMaxHealth(int nargs, int retSlot);
  static void DAddMaxHealth(int nargs, int retSlot);
  static void DAddHealth(int nargs, int retSlot);
  static void DHide(int nargs, int retSlot);
  static void DKill(int nargs, int retSlot);
  static void DFaction(int nargs, int retSlot);
  static void DPlayAnim(int nargs, int retSlot);
  static void DMaskAnim(int nargs, int retSlot);
  static void DBlendAnim(int nargs, int retSlot);
  static void DSetMeleeHitCallback(int nargs, int retSlot);
  static void DSetMagicHitCallback(int nargs, int retSlot);
  static void DSetFumesHitCallback(int nargs, int retSlot);
  static void DSetDeathCallback(int nargs, int retSlot);
  static void DSetNoDie(int nargs, int retSlot);
  static void DInZone(int nargs, int retSlot);
  static void DDontRender(int nargs, int retSlot);
  static void DFreeze(int nargs, int retSlot);
  static void DFreezePose(int nargs, int retSlot);
  static void DJumpToDest(int nargs, int retSlot);
  static void DIsDead(int nargs, int retSlot);
  // Attachments, weapons, head gear, hints, attached objects, hair style,
  // fumes and notes. While attached the body follows the container's world
  // matrix (the offset is not used); detached it is physical again. A
  // container deleted while ridden detaches the body at its next update,
  // where it stands.
  void DoAttach(ComponentContainer* container, int turns, int moves, const V_t* offset);
  void DoDetach();
  // Every attached object at the marker (archetype 0), or the first of that
  // archetype there, stopped and released.
  void RemoveAttachedObject(int markerId, int archetype);
  // The hair animation standing in for the body's animation; -1 for none.
  int GetAnimXRef(int anim);
  void HitByFumes(float amount);
  static void HeadGearCB(void* body, ComponentContainer* container);
  // Script methods of the body's class table.
  static void DSetHand(int nargs, int retSlot);
  static void DSetWeapon(int nargs, int retSlot);
  static void DGetWeapon(int nargs, int retSlot);
  static void DSetHintComponent(int nargs, int retSlot);
  static void DCancelHintComponent(int nargs, int retSlot);
  static void DSetHairStyle(int nargs, int retSlot);
  static void DSetHairTexture(int nargs, int retSlot);
  static void DSetHeadGear(int nargs, int retSlot);
  static void DRemoveHeadGear(int nargs, int retSlot);
  static void DAttachObject(int nargs, int retSlot);
  static void DDetachObject(int nargs, int retSlot);
  static void DSetCharTexture(int nargs, int retSlot);
  static void DSetTextureColor(int nargs, int retSlot);
  static void DSetAlpha(int nargs, int retSlot);
  static void DChangeHairAnimTable(int nargs, int retSlot);
  static void DSetHealthChangedCallback(int nargs, int retSlot);
  static void DChangeAnimTable(int nargs, int retSlot);
  static void DSetInvulnerable(int nargs, int retSlot);
  static void DSetAllowTurningAnims(int nargs, int retSlot);
  static void DSwitchCharacter(int nargs, int retSlot);
  static void DGetMoveSpeed(int nargs, int retSlot);
  static void DSetHeadTurning(int nargs, int retSlot);
  static void DSetRenderInDeathScene(int nargs, int retSlot);
  static void DSetScale(int nargs, int retSlot);
  static void DSetAnimationSpeed(int nargs, int retSlot);
  static void DContainer(int nargs, int retSlot);
  static void DChangeDesc(int nargs, int retSlot);
  static void DSetMeshGroupRender(int nargs, int retSlot);

 private:
  // A request of the animation table's move for this body; 0 when refused or
  // without a character.
  int PlayMove(int move, float duration = 0.0f, AnimStartCB cb = nullptr);

  // The body container's trigger, or null (reported once at creation).
  TriggerComponent* Trigger();
  // Sets the trigger's filter and makes the broad phase apply it.
  void ApplyTriggerFilter(TriggerComponent* trigger, u32 filter);
  void CreateHair(const PersonSimDesc* desc);
  void CreateBodyContainer(const PersonSimDesc* desc);
  void CreateExtras(const PersonSimDesc* desc);
  // (marker of the type) x m, or m itself when the character lacks it.
  void MarkerPlacement(int marker, const Mtx_t* m, Mtx_t* out);
  void ReleaseContainers();
  void ReleaseAttachments();
  void DeleteCharacters();

  // Movement and drawing helpers.
  // Posed by a user animation with a pelvis to follow: the ground probe and
  // the drawing then track the pelvis rather than the body's origin.
  bool FollowsPelvis() const;
  // The capsule centre of a zone at the render matrix.
  void CapsulePosition(int zone, V_t* out);
  // Frame update helpers.
  // The first marker of the type in c's bones of the level lod; null without.
  static const Mtx_t* MarkerOf(Character* c, int lod, int type);
  // (marker of the type) x m into the container's local matrix, movable;
  // teleported there when asked.
  void PlaceAtMarker(ComponentContainer* c, int marker, const Mtx_t* m, int teleport = 0);
  // The effect containers and weapons at their markers x renderMtx.
  void PlaceMarkerContainers(const Mtx_t* renderMtx, int teleport);
  // The pose of a frozen body once bit 26 asks for it.
  void PoseFrozen(float dt);
  void UpdateZoneDamage(float dt);
  void CheckDeath();
  void UpdateBreath(float dt);
  void FollowAttachment(float dt);
  // 1 when the probe of the frame took the pelvis ray (the animation's ground).
  int ProbeGround();
  void UpdateLod();
  void AnimateCharacters(float dt);
  // The hair matrix and the head gear at the hair's marker.
  void PlaceHair(int teleport);
  // Health moves to health under the descriptor's adjustment; the script
  // hears of it.
  void HealthTo(float health);
  // Hits, damage and the reaction states.
  void RequestStun(float seconds);
  // Starts the masked reaction of move; 0 while one plays or when dead.
  int StartMaskedReaction(int move, u32 maskId, bool needMask);
  // Attachments, weapons, head gear, hints and the hair.
  // The hair character of mpHairDesc, in step with the body's animation.
  void MakeHairCharacter();
  // Stops and releases what the slot holds (for the hands their mesh too).
  void ReleaseWeapon(int location);
  void ReleaseHeadGear();
  void ReleaseHint();
  // Queues the creation of an attached object; 0 when refused.
  int RequestAttachedObject(int marker, int archetype);
};

// The person class table: null until the first GetTarnikClass.
extern VM::VMObject* PersonSim_pClassTable;
