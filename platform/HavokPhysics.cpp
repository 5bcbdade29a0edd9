/*
 * Starts and stops the physics kit, keeps one simulation world and decides which collision layers
 * meet. Init routes the kit's allocations to a heap of its own and must come before Create, which
 * builds the world, its layer filter and the ray-hit collector; Destroy and then Quit undo them in
 * reverse. These objects hang on static pointers, where null means not made. Update steps the
 * world, and the filter answers from a table of 64 masks filled from the text rows here. Layer
 * names are matched by CRC, and a layer's number is its place in the name table.
 */
#include "platform/HavokPhysics.h"

#include <algorithm>
#include <cmath>

#include "core/Crc32.h"
#include "core/Mem.h"
#include "core/NamesGiven.h"
#include "sdk/os/OS.h"

Heap* HavokPhysics::mpHavokHeap = nullptr;
hkPoolMemory* HavokPhysics::memoryManager = nullptr;
hkThreadMemory* HavokPhysics::mpHkThreadMemory = nullptr;
void* HavokPhysics::mpHkStackBuffer = nullptr;
hkpWorld* HavokPhysics::mpWorld = nullptr;
HavokPhysics::MyGroupFilter* HavokPhysics::mpGroupFilter = nullptr;
HavokPhysics::RayHitCollector* HavokPhysics::mpRayHitCollector = nullptr;

// The place in this array is the layer number, and row i of kLayerCollides belongs to name i, so
// the two tables must be changed together. Spelling matters too, as identifiers are CRCs of these
// strings.
const char* HavokPhysics::mapzLayers[HAVOK_NUM_LAYERS] = {
    "layer_none",
    "layer_static",
    "layer_static_ncc",
    "layer_static_nlc",
    "layer_static_nvlc",
    "layer_dynamic",
    "layer_dynamic_chain",
    "layer_dynamic_ncc",
    "layer_dynamic_nvlc",
    "layer_dynamic_pushbox",
    "layer_pressure_plate",
    "layer_debris",
    "layer_ragdoll",
    "layer_ragdoll_finish",
    "layer_grapple",
    "layer_grappletarget",
    "layer_pushbox_ray",
    "layer_projectile",
    "layer_player",
    "layer_ai",
    "layer_car",
    "layer_car_ncc",
    "layer_phantom",
    "layer_trigger_player",
    "layer_trigger_ai",
    "layer_zone",
    "layer_eventbox_player",
    "layer_eventbox_ai",
    "layer_wall_car",
    "layer_wall_camera",
    "layer_wall_player",
    "layer_wall_playercar",
    "layer_wall_person",
    "layer_wall_personcar",
    "layer_wall_personcamera",
    "layer_wall_vision",
    "layer_wall_ragdoll_finish",
    "layer_wall_bullet",
    "layer_bullet",
    "layer_camera",
    "layer_vision",
    "layer_lockon",
    "layer_wheel",
    "layer_explosion",
    "layer_ring",
    "layer_peg",
    "layer_person_collision",
    "layer_phantom_aionly",
    "layer_kvo_cursor",
};

