// The seeker fume descriptor type.
#pragma once

// Once, from the root job's descriptor registration.
void SeekerFumeDesc_Register();
