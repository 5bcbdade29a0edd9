#include "game/SeekerFumeDesc.h"

#include "entity/DescMgr.h"

namespace {

constexpr DescriptorEntry Group(const char* name) { return {.type = DESC_GROUP, .attribute = name}; }
constexpr DescriptorEntry Crc(const char* name, u32 offset) {
  return {.type = DESC_CRC, .offset = offset, .attribute = name};
}
constexpr DescriptorEntry Bool(const char* name, u32 offset, u32 value) {
  return {.type = DESC_BOOL, .offset = offset, .attribute = name, .defaultWord = value, .step = 1};
}
constexpr DescriptorEntry Float(const char* name, u32 offset, f32 value, f32 lo = 0, f32 hi = 100, f32 step = 0.2f) {
  return {.type = DESC_FLOAT,
          .offset = offset,
          .attribute = name,
          .defaultFloat = value,
          .minimum = lo,
          .maximum = hi,
          .step = step};
}
constexpr DescriptorEntry Int(const char* name, u32 offset, u32 value, f32 lo, f32 hi) {
  return {.type = DESC_INT,
          .offset = offset,
          .attribute = name,
          .defaultWord = value,
          .minimum = lo,
          .maximum = hi,
          .step = 1};
}

const DescriptorEntry kSeekerFume[] = {
    Group("rangedattack"),
    Crc("rayid", 0),
    Crc("trailparticles", 4),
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
    Int("trailballlength", 56, 0, 0, 10),
    Bool("isreturning", 60, 0),
    Bool("isnolockon", 64, 0),
    Bool("isspinattackable", 68, 0),
    Bool("isexplodeoncontact", 72, 1),
    Bool("isfadeonlimit", 76, 1),
    Crc("expparticle", 80),
    Float("damage", 88, 1),
    Float("damagetime", 84, 0),
    {.type = DESC_COS,
     .offset = 92,
     .attribute = "lockangle",
     .defaultFloat = 30,
     .minimum = 0,
     .maximum = 1,
     .step = 0.002f},
    Float("traceaccuracy", 96, 2, 1, 5, 0.008f),
    Int("targetfaction", 100, SEEKERFUMEDESC_NEUTRAL, 134217728.0f, -2147483648.0f),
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