namespace {

// A step a thousandth longer than the longest (a fixed-step frame's
// rounding) is not split. Past a second's worth, a frame's steps grow rather
// than the loop.
constexpr float kPhysicsStepSlack = HavokPhysics::kStepSlack;
constexpr float kPhysicsMostSteps = HavokPhysics::kMostSteps;

// Which layers each named layer collides with, as lists of indices and
// ranges. The table is symmetric; layers 49-63 collide with layer 0 only.
const char* const kLayerCollides[HAVOK_NUM_LAYERS] = {
    "0-48",
    "0, 2-12, 14, 16-22, 38-43, 46-48",
    "0-1, 3, 5-9, 11-12, 14, 16-22, 38, 40-43, 46-48",
    "0-12, 14, 16-22, 38-40, 42-43, 46-48",
    "0-1, 3, 5-9, 11-12, 14, 16-22, 38-39, 42-43, 46-48",
    "0-5, 7-12, 14, 16-22, 38-42, 45-47",
    "0-4, 6, 10-12, 14, 16-22, 38-43, 46-47",
    "0-5, 7-12, 14, 16-17, 19-22, 38, 40-42, 46-47",
    "0-5, 7-12, 14, 16-22, 38-39, 42, 46-47",
    "0-5, 7-9, 11-12, 14, 17-22, 38-43, 46-47",
    "0-1, 3, 5-8, 11-12, 14, 16-22, 38-43, 46-47",
    "0-10, 12, 17, 48",
    "0-12, 14, 16-17, 20-22, 38, 41-42, 46-47",
    "0, 36",
    "0-10, 12, 15, 17",
    "0, 14",
    "0-8, 10, 12, 17",
    "0-12, 14, 16, 20-22, 38, 40-42, 46-47",
    "0-6, 8-10, 18-22, 30-34, 46",
    "0-10, 18-22, 32-34, 47",
    "0-10, 12, 17-21, 28, 31, 33, 38-39",
    "0-10, 12, 17-21, 28, 31, 33, 38",
    "0-10, 12, 17-19, 46",
    "0, 25-26",
    "0, 25, 27",
    "0, 23-24",
    "0, 23",
    "0, 24",
    "0, 20-21",
    "0, 39",
    "0, 18",
    "0, 18, 20-21",
    "0, 18-19",
    "0, 18-21",
    "0, 18-19, 39",
    "0, 40",
    "0, 13",
    "0, 38",
    "0-10, 12, 17, 20-21, 37-38",
    "0-1, 3-6, 8-10, 20, 29, 34",
    "0-3, 5-7, 9-10, 17, 35",
    "0-2, 5-7, 9-10, 12, 17",
    "0-10, 12, 17",
    "0-4, 6, 9-10",
    "0, 45",
    "0, 5, 44, 48",
    "0-10, 12, 17-18, 22",
    "0-10, 12, 17, 19",
    "0-4, 11, 45",
};

// The one is widened before the shift because layers run past 31; layer must stay below 64.
u64 Bit(int layer) { return u64(1) << layer; }

// "0-4, 6" -> bits 0 to 4 and 6.
u64 LayerSet(const char* text) {
  // Whatever is not a digit only separates entries, so a dash counts only directly after a number.
  // "0-4, 6" gives 0x5F, and an empty text gives no layers.
  u64 mask = 0;
  const char* p = text;
  while (*p) {
    if (*p < '0' || *p > '9') {
      ++p;
      continue;
    }
    int from = 0;
    while (*p >= '0' && *p <= '9') from = from * 10 + (*p++ - '0');
    int to = from;
    if (*p == '-') {
      ++p;
      to = 0;
      while (*p >= '0' && *p <= '9') to = to * 10 + (*p++ - '0');
    }
    // A single number is a range of one, since to equals from. The cap at HAVOK_MAX_LAYERS keeps
    // Bit from shifting by 64 or more.
    for (int i = from; i <= to && i < HAVOK_MAX_LAYERS; ++i) mask |= Bit(i);
  }
  return mask;
}

int AlignExponent(int alignment) {
  // Finds the power of two at or below the alignment: 16 gives 4, 24 also gives 4, and 1 or less
  // gives 0. Heap_AllocAlign is handed this exponent, not the byte count.
  int e = 0;
  while (e < 31 && (1 << (e + 1)) <= alignment) ++e;
  return e;
}

}  // namespace

void* hkTavmorMalloc(int size, int alignment) {
  // A negative size would become a huge one in the cast to u32.
  if (!HavokPhysics::mpHavokHeap || size < 0) return nullptr;
  return Heap_AllocAlign(HavokPhysics::mpHavokHeap, u32(size), AlignExponent(alignment));
}

void hkTavmorFree(void* p) {
  if (p) Mem_Free(p);
}

// ---- The layer filter ----------------------------------------------------------

HavokPhysics::MyGroupFilter::MyGroupFilter() : m_nextFreeSystemGroup(0) {
  // Everything collides until InitGroupFilter narrows the table.
  for (u64& mask : m_collisionLookupTable) mask = ~u64(0);
}

bool HavokPhysics::MyGroupFilter::isCollisionEnabled(u32 infoA, u32 infoB) const {
  // The system group outranks the table: 0x00030005 and 0x00030009 share group 3 and never touch,
  // though layers 5 and 9 collide. Group 0 means no group, so two such bodies go on to the table.
  if ((infoA >> 16) == (infoB >> 16) && (infoA >> 16) != 0) return false;
  return (m_collisionLookupTable[infoA & 63] >> (infoB & 63)) & 1;
}

bool HavokPhysics::MyGroupFilter::isCollisionEnabled(const hkpCollidable& a, const hkpCollidable& b) const {
  return isCollisionEnabled(a.getCollisionFilterInfo(), b.getCollisionFilterInfo());
}

// The children of a shape collection are not filtered one by one; the test on the whole
// collidables decides.
bool HavokPhysics::MyGroupFilter::isCollisionEnabled(const hkpCollidable&, const hkpCollidable&, const hkpShape&,
                                                     u32) const {
  return true;
}

bool HavokPhysics::MyGroupFilter::isCollisionEnabled(const hkpShapeRayCastInput&, const hkpShape&, u32) const {
  return true;
}

// A ray carries a filter word like a body's, so a ray given a body's non-zero system group passes
// through that body.
bool HavokPhysics::MyGroupFilter::isCollisionEnabled(const hkpWorldRayCastInput& ray, const hkpCollidable& b) const {
  return isCollisionEnabled(ray.m_filterInfo, b.getCollisionFilterInfo());
}

