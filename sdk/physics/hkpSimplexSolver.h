// The velocity solver of the character proxy: of all velocities that keep
// the character on the free side of its contact planes over one step, the
// one nearest the wanted velocity.
//
// A plane lets the character approach it by its gap (the plane's w) in the
// step and no further; a negative gap asks the character out of the plane by
// that much. A plane moving with its body carries its velocity.
#pragma once
#include "sdk/physics/hkBase.h"

struct hkpSurfaceConstraintInfo {
  hkVector4 m_plane{};     // xyz: unit normal towards the character; w: the gap
  hkVector4 m_velocity{};  // the surface's own velocity
  hkReal m_staticFriction = 0.0f;
  hkReal m_extraUpStaticFriction = 0.0f;
  hkReal m_extraDownStaticFriction = 0.0f;
  hkReal m_dynamicFriction = 1.0f;
  int m_priority = 0;
};

struct hkpSimplexSolverInput {
  hkVector4 m_position{};  // where the step starts (the planes' gaps are measured from it)
  hkVector4 m_velocity{};  // the wanted velocity
  // Each component of a surface velocity is kept within plus or minus this.
  hkVector4 m_maxSurfaceVelocity{};
  hkVector4 m_upVector{};
  hkReal m_deltaTime = 0.0f;
  hkReal m_minDeltaTime = 0.0f;
  hkpSurfaceConstraintInfo* m_constraints = nullptr;
  int m_numConstraints = 0;
  // The room m_constraints has: a listener appends planes only below it.
  int m_maxNumConstraints = 0;
};

struct hkpSimplexSolverOutput {
  hkVector4 m_position{};  // where the step ends
  hkVector4 m_velocity{};
  hkReal m_deltaTime = 0.0f;  // the time the output covers
  // False when the planes leave no velocity at all (they pinch the character
  // from opposite sides): the output is then the nearest compromise.
  bool m_solved = true;
};

// A non-positive step time solves for velocities alone (every gap as zero).
void hkSimplexSolverSolve(const hkpSimplexSolverInput& input, hkpSimplexSolverOutput& output);
