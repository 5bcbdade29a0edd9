// The virtual keyboard element descriptor type.
#pragma once

// Once, from the root job's descriptor registration.
void VirtualKeyboardElementDesc_Register();
