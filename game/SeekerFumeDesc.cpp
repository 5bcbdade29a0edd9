/*
 * Describes the record's fields in one table with two uses: registering the type under its
 * identifier, and filling a record with defaults. Both calls pass the same table and entry count,
 * so a default changed here reaches both. Offsets are plain numbers that must match the struct's
 * layout.
 */
#include "game/SeekerFumeDesc.h"

#include "entity/DescMgr.h"
#include "entity/DescriptorEntry.h"

namespace {

using namespace DescEntry;

// The editing range most fields share.
constexpr DescriptorEntry Ranged100(const char* name, u32 offset, f32 value) {
  return Float(name, offset, value, 0, 100, 0.2f);
}

// Entries need not follow offset order: damage at 88 stands before damagetime at 84. The lock
// angle's 30 is in degrees but its limits 0 to 1 are cosines; the record holds about 0.866.
const DescriptorEntry kSeekerFume[] = {
    Group("rangedattack"),
    Crc(NameKind::Effect, "rayid", 0),
    Crc(NameKind::Effect, "trailparticles", 4),
    {.type = DESC_VECTOR, .offset = 8, .attribute = "wobble", .minimum = 0, .maximum = 100, .step = 0.2f},
    Ranged100("wobbletime", 20, 0),
    Ranged100("wobblestopdistance", 24, 0),
    Ranged100("lockwaittime", 28, 0),
    Ranged100("lockradious", 32, 20),
    Ranged100("speed", 36, 5),
    Ranged100("gravity", 40, 0),
    Ranged100("lockonrange", 44, 10),
    Ranged100("lifetime", 48, 4),
    Ranged100("rayradius", 52, 0.2f),
    Int("trailballlength", 56, 0, 0, 10, 1),
    Bool("isreturning", 60, 0, 0, 0, 1),
    Bool("isnolockon", 64, 0, 0, 0, 1),
    Bool("isspinattackable", 68, 0, 0, 0, 1),
    Bool("isexplodeoncontact", 72, 1, 0, 0, 1),
    Bool("isfadeonlimit", 76, 1, 0, 0, 1),
    Crc(NameKind::Effect, "expparticle", 80),
    Ranged100("damage", 88, 1),
    Ranged100("damagetime", 84, 0),
    Cos("lockangle", 92, 30, 0, 1, 0.002f),  // written in degrees
    Float("traceaccuracy", 96, 2, 1, 5, 0.008f),
    Int("targetfaction", 100, SEEKERFUMEDESC_NEUTRAL, 134217728.0f, -2147483648.0f, 1),
};
// The 25 entries are 24 fields plus the group, which takes no offset.
static_assert(sizeof kSeekerFume / sizeof kSeekerFume[0] == SEEKERFUMEDESC_ENTRIES);

}  // namespace

void SeekerFumeDesc_Register() {
  DescMgr::RegisterType(int(SEEKERFUMEDESC_TYPE_ID), "seekerfume", nullptr, nullptr, int(sizeof(SeekerFumeDesc)),
                        kSeekerFume, int(SEEKERFUMEDESC_ENTRIES), nullptr);
}

void SeekerFumeDesc_SetDefaults(SeekerFumeDesc* desc) {
  DescMgr::SetDefaults(desc, sizeof *desc, kSeekerFume, int(SEEKERFUMEDESC_ENTRIES), 0);
}
