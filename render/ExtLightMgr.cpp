/*
 * Keeps a two-level table: a light identifier leads to a controller, which holds one record per
 * mesh slot using that light. Meshes and lights may arrive in either order, since both AddMesh and
 * AddLight create the controller on demand. It lives as long as it is registered or has records,
 * and DeleteIfUnused checks this after each removal. Until Create has succeeded, the static calls
 * that add, remove or find do nothing or return null.
 */
#include "render/ExtLightMgr.h"

#include "core/HashFixed.h"
#include "render/Mesh3dData.h"
#include "script/ScriptMgr.h"
#include "script/VM.h"
#include "script/VMNativeArgs.h"
#include "sdk/os/OS.h"

ExtLightMgr* ExtLightMgr::mpMgr = nullptr;

namespace {

void DeleteRecord(HashFixed*, u32, void* value, void*) { delete static_cast<ExtLightContoller::MeshSlot*>(value); }

// Deleting a controller runs its destructor, which also frees its mesh records.
void DeleteController(HashFixed*, u32, void* value, void*) { delete static_cast<ExtLightContoller*>(value); }

// "extlightmgr_setlight"(identifier, on): switches a known light; returns nil.
void DSetLight(int nargs, int retSlot) {
  if (nargs >= 2 && VM::IsUserdata(0) && VM::IsNumber(1)) {
    s32 on = 0;
    // A number that cannot be read as an integer leaves the light as it was.
    if (!VMNativeArgs_Int(1, &on)) return VM::ReturnNil(retSlot);
    if (ExtLightContoller* light = ExtLightMgr::Find(VM::GetUserdata(0))) light->SetState(on);
  } else {
    VM::Error("Syntax is extlightmgr_setlight(id, on)");
  }
  VM::ReturnNil(retSlot);
}

}  // namespace

// ---- One light ---------------------------------------------------------------

ExtLightContoller::ExtLightContoller() : meshes(HashFixed_New(EXTLIGHT_MESH_BUCKETS, EXTLIGHT_MAX_MESHES)), flags(0) {
  // A mesh may list the same light in two slots.
  if (meshes) HashFixed_DuplicatesEnable(meshes);
}

// The table holds plain pointers, so the records are deleted while it can still be walked, and the
// table goes last.
ExtLightContoller::~ExtLightContoller() {
  if (!meshes) return;
  HashFixed_Call(meshes, DeleteRecord, nullptr);
  HashFixed_Delete(meshes);
}

// Room is checked before the record is allocated, so a refusal leaves nothing to free. The limit
// counts records, not meshes: a mesh with this light in two slots uses two of the 200.
int ExtLightContoller::Add(Mesh3d_Wii* mesh, int slot) {
  if (!meshes || HashFixed_NumEntries(meshes) >= EXTLIGHT_MAX_MESHES) {
    OSReport("ExtLightContoller::Add: no room for another mesh\n");
    return 0;
  }
  auto* record = new MeshSlot{mesh, slot};
  if (!record) return 0;
  HashFixed_Insert(meshes, OS_ToConsole(mesh), record);
  return 1;
}

// Takes out a single record, whichever slot it names; RemoveMesh calls this once per slot, so
// repeated entries are all removed.
int ExtLightContoller::Remove(Mesh3d_Wii* mesh) {
  void* record = nullptr;
  if (!meshes || !HashFixed_Remove1(meshes, OS_ToConsole(mesh), &record)) return 0;
  delete static_cast<MeshSlot*>(record);
  return 1;
}

u32 ExtLightContoller::NumMeshes() const { return meshes ? HashFixed_NumEntries(meshes) : 0; }

void ExtLightContoller::SetState(int on) const {
  // Both sides are reduced to true or false, so 1 followed by 5 is no change and the meshes are
  // not walked again.
  if (((flags & EXTLIGHT_ON) != 0) == (on != 0)) return;
  // The flag must change before the walk, because UpdateLightState reads the new state from it.
  flags = on ? u16(flags | EXTLIGHT_ON) : u16(flags & ~EXTLIGHT_ON);
  if (meshes) HashFixed_Call(meshes, UpdateLightState, const_cast<ExtLightContoller*>(this));
}

void ExtLightContoller::UpdateLightState(HashFixed*, u32, void* value, void* user) {
  auto* record = static_cast<MeshSlot*>(value);
  auto* light = static_cast<ExtLightContoller*>(user);
  Mesh3d_SetExtLightState(record->mesh, record->slot, (light->flags & EXTLIGHT_ON) != 0);
}

// ---- The manager -------------------------------------------------------------

