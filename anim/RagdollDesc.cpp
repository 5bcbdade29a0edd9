/*
 * Provides a registration function that does nothing when it is called.
 */
#include "anim/RagdollDesc.h"

void RagdollDesc_Register() {}
