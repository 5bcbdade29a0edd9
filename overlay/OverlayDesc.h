// The overlay descriptor type.
#pragma once

// Once, from the root job's descriptor registration.
void OverlayDesc_Register();
