/*
 * Passes the function's own name to LEAST_FORM and does nothing else.
 */
#include "game/ObjectLockComponent.h"

#include "core/LeastForm.h"

void ObjectLockComponent_ForceUnlockAll() { LEAST_FORM("ObjectLockComponent_ForceUnlockAll"); }