void HavokPhysics::MyGroupFilter::enableCollisionsUsingBitfield(u64 layersA, u64 layersB) {
  // Both directions are written, so the order of two bodies in a query cannot change the answer.
  for (int i = 0; i < HAVOK_MAX_LAYERS; ++i) {
    if (layersA & Bit(i)) m_collisionLookupTable[i] |= layersB;
    if (layersB & Bit(i)) m_collisionLookupTable[i] |= layersA;
  }
}

void HavokPhysics::MyGroupFilter::disableCollisionsUsingBitfield(u64 layersA, u64 layersB) {
  for (int i = 0; i < HAVOK_MAX_LAYERS; ++i) {
    if (layersA & Bit(i)) m_collisionLookupTable[i] &= ~layersB;
    if (layersB & Bit(i)) m_collisionLookupTable[i] &= ~layersA;
  }
}

void HavokPhysics::InitGroupFilter(MyGroupFilter* filter) {
  // Everything apart, layer 0 with everything, then each named layer's row.
  const u64 all = ~u64(0);
  // The constructor left every bit set. Clearing layers 1-63 against each other leaves only bit 0
  // in those rows and does not touch row 0. The loop starts at 1, so layer 0's text row is not
  // read.
  filter->disableCollisionsUsingBitfield(all & ~Bit(0), all & ~Bit(0));
  filter->enableCollisionsUsingBitfield(Bit(0), all);
  for (int i = 1; i < HAVOK_NUM_LAYERS; ++i) filter->enableCollisionsUsingBitfield(Bit(i), LayerSet(kLayerCollides[i]));
}

// ---- The ray-hit collector -------------------------------------------------------

HavokPhysics::RayHitCollector::RayHitCollector() { Reset(); }

void HavokPhysics::RayHitCollector::Reset() {
  // The base reset lifts the early-out fraction narrowed by the previous cast; without it a new
  // cast could miss farther bodies. Old entries stay in m_hits, beyond m_numHits.
  reset();
  m_numHits = 0;
}

void HavokPhysics::RayHitCollector::addRayHit(const hkpCdBody& body, const hkpShapeRayCastCollectorOutput& hit) {
  const hkpCollidable* root = body.getRootCollidable();
  // Phantoms are passed over without narrowing the cast. The owner is cast to a rigid body below,
  // which holds only for entities.
  if (!root || root->getType() != HK_COLLIDABLE_ENTITY) return;
  const Hit h = {static_cast<hkpRigidBody*>(root->getOwner()),
                 hit.m_hitFraction,
                 {hit.m_normal(0), hit.m_normal(1), hit.m_normal(2)}};
  if (m_numHits < RAY_HITS) {
    m_hits[m_numHits++] = h;
    // The early-out is narrowed only once the array is full, since until then a far hit still has
    // a slot. Hits are not sorted by distance.
    if (m_numHits == RAY_HITS) m_earlyOutHitFraction = m_hits[Farthest()].fraction;
    return;
  }
  // Only a nearer hit displaces one; the cast then need look no farther
  // than the farthest hit still held.
  const int far = Farthest();
  // With eight held at 0.1 to 0.8, a hit at 0.35 takes the slot of 0.8 and the early-out becomes
  // 0.7. An equal fraction displaces nothing.
  if (h.fraction >= m_hits[far].fraction) return;
  m_hits[far] = h;
  m_earlyOutHitFraction = m_hits[Farthest()].fraction;
}

int HavokPhysics::RayHitCollector::Farthest() const {
  // A tie goes to the lower slot. With no hits the answer is still 0, so callers need at least
  // one.
  int far = 0;
  for (int i = 1; i < m_numHits; ++i)
    if (m_hits[i].fraction > m_hits[far].fraction) far = i;
  return far;
}

// ---- Life cycle --------------------------------------------------------------------

void HavokPhysics::havokErrorReportFunction(const char*, void*) {}

void HavokPhysics::Init() {
  if (hkBaseSystem::isInitialized()) return;
  // The heap is made once and kept: a later Init after Quit reuses it.
  if (!mpHavokHeap) {
    mpHavokHeap = Heap_NewInMem1(0x180000, "Havok Heap", 4);
    Mem_OnResetForTests([] { mpHavokHeap = nullptr; });
  }
  // The hooks go in before the first kit object is made, so that the kit's system allocations come
  // from the heap above.
  hkSystemMalloc = hkTavmorMalloc;
  hkSystemFree = hkTavmorFree;
  memoryManager = new hkPoolMemory(16);
  mpHkThreadMemory = new hkThreadMemory(memoryManager);
  hkBaseSystem::init(memoryManager, mpHkThreadMemory, havokErrorReportFunction);
  // This gives up the creator's reference; the base system holds its own, so memoryManager stays
  // usable until Quit.
  memoryManager->removeReference();
  mpHkStackBuffer = mpHkThreadMemory->allocateChunk(0x40000);
  mpHkThreadMemory->setStackArea(mpHkStackBuffer, 0x40000);
}

