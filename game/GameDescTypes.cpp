/*
 * Registers the game's descriptor types with DescMgr, each under an id or through its module's own
 * register function. Types with a plain layout are described by constant tables that pair a
 * field's name and kind with its offset in the record; the halo and font types bring parser
 * functions instead and declare their names separately. GameDesc_RegisterTypes runs all the
 * registrations and needs the registry to exist. GameDesc_WalkNameFields can supply a temporary
 * registry itself, for a caller that has none.
 */
#include "game/GameDescTypes.h"

#include <array>
#include <cstddef>
#include <numbers>
#include <span>

#include "ai/AiDesc.h"
#include "anim/AnimTableDesc.h"
#include "anim/character/CharacterDesc.h"
#include "anim/character/RagdollDesc.h"
#include "core/Crc32.h"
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

using namespace DescEntry;

// The remote library's parameters, read by the controller manager: four
// groups of the same three fields, then the sensor bar's emitter distance.
constexpr std::array kRemoteFields = {
    Float("play_radius", 0, 0, 0, 4, 0.008f),
    Float("sensitivity", 4, 1, 0, 1, 0.002f),
    Int("mode", 8, 0, 0, 1, 1),
};
// Each group holds three fields of four bytes, so the groups start 12 bytes apart: mode, at 8 in
// the shared fields, lands at 20 for the cursor. Four groups fill 48 bytes, which is where
// emitter_distance goes.
constexpr auto kWiiInputEntries =
    Join(std::array{Group("accel")}, Shifted(kRemoteFields, 0), std::array{Group("cursor")}, Shifted(kRemoteFields, 12),
         std::array{Group("horizon")}, Shifted(kRemoteFields, 24), std::array{Group("distance")},
         Shifted(kRemoteFields, 36), std::array{Group("misc"), Float("emitter_distance", 48, 0.05f, 0, 0.5f, 0.001f)});

// Offsets come from the record's declaration, so reordering or adding members of a struct moves
// the table entries with them.
#define AT(record, field) u32(offsetof(record, field))
const DescriptorEntry kWorldEntries[] = {
    Group("settings"),
    Crc(NameKind::StringKey, "caption", AT(WorldDesc, caption)),
    Float("sequence", AT(WorldDesc, sequence), 1000, 0, 1000, 2),
    Float("worldsize", AT(WorldDesc, worldsize), 5000, 1, 10000, 19.998f),
    Float("gravity", AT(WorldDesc, gravity), -9.8f, -500, 0, 1),
    Crc(NameKind::Descriptor, "mission", AT(WorldDesc, mission)),
    Crc(NameKind::Instance, "startmarker", AT(WorldDesc, startmarker)),
    Bool("isnewgamestartworld", AT(WorldDesc, isnewgamestartworld), 0, 0, 1),
    Bool("zoomedinwidescreen", AT(WorldDesc, zoomedinwidescreen), 1, 0, 1),
    Group("levelselect"),
    Bool("selectable", AT(WorldDesc, selectable), 0, 0, 1),
    Crc(NameKind::Texture, "missionthumb", AT(WorldDesc, missionthumb)),
    Crc(NameKind::Texture, "missionimage", AT(WorldDesc, missionimage)),
};

// Title and credits worlds share their first entries; the title world adds
// its ambient colour, the credits world the mission that ends them.
constexpr std::array kScreenWorldSettings = {
    Group("settings"),
    Text(NameKind::File, "path", AT(ScreenWorldDesc, path), 128),
    Text(NameKind::File, "file", AT(ScreenWorldDesc, file), 128),
    Crc(NameKind::Instance, "startmarker", AT(ScreenWorldDesc, startmarker)),
    Crc(NameKind::Instance, "camera", AT(ScreenWorldDesc, camera)),
    Crc(NameKind::Descriptor, "PlayerDesc", AT(ScreenWorldDesc, PlayerDesc), 0x98197A65u),  // Crc32("player")
    Crc(NameKind::Sound, "music", AT(ScreenWorldDesc, music)),
};

