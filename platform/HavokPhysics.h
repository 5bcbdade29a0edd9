// The game's wrapper of the physics kit: the kit's heap and start-up, the one
// simulation world with its settings, the collision-layer filter with the 49
// named layers, the world step, and layer names to numbers.
//
// A kit object's collision filter word: bits 0-5 its layer, bits 16-31 its
// system group (objects of one non-zero group never touch each other).
#pragma once
#include "core/Heap.h"
#include "core/Mem.h"
#include "core/VecTypes.h"
#include "sdk/physics/hkpAction.h"
#include "sdk/physics/hkpRigidBody.h"
#include "sdk/physics/hkpWorld.h"

class PhysicalBaseComponent;
class SurfacePropertiesComponent;

// The keys of the properties the game hangs on kit objects.
enum : u32 {
  HAVOK_PROPERTY_NAME = 0x413BC13C,
  HAVOK_PROPERTY_COMPONENT = 0x3811A3EA,
  HAVOK_PROPERTY_SURFACE = 0x1D4CE8FD,
};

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
    int Farthest() const;
    Hit m_hits[RAY_HITS];
    int m_numHits;
  };

  // Cancels a downward gravity of 9.8 on its body every step, whatever the
  // world's own gravity.
  class AntiGravityAction : public hkpUnaryAction {
   public:
    MEM_CLASS_ALLOC
    explicit AntiGravityAction(hkpRigidBody* body) : hkpUnaryAction(body) {}
    void applyAction(const hkStepInfo& step) override;
    hkpAction* clone() const override { return nullptr; }
  };

  // A shape from a baked collision-shape block: one hull gives the hull
  // itself, several a list over them; null for no hull, a record of the stop
  // kind, or (sized form) a record reaching past size bytes. offset (w = 0)
  // and rotation (rows) are written from the header when given.
  static hkpShape* CreateShapeFromStream(void* block, hkVector4* offset, hkMatrix3* rotation);
  static hkpShape* CreateShapeFromStream(const void* block, u64 size, hkVector4* offset, hkMatrix3* rotation);

  // A body not yet in the world. A null rotation is the identity, a null
  // inertia diagonal the identity tensor; the centre of mass is set only when
  // given.
  static hkpRigidBody* CreateRigidBody(hkpShape* shape, const V_t* position, const Q_t* rotation,
                                       unsigned int filterInfo, hkpMotion::MotionType motion, float mass,
                                       float friction, float restitution, float linearDamping, float angularDamping,
                                       const V_t* inertiaDiagonal, const V_t* centreOfMass);
  // The same placed by a matrix's translation row and axes.
  static hkpRigidBody* CreateRigidBody(hkpShape* shape, const Mtx_t* matrix, unsigned int filterInfo,
                                       hkpMotion::MotionType motion, float mass, float friction, float restitution,
                                       float linearDamping, float angularDamping, const V_t* inertiaDiagonal,
                                       const V_t* centreOfMass);

  // One property per key: setting a key again replaces its value.
  static void SetObjectProperty(hkpWorldObject* object, unsigned int key, void* value);
  static void SetObjectName(hkpWorldObject* object, int name);
  static void SetObjectComponent(hkpWorldObject* object, const PhysicalBaseComponent* component);
  static void SetObjectSurfaceComponent(hkpWorldObject* object, const SurfacePropertiesComponent* component);
  // The key's value; null (0) when the object has none.
  static void* GetObjectProperty(const hkpWorldObject* object, unsigned int key);
  static int GetObjectName(const hkpWorldObject* object);
  static PhysicalBaseComponent* GetObjectComponent(const hkpWorldObject* object);
  // The object's own surface, else the default surface (through
  // spDefaultSurfaceCB, which the surface component's factory installs).
  static SurfacePropertiesComponent* GetObjectSurfaceComponent(const hkpWorldObject* object);
  static SurfacePropertiesComponent* (*spDefaultSurfaceCB)();

  // 1 when the closest thing the ray meets is a rigid body; the out-pointers
  // may be null. A phantom or trigger volume in front hides what is behind.
  static int DoRayCast(const V_t* from, const V_t* to, unsigned int filterInfo, float* fraction, V_t* normal,
                       hkpRigidBody** body);
  // The same for a sphere of the radius swept along the ray (0 is the ray):
  // the fraction of the way at which it first touches a rigid body, and the
  // normal there, from the body towards the sphere.
  static int DoSphereCast(const V_t* from, const V_t* to, float radius, unsigned int filterInfo, float* fraction,
                          V_t* normal, hkpRigidBody** body);
  static void AddAntiGravityAction(hkpRigidBody* body);

  // Once for the program's life: the kit's heap, memories and base system.
  static void Init();
  // The world (a second call while one exists does nothing).
  static void Create(float worldSize, float gravityY);
  static void Destroy();
  static void Quit();
  // When dt > 0, the world steps through dt in equal steps of at most a
  // sixtieth of a second.
  static void Update(float dt);
  // The steps of a second at most; a body moves in a line through a step.
  static constexpr float kStepsPerSecond = 60.0f;
  // The steps of a frame at most: past kLongestFrame seconds a frame's steps
  // grow longer than a sixtieth, and a fast body passes a thin one.
  static constexpr float kMostSteps = 60.0f;
  static constexpr float kLongestFrame = kMostSteps / kStepsPerSecond;
  // A step this much of a sixtieth longer than a sixtieth (a fixed-step
  // frame's rounding) is not split, so a frame up to kLongestWholeFrame is
  // stepped whole.
  static constexpr float kStepSlack = 0.001f;
  static constexpr float kLongestWholeFrame = (kMostSteps + kStepSlack) / kStepsPerSecond;
  static hkpWorld* GetWorld() { return mpWorld; }
  // The index of the layer whose name's identifier is id; 0 when none.
  static unsigned int Crc32ToCollisionLayer(unsigned int id);
  // The layer a disc's field names (`what`, for the message): one no layer
  // is called is said once, as its file wrote it, and layer 0 stands in.
  static unsigned int GivenCollisionLayer(unsigned int id, const char* what);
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
  // end null: the block is trusted to hold its records.
  static hkpShape* ShapeFromBlock(const void* block, const u8* end, hkVector4* offset, hkMatrix3* rotation);
  static void InitGroupFilter(MyGroupFilter* filter);
};

// The kit's system allocation, on the kit's heap: alignment in bytes.
void* hkTavmorMalloc(int size, int alignment);
void hkTavmorFree(void* p);