void HavokPhysics::Quit() {
  if (!hkBaseSystem::isInitialized()) return;
  // The stack area is detached before its chunk is given back, and the thread memory must still be
  // alive for both.
  mpHkThreadMemory->setStackArea(nullptr, 0);
  mpHkThreadMemory->deallocateChunk(mpHkStackBuffer);
  mpHkStackBuffer = nullptr;
  mpHkThreadMemory->removeReference();
  hkBaseSystem::quit();
  mpHkThreadMemory = nullptr;
  memoryManager = nullptr;
}

void HavokPhysics::Create(float worldSize, float gravityY) {
  // A world already there keeps its size and gravity; to change them, Destroy has to come first.
  if (mpWorld) return;
  hkpWorldCinfo info;
  info.setBroadPhaseWorldSize(worldSize);
  info.m_gravity.set(0.0f, gravityY, 0.0f);
  info.m_contactRestingVelocity = 0.1f;
  info.m_broadPhaseBorderBehaviour = BROADPHASE_BORDER_FIX_ENTITY;
  info.setupSolverInfo(hkpWorldCinfo::SOLVER_TYPE_8ITERS_MEDIUM);
  info.m_collisionTolerance = 0.04f;
  mpWorld = new hkpWorld(info, hkpWorld::HK_SDK_VERSION);
  mpGroupFilter = new MyGroupFilter;
  InitGroupFilter(mpGroupFilter);
  // The table is filled before the world gets the filter, so the full check asked for here sees
  // the final layers.
  mpWorld->setCollisionFilter(mpGroupFilter, true, HK_UPDATE_FILTER_ON_WORLD_FULL_CHECK,
                              HK_UPDATE_COLLECTION_FILTER_PROCESS_SHAPE_COLLECTIONS);
  mpRayHitCollector = new RayHitCollector;
}

void HavokPhysics::Destroy() {
  // The collector is deleted outright, while the filter and the world are reference counted and
  // only released. Nulling the pointers lets a second call do nothing and Create build a new
  // world.
  delete mpRayHitCollector;
  mpRayHitCollector = nullptr;
  if (mpGroupFilter) mpGroupFilter->removeReference();
  mpGroupFilter = nullptr;
  if (mpWorld) mpWorld->removeReference();
  mpWorld = nullptr;
}

void HavokPhysics::Update(float dt) {
  // Written as a negation so that a NaN dt is turned away as well.
  if (!(dt > 0.0f) || !mpWorld) return;
  // The console's frames were never longer than its display's; here a frame
  // can last a tenth of a second, and one step that long carries a fast body
  // (a 30 m/s shot) past a thin one without a contact. A long frame is
  // stepped in equal steps of at most a sixtieth, so a fixed-step run's
  // frames are one step each, as before.
  const float sixtieths = std::min(dt * kStepsPerSecond, kPhysicsMostSteps);
  // A dt of 0.1 is six sixtieths and gives six steps; a dt of 2 is capped and gives 60 steps of a
  // thirtieth. A dt so small that the ceiling comes to 0 still gets one step.
  const int steps = std::max(1, int(std::ceil(sixtieths - kPhysicsStepSlack)));
  for (int i = 0; i < steps; ++i) mpWorld->stepDeltaTime(dt / float(steps));
}

// Hashes the names in turn until one matches. The result 0 can mean layer_none or no match;
// GivenCollisionLayer tells the two apart by comparing the identifier with layer_none's own.
unsigned int HavokPhysics::Crc32ToCollisionLayer(unsigned int id) {
  for (unsigned int i = 0; i < HAVOK_NUM_LAYERS; ++i)
    if (Ostvale::Crc32(mapzLayers[i]).GetValue() == id) return i;
  return 0;
}

unsigned int HavokPhysics::GivenCollisionLayer(unsigned int id, const char* what) {
  const unsigned int layer = Crc32ToCollisionLayer(id);
  if (layer == 0 && id != CollisionLayerToCrc32(0))
    NamesGiven_SayNotFound("HavokPhysics", id, what, "collision layer", "is none of the game's collision layers",
                           "the body is put on layer 0 (\"layer_none\") in its place");
  return layer;
}

unsigned int HavokPhysics::CollisionLayerToCrc32(unsigned int layer) {
  return layer < HAVOK_NUM_LAYERS ? Ostvale::Crc32(mapzLayers[layer]).GetValue() : 0;
}
