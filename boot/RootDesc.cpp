// The root job's descriptor registration: the registry itself, then every
// descriptor type of the game in a fixed order.
#include <cstddef>
#include <numbers>

#include "ai/AiDesc.h"
#include "anim/AnimTableDesc.h"
#include "anim/character/CharacterDesc.h"
#include "anim/character/RagdollDesc.h"
#include "boot/RootJob.h"
#include "core/Crc32.h"
#include "core/DebugPrint.h"
#include "entity/DescMgr.h"
#include "game/AttackDefinitionDesc.h"
#include "game/MissionDesc.h"
#include "game/PlayerInputDesc.h"
#include "game/SeekerFumeDesc.h"
#include "game/UTGame.h"
#include "overlay/EffectDesc.h"
#include "overlay/OverlayDesc.h"
#include "overlay/ScrollCreditsDesc.h"
#include "overlay/VirtualKeyboardElementDesc.h"
#include "person/PersonSimDesc.h"
#include "render/GLTextMgrDesc.h"
#include "render/HaloDesc.h"
#include "render/MFFontDesc.h"
#include "save/McMgrWiiDesc.h"
#include "sound/SoundDesc.h"

namespace {

constexpr DescriptorEntry Group(const char* element) { return {.type = DESC_GROUP, .attribute = element}; }

constexpr DescriptorEntry Float(const char* name, u32 offset, f32 value, f32 min, f32 max, f32 step) {
  return {.type = DESC_FLOAT,
          .offset = offset,
          .attribute = name,
          .defaultFloat = value,
          .minimum = min,
          .maximum = max,
          .step = step};
}

constexpr DescriptorEntry Int(const char* name, u32 offset, u32 value, f32 min, f32 max, f32 step) {
  return {.type = DESC_INT,
          .offset = offset,
          .attribute = name,
          .defaultWord = value,
          .minimum = min,
          .maximum = max,
          .step = step};
}

constexpr DescriptorEntry Bool(const char* name, u32 offset, u32 value) {
  return {.type = DESC_BOOL, .offset = offset, .attribute = name, .defaultWord = value, .maximum = 1};
}

constexpr DescriptorEntry Crc(const char* name, u32 offset, u32 value = 0) {
  return {.type = DESC_CRC, .offset = offset, .attribute = name, .defaultWord = value};
}

constexpr DescriptorEntry Text(const char* name, u32 offset, u32 size) {
  return {.type = DESC_STRING, .offset = offset, .attribute = name, .size = size};
}

// The remote library's parameters, read by the controller manager: four
// groups of the same three fields, then the sensor bar's emitter distance.
#define REMOTE_GROUP(element, base)                                                                             \
  Group(element), Float("play_radius", base, 0, 0, 4, 0.008f), Float("sensitivity", base + 4, 1, 0, 1, 0.002f), \
      Int("mode", base + 8, 0, 0, 1, 1)

const DescriptorEntry kWiiInputEntries[] = {
    REMOTE_GROUP("accel", 0),
    REMOTE_GROUP("cursor", 12),
    REMOTE_GROUP("horizon", 24),
    REMOTE_GROUP("distance", 36),
    Group("misc"),
    Float("emitter_distance", 48, 0.05f, 0, 0.5f, 0.001f),
};
#undef REMOTE_GROUP

#define AT(record, field) u32(offsetof(record, field))
const DescriptorEntry kWorldEntries[] = {
    Group("settings"),
    Crc("caption", AT(WorldDesc, caption)),
    Float("sequence", AT(WorldDesc, sequence), 1000, 0, 1000, 2),
    Float("worldsize", AT(WorldDesc, worldsize), 5000, 1, 10000, 19.998f),
    Float("gravity", AT(WorldDesc, gravity), -9.8f, -500, 0, 1),
    Crc("mission", AT(WorldDesc, mission)),
    Crc("startmarker", AT(WorldDesc, startmarker)),
    Bool("isnewgamestartworld", AT(WorldDesc, isnewgamestartworld), 0),
    Bool("zoomedinwidescreen", AT(WorldDesc, zoomedinwidescreen), 1),
    Group("levelselect"),
    Bool("selectable", AT(WorldDesc, selectable), 0),
    Crc("missionthumb", AT(WorldDesc, missionthumb)),
    Crc("missionimage", AT(WorldDesc, missionimage)),
};

// Title and credits worlds share their first entries; the title world adds
// its ambient colour, the credits world the mission that ends them.
#define SCREEN_WORLD_SETTINGS                                                                                    \
  Group("settings"), Text("path", AT(ScreenWorldDesc, path), 128), Text("file", AT(ScreenWorldDesc, file), 128), \
      Crc("startmarker", AT(ScreenWorldDesc, startmarker)), Crc("camera", AT(ScreenWorldDesc, camera)),          \
      Crc("PlayerDesc", AT(ScreenWorldDesc, PlayerDesc), 0x98197A65u) /* Crc32("player") */,                     \
      Crc("music", AT(ScreenWorldDesc, music))

const DescriptorEntry kTitleWorldEntries[] = {
    SCREEN_WORLD_SETTINGS,
    Crc("skydome", AT(ScreenWorldDesc, skydome)),
    Group("ambient"),
    Float("r", AT(ScreenWorldDesc, r), 0, 0, 1, 0.002f),
    Float("g", AT(ScreenWorldDesc, g), 0, 0, 1, 0.002f),
    Float("b", AT(ScreenWorldDesc, b), 0, 0, 1, 0.002f),
};

const DescriptorEntry kCreditsWorldEntries[] = {
    SCREEN_WORLD_SETTINGS,
    Crc("endmission", AT(ScreenWorldDesc, endmission)),
    Crc("skydome", AT(ScreenWorldDesc, skydome)),
};
#undef SCREEN_WORLD_SETTINGS
#undef AT

template <size_t N>
void RegisterTable(const char* name, int size, const DescriptorEntry (&entries)[N]) {
  DescMgr::RegisterType(int(Ostvale::Crc32(name).GetValue()), name, nullptr, nullptr, size, entries, int(N), nullptr);
}

// The log's record of what was registered, in registration order.
void PrintTypes() {
  if (!DescMgr::mpMgr) return;
  const int count = DynArray_NumElements(DescMgr::mpMgr->types);
  for (int i = 0; i < count; ++i) {
    const auto* type = static_cast<const DescMgr::DescType*>(DynArray_Element(DescMgr::mpMgr->types, i));
    DbgPrintf("descriptor type %s: %u bytes\n", type->name, type->size);
  }
}

}  // namespace

