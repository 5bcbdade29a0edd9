// The player input descriptor type.
#pragma once

// Once, from the root job's descriptor registration.
void PlayerInputDesc_Register();
