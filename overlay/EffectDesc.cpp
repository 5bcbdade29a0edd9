/*
 * Tells the descriptor manager how screen-effect and gamma-ramp records are laid out, as tables of
 * named fields with byte offsets, and turns effect names into ids and back. The "type" row's
 * parser and formatter go through those name functions, so the order of the name list decides the
 * numbers that records hold.
 */
#include "overlay/EffectDesc.h"

#include <cstring>
#include <iterator>

#include "core/BigEndian.h"
#include "entity/DescMgr.h"
#include "entity/DescriptorEntry.h"

const char* const apzEffectNameList[EFFECT_NAME_COUNT] = {"mono", "blur",  "contrast", "depth_blur",
                                                          "gel",  "bloom", "strobe"};

int EffectNameToID(const char* name) {
  if (!name) return -1;
  // The id is the index plus one: "gel", at index 4, gives 5. Reordering the list would change the
  // meaning of stored ids.
  for (int i = 0; i < int(EFFECT_NAME_COUNT); ++i)
    if (std::strcmp(name, apzEffectNameList[i]) == 0) return i + 1;
  return -1;
}

void EffectIDToName(int id, char* out) {
  if (!out) return;
  const char* name = id >= 1 && id <= int(EFFECT_NAME_COUNT) ? apzEffectNameList[id - 1] : "";
  std::strcpy(out, name);
}

namespace {

// An unknown name's -1 passes through u32 as 0xFFFFFFFF and reads back as -1 in FormatType, which
// then writes an empty name.
u32 ParseType(const char* text) { return u32(EffectNameToID(text)); }
void FormatType(const void* field, char* out) { EffectIDToName(BE_Read<s32>(field), out); }

using namespace DescEntry;

#define AT(field) u32(offsetof(EffectDesc, field))

// Group rows count as entries too: 4 groups and 11 fields make the 15 asserted below. A colour's
// components lie 4 bytes apart, the size of one be_f32.
const DescriptorEntry kEffect[] = {
    Group("type"),
    Custom("type", AT(type), ParseType, FormatType, 0, NameKind::Nothing),
    Int("technique", AT(technique), 0, 0, 5, 1),
    Group("strength"),
    Float("strength", AT(strength), 0, 0, 20, 0.04f),
    Float("strengthdest", AT(strengthdest), 0, 0, 20, 0.04f),
    Float("strengthdelta", AT(strengthdelta), 0),
    Group("color"),
    Unit("r", AT(color) + 0),
    Unit("g", AT(color) + 4),
    Unit("b", AT(color) + 8),
    Group("fadecolor"),
    Unit("r", AT(fadecolor) + 0),
    Unit("g", AT(fadecolor) + 4),
    Unit("b", AT(fadecolor) + 8),
};
static_assert(std::size(kEffect) == EFFECTDESC_ENTRIES);

#undef AT
#define AT(field) u32(offsetof(GammaRampDesc, field))

const DescriptorEntry kGammaRamp[] = {
    Group("params"),
    Float("contrast", AT(contrast), 0, -1, 1, 0.004f),
    Float("brightness", AT(brightness), 0, -1, 1, 0.004f),
    Float("gamma", AT(gamma), 1, 0.1f, 1.9f, 0.0036f),
    Float("red", AT(red), 0, -1, 1, 0.004f),
    Float("green", AT(green), 0, -1, 1, 0.004f),
    Float("blue", AT(blue), 0, -1, 1, 0.004f),
};
static_assert(std::size(kGammaRamp) == GAMMARAMPDESC_ENTRIES);

#undef AT

}  // namespace

// The ids, record sizes and entry counts passed here must stay in step with the structs and tables
// above.
void EffectDesc_Register() {
  DescMgr::RegisterType(int(EFFECTDESC_TYPE_ID), "effect", nullptr, nullptr, int(sizeof(EffectDesc)), kEffect,
                        EFFECTDESC_ENTRIES, nullptr);
  DescMgr::RegisterType(int(GAMMARAMPDESC_TYPE_ID), "gammaramp", nullptr, nullptr, int(sizeof(GammaRampDesc)),
                        kGammaRamp, GAMMARAMPDESC_ENTRIES, nullptr);
}