void Game_RegisterDesc() {
  DescMgr::Create(0x50000);
  PlayerInputDesc_Register();
  RegisterTable("WiiInput", 52, kWiiInputEntries);
  RegisterTable("world", int(sizeof(WorldDesc)), kWorldEntries);
  RegisterTable("titlescreenworld", int(sizeof(ScreenWorldDesc)), kTitleWorldEntries);
  RegisterTable("creditsscreenworld", int(sizeof(ScreenWorldDesc)), kCreditsWorldEntries);
  McMgr_WiiDesc_Register();
  CharacterDesc_Register();
  AnimTableDesc_Register();
  PersonSimDesc_Register();
  SeekerFumeDesc_Register();
  MissionDesc_Register();
  AiDesc_Register();
  EffectDesc_Register();
  OverlayDesc_Register();
  AttackDefinitionDesc_Register();
  VirtualKeyboardElementDesc_Register();
  GLTextMgrDesc_Register();
  ScrollCreditsDesc_Register();
  DescMgr::RegisterType(int(Ostvale::Crc32("halodesc").GetValue()), "halodesc", HaloDesc_ParseXML, nullptr,
                        HALODESC_SIZE, nullptr, 0, HaloDesc_FlipEndian);
  DescMgr::RegisterType(int(Ostvale::Crc32("font").GetValue()), "font", MFFontDesc_ParseXML, nullptr,
                        int(sizeof(MFFontDesc)), nullptr, 0, MFFontDesc_FlipEndian);
  RagdollDesc_Register();
  Ostvale::Sound::SoundDesc_Register();
  PrintTypes();
}
