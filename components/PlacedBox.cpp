/*
 * Finds the world box of a container's placed instance and puts a box phantom over it.
 * PlacedBox_NewPhantom hands its caller the creation reference, which PlacedBox_DropPhantom gives
 * back.
 */
#include "components/PlacedBox.h"

#include <algorithm>

#include "core/Matrix.h"
#include "core/Vector.h"
#include "data/RomInstance.h"
#include "entity/ComponentContainer.h"
#include "platform/HavokPhysics.h"
#include "sdk/os/OS.h"

bool PlacedBox_Calc(ComponentContainer* c, V_t* min, V_t* max) {
  RomInstance* rom = c ? c->GetRomInstance() : nullptr;
  if (!rom) return false;
  // Brings the matrix up to date before it is read below.
  c->UpdateCompMtx();
  const V_t lo = rom->boxMin.get(), hi = rom->boxMax.get();
  V_t a, b;
  // Rotation can swap the corners' order: a half turn about Y takes (-1,0,-2) and (1,3,2) to
  // (1,0,2) and (-1,3,-2), and the minimum and maximum sort them again.
  Mtx_MulV(c->GetCompMtx(), &lo, &a);
  Mtx_MulV(c->GetCompMtx(), &hi, &b);
  *min = {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
  *max = {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
  return true;
}

bool PlacedBox_Aabb(ComponentContainer* c, hkAabb* box) {
  V_t lo, hi;
  if (!PlacedBox_Calc(c, &lo, &hi)) return false;
  HavokV_V(box->m_min, &lo);
  HavokV_V(box->m_max, &hi);
  return true;
}

hkpAabbPhantom* PlacedBox_NewPhantom(ComponentContainer* c, u32 layer, u32 key, void* owner,
                                     hkpPhantomOverlapListener* listener, const char* who) {
  hkpWorld* world = HavokPhysics::GetWorld();
  // A missing world is passed over silently; only a missing box is reported.
  if (!world) return nullptr;
  hkAabb box;
  if (!PlacedBox_Aabb(c, &box)) {
    OSReport("%s: entity 0x%08X has no placed box\n", who, c ? c->id : 0);
    return nullptr;
  }
  auto* phantom = new hkpAabbPhantom(box, layer);
  // Owner and listener are set before the phantom enters the world, since entering can report
  // overlaps at once.
  HavokPhysics::SetObjectProperty(phantom, key, owner);
  phantom->addPhantomOverlapListener(listener);
  world->addPhantom(phantom);
  return phantom;
}

void PlacedBox_DropPhantom(hkpAabbPhantom** phantom) {
  hkpAabbPhantom* p = *phantom;
  if (!p) return;
  // Cleared first: the removals may ask the owner about its phantom.
  *phantom = nullptr;
  if (hkpWorld* world = p->getWorld()) world->removePhantom(p);
  p->removeReference();
}
