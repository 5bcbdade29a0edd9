// The game's wrapper of the physics kit: the kit's heap and start-up, the one
// simulation world with its settings, the collision-layer filter with the 49
// named layers, the world step, and layer names to numbers.
//
// A kit object's collision filter word: bits 0-5 its layer, bits 16-31 its
// system group (objects of one non-zero group never touch each other).
#pragma once
#include "core/Heap.h"
#include "core/Mem.h"
#include "sdk/physics/hkpWorld.h"

enum { HAVOK_NUM_LAYERS = 49, HAVOK_MAX_LAYERS = 64 };

class HavokPhysics {
 public:
  // The layer filter: bit j of mask i set when layer i collides with layer j.
  class MyGroupFilter : public hkpCollisionFilter {
   public:
    MEM_CLASS_ALLOC
    MyGroupFilter();
    bool isCollisionEnabled(const hkpCollidable& a, const hkpCollidable& b) const override;
    bool isCollisionEnabled(const hkpCollidable& a, const hkpCollidable& b, const hkpShape& collection,
                            u32 childKey) const override;
    bool isCollisionEnabled(const hkpShapeRayCastInput& ray, const hkpShape& collection, u32 childKey) const override;
    bool isCollisionEnabled(const hkpWorldRayCastInput& ray, const hkpCollidable& b) const override;
    // The layer and system-group test on two filter words.
    bool isCollisionEnabled(u32 infoA, u32 infoB) const;

    void enableCollisionsUsingBitfield(u64 layersA, u64 layersB);
    void disableCollisionsUsingBitfield(u64 layersA, u64 layersB);
    u64 getCollisionMask(int layer) const { return m_collisionLookupTable[layer & 63]; }

    u64 m_collisionLookupTable[HAVOK_MAX_LAYERS];
    u32 m_nextFreeSystemGroup;
  };

  // Keeps up to RAY_HITS hits of rigid bodies; when full, a nearer hit
  // replaces the farthest and the cast stops looking beyond the farthest kept.
  class RayHitCollector : public hkpRayHitCollector {
   public:
    MEM_CLASS_ALLOC
    enum { RAY_HITS = 8 };
    struct Hit {
      hkpRigidBody* body;
      hkReal fraction;
      hkReal normal[3];
    };
    RayHitCollector();
    void addRayHit(const hkpCdBody& body, const hkpShapeRayCastCollectorOutput& hit) override;
    void Reset();
    Hit m_hits[RAY_HITS];
    int m_numHits;
  };

  // Once for the program's life: the kit's heap, memories and base system.
  static void Init();
  // The world (a second call while one exists does nothing).
  static void Create(float worldSize, float gravityY);
  static void Destroy();
  static void Quit();
  // One step of exactly dt when dt > 0.
  static void Update(float dt);
  static hkpWorld* GetWorld() { return mpWorld; }
  // The index of the layer whose name's identifier is id; 0 when none.
  static unsigned int Crc32ToCollisionLayer(unsigned int id);
  // The identifier of a layer's name (layers 0-48); 0 for any other.
  static unsigned int CollisionLayerToCrc32(unsigned int layer);
  static void havokErrorReportFunction(const char* message, void* user);

  static Heap* mpHavokHeap;
  static hkPoolMemory* memoryManager;
  static hkThreadMemory* mpHkThreadMemory;
  static void* mpHkStackBuffer;
  static hkpWorld* mpWorld;
  static MyGroupFilter* mpGroupFilter;
  static RayHitCollector* mpRayHitCollector;
  static const char* mapzLayers[HAVOK_NUM_LAYERS];

 private:
  static void InitGroupFilter(MyGroupFilter* filter);
};

// The kit's system allocation, on the kit's heap: alignment in bytes.
void* hkTavmorMalloc(int size, int alignment);
void hkTavmorFree(void* p);
