// The screen-effect records ("effect": one full-screen effect of the graphics
// layer with a strength that ramps towards its destination) and the gamma
// ramp records ("gammaramp", read by the mission). Both keep the binary
// layout, big-endian, whichever form they came from.
#pragma once
#include <cstddef>

#include "core/BigEndian.h"

enum : u32 {
  EFFECTDESC_TYPE_ID = 0xB66091F2,     // "effect"
  GAMMARAMPDESC_TYPE_ID = 0x30669A6C,  // "gammaramp"
  EFFECTDESC_ENTRIES = 15,
  GAMMARAMPDESC_ENTRIES = 7,
  EFFECT_NAME_COUNT = 7,
};

// The effect kinds, as the "type" field holds them.
enum : s32 {
  EFFECT_MONO = 1,
  EFFECT_BLUR = 2,
  EFFECT_CONTRAST = 3,
  EFFECT_DEPTH_BLUR = 4,
  EFFECT_GEL = 5,
  EFFECT_BLOOM = 6,
  EFFECT_STROBE = 7,
};

struct EffectDesc {
  be_i32 type;  // EFFECT_*; 0 for none, -1 for a name we do not know
  be_i32 technique;
  be_f32 strength;
  be_f32 strengthdelta;  // per second, towards strengthdest
  be_f32 strengthdest;
  be_f32 color[3];
  be_f32 fadecolor[3];
};
static_assert(sizeof(EffectDesc) == 44);
static_assert(offsetof(EffectDesc, strength) == 8 && offsetof(EffectDesc, strengthdelta) == 12 &&
              offsetof(EffectDesc, strengthdest) == 16 && offsetof(EffectDesc, color) == 20 &&
              offsetof(EffectDesc, fadecolor) == 32);

struct GammaRampDesc {
  be_f32 contrast;
  be_f32 brightness;
  be_f32 gamma;
  be_f32 red;
  be_f32 green;
  be_f32 blue;
};
static_assert(sizeof(GammaRampDesc) == 24);

// The effect names by id - 1.
extern const char* const apzEffectNameList[EFFECT_NAME_COUNT];

// The id (1 to 7) of an effect name, matched exactly; -1 for any other.
int EffectNameToID(const char* name);
// The name of an id into out (at least 16 bytes); "" for an id out of range.
void EffectIDToName(int id, char* out);

// Once, from the root job's descriptor registration: both types.
void EffectDesc_Register();
