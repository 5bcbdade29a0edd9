// The mission descriptor type.
#pragma once

// Once, from the root job's descriptor registration.
void MissionDesc_Register();
