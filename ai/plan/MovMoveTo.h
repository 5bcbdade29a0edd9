// The path mover and its variants: they take the target a position node
// left in the plan's shared data. The mover searches the AI map for a chain of portals
// and walks or jumps from one to the next, watching its progress and
// searching again when its target moves; the variants change its speed.
#pragma once
#include "ai/map/MapPath.h"
#include "ai/plan/ActionBase.h"
#include "ai/plan/ActionUtils.h"

// The portal a sector's slot leads through, with the sector when asked; null
// when the sector's cell is gone or the slot names none.
const MapAreaPortalNew* MovSlotPortal(unsigned id, u32 slot, const MapAreaSectorNew** sector = nullptr);

class MovMoveTo : public ActionBase {
 public:
  enum : u8 { WAIT_PATH = 0, NEXT_STEP = 1, TO_TARGET = 2, TO_PORTAL = 3, JUMP = 4 };

  MovMoveTo(AiNpcVariables* vars, float speed, float portalRadiusSquared, float arrivalSquared, int avoidanceSide);
  ~MovMoveTo() override;

  void SwitchTo(const AiPlanSharedData* shared) override;
  void SwitchFrom(AiPlanSharedData* shared) override;
  int Update() override;

  AiMapPath* mpRequest = nullptr;
  AiMapPath::AStarPath mPath{};
  s8 mnStep = 0;
  u8 mnState = WAIT_PATH;
  u8 mnResult = ACTION_RUNNING;
  u8 mnFace = 0;
  f32 mfBestDistSq = 0;
  f32 mfProgressTimer = 0;
  u8 mbTargetOnMap = 0;
  u32 mnTargetSector = 0xFFFFFFFFu;
  f32 mfPortalRadiusSq;
  f32 mfArrivalSq;
  ActionUtilsMoveToVars mMove{};
  AiWorldDbEntry* mpEntry = nullptr;  // locked while held
  V_t mvTarget{};
  u8 mnAvoidSide;

 protected:
  // The target position the search runs toward: the entry's while it is
  // valid, else the last one known.
  const V_t* TargetPosition();

 private:
  void StartSearch();
  void WaitPath();
  void NextStep();
  void ToTarget();
  void ToPortal();
  void Jump();
  void ProgressWatch();
  void EndJump();
  void Step();
};

// Slows down near a target it starts close to.
class MovMoveToFlexible : public MovMoveTo {
 public:
  using MovMoveTo::MovMoveTo;
  void SwitchTo(const AiPlanSharedData* shared) override;
};

// Runs at full speed while the target is near, slowing to the minimum speed
// as it gets far.
class MovRunAwayTo : public MovMoveTo {
 public:
  MovRunAwayTo(AiNpcVariables* vars, float minimumSpeed, float nearDistance, float farDistance,
               float portalRadiusSquared, float arrivalSquared, int avoidanceSide);
  int Update() override;

  f32 mfNear;
  f32 mfFar;
  f32 mfMinimumSpeed;
};
