// The light a light component owns and hands to the light manager between
// AddLight and RemoveLight. A plain record: the manager writes its flags'
// trigger index and the position's w.
#pragma once
#include "sdk/Types.h"

enum : u32 {
  LIGHT_POSITION_W = 0x08,
  LIGHT_ALWAYS_DYNAMIC = 0x10,
  LIGHT_NO_SHADOW = 0x20,
  LIGHT_SHADOW_SPOT = 0x80,  // casts the spot shadow unless LIGHT_NO_SHADOW is set
  LIGHT_SPECULAR = 0x100,
  LIGHT_TRIGGER_SHIFT = 16,  // bits 16-30: the index of its light trigger
  LIGHT_TRIGGER_MASK = 0x7FFF0000,
};

struct Light {
  u32 flags;
  f32 position[4];
  f32 colour[4];
  f32 strength;  // a specular light's strength; a shadow spot below 0.01 gives no light
  f32 innerRange;
  f32 outerRange;
  f32 target[3];
  f32 coneAngle;  // degrees
};