ExtLightMgr::ExtLightMgr() : lights(HashFixed_New(EXTLIGHT_BUCKETS, EXTLIGHT_MAX)) {}

ExtLightMgr::~ExtLightMgr() {
  if (!lights) return;
  HashFixed_Call(lights, DeleteController, nullptr);
  HashFixed_Delete(lights);
}

void ExtLightMgr::Create() {
  if (mpMgr) return;
  mpMgr = new ExtLightMgr;
  // A manager without its table is undone here, so a non-null mpMgr implies a usable table; the
  // other methods rely on that and do not test lights.
  if (mpMgr && !mpMgr->lights) {
    OSReport("ExtLightMgr::Create: no memory for the light table\n");
    delete mpMgr;
    mpMgr = nullptr;
  }
}

void ExtLightMgr::Destroy() {
  delete mpMgr;
  mpMgr = nullptr;
}

void ExtLightMgr::RegisterTarnikFunctions() {
  DScriptMgr::AddFunction("extlightmgr_setlight", 2, DSetLight, nullptr, "un");
}

ExtLightContoller* ExtLightMgr::Find(unsigned int id) {
  return mpMgr ? static_cast<ExtLightContoller*>(HashFixed_Find(mpMgr->lights, id)) : nullptr;
}

// Returns null when the table is full or memory runs out, so callers must test the result. An
// existing light is found even when all 50 places are taken.
ExtLightContoller* ExtLightMgr::FindOrCreate(unsigned int id) {
  if (auto* light = static_cast<ExtLightContoller*>(HashFixed_Find(lights, id))) return light;
  if (HashFixed_NumEntries(lights) >= EXTLIGHT_MAX) {
    OSReport("ExtLightMgr: no room for light 0x%08X\n", id);
    return nullptr;
  }
  auto* light = new ExtLightContoller;
  if (!light) return nullptr;
  // A controller without a mesh table is dropped before it is inserted.
  if (!light->meshes) {
    delete light;
    return nullptr;
  }
  HashFixed_Insert(lights, id, light);
  return light;
}

// The table entry goes before the object, so no lookup can return a deleted controller. Callers
// must not use the light afterwards, as it may be gone.
void ExtLightMgr::DeleteIfUnused(unsigned int id, ExtLightContoller* light) {
  if (light->NumMeshes() != 0 || (light->flags & EXTLIGHT_REGISTERED)) return;
  HashFixed_RemoveSpecific(lights, id, light);
  delete light;
}

void ExtLightMgr::AddMesh(Mesh3d_Wii* mesh) {
  if (!mpMgr || !(mesh->flags.get() & MESH3D_EXTLIGHTS) || !mesh->lightIds) return;
  const be_u32* ids = mesh->lightIds.get();
  for (int i = 0; i < mesh->numLights; ++i) {
    ExtLightContoller* light = mpMgr->FindOrCreate(ids[i]);
    if (!light || !light->Add(mesh, i)) continue;
    // Only a registered light imposes its state on an arriving mesh; otherwise the slot is left as
    // it is.
    if (light->flags & EXTLIGHT_REGISTERED) Mesh3d_SetExtLightState(mesh, i, (light->flags & EXTLIGHT_ON) != 0);
  }
}

// The identifiers must be the same as when the mesh was added, since they lead back to its
// records. If slots 0 and 1 both name an unregistered light that no other mesh uses, the first
// pass leaves one record and the second removes it and deletes the controller.
void ExtLightMgr::RemoveMesh(Mesh3d_Wii* mesh) {
  if (!mpMgr || !(mesh->flags.get() & MESH3D_EXTLIGHTS) || !mesh->lightIds) return;
  const be_u32* ids = mesh->lightIds.get();
  for (int i = 0; i < mesh->numLights; ++i) {
    ExtLightContoller* light = Find(ids[i]);
    if (!light) continue;
    light->Remove(mesh);
    mpMgr->DeleteIfUnused(ids[i], light);
  }
}

// Registering does not switch the light on: a new controller starts with no flags, and an existing
// one keeps its on bit.
void ExtLightMgr::AddLight(unsigned int id) {
  if (!mpMgr) return;
  if (ExtLightContoller* light = mpMgr->FindOrCreate(id)) light->flags |= EXTLIGHT_REGISTERED;
}

void ExtLightMgr::RemoveLight(unsigned int id) {
  if (!mpMgr) return;
  ExtLightContoller* light = Find(id);
  if (!light) return;
  // Cleared first, because DeleteIfUnused keeps registered lights. With meshes still attached, the
  // controller stays and remembers whether it is on.
  light->flags &= u16(~EXTLIGHT_REGISTERED);
  mpMgr->DeleteIfUnused(id, light);
}
