// The save-game manager descriptor type.
#pragma once

// Once, from the root job's descriptor registration.
void McMgr_WiiDesc_Register();
