/*
 * Builds and draws an animated figure from its descriptor. The constructor makes the skeleton data
 * of each slot and the animation tree that poses slot 0; Loaded then requests the meshes and a
 * skin, which stream in while rendering tests on each call whether they are ready. Drawing limbs,
 * finding bones and testing capsules all read the same per-slot bone matrices, which are relative
 * to the character. Animation data and mesh data can be deleted separately, each half leaving null
 * pointers that most later calls test for.
 */
#include "anim/character/Character.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "anim/AnimTableDesc.h"
#include "anim/SkelAnimCache.h"
#include "anim/SkelBone.h"
#include "core/Crc32.h"
#include "core/Geometry.h"
#include "core/Matrix.h"
#include "core/MemDelay.h"
#include "core/SysRand.h"
#include "core/Vector.h"
#include "data/DB.h"
#include "data/StreamMgr.h"
#include "data/TexRom.h"
#include "entity/DescMgr.h"
#include "render/Elmvar.h"
#include "render/GL.h"
#include "render/Mesh3d.h"
#include "render/Mesh3dData.h"
#include "render/Mesh3dStr.h"
#include "render/ShadowMapMgr.h"
#include "render/Skin4.h"
#include "render/TexRomStr.h"
#include "sdk/os/OS.h"

namespace {

const Align_t kMtxAlign = 5;       // 32 bytes
const Align_t kSkinMeshAlign = 6;  // 64 bytes

// A count of 0 still allocates one matrix, left unset, so null here means that the allocation
// failed. The caller owns the block and frees it with Mem_Free.
Mtx_t* NewIdentities(int count) {
  auto* m = static_cast<Mtx_t*>(_Mem_AllocAlign(u32(sizeof(Mtx_t)) * u32(count > 0 ? count : 1), kMtxAlign));
  if (m)
    for (int i = 0; i < count; ++i) Mtx_Identity(&m[i]);
  return m;
}

void FreeIf(void* p) {
  if (p) Mem_Free(p);
}

// Gives back one reference. The parameter is a reference to a base pointer, so callers holding a
// derived type pass a local copy and must clear or overwrite their own field afterwards.
void Release(StreamDataEntry*& e) {
  if (e) e->Delete(0);
  e = nullptr;
}

void V_AddScaled(V_t* out, const V_t* a, const V_t* d, f32 s) {
  *out = {a->x + d->x * s, a->y + d->y * s, a->z + d->z * s};
}

void LimbOffset(const Limb* limb, f32* out) {
  for (int i = 0; i < 16; ++i) out[i] = limb->offset[i];
}

// The selection-set bit of id in the limbs record's header: 1, 2, 4 or 0.
int SelectionBit(const Limbs* limbs, int id) {
  if (!limbs) return 0;
  for (int i = 0; i < 3; ++i)
    if (limbs->selectionSet[i] == u32(id)) return 1 << i;
  return 0;
}

}  // namespace

// The x axis is the camera's and the y axis the body's own, so the figure turns towards the view
// yet keeps its upright direction. z is their cross product, and the position comes from the body.
void Character_BillboardMtx(const Mtx_t* camToWorld, const Mtx_t* body, Mtx_t* out) {
  const V_t x = Mtx_Row(camToWorld, 0);
  const V_t y = Mtx_Row(body, 1);
  V_t z;
  V_Cross(&z, &x, &y);
  const V_t rows[3] = {x, y, z};
  for (int r = 0; r < 3; ++r) {
    out->m[4 * r] = rows[r].x;
    out->m[4 * r + 1] = rows[r].y;
    out->m[4 * r + 2] = rows[r].z;
    out->m[4 * r + 3] = 0.0f;
  }
  out->m[12] = body->m[12];
  out->m[13] = body->m[13];
  out->m[14] = body->m[14];
  out->m[15] = 1.0f;
}

