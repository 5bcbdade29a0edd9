// The placed instance's box in the world, and the box phantoms that zones and
// person event boxes put over it.
#pragma once
#include "core/VecTypes.h"
#include "sdk/physics/hkpPhantom.h"

class ComponentContainer;

// Both corners of the placed instance's box transformed by the container's
// current world matrix, then the component-wise minimum and maximum. False
// when the container has no placed instance.
bool PlacedBox_Calc(ComponentContainer* c, V_t* min, V_t* max);
bool PlacedBox_Aabb(ComponentContainer* c, hkAabb* box);

// A phantom over the container's placed box on the layer, carrying owner as
// the property of the key and heard by the listener, added to the physics
// world. Null, with a message naming who, without a world or a placed box.
hkpAabbPhantom* PlacedBox_NewPhantom(ComponentContainer* c, u32 layer, u32 key, void* owner,
                                     hkpPhantomOverlapListener* listener, const char* who);
// Takes the phantom out of the world (its overlaps are reported removed) and
// drops the reference; *phantom is null before the removals are reported.
void PlacedBox_DropPhantom(hkpAabbPhantom** phantom);
