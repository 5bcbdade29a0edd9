// The world's paths: every component that can answer as a path registers
// here while it lives, and all of them share one path radius.
#pragma once
#include "core/Geometry.h"
#include "core/Vector.h"
#include "entity/ComponentType.h"

struct AnimTrack;
struct DynArray;

enum : u32 {
  PATHISECT_PREV_VALID = 0x1,
  PATHISECT_NEXT_VALID = 0x2,
  PATHISECT_ACTIVE = 0x4,
};

// A component that can be registered as a path. The box bounds the track's
// keys and control points in the container's local space, grown by the path
// radius; it stays empty for a path without a track.
class PathISectInterface : public Component {
 public:
  PathISectInterface(int name, ComponentContainer* owner) : Component(name, owner) {}
  // Leaves the registry, and the neighbours no longer point here.
  ~PathISectInterface() override;

  virtual int GetPathType() = 0;
  virtual int TestPoint(const V_t* p, float* a, float* b, float* c, float* d) = 0;
  virtual const AnimTrack* GetPath() { return track_; }

  void InitPath(int active, const AnimTrack* track);

  u32 flags_ = 0;
  AABB box_ = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
  PathISectInterface* prev_ = nullptr;
  PathISectInterface* next_ = nullptr;

 protected:
  const AnimTrack* track_ = nullptr;
};

class PathMgr {
 public:
  MEM_CLASS_ALLOC
  static void Create();
  static void Destroy();
  // The track and the links are not kept: the interface carries them.
  static void AddPath(PathISectInterface* path, const AnimTrack* track, PathISectInterface* prev,
                      PathISectInterface* next);
  static void RemoveInterface(PathISectInterface* path);
  static float GetPathRadius();
  static void Update(float dt);
  static void Render();

  static int NumPaths();
  static PathISectInterface* GetPath(int i);

  static PathMgr* mpInstance;

 private:
  PathMgr() = default;
  static bool RemoveFrom(DynArray* array, PathISectInterface* path);

  DynArray* paths_ = nullptr;
  DynArray* others_ = nullptr;  // searched on removal only
  f32 radius_ = 2.0f;
};