// The order matters: BuildSlot reads mpDesc, and BuildTree hands the root the poses that BuildSlot
// made for slot 0. No mesh or texture is requested until Loaded. A negative skin leaves the choice
// to PickSkin.
Character::Character(const CharacterDesc* desc, int animTable, AnimNoteCB noteCB, void* noteUser, int skin) {
  // Every field starts at zero or null; only what differs is set below.
  std::memset(static_cast<void*>(this), 0, sizeof *this);
  mpDesc = desc;
  mnAnimTable = animTable;
  mpAnimTable = AnimTableMgr::GetAnimTable(animTable);
  mpNoteCB = noteCB;
  mpNoteUser = noteUser;
  mnReqRead = mnReqWrite = mnReqApplied = -1;
  mnSkin = s8(skin);
  mpCollision = static_cast<const CharacterCollisionDesc*>(
      DescMgr::FindID(int(desc->collisionId), int(Ostvale::Crc32("charactercollision").GetValue())));
  mnAlphaType = desc->alphaType;
  for (int slot = 0; slot < CHARACTER_SLOTS; ++slot) BuildSlot(slot);
  // Allocated apart from its construction to get the 64-byte alignment, so DeleteMeshData has to
  // run the destructor by hand before freeing the block.
  void* skinMesh = _Mem_AllocAlign(u32(sizeof(SkinMesh)), kSkinMeshAlign);
  mpSkinMesh = skinMesh ? ::new (skinMesh) SkinMesh() : nullptr;
  BuildTree();
  mfAlpha = 1.0f;
  mbOverrideTransition = 1;
  mnBonesLod = -1;
  mfScale = mfTargetScale = 1.0f;
  mfAnimSpeed = 1.0f;
}

// The flags keep a half that was already deleted from being deleted again. Animation goes first
// because the tree was handed slot 0's poses, which belong to the mesh half.
Character::~Character() {
  if (!mbAnimDataDeleted) DeleteAnimationData();
  if (!mbMeshDataDeleted) DeleteMeshData();
}

// Fills one slot's skeleton and limbs. A slot that is skipped or has no skeleton keeps the nulls
// from the constructor, and later code takes those as the sign that the slot has no bones.
void Character::BuildSlot(int n) {
  const bool useLod = mpDesc->useLod != 0;
  // Level 3 is the billboard: never bones, skin or limbs.
  if (n == CHARACTER_BILLBOARD_LOD || ((n == 1 || n == 2) && !useLod)) return;
  const bool shadow = n == CHARACTER_SHADOW_SLOT;
  const u32 skeleton = shadow ? u32(mpDesc->shadowMapSkeletonId) : u32(mpDesc->skeletonId[n]);
  const BoneArray* bones = skeleton ? DB_GetBones(skeleton) : nullptr;
  if (bones) {
    const int count = BoneArray_NumBones(bones);
    mapBones[n] = bones;
    mapBoneTypeTable[n] = AnimTableMgr::GetTypesToBoneTranslationTable(bones);
    mapBoneMtx[n] = NewIdentities(count);
    mapInvMtx[n] = NewIdentities(count);
    if (mapInvMtx[n]) BoneArray_MakeInvMtx(bones, mpDesc->skeletonOffset, mapInvMtx[n]);
    const int markers = BoneArray_NumMarkers(bones);
    mapMarkerMtx[n] = markers ? NewIdentities(markers) : nullptr;
    // The poses are private copies that can be written to, while the bones from the database are
    // only referenced and are not freed by this class.
    mapDestBones[n] = BoneArray_Clone(bones);
    mapTempBones[n][0] = BoneArray_Clone(bones);
    mapTempBones[n][1] = BoneArray_Clone(bones);
  }
  const u32 limbsId = shadow ? u32(mpDesc->shadowMapLimbsId) : u32(mpDesc->limbsId[n]);
  if (limbsId) {
    // The limbs record is looked up by the skeleton's identifier; limbsId only picks which of the
    // record's selection sets is shown.
    mapLimbs[n] = skeleton ? DB_GetLimbs(skeleton) : nullptr;
    mabSelectionSet[n] = u8(SelectionBit(mapLimbs[n], int(limbsId)));
  }
}

