// The ragdoll's descriptor types: there are none.
#pragma once

// Once, from the root job's descriptor registration; registers nothing.
void RagdollDesc_Register();
