/*
 * Defines AiCreateComponent::ReleaseAi through LEAST_FORM; its int argument is not read.
 */
#include "ai/AiLeastForms.h"

#include "ai/AiCreateComponent.h"
#include "core/LeastForm.h"

void AiCreateComponent::ReleaseAi(int) { LEAST_FORM("AiCreateComponent::ReleaseAi"); }