// Chains the nodes from the leaves up: main and mask animation meet in the masker, then come bone
// manipulation, the added animation and the transition, which is the root. Bone manipulation
// therefore acts before the added animation is applied. Only the main leaf gets the note callback.
void Character::BuildTree() {
  mpMainSkelAnim = new AnimTreeSkelAnim(mpNoteCB, mpNoteUser);
  mpMaskSkelAnim = new AnimTreeSkelAnim(nullptr, nullptr);
  mpAddSkelAnim = new AnimTreeSkelAnim(nullptr, nullptr);
  mpMasker = new AnimTreeMasker(mpMainSkelAnim, mpMaskSkelAnim);
  if (mpMasker) {
    // The masker passes up the notes of both leaves.
    mpMasker->EnableNotes1();
    mpMasker->EnableNotes2();
  }
  mpBoneManip = new AnimTreeBoneManipulator(mpMasker);
  mpAdder = new AnimTreeAdder(mpBoneManip, mpAddSkelAnim);
  mpTransition = new AnimTreeTransition(mpAdder);
  mpTreeRoot = mpTransition;
  if (mpTreeRoot && mapDestBones[0]) mpTreeRoot->SetDestBones(mapDestBones[0], mapTempBones[0], 2, nullptr);
}

// Does nothing once level 0 has its mesh entry. PickSkin runs last, so on the first load
// AllocVertexBuffer does not have to wait for skin textures.
void Character::Loaded() {
  if (mapMesh[0]) return;
  for (int n = 0; n < CHARACTER_LODS; ++n) LoadLod(n);
  PickSkin();
}

void Character::LoadLod(int n) {
  if (mapSkinRom[n] || mapMesh[n]) return;
  if (n > 0 && !mpDesc->useLod) return;
  const u32 mesh = mpDesc->meshId[n];
  // The billboard level gets no skinning data, hence no skin, and that is what sends it to
  // RenderBillboard.
  if (n < CHARACTER_BILLBOARD_LOD && mesh) mapSkinRom[n] = DB_GetSkin4Rom(mesh);
  if (mesh) mapMesh[n] = Mesh3dStr::Create(mesh, 0, 0);
  if (mesh && !mapMesh[n]) {
    char who[64 + CHARACTERDESC_NAME];
    std::snprintf(who, sizeof who, "the character \"%s\"", mpDesc->name);
    StreamMgr::SayUnheldOnce("Character", who, STREAM_TYPE_MESH, mesh, "it is not drawn");
  }
  // Skinning needs the level's bind matrices: a level without a skeleton
  // draws unskinned.
  if (!mapSkin[n] && mapMesh[n] && mapSkinRom[n] && mapInvMtx[n]) mapSkin[n] = Skin4_New(mapSkinRom[n], mapInvMtx[n]);
  if (n == 0) AllocVertexBuffer();
}

// Settles the skin index and requests its texture. A negative index becomes a random one and an
// index past the end becomes 0: with 3 skins, -1 gives 0 to 2 and 5 gives 0. The texture goes into
// the slot of the material group that the skin dresses, unless that slot is already filled.
void Character::PickSkin() {
  const int count = CharacterDesc_NumSkins(mpDesc);
  if (!count) return;
  if (mnSkin < 0) mnSkin = s8(SysRand_Next() % count);
  if (mnSkin >= count) mnSkin = 0;
  const int group = mpDesc->skinGroup[mnSkin];
  if (group < 0 || group >= CHARACTER_TEXTURE_SLOTS) {
    OSReport("Character::Loaded - Error, skin %d of %s fills texture slot %d; skipped\n", int(mnSkin), mpDesc->name,
             group);
  } else if (!mapTexture[group]) {
    mapTexture[group] = TexRomStr::Create(mpDesc->skinTexture[mnSkin], 0, 0);
  }
  if (!mpBillboardTexture && mpDesc->useLod)
    mpBillboardTexture = TexRomStr::Create(mpDesc->skinBillboard[mnSkin], 0, 0);
}

// Looks at the level 0 mesh alone; GetMesh is stricter and waits for the textures as well.
int Character::IsLoaded() { return StreamDataEntry_IsReady(mapMesh[0]) ? 1 : 0; }

