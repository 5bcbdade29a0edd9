/*
 * Describes the player input record to the descriptor manager as a table of fields and looks the
 * record up for the game. The same table serves twice, for registering the type and for filling a
 * fallback record, so both work from one set of defaults.
 */
#include "game/PlayerInputDesc.h"

#include <iterator>

#include "entity/DescMgr.h"
#include "entity/DescriptorEntry.h"
#include "sdk/os/OS.h"

namespace {

using namespace DescEntry;

// Offsets come from the struct, so the table may list fields in another order: wiimote_min_accel
// is the first float here yet sits at offset 4.
#define AT(field) u32(offsetof(PlayerInputDesc, field))
// Accelerations are in g.
const DescriptorEntry kPlayerInputEntries[] = {
    Group("wiimote"),
    Float("wiimote_min_accel", AT(wiimoteMinAccel), 0.1f, 0, 3.2f, 0.0064f),
    Float("aoe_min_accel", AT(aoeMinAccel), 0.85f, 0, 3.2f, 0.0064f),
    Float("aoe_vert_threshold", AT(aoeVertThreshold), 0.87f, 0, 1, 0.002f),
    Float("fireball_min_accel", AT(fireballMinAccel), 0.1f, 0, 3.2f, 0.0064f),
    Float("fireball_angle", AT(fireballAngle), 0.524f, 0, 0.785f, 0.00157f),
    Float("magic_min_accel", AT(magicMinAccel), 0.1f, 0, 3.2f, 0.0064f),
    Float("magic_angle", AT(magicAngle), 0.524f, 0, 0.785f, 0.00157f),
    Float("scale_factor", AT(scaleFactor), 3, 0, 5, 0.01f),
    Group("nunchuk"),
    Float("nunchuk_min_accel", AT(nunchukMinAccel), 0.1f, 0, 3.2f, 0.0064f),
};
#undef AT

}  // namespace

void PlayerInputDesc_Register() {
  DescMgr::RegisterType(int(PLAYERINPUTDESC_TYPE_ID), "PlayerInput", nullptr, nullptr, int(sizeof(PlayerInputDesc)),
                        kPlayerInputEntries, int(std::size(kPlayerInputEntries)), nullptr);
}

const PlayerInputDesc* PlayerInputDesc_Find() {
  if (const void* found = DescMgr::FindName("playerinput", int(PLAYERINPUTDESC_TYPE_ID)))
    return static_cast<const PlayerInputDesc*>(found);
  // Static, so the returned pointer outlives the call; each failed lookup refills this one record
  // and reports again.
  static PlayerInputDesc defaults;
  DescMgr::SetDefaults(&defaults, sizeof defaults, kPlayerInputEntries, int(std::size(kPlayerInputEntries)), 0);
  OSReport("PlayerInputMgr: no \"playerinput\" descriptor; the input uses the defaults\n");
  return &defaults;
}
