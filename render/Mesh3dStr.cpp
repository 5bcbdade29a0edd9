/*
 * Streams mesh instances and the geometry they draw. Each entry checks its loaded record, turns
 * the offsets and identifiers in it into pointers, and takes a reference on what it needs: a mesh
 * on its geometry, a geometry on its textures. Readiness comes back the other way through resolve
 * callbacks, so SDE_RESOLVED means the record itself is set up and SDE_READY that what it refers
 * to is linked as well. Suspending drops the references but keeps the identifiers, from which a
 * resume asks again. Culling and drawing do nothing until SDE_READY is set.
 */
#include "render/Mesh3dStr.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/Geometry.h"
#include "core/Matrix.h"
#include "data/StreamIndex.h"
#include "data/StreamMgr.h"
#include "render/Elmvar.h"
#include "render/ExtLightMgr.h"
#include "render/GL.h"
#include "render/GLTexture.h"
#include "render/Mesh3d.h"
#include "render/RenderMgr.h"
#include "render/ShadowMapMgr.h"
#include "render/TexRomStr.h"
#include "sdk/os/OS.h"

namespace {

enum : int {
  kBinTranslucent = 9,
};

// A resolve callback's key: the waiting entry's console address.
u32 KeyOf(const StreamDataEntry* waiter) { return OS_ToConsole(waiter); }

// A name the manager does not find gets the object of name 0 instead.
TextureObject_t* ObjectOf(u32 name) {
  TextureObject_t* object = _glTextureManager_Find(name);
  return object ? object : _glTextureManager_Find(0);
}

Sphere BakedSphere(const Mesh3dData_Wii* d) { return Sphere{{d->sphere[0], d->sphere[1], d->sphere[2]}, d->sphere[3]}; }

OBB BakedBox(const Mesh3dData_Wii* d) {
  OBB box;
  for (int i = 0; i < 3; ++i)
    box.axes[i] = OBBAxis{{d->box.axis[i][0], d->box.axis[i][1], d->box.axis[i][2]}, d->box.axis[i][3]};
  box.centre = V_t{d->box.centre[0], d->box.centre[1], d->box.centre[2]};
  return box;
}

// The sphere carried by the matrix; its radius grows by the largest scale
// of the matrix's three axes when asked.
Sphere MovedSphere(const Mesh3dData_Wii* d, const Mtx_t* mtx, bool scaled) {
  Sphere s = BakedSphere(d);
  V_t centre;
  Mtx_MulV(mtx, &s.centre, &centre);
  s.centre = centre;
  if (scaled) {
    // Squared lengths are compared, so one root at the end is enough: rows of length 1, 2 and 3
    // give 9, and a radius of 5 becomes 15.
    f32 largest = 0.0f;
    for (int row = 0; row < 3; ++row) {
      const f32* r = mtx->m + 4 * row;
      largest = std::max(largest, r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    }
    s.radius *= std::sqrt(largest);
  }
  return s;
}

}  // namespace

// ---- Geometry ------------------------------------------------------------------

Mesh3dDataStr* Mesh3dDataStr::Create(u32 id, int persistent, int priority) {
  return FindOrCreate<Mesh3dDataStr>(id, STREAM_TYPE_MESHDATA, persistent, STATIC_NONE, nullptr, id, persistent,
                                     u32(priority));
}

Mesh3dDataStr::Mesh3dDataStr(u32 id_, int persistent, u32 priority_)
    : StreamDataEntry(id_, STREAM_TYPE_MESHDATA, persistent, priority_), numTextures(0), textures{}, textureIds{} {}

Mesh3dDataStr::~Mesh3dDataStr() {
  // OnSuspend has already dropped a suspended entry's textures.
  if (flags & SDE_SUSPENDED) return;
  if (flags & SDE_READY) TexturesToIds();
  DropTextures();
}

void Mesh3dDataStr::Resolve(int reloaded) {
  // SDE_RESOLVED is set only at the end of a first resolve, so a record refused then is not taken
  // up by a reload.
  if (reloaded && !(flags & SDE_RESOLVED)) return;
  if (!Mesh3dData_Check(Data(), size)) {
    StreamDataEntry_Refused(this, "Mesh3dDataStr: geometry");
    return;
  }
  // Must precede Mesh3dData_GetTexNames, which walks the groups pointer set here.
  Mesh3dData_Resolve(Data());
  if (reloaded) {
    // References and identifiers are kept over a reload; only the objects have to be put back in
    // the texture slots, which the callback does if every held texture is ready.
    TextureResolveCallBack(nullptr, this);
    return;
  }
  u32 names[MESH3D_MAX_TEXTURES];
  numTextures = u32(Mesh3dData_GetTexNames(Data(), MESH3D_MAX_TEXTURES, names));
  // The slots lose their names once objects are written into them, so this copy serves
  // TexturesToIds and OnResume.
  std::copy(names, names + numTextures, textureIds);
  TakeTextures();
  SayUnheldTextures();
  // WaitForTextures may finish at once and announce the entry, so the flag has to be set by then.
  flags |= SDE_RESOLVED;
  WaitForTextures();
}

// Index i runs over all groups, as in Mesh3dData_TexEntry: with groups of 2 and 3 entries, 3 is
// the second group's second entry. Name 0 leaves a null that keeps its place.
void Mesh3dDataStr::TakeTextures() {
  for (u32 i = 0; i < numTextures; ++i)
    textures[i] = textureIds[i] ? TexRomStr::Create(textureIds[i], 0, int(priority)) : nullptr;
}

// A texture none of the files holds would be drawn as the blank texture,
// and nothing would tell.
void Mesh3dDataStr::SayUnheldTextures() const {
  char who[64 + STREAM_INDEX_NAME];
  StreamDataEntry_Who(this, "Mesh3dDataStr: geometry", who, sizeof who);
  for (u32 i = 0; i < numTextures; ++i)
    if (textureIds[i] && !textures[i] && !StreamMgr::Holds(textureIds[i], STREAM_TYPE_TEXTURE))
      StreamMgr::SayUnheld(who, STREAM_TYPE_TEXTURE, textureIds[i]);
}

// Queues a callback on each texture still pending, under this entry's key so that DropTextures can
// withdraw it. With none pending the callback is run directly.
void Mesh3dDataStr::WaitForTextures() {
  bool pending = false;
  for (u32 i = 0; i < numTextures; ++i) {
    if (!textures[i] || StreamDataEntry_IsReady(textures[i])) continue;
    textures[i]->QueueResolveCallback(TextureResolveCallBack, this, KeyOf(this));
    pending = true;
  }
  if (!pending) TextureResolveCallBack(nullptr, this);
}

void Mesh3dDataStr::TextureResolveCallBack(StreamDataEntry*, void* user) {
  auto* g = static_cast<Mesh3dDataStr*>(user);
  // With three textures pending, the calls for the first two return here and the one for the last
  // links every slot.
  for (u32 i = 0; i < g->numTextures; ++i)
    if (g->textures[i] && !StreamDataEntry_IsReady(g->textures[i])) return;
  for (u32 i = 0; i < g->numTextures; ++i)
    if (Mesh3dTexEntry* e = Mesh3dData_TexEntry(g->Data(), int(i)))
      e->texture.setPtr(ObjectOf(g->textures[i] ? g->textures[i]->id : 0));
  g->flags |= SDE_READY;
  g->OnObjectReadyToUse();
}

// Undoes the linking, so the record does not keep addresses of objects whose references are about
// to go. Callers test SDE_READY for this before DropTextures clears it.
void Mesh3dDataStr::TexturesToIds() {
  for (u32 i = 0; i < numTextures; ++i)
    if (Mesh3dTexEntry* e = Mesh3dData_TexEntry(Data(), int(i))) e->texture.setId(textureIds[i]);
}

// Each texture entry loses this geometry's reference; the identifiers stay,
// so a resume finds the textures again even when an entry has gone meanwhile.
void Mesh3dDataStr::DropTextures() {
  for (u32 i = 0; i < numTextures; ++i) {
    if (!textures[i]) continue;
    // Withdrawn before the reference is released, so the texture cannot call an entry that has
    // stopped waiting.
    textures[i]->DeleteResolveCallback(KeyOf(this));
    textures[i]->Delete(0);
    textures[i] = nullptr;
  }
  flags &= u8(~SDE_READY);
}

void Mesh3dDataStr::OnSuspend() {
  if (flags & SDE_READY) TexturesToIds();
  DropTextures();
}

void Mesh3dDataStr::OnResume() {
  TakeTextures();
  WaitForTextures();
}

// Without a texture, relinks each held texture that is resolved, even while others are pending.
// With one, puts it at the running index, or in every group's first entry for -1.
int Mesh3dDataStr::ForceResolveTextures(TexRomStr* tex, int index) {
  if (!(flags & SDE_RESOLVED)) return 0;
  if (!tex) {
    for (u32 i = 0; i < numTextures; ++i)
      if (textures[i] && (textures[i]->flags & SDE_RESOLVED))
        if (Mesh3dTexEntry* e = Mesh3dData_TexEntry(Data(), int(i))) e->texture.setPtr(ObjectOf(textures[i]->id));
    return 1;
  }
  if (!(tex->flags & SDE_RESOLVED)) return 0;
  Mesh3dData_SetTexID(Data(), tex->id, index);
  return 1;
}

// ---- Mesh ----------------------------------------------------------------------

Mesh3dStr* Mesh3dStr::Create(u32 id, int persistent, int priority) {
  return FindOrCreate<Mesh3dStr>(id, STREAM_TYPE_MESH, persistent, STATIC_RESOLVE, nullptr, id, persistent,
                                 u32(priority));
}

Mesh3dStr::Mesh3dStr(u32 id_, int persistent, u32 priority_)
    : StreamDataEntry(id_, STREAM_TYPE_MESH, persistent, priority_), geometry(nullptr), geometryId(0) {}

Mesh3dStr::~Mesh3dStr() {
  if (flags & SDE_SUSPENDED) return;
  // Comes before DropGeometry, which clears the flag tested here.
  if (flags & SDE_READY) Mesh3d_Cleanup(Mesh());
  DropGeometry();
}

void Mesh3dStr::Resolve(int reloaded) {
  if (flags & SDE_STATIC) {
    // The dataset's fix-up linked the geometry, or refused the pair.
    if (!Mesh3d_Data(Mesh())) {
      OSReport("Mesh3dStr: mesh 0x%08X has no geometry in its dataset\n", id);
      return;
    }
    // The geometry member stays null for a static mesh, so DropGeometry has nothing to release and
    // ForceResolveTextures returns 0.
    flags |= SDE_RESOLVED | SDE_READY;
    OnObjectReadyToUse();
    return;
  }
  // Only the lights can be checked yet; the colour sets need the geometry's vertex count and wait
  // for TakeGeometry.
  if (!Mesh3d_Check(Mesh(), size)) {
    StreamDataEntry_Refused(this, "Mesh3dStr: mesh");
    return;
  }
  if (reloaded) {
    if (!geometry) return;
    Mesh3d_SetPtrs(Mesh());
    // The geometry slot holds an identifier again, so the mesh must not be drawn until
    // TakeGeometry has linked the address.
    flags &= u8(~SDE_READY);
    if (StreamDataEntry_IsReady(geometry)) TakeGeometry();
    return;
  }
  Mesh3d_SetPtrs(Mesh());
  // Saved because TakeGeometry overwrites the slot with an address.
  geometryId = Mesh()->geometry.id();
  AskGeometry();
  flags |= SDE_RESOLVED;
  // Announced even while the geometry is pending, so SDE_READY may still be off here.
  OnObjectReadyToUse();
}

void Mesh3dStr::AskGeometry() {
  geometry = Mesh3dDataStr::Create(geometryId, 0, int(priority));
  if (!geometry && !StreamMgr::Holds(geometryId, STREAM_TYPE_MESHDATA)) {
    char who[64 + STREAM_INDEX_NAME];
    StreamDataEntry_Who(this, "Mesh3dStr: mesh", who, sizeof who);
    StreamMgr::SayUnheld(who, STREAM_TYPE_MESHDATA, geometryId);
    return;
  }
  if (!geometry) {
    OSReport("Mesh3dStr: mesh 0x%08X has no geometry 0x%08X\n", id, geometryId);
    return;
  }
  if (StreamDataEntry_IsReady(geometry))
    TakeGeometry();
  else
    geometry->QueueResolveCallback(MeshDataResolveCallBack, this, KeyOf(this));
}

void Mesh3dStr::MeshDataResolveCallBack(StreamDataEntry* entry, void* user) {
  auto* mesh = static_cast<Mesh3dStr*>(user);
  // Ignores an entry that is not the geometry this mesh holds now.
  if (entry == mesh->geometry && StreamDataEntry_IsReady(entry)) mesh->TakeGeometry();
}

void Mesh3dStr::TakeGeometry() {
  Mesh3d_Wii* mesh = Mesh();
  Mesh3dData_Wii* d = geometry->Data();
  // With 3 lights and 100 vertices, 8 sets of 400 bytes follow 24 header and 12 identifier bytes,
  // so the record needs 3236.
  if (!Mesh3d_CheckColours(mesh, size, d->numVerts)) {
    char why[64];
    std::snprintf(why, sizeof why, "its colour sets do not fit geometry 0x%08X", geometryId);
    StreamDataEntry_Refused(this, "Mesh3dStr: mesh", why);
    return;
  }
  // Mesh3d_SetPtrsMeshData reads the vertex count through this slot, so it is linked first.
  mesh->geometry.setPtr(d);
  flags |= SDE_READY;
  Mesh3d_SetPtrsMeshData(mesh);
  if (mesh->flags.get() & MESH3D_EXTLIGHTS) ExtLightMgr::AddMesh(mesh);
}

// The geometry entry loses this mesh's reference; its identifier stays, so a
// resume asks for it again even when the entry has gone meanwhile.
void Mesh3dStr::DropGeometry() {
  if (!geometry) return;
  geometry->DeleteResolveCallback(KeyOf(this));
  // Pairs with AddMesh in TakeGeometry; SDE_READY tells that it was reached, so the flag is
  // cleared last.
  if ((flags & SDE_READY) && (Mesh()->flags.get() & MESH3D_EXTLIGHTS)) ExtLightMgr::RemoveMesh(Mesh());
  geometry->Delete(0);
  geometry = nullptr;
  flags &= u8(~SDE_READY);
}

void Mesh3dStr::OnSuspend() { DropGeometry(); }

void Mesh3dStr::OnResume() {
  if (geometryId && !geometry) AskGeometry();
}

int Mesh3dStr::isTranslucent() {
  // The flag is tested first because the geometry slot holds an address only once the mesh is
  // ready.
  return (flags & SDE_READY) && (Mesh3d_Data(Mesh())->format.get() & MESH3D_FMT_TRANSLUCENT) ? 1 : 0;
}

// Gives the mesh a new render identifier even when it is then culled. The sphere test comes first
// and spares the box transform for a mesh clearly outside; otherwise the box decides the result.
int Mesh3dStr::Cull(const Mtx_t* mtx) {
  if (!(flags & SDE_READY)) return 0;
  Mesh3d_Wii* mesh = Mesh();
  mesh->renderId = GetNextRenderID();
  const Mesh3dData_Wii* d = Mesh3d_Data(mesh);
  const Sphere s = MovedSphere(d, mtx, true);
  if (Frustum_x_Sphere(&Elmvar_ScreenFrustum, &s) == 0) return 0;
  const OBB baked = BakedBox(d);
  OBB box;
  OBB_Transform(&box, &baked, mtx);
  return Frustum_x_OBB(&Elmvar_ScreenFrustum, &box);
}

int Mesh3dStr::CullAgainstFrustum6(const Mtx_t* mtx, const Frustum6* frustum) {
  if (!(flags & SDE_READY)) return 0;
  Mesh3d_Wii* mesh = Mesh();
  mesh->renderId = GetNextRenderID();
  const Mesh3dData_Wii* d = Mesh3d_Data(mesh);
  // The sphere's centre is moved but its radius stays as baked; the box takes the whole matrix.
  const Sphere s = MovedSphere(d, mtx, false);
  if (Frustum6_x_Sphere(frustum, &s) == 0) return 0;
  const OBB baked = BakedBox(d);
  OBB box;
  OBB_Transform(&box, &baked, mtx);
  return Frustum6_x_OBB(frustum, &box);
}

void Mesh3dStr::RenderDelayed(const Mtx_t* mtx, int bin, int renderFlags) {
  if (!(flags & SDE_READY)) return;
  // A translucent mesh sent to bin 5 or 8 goes to 9; other bins are kept as given.
  if ((bin == 5 || bin == 8) && isTranslucent()) bin = kBinTranslucent;
  RenderObj_AddMtx(u32(bin), u32(renderFlags), Mesh(), mtx);
}

void Mesh3dStr::RenderNow(const Mtx_t* mtx) {
  if (!(flags & SDE_READY)) return;
  if (!mtx) {
    Mesh3d_Render(Mesh());
    return;
  }
  glPushMultMatrixf(mtx->m);
  // Set only around this draw, then cleared and the matrix popped, so that later draws do not
  // inherit either.
  wiiglSetCurrentObjectMatrix(mtx);
  Mesh3d_Render(Mesh());
  wiiglSetCurrentObjectMatrix(nullptr);
  glPopMatrix();
}

int Mesh3dStr::ForceResolveTextures(TexRomStr* tex, int index) {
  return (flags & SDE_READY) && geometry ? geometry->ForceResolveTextures(tex, index) : 0;
}

// Sets a bit in the mesh record, not in the entry's flags; it needs no geometry, so it may run
// before SDE_READY.
void Mesh3dStr::MeshDoNotReceiveShadowsCallback(StreamDataEntry*, void* meshEntry) {
  Mesh3d_Wii* mesh = static_cast<Mesh3dStr*>(meshEntry)->Mesh();
  mesh->flags = u16(mesh->flags.get() | MESH3D_NO_RECEIVE_SHADOW);
}

void Mesh3dStr::MeshDoNotCastShadowsCallback(StreamDataEntry*, void* meshEntry) {
  Mesh3d_Wii* mesh = static_cast<Mesh3dStr*>(meshEntry)->Mesh();
  mesh->flags = u16(mesh->flags.get() | MESH3D_NO_CAST_SHADOW);
}