// Needs a ready level 0 mesh and otherwise leaves the banks null. There are two banks each for
// positions and normals, with 12 bytes per element, so 100 elements take 1200 bytes a bank. An
// empty mesh still gets 12 bytes, which keeps the pointer usable as the sign that the banks exist.
void Character::AllocVertexBuffer() {
  if (mapPositions[0]) return;
  Mesh3d_Wii* mesh = GetMesh(0);
  if (!mesh || !mpSkinMesh) return;
  const u32 bytes = u32(Mesh3d_NumElements(mesh)) * 12u;
  be_V_t** banks[4] = {&mapPositions[0], &mapPositions[1], &mapNormals[0], &mapNormals[1]};
  for (be_V_t** bank : banks) {
    *bank = static_cast<be_V_t*>(_Mem_AllocAlign(bytes ? bytes : 12u, kMtxAlign));
    if (*bank) std::memset(static_cast<void*>(*bank), 0, bytes);
  }
  mpSkinMesh->mpMesh = mesh;
  mpSkinMesh->mpPositions = mapPositions[0];
  mpSkinMesh->mpNormals = mapNormals[0];
}

// Points the skin mesh at the level 0 mesh and detaches it from the vertex banks. If the mesh is
// not ready, mpMesh becomes null, and SetShadowMapID and BlendTexture then do nothing.
int Character::SetUp() {
  Mesh3d_Wii* mesh = GetMesh(0);
  if (mpSkinMesh) {
    mpSkinMesh->mpMesh = mesh;
    mpSkinMesh->mpPositions = nullptr;
    mpSkinMesh->mpNormals = nullptr;
  }
  return mesh ? 1 : 0;
}

// Makes a random damage variant, or null when the descriptor has none. The skin index carries over
// only if both have the same number of skins; otherwise the new character picks its own. The
// caller owns the result.
Character* Character::CreateDamageCharacter() {
  const int count = CharacterDesc_NumDamage(mpDesc);
  if (!count) return nullptr;
  const CharacterDesc* variant = CharacterDesc_Damage(mpDesc, SysRand_Next() % count);
  if (!variant) return nullptr;
  const int skin = CharacterDesc_NumSkins(variant) == CharacterDesc_NumSkins(mpDesc) ? int(mnSkin) : -1;
  Character* c = new Character(variant, mnAnimTable, mpNoteCB, mpNoteUser, skin);
  if (c) c->Loaded();
  return c;
}

// Only records the wish: mnLod, which the bone lookups use, is not changed here.
void Character::SetLod(int lod) {
  if (mpDesc->useLod && lod >= 0 && lod < CHARACTER_LODS) mnWantedLod = s8(lod);
}

// Null until the level's mesh and all the character's textures are ready, the billboard's
// included, so one late texture holds back every level.
Mesh3d_Wii* Character::GetMesh(int lod) {
  if (lod < 0 || lod >= CHARACTER_LODS) return nullptr;
  if (!StreamDataEntry_IsReady(mapMesh[lod])) return nullptr;
  for (TexRomStr* t : mapTexture)
    if (t && !StreamDataEntry_IsReady(t)) return nullptr;
  if (mpBillboardTexture && !StreamDataEntry_IsReady(mpBillboardTexture)) return nullptr;
  return mapMesh[lod]->Mesh();
}

// Falls back to the current level when the descriptor gives no shadow skeleton.
int Character::GetShadowIndex() { return mapBones[CHARACTER_SHADOW_SLOT] ? int(CHARACTER_SHADOW_SLOT) : int(mnLod); }

int Character::GetSelectionSetFlag(int id, int slot) {
  if (slot < 0 || slot >= CHARACTER_SLOTS) return 0;
  return SelectionBit(mapLimbs[slot], id);
}

// An identifier the limbs record does not list stores 0, which matches no limb's mask and so hides
// all limbs of the slot.
void Character::SetLimbsSelectionSet(int id, int slot) {
  if (slot >= 0 && slot < CHARACTER_SLOTS) mabSelectionSet[slot] = u8(GetSelectionSetFlag(id, slot));
}

