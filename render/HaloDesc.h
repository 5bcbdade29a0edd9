// The halo descriptor: a glow drawn around a light. Its record is big-endian,
// written by the parser, so a binary descriptor file loads it verbatim.
#pragma once
#include <cstddef>

#include "core/BigEndian.h"
#include "core/XML.h"

enum : int { HALODESC_SIZE = 56 };

struct HaloDesc {
  be_u32 name;
  be_u32 texture;
  be_u32 reflectionTexture;  // 0: no reflection
  be_u32 trailTexture;       // 0: no trail
  be_f32 view_angle;
  be_f32 light_angle;
  be_f32 fade_max;
  be_f32 fade_min;
  be_f32 fade_size;
  be_f32 z_offset;
  be_f32 colour[3];  // 0..1
  be_f32 radius;
};
static_assert(sizeof(HaloDesc) == HALODESC_SIZE);
static_assert(offsetof(HaloDesc, view_angle) == 16 && offsetof(HaloDesc, colour) == 40);

// Reads one "halodesc" element and its "settings"; returns the record's
// identifier, the Crc32 of its lower-cased name. Settings that are absent
// leave their fields as they were, except the two optional textures (0).
int HaloDesc_ParseXML(XML* xml, void* record);
void HaloDesc_FlipEndian(void* record);
