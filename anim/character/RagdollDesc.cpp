/*
 * Defines an empty registration step, so calling it changes no state.
 */
#include "anim/character/RagdollDesc.h"

void RagdollDesc_Register() {}
