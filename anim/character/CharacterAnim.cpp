// The skeletal animation cache's deliveries to a character. Playback (the
// request ring, cross-fades and the per-frame update) is not built yet: each
// delivery stands in its least form and keeps no animation, so that a
// character being torn down can always hand its callbacks back to the cache.
#include "anim/character/Character.h"
#include "core/LeastForm.h"

void Character::AnimCB(void*, SkelAnim*) { LEAST_FORM("Character::AnimCB"); }
void Character::MaskAnimCB(void*, SkelAnim*) { LEAST_FORM("Character::MaskAnimCB"); }
void Character::MaskOverrideAnimCB(void*, SkelAnim*) { LEAST_FORM("Character::MaskOverrideAnimCB"); }
void Character::AddAnimCB(void*, SkelAnim*) { LEAST_FORM("Character::AddAnimCB"); }
