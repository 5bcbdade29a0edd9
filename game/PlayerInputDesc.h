// The player input descriptor type: the shake thresholds of the remote and the
// nunchuk, and tuning the data carries for gestures no code reads.
#pragma once
#include <cstddef>

#include "core/BigEndian.h"

enum : u32 { PLAYERINPUTDESC_TYPE_ID = 0x271712FF };  // "playerinput"

struct PlayerInputDesc {
  be_f32 nunchukMinAccel;  // a nunchuk shaking harder than this shakes
  be_f32 wiimoteMinAccel;  // a remote shaking harder than this shakes
  // Carried for the data; nothing reads them.
  be_f32 aoeMinAccel;
  be_f32 aoeVertThreshold;
  be_f32 fireballMinAccel;
  be_f32 fireballAngle;
  be_f32 magicMinAccel;
  be_f32 magicAngle;
  be_f32 scaleFactor;
};
static_assert(sizeof(PlayerInputDesc) == 36);
static_assert(offsetof(PlayerInputDesc, wiimoteMinAccel) == 0x04);
static_assert(offsetof(PlayerInputDesc, scaleFactor) == 0x20);

// Once, from the root job's descriptor registration.
void PlayerInputDesc_Register();

// The first record named "playerinput"; without one, a record of the type's
// defaults, with a message.
const PlayerInputDesc* PlayerInputDesc_Find();
