// The registry of native objects that scripts see. A script never holds a
// native pointer: it holds a 32-bit handle {index, generation}, and the
// registry records which object and which class stand behind it.
//
// An object registers lazily, the first time a script sees it, keeps that one
// handle (its owner stores it) while it lives, and unregisters when it is
// destroyed, or with every object of its pool page when the page is freed.
// A handle that was unregistered, or asked for as another class, resolves to
// null. Main thread only.
#pragma once
#include "sdk/Types.h"

typedef u32 NativeHandle;  // 0 is never a live handle

// A new handle for a live object; 0 (with a report) when the registry is full.
NativeHandle NativeRegistry_Register(void* object, u32 classId);
// The object behind a live handle of that class, else null.
void* NativeRegistry_Resolve(NativeHandle handle, u32 classId);
// The class a live handle was registered with, else 0.
u32 NativeRegistry_ClassOf(NativeHandle handle);
// Makes the handle stale; a stale handle is ignored.
void NativeRegistry_Unregister(NativeHandle handle);
// Unregisters every object whose address lies in [start, end); how many.
int NativeRegistry_UnregisterRange(const void* start, const void* end);
unsigned NativeRegistry_Count();
// Gives back the registry's memory at shutdown; handles of the old contents
// must not be used afterwards.
void NativeRegistry_Reset();
