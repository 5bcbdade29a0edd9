// The stream entries of mesh instances (stream type 1) and mesh geometry
// (type 2). A mesh entry is resolved (its record usable, its callbacks run)
// once read, and ready once its geometry entry is ready; a geometry entry is
// ready once every texture entry it names is ready.
#pragma once
#include "data/StreamDataEntry.h"
#include "render/Mesh3dData.h"

struct Frustum6;
struct Mtx_t;
class TexRomStr;

enum : int {
  STREAM_TYPE_MESH = 1,
  STREAM_TYPE_MESHDATA = 2,
};

class Mesh3dDataStr : public StreamDataEntry {
 public:
  static Mesh3dDataStr* Create(u32 id, int persistent, int priority);
  Mesh3dDataStr(u32 id, int persistent, u32 priority);
  ~Mesh3dDataStr() override;

  void Resolve(int reloaded) override;
  void OnSuspend() override;
  void OnResume() override;
  // tex null: every resolved texture entry's object is looked up again (1);
  // tex resolved: it becomes the texture of entry index (1); otherwise 0.
  int ForceResolveTextures(TexRomStr* tex, int index);
  static void TextureResolveCallBack(StreamDataEntry* texture, void* geometry);

  Mesh3dData_Wii* Data() const { return static_cast<Mesh3dData_Wii*>(data); }

  u32 numTextures;
  TexRomStr* textures[MESH3D_MAX_TEXTURES];  // null for name 0 and for names not found
  u32 textureIds[MESH3D_MAX_TEXTURES];

 private:
  void TakeTextures();
  void DropTextures();
  void SayUnheldTextures() const;
  void WaitForTextures();
  void TexturesToIds();
};

class Mesh3dStr : public StreamDataEntry {
 public:
  static Mesh3dStr* Create(u32 id, int persistent, int priority);
  Mesh3dStr(u32 id, int persistent, u32 priority);
  ~Mesh3dStr() override;

  void Resolve(int reloaded) override;
  void OnSuspend() override;
  void OnResume() override;

  int isTranslucent();
  // 0 outside the scene's view, 1 inside, 2 intersecting; gives the mesh a
  // fresh render identifier.
  int Cull(const Mtx_t* mtx);
  int CullAgainstFrustum6(const Mtx_t* mtx, const Frustum6* frustum);
  void RenderDelayed(const Mtx_t* mtx, int bin, int flags);
  void RenderNow(const Mtx_t* mtx);
  int ForceResolveTextures(TexRomStr* tex, int index);
  static void MeshDataResolveCallBack(StreamDataEntry* geometry, void* mesh);
  static void MeshDoNotReceiveShadowsCallback(StreamDataEntry* entry, void* meshEntry);
  static void MeshDoNotCastShadowsCallback(StreamDataEntry* entry, void* meshEntry);

  Mesh3d_Wii* Mesh() const { return static_cast<Mesh3d_Wii*>(data); }

  Mesh3dDataStr* geometry;
  u32 geometryId;
  bool saidUntextured = false;  // a group of its geometry was said not drawn, wearing no texture

 private:
  void TakeGeometry();
  void AskGeometry();
  void DropGeometry();
};