bool Character::LimbMeshesReady(int slot) const {
  const Limbs* limbs = mapLimbs[slot];
  for (int i = 0; i < Limbs_NumLimbs(limbs); ++i)
    if (!StreamDataEntry_IsReady(Limbs_Limb(limbs, i)->meshEntry.ptr<Mesh3dStr>())) return false;
  return true;
}

// Once all limb meshes of a slot have been ready, its bit stays set and later calls skip the walk
// over the limbs.
int Character::AreLimbsLoaded(int slot) {
  if (slot < 0 || slot >= CHARACTER_SLOTS) return 0;
  const u32 bit = 1u << (CHARACTER_LIMBS_LOADED_BIT + u32(slot));
  if (mnLimbsLoaded & bit) return 1;
  if (!mapLimbs[slot] || !LimbMeshesReady(slot)) return 0;
  mnLimbsLoaded |= bit;
  return 1;
}

// A level without a skin is drawn as a billboard. Limbs have their own meshes and are drawn even
// while the body's mesh is not ready.
void Character::Render(const Mtx_t* mtx, int lod) {
  Mesh3d_Wii* mesh = GetMesh(lod);
  if (mesh) {
    if (mapSkin[lod])
      RenderSkinned(mesh, mtx, lod);
    else
      RenderBillboard(mesh, mtx, lod);
  }
  RenderLimbs(mtx, lod);
}

void Character::RenderSkinned(Mesh3d_Wii* mesh, const Mtx_t* mtx, int lod) {
  // Texture slot g dresses material group g of the mesh.
  for (int g = 0; g < CHARACTER_TEXTURE_SLOTS; ++g)
    if (mapTexture[g]) mapMesh[lod]->ForceResolveTextures(mapTexture[g], g);
  // Set for this draw only and put back to null after it, so it does not carry over to the next
  // object.
  wiiglSetCurrentObjectMatrix(mtx);
  glPushMultMatrixf(mtx->m);
  if (mfScale != 1.0f) glScalef(mfScale, mfScale, mfScale);
  if (mapPositions[mnVertexBank & 1] && mpSkinMesh) mpSkinMesh->Render(mesh, mfAlpha, 0);
  glPopMatrix();
  wiiglSetCurrentObjectMatrix(nullptr);
}

void Character::RenderBillboard(Mesh3d_Wii* mesh, const Mtx_t* mtx, int lod) {
  if (mpBillboardTexture) mapMesh[lod]->ForceResolveTextures(mpBillboardTexture, -1);
  Mtx_t m;
  Character_BillboardMtx(&Elmvar_CamToWorldMtx, mtx, &m);
  glPushMultMatrixf(m.m);
  Mesh3d_Render(mesh);
  glPopMatrix();
}

void Character::RenderLimbs(const Mtx_t* mtx, int slot) {
  if (slot < 0 || slot >= CHARACTER_SLOTS || !AreLimbsLoaded(slot) || !mapLimbs[slot]) return;
  const Limbs* limbs = mapLimbs[slot];
  const int bones = mapBones[slot] ? BoneArray_NumBones(mapBones[slot]) : 0;
  glPushMultMatrixf(mtx->m);
  for (int i = 0; i < Limbs_NumLimbs(limbs); ++i) {
    const Limb* limb = Limbs_Limb(limbs, i);
    auto* entry = limb->meshEntry.ptr<Mesh3dStr>();
    // A limb is drawn when its mask shares a bit with the chosen set: a mask of 6 shows under sets
    // 2 and 4 but not under 1.
    if (!(limb->lodMask & mabSelectionSet[slot]) || !entry || !entry->Mesh()) continue;
    // A limb on a bone the slot's skeleton does not have would read past its
    // bone matrices.
    if (int(limb->bone) >= bones || !mapBoneMtx[slot]) continue;
    f32 offset[16];
    LimbOffset(limb, offset);
    // The limb's offset is applied inside its bone's frame, and the bone inside the character's.
    // The push and pop per limb keep one limb's matrices from reaching the next.
    glPushMultMatrixf(mapBoneMtx[slot][limb->bone].m);
    glMultMatrixf(offset);
    Mesh3d_Render(entry->Mesh());
    glPopMatrix();
  }
  glPopMatrix();
}

