/*
 * Puts a text manager slot's texture on one material group of a mesh's geometry, or hides that
 * group. An application to a loaded mesh is carried out at once. Any other takes a place in
 * gWaiting and queues a callback on the geometry entry, or on the mesh entry while no geometry is
 * set. When that runs, Finish frees the place and writes the material.
 */
#include "render/MeshTextTexture.h"

#include "render/GLTexture.h"
#include "render/Mesh3dStr.h"
#include "render/glTextMgr.h"
#include "script/VM.h"
#include "sdk/os/OS.h"

namespace {

// An application waiting for its mesh. Its key on the entry is its index
// above a base no console address reaches.
struct Waiting {
  // Set while an application holds this place. The queued callback keeps a pointer to the place,
  // so it must not be given to another before then.
  bool used;
  u32 slot;
  u32 material;
  u32 colour;
};
Waiting gWaiting[MESHTEXT_PENDING];
// The application in place 3 waits under key 0x7E7E0003, on the mesh entry and on the geometry
// entry alike.
constexpr u32 kKeyBase = 0x7E7E0000u;
MeshTextTextureFindCB gFind = nullptr;

Mesh3dStr* MeshOf(u32 entity, const char* what) {
  Mesh3dStr* mesh = gFind ? gFind(entity) : nullptr;
  // Said at the script's call of the native that names the entity.
  if (!mesh) VM::Error("%s - Error, entity 0x%08X has no mesh\n", what, entity);
  return mesh;
}

// The material group of the index; null past the last one.
Mesh3dMaterial* Group(Mesh3dData_Wii* data, u32 material) {
  Mesh3dMaterial* group = data->groups.get();
  // The walk below has no end check of its own, so the index must be held against the count first.
  if (!group || material >= data->numGroups) return nullptr;
  for (u32 i = 0; i < material; ++i) group = Mesh3dMaterial_Next(group);
  return group;
}

u32 SlotTexture(u32 slot) { return glTextMgr::mpMgr && slot < TEXTMGR_SLOTS ? glTextMgr::mpMgr->slots[slot].name : 0; }

// The entry waited on went unresolved: the application is given up, and its
// slot with it.
void MeshTextDropped(void* user) { static_cast<Waiting*>(user)->used = false; }

bool Finish(Waiting* w, Mesh3dData_Wii* data) {
  // Only the flag is cleared, so the other fields can still be read below, and a failure gives the
  // place back too.
  w->used = false;
  // The slot is looked up now, not when the script asked, so a waiting application gets the
  // texture the slot holds at this moment.
  const u32 name = SlotTexture(w->slot);
  if (!name) {
    OSReport("textmgr:applytexttexture - Error, slot %u has no texture\n", w->slot);
    return false;
  }
  return MeshTextTexture_Put(data, w->material, name, w->colour);
}

}  // namespace

void MeshTextTexture_SetFind(MeshTextTextureFindCB find) { gFind = find; }

bool MeshTextTexture_Put(Mesh3dData_Wii* data, u32 material, u32 textureName, u32 colour) {
  Mesh3dMaterial* group = Group(data, material);
  if (!group) {
    VM::Error("textmgr - Error, the mesh has no material %u\n", material);
    return false;
  }
  // Both checks come before the first write, so a refused call leaves the geometry as it was.
  if (!group->numTextures) {
    VM::Error("textmgr - Error, material %u of the mesh has no texture entry\n", material);
    return false;
  }
  data->format = data->format.get() | MESHTEXT_FORMAT;
  // Undoes an earlier reset as well: flags 0x8021 become 0x0001.
  group->flags = u16(group->flags.get() & ~(MESHTEXT_HIDDEN | MESHTEXT_OPAQUE));
  Mesh3dTexEntry* entry = Mesh3dMaterial_Entries(group);
  entry->flags = entry->flags.get() | MESH3DMAT_USE_COLOUR;
  entry->texture.setPtr(_glTextureManager_Find(textureName));
  entry->colour = colour;
  return true;
}

bool MeshTextTexture_Reset(u32 entity, u32 material) {
  Mesh3dStr* mesh = MeshOf(entity, "textmgr:resetmeshtexture");
  if (!mesh) return false;
  // Unlike an application, a reset does not wait for the mesh.
  if (!StreamDataEntry_IsReady(mesh)) {
    VM::Error("textmgr:resetmeshtexture - Error, the mesh of entity 0x%08X has not loaded\n", entity);
    return false;
  }
  Mesh3dData_Wii* data = Mesh3d_Data(mesh->Mesh());
  Mesh3dMaterial* group = Group(data, material);
  if (!group) {
    VM::Error("textmgr:resetmeshtexture - Error, the mesh has no material %u\n", material);
    return false;
  }
  group->flags = u16(group->flags.get() | MESHTEXT_HIDDEN);
  data->format = data->format.get() | MESHTEXT_FORMAT;
  return true;
}

bool MeshTextTexture_Apply(u32 slot, u32 entity, u32 material, u32 colour) {
  Mesh3dStr* mesh = MeshOf(entity, "textmgr:applytexttexture");
  if (!mesh) return false;
  // A ready mesh is served from this local copy, so it needs no free place in the table.
  Waiting w = {true, slot, material, colour};
  if (StreamDataEntry_IsReady(mesh)) return Finish(&w, Mesh3d_Data(mesh->Mesh()));
  u32 i = 0;
  while (i < MESHTEXT_PENDING && gWaiting[i].used) ++i;
  if (i == MESHTEXT_PENDING) {
    VM::Error("textmgr:applytexttexture - Error, %u applications wait already\n", MESHTEXT_PENDING);
    return false;
  }
  // Filled before queueing, since the callback is handed this place's address.
  gWaiting[i] = w;
  // The geometry, once asked for, is what becomes ready; before that the
  // mesh entry's resolution asks for it.
  StreamDataEntry* on = mesh->geometry ? static_cast<StreamDataEntry*>(mesh->geometry) : mesh;
  if (!on->QueueResolveCallback(MeshTextTexture_ResolveCB, &gWaiting[i], kKeyBase + i, MeshTextDropped)) {
    gWaiting[i].used = false;
    VM::Error("textmgr:applytexttexture - Error, no room to wait for the mesh of entity 0x%08X\n", entity);
    return false;
  }
  return true;
}

void MeshTextTexture_ResolveCB(StreamDataEntry* entry, void* user) {
  auto* w = static_cast<Waiting*>(user);
  if (entry->type == STREAM_TYPE_MESHDATA) {
    if (StreamDataEntry_IsReady(entry)) Finish(w, static_cast<Mesh3dDataStr*>(entry)->Data());
    return;
  }
  auto* mesh = static_cast<Mesh3dStr*>(entry);
  if (StreamDataEntry_IsReady(mesh)) {
    // The geometry is ready too, so no second wait is needed.
    Finish(w, Mesh3d_Data(mesh->Mesh()));
  } else if (!mesh->geometry || !mesh->geometry->QueueResolveCallback(MeshTextTexture_ResolveCB, w,
                                                                      kKeyBase + u32(w - gWaiting), MeshTextDropped)) {
    // There is no geometry to wait on, or it took no callback, so the place is freed here.
    w->used = false;
  }
}

u32 MeshTextTexture_Pending() {
  u32 n = 0;
  for (const Waiting& w : gWaiting) n += w.used;
  return n;
}
