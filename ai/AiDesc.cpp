/*
 * Maps the fields of an AI class record to byte offsets for the descriptor manager, and looks
 * records up by id. One table serves both the registered type and the fallback record of defaults,
 * so a change to a row affects both.
 */
#include "ai/AiDesc.h"

#include "core/Mem.h"
#include "entity/DescMgr.h"
#include "platform/TriggerMgr.h"
#include "sdk/os/OS.h"

namespace {

using namespace DescEntry;

constexpr auto ParseFilter = TriggerMgr::ParseCollisionFilterField;
constexpr auto FormatFilter = TriggerMgr::CollisionFilterFieldToStr;

// Field rows carry their byte offset in AiClassDesc, so moving a struct member means changing its
// row too. A name may recur under another group: "faction" is at 28 for friends, 32 for enemies
// and 36 for neutral.
const DescriptorEntry kAiClass[] = {
    Group("worlddb"),
    Float("range", 12, 50, 0, 250, 0.5f),
    Group("fade"),
    Float("time", 16, 1, 0, 100, 0.2f),
    Group("avoidance"),
    Float("lookahead", 20, 2, 0, 10, 0.02f),
    Group("animation"),
    Bool("useturnanimations", 24),
    Group("friends"),
    Custom("faction", 28, ParseFilter, FormatFilter, 0, NameKind::Faction),
    Custom("objects", 40, ParseFilter, FormatFilter, 0, NameKind::ObjectClass),
    Group("enemies"),
    Custom("faction", 32, ParseFilter, FormatFilter, 0, NameKind::Faction),
    Custom("objects", 44, ParseFilter, FormatFilter, 0, NameKind::ObjectClass),
    Group("neutral"),
    Custom("faction", 36, ParseFilter, FormatFilter, 0, NameKind::Faction),
    Custom("objects", 48, ParseFilter, FormatFilter, 0, NameKind::ObjectClass),
    Group("vision"),
    Ranged(DESC_COS_HALF, "hfov", 0, 90, 0, 0, 1, 0.002f),
    Cos("vfovupper", 4, 30, 0, 1, 0.002f),
    Cos("vfovlower", 8, 60, 0, 1, 0.002f),
    Group("goals"),
    Crc(NameKind::ScriptFunction, "function", 52),
    Crc(NameKind::ScriptFunction, "init", 56),
};
// Group rows count as entries: 9 groups and 15 fields make 24, and 15 fields of four bytes fill
// the 60-byte record.
static_assert(sizeof kAiClass / sizeof kAiClass[0] == AICLASSDESC_ENTRIES);

// Filled on first use and kept for the program's life: records point here.
AiClassDesc gDefaults;
bool gDefaultsSet = false;

}  // namespace

void AiDesc_Register() {
  DescMgr::RegisterType(int(AICLASSDESC_TYPE_ID), "aiclass", nullptr, nullptr, int(sizeof(AiClassDesc)), kAiClass,
                        AICLASSDESC_ENTRIES, nullptr);
}

const AiClassDesc* AiClassDesc_Find(u32 id) {
  return static_cast<const AiClassDesc*>(DescMgr::FindID(int(id), int(AICLASSDESC_TYPE_ID)));
}

const AiClassDesc* AiClassDesc_Defaults() {
  // Later calls skip the fill and return the same address.
  if (!gDefaultsSet) {
    DescMgr::SetDefaults(&gDefaults, sizeof gDefaults, kAiClass, AICLASSDESC_ENTRIES, 0);
    gDefaultsSet = true;
  }
  return &gDefaults;
}
