// Character and character-palette descriptor types.
#pragma once

// Once, from the root job's descriptor registration.
void CharacterDesc_Register();
