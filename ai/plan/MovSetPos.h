// The position nodes: each works out a target in its Update and leaves it in
// the plan's shared data in its SwitchFrom, for the moving node after it.
#pragma once
#include "ai/plan/ActionBase.h"

// An entry's position, or a fixed one.
class MovSetPos : public ActionBase {
 public:
  MovSetPos(AiNpcVariables* vars, AiWorldDbEntry* entry);
  MovSetPos(AiNpcVariables* vars, const V_t* position);
  ~MovSetPos() override;
  void SwitchFrom(AiPlanSharedData* shared) override;
  int Update() override;

  AiWorldDbEntry* mpEntry = nullptr;  // locked while held
  V_t mvPosition{};
};

// Backs away from an entry: a point the back-off distance from it, chosen
// at random among the best of five around the body.
class MovSetPosBackOff : public ActionBase {
 public:
  enum : int { CANDIDATES = 5 };

  MovSetPosBackOff(AiNpcVariables* vars, AiWorldDbEntry* entry, float distance);
  ~MovSetPosBackOff() override;
  void SwitchFrom(AiPlanSharedData* shared) override;
  int Update() override;

  f32 mfDistance;
  AiWorldDbEntry* mpEntry;  // locked while held
  V_t maCandidates[CANDIDATES] = {};
  s32 maScores[CANDIDATES] = {};
  V_t mvResult{};
};

// The target itself when it lies on the map, else where the line from it to
// the body enters the map. In sector-side mode, the point short of where the
// way to the target leaves the body's sector.
class MovSetPosClosest : public ActionBase {
 public:
  enum : s16 { KIND_ENTRY = 0, KIND_POSITION = 1 };

  MovSetPosClosest(AiNpcVariables* vars, AiWorldDbEntry* entry, int sectorSide);
  MovSetPosClosest(AiNpcVariables* vars, const V_t* position, int sectorSide);
  ~MovSetPosClosest() override;
  void SwitchFrom(AiPlanSharedData* shared) override;
  int Update() override;

  s16 mnKind;
  s16 mnSectorSide;
  AiWorldDbEntry* mpEntry = nullptr;  // locked while held; dropped off the map
  V_t mvPosition{};
  V_t mvResult{};
};

// Where a person stands to use the container's interact object.
class MovSetPosInteract : public ActionBase {
 public:
  MovSetPosInteract(AiNpcVariables* vars, int container) : ActionBase(vars), mnContainer(container) {}
  void SwitchFrom(AiPlanSharedData* shared) override;
  int Update() override;

  s32 mnContainer;
  V_t mvPosition{};
};
