// Turns the NPC toward a fixed heading, a point, or a perceived entry it
// keeps following. While it exists, the NPC turns gradually.
#pragma once
#include "ai/plan/ActionBase.h"

class GenFace : public ActionBase {
 public:
  enum : u32 { FACE_ANGLE = 0, FACE_ENTRY = 1, FACE_POSITION = 2 };

  // Done once facing the heading (radians) or the point; an entry is
  // followed until the plan moves on, unless finish is set. offset (radians)
  // is added to the computed facing.
  GenFace(AiNpcVariables* vars, float angle, float turnRate, float offset);
  GenFace(AiNpcVariables* vars, const V_t* position, float turnRate, float offset);
  GenFace(AiNpcVariables* vars, AiWorldDbEntry* entry, float turnRate, float offset, u32 finish = 0);
  ~GenFace() override;

  int Update() override;

  u32 mnMode;
  f32 mfAngle = 0;
  AiWorldDbEntry* mpEntry = nullptr;  // locked while held
  V_t mvPosition{};
  f32 mfTurnRate;
  f32 mfOffset;
  u32 mnFinish;
};