void Character::SetShadowMapID(unsigned) {
  if (mpSkinMesh && mpSkinMesh->mpMesh) mpSkinMesh->mpMesh->renderId = GetNextRenderID();
}

// The billboard level has no bones of its own, so bone queries use those of level 2.
int Character::BoneSlot() const { return mnLod == CHARACTER_BILLBOARD_LOD ? 2 : mnLod; }

// Maps a bone type to its index in the slot's skeleton. Callers must treat any negative result as
// no bone.
int Character::BoneIndex(int slot, u32 type) const {
  if (slot < 0 || slot >= CHARACTER_SLOTS || type >= u32(SKELBONE_TYPES)) return -1;
  const u16* table = mapBoneTypeTable[slot];
  if (!table || !mapBoneMtx[slot] || !mapBones[slot]) return -1;
  // Read as signed, so an entry of 0xFFFF becomes -1.
  const int index = s16(table[type]);
  return index < BoneArray_NumBones(mapBones[slot]) ? index : -1;
}

// The pointer leads into the current slot's matrix array: it ends with DeleteMeshData and, after a
// change of level, still refers to the old slot.
Mtx_t* Character::GetBoneByType(int type) {
  const int slot = BoneSlot();
  const int index = type < 0 ? -1 : BoneIndex(slot, u32(type));
  return index < 0 ? nullptr : mapBoneMtx[slot] + index;
}

// Gives the middle of the zone's capsule in the character's frame, or the zero vector when there
// is no such capsule or bone. Only the first capsule of the zone counts.
void Character::GetCapsulePosition(V_t* out, int zone) {
  *out = {0, 0, 0};
  if (!mpCollision) return;
  const int count = CharacterCollisionDesc_NumCapsules(mpCollision);
  for (int i = 0; i < count; ++i) {
    const CharacterCapsule& c = mpCollision->capsules[i];
    if (c.zone != zone) continue;
    const int slot = BoneSlot();
    const int index = BoneIndex(slot, c.bone);
    if (index < 0) return;
    const Mtx_t* m = mapBoneMtx[slot] + index;
    const V_t along = Mtx_Row(m, 2);
    const V_t at = Mtx_Pos(m);
    // With a length of 4 and an offset of 1, the point lies 3 along the bone's third axis.
    V_AddScaled(out, &at, &along, 0.5f * f32(c.length) + f32(c.offset));
    return;
  }
}

// Tests the segment from a to b in the character's frame, where the bone matrices are. The first
// capsule hit in the descriptor's order wins, even if a later one is nearer to a. The outputs are
// written only when the answer is 1.
int Character::IntersectSegmentCapsules(const Mtx_t* mtx, const V_t* a, const V_t* b, float* outT, int* outZone,
                                        V_t* outNormal) {
  if (!mpCollision) return 0;
  V_t d;
  V_Sub(&d, b, a);
  Mtx_t inverse;
  Mtx_FastInverse(&inverse, mtx);
  V_t start, dir;
  Mtx_MulV(&inverse, a, &start);
  Mtx_MulV3(&inverse, &d, &dir);
  const f32 len = V_Mag(&dir);
  // A point crosses nothing, and the entry fraction would divide by zero.
  if (!(len > 0.0f)) return 0;
  const int slot = BoneSlot();
  const int count = CharacterCollisionDesc_NumCapsules(mpCollision);
  for (int i = 0; i < count; ++i) {
    const CharacterCapsule& c = mpCollision->capsules[i];
    const int index = BoneIndex(slot, c.bone);
    if (index < 0) continue;
    const Mtx_t* m = mapBoneMtx[slot] + index;
    const V_t row2 = Mtx_Row(m, 2), origin = Mtx_Pos(m);
    V_t p0, axis;
    V_AddScaled(&p0, &origin, &row2, c.offset);
    V_SetLength(&axis, &row2, c.length);
    f32 s = 0, t = 0;
    const f32 dist2 = Dist_SegmentSegment(&start, &dir, &p0, &axis, &s, &t);
    const f32 r2 = f32(c.radius) * f32(c.radius);
    if (dist2 > r2) continue;
    // Steps back from the closest approach by half a chord. With len 10, s 0.5, radius 5 and dist2
    // 9, entry is 5 - 4 = 1 and the fraction 0.1. A start inside the capsule can give a negative
    // fraction.
    const f32 entry = s * len - std::sqrt(r2 - dist2);
    *outT = entry / len;
    *outZone = c.zone;
    // From the closest point of the axis to the entry point, turned back
    // into the caller's frame.
    V_t hit, onAxis, local;
    V_AddScaled(&hit, &start, &dir, *outT);
    V_AddScaled(&onAxis, &p0, &axis, t);
    V_Sub(&local, &hit, &onAxis);
    // An entry point right on the axis gives no direction, so the normal faces back along the
    // segment. d is still in the caller's frame and needs no turning.
    if (V_Mag(&local) > 0.0f) {
      Mtx_MulV3(mtx, &local, outNormal);
    } else {
      *outNormal = {-d.x, -d.y, -d.z};
    }
    V_SetLength(outNormal, outNormal, 1.0f);
    return 1;
  }
  return 0;
}

