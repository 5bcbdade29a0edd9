#include "game/SeekerFumeDesc.h"

#include "entity/DescEntries.h"
#include "entity/DescMgr.h"

namespace {

// The editing range most fields share.
constexpr DescriptorEntry Float(const char* name, u32 offset, f32 value) {
  return DescEntry_Float(name, offset, value, 0, 100, 0.2f);
}

const DescriptorEntry kSeekerFume[] = {
    DescEntry_Group("rangedattack"),
    DescEntry_Crc("rayid", 0),
    DescEntry_Crc("trailparticles", 4),
    {.type = DESC_VECTOR, .offset = 8, .attribute = "wobble", .minimum = 0, .maximum = 100, .step = 0.2f},
    Float("wobbletime", 20, 0),
    Float("wobblestopdistance", 24, 0),
    Float("lockwaittime", 28, 0),
    Float("lockradious", 32, 20),
    Float("speed", 36, 5),
    Float("gravity", 40, 0),
    Float("lockonrange", 44, 10),
    Float("lifetime", 48, 4),
    Float("rayradius", 52, 0.2f),
    DescEntry_Int("trailballlength", 56, 0, 0, 10, 1),
    DescEntry_Bool("isreturning", 60, 0),
    DescEntry_Bool("isnolockon", 64, 0),
    DescEntry_Bool("isspinattackable", 68, 0),
    DescEntry_Bool("isexplodeoncontact", 72, 1),
    DescEntry_Bool("isfadeonlimit", 76, 1),
    DescEntry_Crc("expparticle", 80),
    Float("damage", 88, 1),
    Float("damagetime", 84, 0),
    DescEntry_Float("lockangle", 92, 30, 0, 1, 0.002f, DESC_COS),  // written in degrees
    DescEntry_Float("traceaccuracy", 96, 2, 1, 5, 0.008f),
    DescEntry_Int("targetfaction", 100, SEEKERFUMEDESC_NEUTRAL, 134217728.0f, -2147483648.0f, 1),
};
static_assert(sizeof kSeekerFume / sizeof kSeekerFume[0] == SEEKERFUMEDESC_ENTRIES);

}  // namespace

void SeekerFumeDesc_Register() {
  DescMgr::RegisterType(int(SEEKERFUMEDESC_TYPE_ID), "seekerfume", nullptr, nullptr, int(sizeof(SeekerFumeDesc)),
                        kSeekerFume, int(SEEKERFUMEDESC_ENTRIES), nullptr);
}

void SeekerFumeDesc_SetDefaults(SeekerFumeDesc* desc) {
  DescMgr::SetDefaults(desc, sizeof *desc, kSeekerFume, int(SEEKERFUMEDESC_ENTRIES), 0);
}
