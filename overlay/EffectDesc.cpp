#include "overlay/EffectDesc.h"

#include <cstring>
#include <iterator>

#include "core/BigEndian.h"
#include "entity/DescMgr.h"
#include "overlay/DescEntryRows.h"

const char* const apzEffectNameList[EFFECT_NAME_COUNT] = {"mono", "blur",  "contrast", "depth_blur",
                                                          "gel",  "bloom", "strobe"};

int EffectNameToID(const char* name) {
  if (!name) return -1;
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

u32 ParseType(const char* text) { return u32(EffectNameToID(text)); }
void FormatType(const void* field, char* out) { EffectIDToName(BE_Read<s32>(field), out); }

using namespace desc_rows;

#define AT(field) u32(offsetof(EffectDesc, field))

const DescriptorEntry kEffect[] = {
    Group("type"),
    {.type = DESC_CUSTOM, .offset = AT(type), .attribute = "type", .parse = ParseType, .format = FormatType},
    {.type = DESC_INT, .offset = AT(technique), .attribute = "technique", .maximum = 5, .step = 1},
    Group("strength"),
    Float("strength", AT(strength), 0, 0, 20, 0.04f),
    Float("strengthdest", AT(strengthdest), 0, 0, 20, 0.04f),
    {.type = DESC_FLOAT, .offset = AT(strengthdelta), .attribute = "strengthdelta"},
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

constexpr DescriptorEntry Signed(const char* name, u32 offset) { return Float(name, offset, 0, -1, 1, 0.004f); }

const DescriptorEntry kGammaRamp[] = {
    Group("params"),
    Signed("contrast", AT(contrast)),
    Signed("brightness", AT(brightness)),
    Float("gamma", AT(gamma), 1, 0.1f, 1.9f, 0.0036f),
    Signed("red", AT(red)),
    Signed("green", AT(green)),
    Signed("blue", AT(blue)),
};
static_assert(std::size(kGammaRamp) == GAMMARAMPDESC_ENTRIES);

#undef AT

}  // namespace

void EffectDesc_Register() {
  DescMgr::RegisterType(int(EFFECTDESC_TYPE_ID), "effect", nullptr, nullptr, int(sizeof(EffectDesc)), kEffect,
                        EFFECTDESC_ENTRIES, nullptr);
  DescMgr::RegisterType(int(GAMMARAMPDESC_TYPE_ID), "gammaramp", nullptr, nullptr, int(sizeof(GammaRampDesc)),
                        kGammaRamp, GAMMARAMPDESC_ENTRIES, nullptr);
}