// The manipulator is null after DeleteAnimationData; this and the next two methods then do nothing
// or return null.
void Character::SetBoneRotation(unsigned bone, int mode, V_t* axis, float angle, float weight) {
  if (mpBoneManip) mpBoneManip->SetBoneRotation(bone, u8(mode), axis, angle, weight);
}

void Character::SetBoneManipulatorCB(unsigned bone, BoneManipCB cb, void* user) {
  if (mpBoneManip) mpBoneManip->SetBoneManipulatorCB(bone, cb, user);
}

const M_t* Character::GetUnModifiedBoneMtx(int bone) {
  return mpBoneManip ? mpBoneManip->GetUnModifiedBoneMtx(bone) : nullptr;
}

// Counts skins from 1, so 1 selects entry 0; a number out of range changes nothing. Only the
// texture slot of that skin's group is replaced.
void Character::ChangeTextureIndex(int n) {
  if (n < 1 || n > CharacterDesc_NumSkins(mpDesc)) return;
  const int group = mpDesc->skinGroup[n - 1];
  if (group < 0 || group >= CHARACTER_TEXTURE_SLOTS) return;
  mnSkin = s8(n - 1);
  StreamDataEntry* old = mapTexture[group];
  // Clears only the local copy; the field still holds the old pointer until the next line
  // overwrites it.
  Release(old);
  mapTexture[group] = TexRomStr::Create(mpDesc->skinTexture[n - 1], 0, 0);
  Mesh3dStr* mesh = mapMesh[mnLod];
  if (mesh && mapTexture[group]) mesh->ForceResolveTextures(mapTexture[group], group);
}

// Asks only for the resolved flag, and answers 1 when no texture slot is filled.
int Character::IsSavedTexResolved() {
  for (TexRomStr* t : mapTexture)
    if (t && !(t->flags & SDE_RESOLVED)) return 0;
  return 1;
}

// Copies one palette section between two textures that are already live and ready; nothing is
// requested here. It answers 0 unless the character wears fromTexture in a group its mesh has, and
// 1 without any work when both identifiers are equal.
int Character::BlendTexture(unsigned fromTexture, unsigned toTexture, unsigned section) {
  if (fromTexture == toTexture) return 1;
  if (!mpSkinMesh || !mpSkinMesh->mpMesh) return 0;
  const Mesh3dData_Wii* data = Mesh3d_Data(mpSkinMesh->mpMesh);
  if (!data) return 0;
  const int groups = data->numGroups < CHARACTER_TEXTURE_SLOTS ? int(data->numGroups) : CHARACTER_TEXTURE_SLOTS;
  bool wearing = false;
  for (int g = 0; g < groups && !wearing; ++g) wearing = mapTexture[g] && mapTexture[g]->id == fromTexture;
  if (!wearing) return 0;
  auto* from = static_cast<TexRomStr*>(StreamMgr::FindEntry(fromTexture, STREAM_TYPE_TEXTURE));
  auto* to = static_cast<TexRomStr*>(StreamMgr::FindEntry(toTexture, STREAM_TYPE_TEXTURE));
  if (!StreamDataEntry_IsReady(from) || !StreamDataEntry_IsReady(to) || !from->Record() || !to->Record()) return 0;
  int first = 0, num = 0;
  if (!GetPaletteSection(section, first, num)) return 0;
  TexRom_Palettized_CopyPalette(from->Record(), to->Record(), first, num);
  return 1;
}

