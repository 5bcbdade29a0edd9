// The AI class descriptor type.
#pragma once

// Once, from the root job's descriptor registration.
void AiDesc_Register();
