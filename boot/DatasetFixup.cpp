// The fix-up and fix-down tables of datasets: what each kind of record needs
// once its image is loaded (partner records linked, tracks prepared, textures
// registered) and before it is freed. Links are stored as console addresses.
#include <cstddef>

#include "anim/BoneArray.h"
#include "anim/SkelAnim.h"
#include "data/Dataset.h"
#include "data/GridDefinition.h"
#include "data/RomInstance.h"
#include "data/StreamMgr.h"
#include "data/TexRom.h"
#include "render/GLUtil.h"
#include "render/Mesh3dData.h"
#include "render/Mesh3dStr.h"
#include "sdk/os/OS.h"

namespace {

// The file of the dataset being fixed up, when the database hands it.
const char* gDatasetFixupFile = nullptr;

typedef int (*FixFn)(void* data, u32 key, u32 size, void* user);
typedef bool (*FitsFn)(const void* data, u32 size);

struct FixRow {
  u32 kind;
  FixFn fn;
  FitsFn fits = nullptr;  // checked before the image is taken; null: left to its readers
};

bool TextureFits(const void*, u32 size) { return size >= sizeof(TexRom); }
bool MeshFits(const void*, u32 size) { return size >= 12; }
bool InstanceFits(const void* data, u32 size) { return RomInstance_Check(static_cast<const RomInstance*>(data), size); }
bool TracksFit(const void* data, u32 size) { return AnimTrack_Check(static_cast<const AnimTrack*>(data), size); }
bool BonesFit(const void* data, u32 size) { return BoneArray_Check(static_cast<const BoneArray*>(data), size); }
bool LimbsFit(const void* data, u32 size) { return Limbs_Check(static_cast<const Limbs*>(data), size); }

bool SkelAnimFits(const void* data, u32 size) {
  const auto* sa = static_cast<const SkelAnim*>(data);
  return size >= sizeof(SkelAnim) && sa->numAnims <= SKELANIM_MAX_SLOTS && SkelAnim_Sizeof(sa) <= size;
}

bool GridFits(const void* data, u32 size) {
  return GridDefinition_Check(static_cast<const GridDefinition*>(data), size);
}

// A texture whose header reaches past its record is left unregistered, so
// nothing reads its texels or palette; the other textures still register.
// The layer says why, and the dataset's file is said here, where it is known.
int Dataset_RegTex(void* data, u32 key, u32 size, void*) {
  auto* tex = static_cast<TexRom*>(data);
  if (!GL_TexRomFits(tex, size)) {
    if (gDatasetFixupFile) OSReport("Dataset: texture 0x%08X of \"%s\" refused\n", key, gDatasetFixupFile);
    return 1;
  }
  // The disc's word there is no name the layer gave: registration keeps a
  // name it finds set.
  tex->glName = 0u;
  GL_AddTexRom(tex, key);
  return 1;
}

// A geometry record that fails its check stays unresolved, and no mesh is
// linked to it.
int Dataset_FixMesh3dData(void* data, u32 key, u32 size, void*) {
  auto* geometry = static_cast<Mesh3dData_Wii*>(data);
  if (!Mesh3dData_Check(geometry, size)) {
    OSReport("Dataset: geometry %08x refused\n", key);
    return 1;
  }
  Mesh3dData_Resolve(geometry);
  // Drawing takes each texture entry as the GL layer's texture object: the
  // names become the objects of the textures registered before (null when
  // none is), as a streamed geometry's do once its textures are in.
  u32 names[MESH3D_MAX_TEXTURES];
  const int n = Mesh3dData_GetTexNames(geometry, MESH3D_MAX_TEXTURES, names);
  for (int i = 0; i < n; ++i) Mesh3dData_SetTexID(geometry, names[i], i);
  return 1;
}

int Dataset_FixMesh3d(void* data, u32 key, u32 size, void* user) {
  auto* mesh = static_cast<Mesh3d_Wii*>(data);
  auto* ds = static_cast<Dataset*>(user);
  if (!Mesh3d_Check(mesh, size)) {
    OSReport("Dataset: mesh %08x refused\n", key);
    mesh->geometry.setPtr<void>(nullptr);
    return 1;
  }
  Mesh3d_SetPtrs(mesh);
  const u32 geometryId = mesh->geometry.id();
  u32 geometrySize = 0;
  auto* geometry =
      ds->arrays[DSKIND_MESH3DDATA]
          ? static_cast<Mesh3dData_Wii*>(VarArray_Find(ds->arrays[DSKIND_MESH3DDATA], geometryId, &geometrySize))
          : nullptr;
  if (geometry && (!Mesh3dData_Check(geometry, geometrySize) || !Mesh3d_CheckColours(mesh, size, geometry->numVerts))) {
    OSReport("Dataset: mesh %08x refused with its geometry %08x\n", key, geometryId);
    geometry = nullptr;
  }
  mesh->geometry.setPtr(geometry);
  if (geometry) Mesh3d_SetPtrsMeshData(mesh);
  return 1;
}

int Dataset_FixInstance(void* data, u32, u32, void* user) {
  auto* rom = static_cast<RomInstance*>(data);
  auto* ds = static_cast<Dataset*>(user);
  for (u32 i = 0; i < ROMINSTANCE_SHORTCUTS; ++i)
    rom->shortcut[i].setPtr(RomInstance_FindStreamEntry(rom, ROMTAG_SHORTCUT_FIRST + i));
  RomStreamEntry* end = RomInstance_EndEntry(rom);
  for (RomStreamEntry* e = RomInstance_FirstEntry(rom); e < end; e = SkipStreamEntry(e)) {
    if (!RomStreamEntry_DataWords(e)) continue;
    auto* slot = reinterpret_cast<be_Slot32*>(RomStreamEntry_Data(e));
    if (e->tag == ROMTAG_MESH || e->tag == ROMTAG_MESH_ALT)
      slot->setPtr(Dataset_GetMesh3d(ds, slot->id()));
    else if (e->tag == ROMTAG_ICS)
      slot->setPtr(Dataset_GetICS(ds, slot->id()));
  }
  return 1;
}

int Dataset_FixAnimTracks(void* data, u32, u32, void*) {
  AnimTrack_Prepare(static_cast<AnimTrack*>(data), 0.0f, 0.0f);
  return 1;
}

int Dataset_FixSkin4Rom(void* data, u32 key, u32 size, void*) {
  auto* rom = static_cast<Skin4Rom_Wii*>(data);
  if (!Skin4Rom_Check(rom, size)) {
    OSReport("Dataset: skin %08x refused\n", key);
    return 1;
  }
  Skin4Rom_FixPtrs(rom);
  return 1;
}

int Dataset_FixBones(void*, u32, u32, void*) { return 1; }

// Track indices of the file become this dataset's kind-9 elements.
const AnimTrack* TrackAt(const Dataset* ds, s32 index) {
  const VarArray* tracks = ds->arrays[DSKIND_ANIMTRACK];
  if (index == -1 || !tracks) return nullptr;
  return static_cast<const AnimTrack*>(VarArray_Element(tracks, index, nullptr, nullptr));
}

int Dataset_FixBoneAnims(void* data, u32, u32, void* user) {
  auto* sa = static_cast<SkelAnim*>(data);
  auto* ds = static_cast<Dataset*>(user);
  SkelAnim_SetNotetrack(sa, TrackAt(ds, SkelAnim_NotetrackOffset(sa)));
  for (int i = 0; i < SkelAnim_NumAnims(sa); ++i) {
    SkelAnim_SetPosAnim(sa, i, TrackAt(ds, SkelAnim_PosAnimOffset(sa, i)));
    SkelAnim_SetRotAnim(sa, i, TrackAt(ds, SkelAnim_RotAnimOffset(sa, i)));
    SkelAnim_SetScaleAnim(sa, i, TrackAt(ds, SkelAnim_ScaleAnimOffset(sa, i)));
  }
  SkelAnim_UpdateInterval(sa);
  return 1;
}

int Dataset_FixGrid(void* data, u32, u32, void*) {
  if (data) GridDefinition_SetPtrs(static_cast<GridDefinition*>(data));
  return 1;
}

// Each limb holds one reference on its mesh's stream entry while the dataset
// is loaded; without a stream manager (or a free entry) the limb has no mesh.
int Dataset_FixLimbs(void* data, u32, u32, void*) {
  auto* limbs = static_cast<Limbs*>(data);
  for (int i = 0; i < Limbs_NumLimbs(limbs); ++i) {
    be_Slot32& slot = Limbs_Limb(limbs, i)->meshEntry;
    const u32 id = slot.id();
    slot.setPtr(id && StreamMgr::mpMgr ? Mesh3dStr::Create(id, 0, 0) : nullptr);
  }
  return 1;
}

int Dataset_FreeLimbs(void* data, u32, u32, void*) {
  auto* limbs = static_cast<Limbs*>(data);
  for (int i = 0; i < Limbs_NumLimbs(limbs); ++i) {
    be_Slot32& slot = Limbs_Limb(limbs, i)->meshEntry;
    auto* entry = slot.ptr<Mesh3dStr>();
    slot.setId(entry ? entry->id : 0);
    if (entry) entry->Delete(0);
  }
  return 1;
}

int Dataset_FreeTex(void* data, u32 key, u32, void*) {
  GL_RemoveTex(static_cast<TexRom*>(data), key);
  return 1;
}

// Textures are registered before mesh data looks them up by name, and
// tracks are prepared before animations link them.
// clang-format off
const FixRow aFixupTable[] = {
    // kind              fix-up                   check
    {DSKIND_TEXTURE,     Dataset_RegTex,          TextureFits},
    {DSKIND_MESH3DDATA,  Dataset_FixMesh3dData},
    {DSKIND_MESH3D,      Dataset_FixMesh3d,       MeshFits},
    {DSKIND_INSTANCE,    Dataset_FixInstance,     InstanceFits},
    {DSKIND_ANIMTRACK,   Dataset_FixAnimTracks,   TracksFit},
    {DSKIND_SKIN4ROM,    Dataset_FixSkin4Rom},
    {DSKIND_BONES,       Dataset_FixBones,        BonesFit},
    {DSKIND_SKELANIM,    Dataset_FixBoneAnims,    SkelAnimFits},
    {DSKIND_CITYGRID,    Dataset_FixGrid,         GridFits},
    {DSKIND_LIMBS,       Dataset_FixLimbs,        LimbsFit},
};
// clang-format on
const FixRow aFixdownTable[] = {{DSKIND_TEXTURE, Dataset_FreeTex}, {DSKIND_LIMBS, Dataset_FreeLimbs}};

template <size_t N>
void RunTable(Dataset* ds, const FixRow (&table)[N]) {
  for (const FixRow& row : table)
    if (row.fn && ds->arrays[row.kind]) VarArray_Call(ds->arrays[row.kind], row.fn, ds);
}

}  // namespace

void Dataset_Fixup(Dataset* ds, void* file) {
  // A second run would read addresses as identifiers.
  if (ds->flags & DATASET_FIXED_UP) return;
  gDatasetFixupFile = static_cast<const char*>(file);
  RunTable(ds, aFixupTable);
  gDatasetFixupFile = nullptr;
  ds->flags |= DATASET_FIXED_UP;
}

void Dataset_Fixdown(Dataset* ds, void*) {
  if (!(ds->flags & DATASET_FIXED_UP)) return;
  RunTable(ds, aFixdownTable);
  ds->flags &= ~u32(DATASET_FIXED_UP);
}

int Dataset_RecordFits(u32 kind, const void* data, u32 size) {
  for (const FixRow& row : aFixupTable)
    if (row.kind == kind) return !row.fits || row.fits(data, size);
  return 1;
}
