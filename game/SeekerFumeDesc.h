// The "seekerfume" descriptor: the tuning of one homing fume. Every fume in
// the game takes its emitter's private record; the type is registered so
// that data files may carry such records too.
#pragma once
#include <cstddef>

#include "core/BigEndian.h"

enum : u32 {
  SEEKERFUMEDESC_TYPE_ID = 0x836D8BD9,  // "seekerfume"
  SEEKERFUMEDESC_ENTRIES = 25,
  SEEKERFUMEDESC_NEUTRAL = 0x10000000,  // trigger kind "neutral"
};

struct SeekerFumeDesc {
  be_u32 rayId;           // world instance of the body container, 0 for none
  be_u32 trailParticles;  // archetype of the trail container, 0 for none
  be_V_t wobble;          // amplitude per axis
  be_f32 wobbleTime;      // period in seconds; 0 turns the wobble off
  be_f32 wobbleStopDistance;
  be_f32 lockWaitTime;
  be_f32 lockRadious;  // radius of the heat listener
  be_f32 speed;        // launch speed, homing speed and speed limit
  be_f32 gravity;
  be_f32 lockOnRange;  // largest distance from the start point
  be_f32 lifetime;
  be_f32 rayRadius;  // body sphere radius, half-size of a trail volume
  be_i32 trailBallLength;
  be_u32 isReturning;
  be_u32 isNoLockOn;
  be_u32 isSpinAttackable;
  be_u32 isExplodeOnContact;
  be_u32 isFadeOnLimit;
  be_u32 expParticle;  // archetype of the explosion container
  be_f32 damageTime;
  be_f32 damage;
  be_f32 lockAngle;  // cosine of the lock-on cone's half-angle
  be_f32 traceAccuracy;
  be_i32 targetFaction;  // trigger kinds that can be targeted
};
static_assert(sizeof(SeekerFumeDesc) == 104);
static_assert(offsetof(SeekerFumeDesc, wobble) == 8 && offsetof(SeekerFumeDesc, wobbleTime) == 20);
static_assert(offsetof(SeekerFumeDesc, rayRadius) == 52 && offsetof(SeekerFumeDesc, trailBallLength) == 56);
static_assert(offsetof(SeekerFumeDesc, expParticle) == 80 && offsetof(SeekerFumeDesc, damageTime) == 84);
static_assert(offsetof(SeekerFumeDesc, lockAngle) == 92 && offsetof(SeekerFumeDesc, targetFaction) == 100);

// Once, from the root job's descriptor registration.
void SeekerFumeDesc_Register();
// The record every entry's default leaves (the emitter starts from it).
void SeekerFumeDesc_SetDefaults(SeekerFumeDesc* desc);
