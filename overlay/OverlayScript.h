// The "overlay" script class: one table of rows {short name, long name,
// argument count, native} from which the class table is built, and the
// deferred registrations the overlay drains one a frame. Every method works
// on the overlay singleton.
#pragma once
#include "script/VM.h"

// The class table, locked while it exists; null before the first overlay.
extern VM::VMObject* Overlay_pClassTable;

// Builds the class table from the rows, once.
void InitOverlayClassTable();
// Unlocks and forgets the class table.
void DestroyOverlayClassTable();
// Registers the newest deferred method, if any, and forgets it.
void Overlay_RegisterNextDFun();
