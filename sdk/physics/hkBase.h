// The physics kit's base: scalar and rotation types, reference counting, the
// kit's memory and its base system. The kit runs on one thread; every call
// comes from the game's main thread.
//
// Rotations keep the kit's own convention (x, y, z, w with v' = q v q*); the
// game converts at its own edge and the kit never conjugates.
#pragma once
#include "sdk/Types.h"
#include "sdk/physics/hkVector4.h"

typedef f32 hkReal;

enum hkResult { HK_SUCCESS = 0, HK_FAILURE = 1 };

struct alignas(16) hkQuaternion {
  f32 v[4];  // x, y, z, w

  hkQuaternion() : v{0.0f, 0.0f, 0.0f, 1.0f} {}
  hkQuaternion(f32 x, f32 y, f32 z, f32 w) : v{x, y, z, w} {}
  void set(f32 x, f32 y, f32 z, f32 w) {
    v[0] = x;
    v[1] = y;
    v[2] = z;
    v[3] = w;
  }
  void setIdentity() { set(0.0f, 0.0f, 0.0f, 1.0f); }
  f32 operator()(int i) const { return v[i]; }
  static const hkQuaternion& getIdentity();
};
static_assert(sizeof(hkQuaternion) == 16);

// A rotation as three columns, the images of the x, y and z axes (w unused).
struct alignas(16) hkRotation {
  hkVector4 m_col[3];
  void setIdentity();
  hkVector4& getColumn(int i) { return m_col[i]; }
  const hkVector4& getColumn(int i) const { return m_col[i]; }
};

// The quaternion of a proper rotation (an orthonormal r of determinant 1).
hkQuaternion hkQuaternion_FromRotation(const hkRotation& r);

struct hkAabb {
  hkVector4 m_min;
  hkVector4 m_max;
};

struct hkStepInfo {
  hkReal m_startTime;
  hkReal m_endTime;
  hkReal m_deltaTime;
  hkReal m_invDeltaTime;
};

// Kit objects start with one reference, their creator's. removeReference
// deletes the object when the last one goes.
class hkReferencedObject {
 public:
  hkReferencedObject() = default;
  hkReferencedObject(const hkReferencedObject&) = delete;
  hkReferencedObject& operator=(const hkReferencedObject&) = delete;
  virtual ~hkReferencedObject() = default;

  void addReference() { ++m_referenceCount; }
  void removeReference();
  int getReferenceCount() const { return m_referenceCount; }

 private:
  int m_referenceCount = 1;
};

// The kit's system allocation: the game points these at its own heap before
// the base system starts. alignment is in bytes (a power of two).
typedef void* (*hkSystemMallocFunc)(int size, int alignment);
typedef void (*hkSystemFreeFunc)(void* p);
extern hkSystemMallocFunc hkSystemMalloc;
extern hkSystemFreeFunc hkSystemFree;

// Blocks for the kit's own bookkeeping, from the system allocation. The
// simulation's objects use the host allocator.
class hkPoolMemory : public hkReferencedObject {
 public:
  explicit hkPoolMemory(int alignment = 16);
  void* allocate(int size);
  void deallocate(void* p);
  int getLiveBlocks() const { return m_liveBlocks; }

 private:
  int m_alignment;
  int m_liveBlocks = 0;
};

// Per-thread memory over a pool memory; holds the solver's stack area.
class hkThreadMemory : public hkReferencedObject {
 public:
  explicit hkThreadMemory(hkPoolMemory* pool);
  ~hkThreadMemory() override;
  void* allocateChunk(int size);
  void deallocateChunk(void* p);
  void setStackArea(void* buffer, int size);
  void* getStackArea() const { return m_stack; }
  int getStackSize() const { return m_stackSize; }

 private:
  hkPoolMemory* m_pool;
  void* m_stack = nullptr;
  int m_stackSize = 0;
};

// Memory of the kit's own objects that the game's allocator must hold (the
// character proxy's): from the base system's pool while it runs, else from
// the system allocation. A block goes back where it came from, even after
// the base system quit. Null when the allocation fails.
void* hkMemoryAllocate(int size);
void hkMemoryDeallocate(void* p);

typedef void (*hkErrorReportFunction)(const char* message, void* user);

namespace hkBaseSystem {
// Starts the kit over the memories (each gains a reference the kit holds
// until quit). A second init without a quit fails.
hkResult init(hkPoolMemory* pool, hkThreadMemory* thread, hkErrorReportFunction report, void* user = nullptr);
hkResult quit();
bool isInitialized();
// Hands a message to the report function given to init.
void report(const char* message);
}  // namespace hkBaseSystem