void Character::ReleaseAnims() {
  struct Held {
    s32* id;
    SkelAnimCacheCB cb;
  };
  const Held held[] = {{&mnMainAnimPending, AnimCB},
                       {&mnMainAnim, AnimCB},
                       {&mnMaskAnimPending, MaskAnimCB},
                       {&mnMaskAnim, MaskAnimCB},
                       {&mnOverrideAnimPending, MaskOverrideAnimCB},
                       {&mnOverrideAnim, MaskOverrideAnimCB},
                       {&mnAddAnimPending, AddAnimCB},
                       {&mnAddAnim, AddAnimCB}};
  for (const Held& h : held) {
    // An identifier of 0 means nothing is held. Clearing it afterwards keeps a second call from
    // releasing the same animation twice.
    if (*h.id) SkelAnimCache::ReleaseAnim(*h.id, h.cb, this, 0);
    *h.id = 0;
  }
}

void Character::DeleteAnimationData() {
  mbAnimDataDeleted = 1;
  AnimTreeBase* nodes[] = {mpMainSkelAnim, mpMaskSkelAnim, mpAddSkelAnim, mpMasker, mpBoneManip, mpAdder, mpTransition};
  // The nodes go before ReleaseAnims, so none of them outlives the animations released there.
  // mpTreeRoot is the same node as mpTransition and is therefore only cleared.
  for (AnimTreeBase* node : nodes) delete node;
  mpMainSkelAnim = mpMaskSkelAnim = mpAddSkelAnim = nullptr;
  mpMasker = nullptr;
  mpBoneManip = nullptr;
  mpAdder = nullptr;
  mpTransition = nullptr;
  mpTreeRoot = nullptr;
  ReleaseAnims();
}

void Character::DeleteMeshData() {
  mbMeshDataDeleted = 1;
  // The graphics processor may still read the last frame's banks.
  for (be_V_t*& bank : mapPositions) {
    if (bank) MemDelay_Free(bank);
    bank = nullptr;
  }
  for (be_V_t*& bank : mapNormals) {
    if (bank) MemDelay_Free(bank);
    bank = nullptr;
  }
  for (int n = 0; n < CHARACTER_LODS; ++n) {
    // The skin was made from mapInvMtx, so it is deleted before those matrices are freed below.
    if (mapSkin[n]) Skin4_Delete(mapSkin[n]);
    mapSkin[n] = nullptr;
    StreamDataEntry* mesh = mapMesh[n];
    Release(mesh);
    mapMesh[n] = nullptr;
  }
  // Frees only what BuildSlot allocated. mapBones stays set, which is why BoneIndex also tests the
  // matrices.
  for (int n = 0; n < CHARACTER_SLOTS; ++n) {
    FreeIf(mapBoneMtx[n]);
    FreeIf(mapInvMtx[n]);
    FreeIf(mapMarkerMtx[n]);
    mapBoneMtx[n] = mapInvMtx[n] = mapMarkerMtx[n] = nullptr;
    BoneArray* poses[] = {mapDestBones[n], mapTempBones[n][0], mapTempBones[n][1]};
    for (BoneArray* pose : poses)
      if (pose) BoneArray_Delete(pose);
    mapDestBones[n] = mapTempBones[n][0] = mapTempBones[n][1] = nullptr;
  }
  if (mpSkinMesh) {
    mpSkinMesh->~SkinMesh();
    Mem_Free(mpSkinMesh);
    mpSkinMesh = nullptr;
  }
  for (TexRomStr*& t : mapTexture) {
    StreamDataEntry* e = t;
    Release(e);
    t = nullptr;
  }
  StreamDataEntry* billboard = mpBillboardTexture;
  Release(billboard);
  mpBillboardTexture = nullptr;
}
