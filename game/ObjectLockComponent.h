// The object lock component: a lock on a world object that a mission holds.
#pragma once

// Opens every object lock, as a world is left.
void ObjectLockComponent_ForceUnlockAll();