constexpr auto kTitleWorldEntries =
    Join(kScreenWorldSettings, std::array{
                                   Crc(NameKind::Mesh, "skydome", AT(ScreenWorldDesc, skydome)),
                                   Group("ambient"),
                                   Float("r", AT(ScreenWorldDesc, r), 0, 0, 1, 0.002f),
                                   Float("g", AT(ScreenWorldDesc, g), 0, 0, 1, 0.002f),
                                   Float("b", AT(ScreenWorldDesc, b), 0, 0, 1, 0.002f),
                               });

// Title and credits tables both describe ScreenWorldDesc. A credits record therefore has room for
// r, g and b although no entry here names them, just as a title record has room for endmission.
constexpr auto kCreditsWorldEntries =
    Join(kScreenWorldSettings, std::array{Crc(NameKind::Descriptor, "endmission", AT(ScreenWorldDesc, endmission)),
                                          Crc(NameKind::Mesh, "skydome", AT(ScreenWorldDesc, skydome))});
#undef AT

// The names the halo and font descriptors give, which their own parsers read.
constexpr std::array kHaloNames = {Group("halodesc"), Crc(NameKind::Own, "name", 0)};
// The offsets are all 0, unlike in the tables above, because this list goes to DeclareNames and is
// not given to RegisterType as a layout.
constexpr std::array kFontNames = {Group("font"), Crc(NameKind::Own, "name", 0), Crc(NameKind::Texture, "texture", 0)};

// For types whose entries describe the whole layout: no parser or endian function is passed. The
// id is the CRC-32 of the name, so a changed spelling is a different type. The entries go over as
// a bare pointer and count; the tables passed have static storage, so that pointer stays valid
// after the call.
void RegisterTable(const char* name, int size, std::span<const DescriptorEntry> entries) {
  DescMgr::RegisterType(int(Ostvale::Crc32(name).GetValue()), name, nullptr, nullptr, size, entries.data(),
                        int(entries.size()), nullptr);
}

}  // namespace

void GameDesc_RegisterTypes() {
  PlayerInputDesc_Register();
  // This size is written by hand and must follow the table: the last field starts at 48 and takes
  // 4 bytes, giving 52.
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
  // The entry table is null with a count of 0, since HaloDesc_ParseXML reads the descriptor and
  // HaloDesc_FlipEndian handles its byte order.
  DescMgr::RegisterType(int(Ostvale::Crc32("halodesc").GetValue()), "halodesc", HaloDesc_ParseXML, nullptr,
                        HALODESC_SIZE, nullptr, 0, HaloDesc_FlipEndian);
  // The same string is hashed again, so the names are declared under the id just registered. The
  // two spellings must stay equal.
  DescMgr::DeclareNames(int(Ostvale::Crc32("halodesc").GetValue()), kHaloNames.data(), int(kHaloNames.size()));
  DescMgr::RegisterType(int(Ostvale::Crc32("font").GetValue()), "font", MFFontDesc_ParseXML, nullptr,
                        int(sizeof(MFFontDesc)), nullptr, 0, MFFontDesc_FlipEndian);
  DescMgr::DeclareNames(int(Ostvale::Crc32("font").GetValue()), kFontNames.data(), int(kFontNames.size()));
  RagdollDesc_Register();
  Ostvale::Sound::SoundDesc_Register();
}

void GameDesc_WalkNameFields(NameFieldsEach each, void* context) {
  // Noted before Create, because afterwards the registry exists either way and the function could
  // no longer tell whether it made it.
  const bool made = !DescMgr::mpMgr;
  if (made) {
    DescMgr::Create(0x50000);
    // Runs only for a registry made here; one that already exists is walked with whatever types it
    // holds.
    GameDesc_RegisterTypes();
  }
  NameFields_Walk(each, context);
  // A registry found on entry belongs to someone else and is left standing.
  if (made) DescMgr::Destroy();
}
