// External lights: lights baked into the vertex colours of world meshes that
// can still be switched. Per light identifier the manager keeps which meshes
// and which of their slots the light touches and whether it is on, so that a
// mesh streamed in later starts in the light's state.
#pragma once
#include "core/Mem.h"
#include "sdk/Types.h"

struct HashFixed;
struct Mesh3d_Wii;

enum : u16 {
  EXTLIGHT_REGISTERED = 1,  // a light component exists for it
  EXTLIGHT_ON = 2,
};

enum : u32 {
  EXTLIGHT_BUCKETS = 10,
  EXTLIGHT_MAX = 50,
  EXTLIGHT_MESH_BUCKETS = 50,
  EXTLIGHT_MAX_MESHES = 200,  // records of one light
};

// The meshes one light touches, by console address of the mesh, each with the
// light's slot in that mesh's list.
class ExtLightContoller {
 public:
  MEM_CLASS_ALLOC

  struct MeshSlot {
    MEM_CLASS_ALLOC
    Mesh3d_Wii* mesh;
    int slot;
  };

  ExtLightContoller();
  ~ExtLightContoller();
  ExtLightContoller(const ExtLightContoller&) = delete;
  ExtLightContoller& operator=(const ExtLightContoller&) = delete;

  // 0 when the table is full or the record cannot be had (with a message).
  int Add(Mesh3d_Wii* mesh, int slot);
  // Removes one record of the mesh: 1 when there was one.
  int Remove(Mesh3d_Wii* mesh);
  u32 NumMeshes() const;
  // Nothing when the light is already in the asked state (0 off).
  void SetState(int on) const;
  static void UpdateLightState(HashFixed* table, u32 key, void* value, void* user);

  HashFixed* meshes;
  mutable u16 flags;
};

class ExtLightMgr {
 public:
  MEM_CLASS_ALLOC

  static void Create();
  static void Destroy();
  static void RegisterTarnikFunctions();
  static void AddMesh(Mesh3d_Wii* mesh);
  static void RemoveMesh(Mesh3d_Wii* mesh);
  static void AddLight(unsigned int id);
  static void RemoveLight(unsigned int id);
  // The light's controller, or null.
  static ExtLightContoller* Find(unsigned int id);

  static ExtLightMgr* mpMgr;

  ExtLightMgr();
  ~ExtLightMgr();
  ExtLightMgr(const ExtLightMgr&) = delete;
  ExtLightMgr& operator=(const ExtLightMgr&) = delete;

  HashFixed* lights;  // light identifier to its controller

 private:
  ExtLightContoller* FindOrCreate(unsigned int id);
  void DeleteIfUnused(unsigned int id, ExtLightContoller* light);
};
