// The brain of one non-player character: an entry of the spatial grid that
// scripts see as an object of the "ai" class.
#pragma once
#include "ai/AiGoalMgr.h"
#include "ai/AiNpcVariables.h"
#include "ai/AiSpatialReader.h"
#include "ai/AiWorldDb.h"

struct AiClassDesc;

class AiCreateComponent;
class Mission;
class PersonSim;

// Brain flags (AiNpc::mnAiFlags).
enum : u32 {
  AINPC_FADING = 0x1,
  AINPC_DEATH_HANDLED = 0x2,
  AINPC_FORCE_UPDATE = 0x4,  // goals re-evaluated at the next update
  AINPC_ALWAYS_PHYSICAL = 0x8,
  AINPC_NEVER_PHYSICAL = 0x10,
  AINPC_FORCE_RAYCAST = 0x20,
  AINPC_MOOD_FORCED = 0x400,
  AINPC_CUTSCENE_MODE = 0x800,
  AINPC_CUTSCENE_EXCLUDED = 0x1000,
};

enum : u8 { AINPC_VISION_NORMAL = 0, AINPC_VISION_SIMPLIFIED = 1, AINPC_VISION_SPHERE = 2 };

class AiNpc : public AiSpatialReader {
 public:
  enum : u32 { PHYSICAL_CHECK_MS = 500, CLOCK_STAGGER_MS = 33 };
  static constexpr u32 TYPE_ID = 0x095191E5;          // identifier of "ai"
  static constexpr u32 ENTRY_TABLE_KEY = 0x23A7E974;  // the perception entries scripts hold

  // The pool's index spreads the clocks of the pool CLOCK_STAGGER_MS apart,
  // so their timed tests fall on different frames.
  explicit AiNpc(int poolIndex = 0) : AiSpatialReader(SPATIALREADER_NPC) {
    mVars.Init();
    mVars.mnPoolIndex = u8(poolIndex);
    mWorldDb.Init(&mVars);
    mnClock = StartClock();
  }

  // The script class: every method finds its NPC first and does nothing when
  // it is gone.
  void InitTarnikFields(VM::VMObject* table) override;
  bool IsTarnikType(int typeId) override;
  VM::VMObject* GetTarnikClass() override;
  // Priority from a script: 3 and 4 evaluate goals every 100 ms, 2 every
  // 500, 1 every 1000; keepPeriod leaves the period as it was.
  void SetPrio(int priority, bool keepPeriod = false);
  // The "aiclass" record of that id becomes the class: the goals restart
  // with its goal ids, the listener takes its range and factions at once.
  // An id that names none gives a record of the type's defaults (goal ids 0:
  // the NPC stands still), with a report.
  void SetClass(u32 id);

  // The body's position once it has one; until then it stands where it was
  // put.
  const V_t* GetPosition() override;
  const V_t* GetVelocity() override;
  // The body's ball.
  float GetRadius() override;

  // Takes the body for this NPC: its reader, owner and move constraint, the
  // ground handed to the NPC's plane, faded in from 0 when startInvisible,
  // goals evaluated at the next update.
  void PersonUse(PersonSim* body, int startInvisible);
  // The class's turn animations, goal functions and perception listener; a
  // null class gives the type's defaults, with a report.
  void CreateClass(const AiClassDesc* aiClass);
  // The script object goes live; non-null callbacks replace the held ones,
  // and the create callback is called soon with the NPC's table.
  void CreateTarnik(VM::VMObject* createCb, VM::VMObject* deathCb, VM::VMObject* deleteCb);
  // The sector holding pos and its ground; outside every sector, a flat
  // ground through the home position.
  void ConnectToAreaMap(const V_t* pos);
  // No sector, a flat ground through the home position.
  void ConnectToPosition(const V_t* pos);
  // The fraction of the body's move to newPos that keeps it on the NPC's
  // sector: 1 when newPos is reachable.
  static float PersonSimConstraintCB(PersonSim* body, const V_t* newPos);
  void UseAiCreateComponent(AiCreateComponent* component) { mpCreateComponent = component; }
  // Tells the component its NPC is gone (and whether it died), and forgets it.
  void ReleaseAiCreateComponent();
  void Render() {}

  // Joins the mission: the NPC's table is listed in the mission's "ai"
  // subtable under the NPC's name.
  void AddMission(Mission* mission);
  // Leaves the mission's "ai" subtable, when in a mission.
  void RemMission();
  // Releases the script class table of "ai" objects.
  static void DestroyTarnikClass();

  // Hands the body to a cutscene: beamed to pos facing heading (radians) when
  // beam is set, and left unfrozen while the cutscene plays.
  void EnterCutsceneMode(const V_t* pos, float heading, int beam);
  // Gives the body back to the brain, beamed first when beam is set.
  void ExitCutsceneMode(const V_t* pos, float heading, int beam);

  // One brain frame: level 0 for an active NPC, 10000 for a dead one. The
  // brain running its goals is spAiNpc meanwhile.
  void Update(int level, float dt);
  static AiNpc* spAiNpc;
  // Back to the state of a pooled NPC; the body goes back to its manager.
  void Remove();
  void Freeze();
  void UnFreeze();
  // Neither always nor never physical.
  bool CanBePhysical() const { return !(mnAiFlags & (AINPC_ALWAYS_PHYSICAL | AINPC_NEVER_PHYSICAL)); }
  // True, and the check time taken, once PHYSICAL_CHECK_MS of the clock have
  // passed since the last check.
  bool ReadyToCheckPhysical();
  u32 StartClock() const { return u32(mVars.mnPoolIndex) * CLOCK_STAGGER_MS; }

  // Milliseconds of the NPC's own clock, advanced every frame in any list.
  u32 mnClock = 0;
  u32 mnLastPhysicalCheck = 0;
  // CRC-32 of the NPC's name.
  u32 mnNameCrc = 0;
  u32 mnAiFlags = 0;
  // 1 to 4 while in use ("prio_low" to "prio_manual"), 0 when free.
  u8 mnPrio = 0;
  // The grading rule (AiSpatialMgr::EvalCellDeltas), 0 when free.
  u8 mnMode = 0;
  // The brain runs its perception and goals only while this is 1.
  u8 mnActive = 1;
  // Seconds the body has been off screen without a break.
  f32 mfOffScreenTime = 0;
  // The factions the NPC's AI class takes for enemies (its enemy objects are
  // for its perception only): who may not be placed near it.
  u32 mnEnemyMask = 0;
  // Milliseconds between goal evaluations.
  u32 mnGoalPeriod = 2000;
  // The clock at the last goal evaluation.
  u32 mnLastGoalEval = 0;
  // The spatial manager's walk of the lists that last ran the brain.
  u32 mnLastWalk = 0;
  f32 mfTargetAlpha = 1;
  Mission* mpMission = nullptr;
  AiCreateComponent* mpCreateComponent = nullptr;
  // Clocks of the last forced ground probe and sector test.
  u32 mnLastRayCast = 0;
  u32 mnLastSectorTest = 0;
  // The perception's field-of-view pair: AINPC_VISION_*.
  u8 mnVisionMode = 0;
  AiNpcVariables mVars;
  AiWorldDb mWorldDb;
  AiGoalMgr mGoals;
  PersonSim* mpPerson = nullptr;
  V_t mvPos{};
  V_t mvVel{};
  f32 mfRadius = 0.5f;

 private:
  // Follows the body into the sector it stands in, with that sector's ground,
  // and finds the walls near it.
  void FollowSector();
  // Sector none, with a flat ground through the home position.
  void FlatGround();
  // The blackboard's copy of the sector and ground.
  void ShareGround();
};
