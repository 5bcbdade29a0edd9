// The skinned, animated model of a person: up to four levels of detail (0 to
// 2 skinned, 3 a camera-facing billboard) plus the shadow-map skeleton in
// slot 4, the skin and bone data of each level, five texture slots filled
// from the descriptor's skins, the blend tree that poses it, and the two
// vertex banks the skinning writes in turn.
//
// Built from a "character" descriptor: construction makes the skeleton data
// and the tree; Loaded asks for the meshes, skins and textures; the model is
// usable once GetMesh answers. Everything per frame is allocated up front.
#pragma once
#include "anim/AnimTable.h"
#include "anim/AnimTree.h"
#include "anim/SkelAnimCache.h"
#include "anim/character/CharacterDesc.h"
#include "core/Mem.h"
#include "core/VecTypes.h"

class Mesh3dStr;
class SkinMesh;
class TexRomStr;
struct CharacterCollisionDesc;
struct Limbs;
struct Mesh3d_Wii;
struct Skin4;
struct Skin4Rom_Wii;
struct be_V_t;

enum {
  CHARACTER_LODS = 4,
  CHARACTER_SLOTS = 5,  // the levels and the shadow slot
  CHARACTER_SHADOW_SLOT = 4,
  CHARACTER_BILLBOARD_LOD = 3,
  CHARACTER_TEXTURE_SLOTS = 5,
  CHARACTER_REQUESTS = 10,
};

enum : u32 { CHARACTER_LIMBS_LOADED_BIT = 25 };  // bit 25 + slot of mnLimbsLoaded

// The move a request was made for; explicit requests pass move -1.
struct MoveData_t {
  s32 move;
  s32 mood;
};

enum : u8 {
  CHARACTER_TRANSITION_NORMAL = 0,
  CHARACTER_TRANSITION_AFTER_END = 1,  // waits until the playing main animation has ended
  CHARACTER_TRANSITION_KEEP_PHASE = 2,
  CHARACTER_TRANSITION_NEXT = 3,  // right after the playing request, dropping the queued ones
};

class Character {
 public:
  MEM_CLASS_ALLOC

  typedef AnimStartCB OverrideCB;
  typedef void (*MoveCB)(void* moveUser, const AnimTable::AnimData* data, MoveData_t* move);

  // Skeleton data and the tree; nothing is streamed yet. A negative skin is
  // chosen at random by Loaded.
  Character(const CharacterDesc* desc, int animTable, AnimNoteCB noteCB, void* noteUser, int skin);
  ~Character();

  // Asks for the meshes, skinning data and textures; once only.
  void Loaded();
  int IsLoaded();
  void AllocVertexBuffer();
  // Points the skinned-mesh renderer at the level-0 mesh with no vertex
  // arrays; that mesh, or 0.
  int SetUp();
  // A character of one of the descriptor's damage variants, already loaded;
  // null without variants or when the one picked was not found.
  Character* CreateDamageCharacter();

  void SetLod(int lod);
  // The usable mesh of a level: its entry and every texture it wears ready.
  Mesh3d_Wii* GetMesh(int lod);
  int GetShadowIndex();
  int GetSelectionSetFlag(int id, int slot);
  void SetLimbsSelectionSet(int id, int slot);
  int AreLimbsLoaded(int slot);

  void Render(const Mtx_t* mtx, int lod);
  void RenderLimbs(const Mtx_t* mtx, int slot);
  float GetAlpha() const { return mfAlpha; }
  void SetAlpha(float alpha) { mfAlpha = alpha; }
  void SetShadowMapID(unsigned id);
  void RenderDebug(const Mtx_t*) {}
  void PrintHistory() {}

  // The current level's bone matrix of a bone type, or null.
  Mtx_t* GetBoneByType(int type);
  // The centre of the first capsule of the zone; (0, 0, 0) when none.
  void GetCapsulePosition(V_t* out, int zone);
  // The first capsule, in record order, that the segment a-b (world space,
  // the character at mtx) comes within the radius of: 1 with the entry
  // fraction along the segment, the capsule's zone and the unit normal at the
  // entry point in world space; else 0.
  int IntersectSegmentCapsules(const Mtx_t* mtx, const V_t* a, const V_t* b, float* outT, int* outZone, V_t* outNormal);
  void SetBoneRotation(unsigned bone, int mode, V_t* axis, float angle, float weight);
  void SetBoneManipulatorCB(unsigned bone, BoneManipCB cb, void* user);
  const M_t* GetUnModifiedBoneMtx(int bone);

  // Switches to skin n - 1.
  void ChangeTextureIndex(int n);
  int IsSavedTexResolved();
  // Palette section of the texture in use (from) takes the other's colours.
  int BlendTexture(unsigned fromTexture, unsigned toTexture, unsigned section);

  void DeleteAnimationData();
  void DeleteMeshData();

  // Requests. Every request is refused once the pose is locked.
  // The animation table's row for (move, mood); 1 when queued.
  int PlayAnim(int move, int mood, float duration, OverrideCB cb, void* user, MoveCB moveCB, void* moveUser);
  // Explicit animations, placed right after the playing request; 1 when
  // stored, 0 when ignored.
  int PlayAnim(int anim, int maskAnim, const CharacterBlendMaskDesc* mask, float duration, OverrideCB cb, void* user,
               float blend, int loop, MoveCB moveCB, void* moveUser, int flushPrevious, int transition);
  // A copy of data with another main animation; 1 when queued.
  int SyncAnim(int anim, float duration, const AnimTable::AnimData* data, OverrideCB cb, void* user);
  int GetAnimFromTable(int move, int mood);
  void CancelLoadingAnim();
  void PlayMaskOverrideAnim(int anim, const CharacterBlendMaskDesc* mask, float blend, OverrideCB cb, void* user,
                            int loop, int withTransition);
  void PlayMaskOverrideAnim(int move, int mood, const CharacterBlendMaskDesc* mask, OverrideCB cb, void* user);
  void StopMaskOverrideAnim();
  void CancelLoadingMaskOverrideAnim();
  void PlayAddAnim(int anim);
  // Poses every built level once more, then freezes: requests are refused
  // and the last pose keeps being skinned.
  void ReleaseAllAnimsAndLockPose();
  void ChangeAnimTable(int table);
  float GetAnimTime();
  void SetAnimTime(float phase);
  float GetAnimDuration();
  void SetAnimSpeed(float speed);
  int GetNotesMainAnim();
  int GetNotesMaskAnim();
  // The frame's step: level change, scale fade, requests, the tree, the bone
  // matrices (unless skipBones) and the skinning. mtx is not used.
  void Update(const Mtx_t* mtx, float dt, float moveSpeed, int skipBones);
  // Both animations of the loading request are in: into the tree.
  void AnimLoaded();

  // The skeletal animation cache's deliveries (user: the character).
  static void AnimCB(void* user, SkelAnim* anim);
  static void MaskAnimCB(void* user, SkelAnim* anim);
  static void MaskOverrideAnimCB(void* user, SkelAnim* anim);
  static void AddAnimCB(void* user, SkelAnim* anim);

  const CharacterDesc* mpDesc;
  AnimTable* mpAnimTable;
  s32 mnAnimTable;
  TexRomStr* mapTexture[CHARACTER_TEXTURE_SLOTS];
  TexRomStr* mpBillboardTexture;
  f32 mfScale;
  f32 mfTargetScale;
  f32 mfScaleRate;
  f32 mfAnimSpeed;
  s32 mnReqRead, mnReqWrite, mnReqApplied;
  AnimTable::AnimData maRequest[CHARACTER_REQUESTS];
  s32 mnMainAnimPending, mnMaskAnimPending, mnOverrideAnimPending, mnAddAnimPending;
  s32 mnMainAnim, mnMaskAnim, mnOverrideAnim, mnAddAnim;
  const SkelAnim* mpMainAnimArrived;
  const SkelAnim* mpMaskAnimArrived;
  const SkelAnim* mpMainAnim;
  const SkelAnim* mpMaskAnim;
  const CharacterBlendMaskDesc* mpOverrideMask;
  OverrideCB mpOverrideCB;
  void* mpOverrideUser;
  f32 mfOverrideBlend;
  s8 mnSkin;
  u32 mnAlphaType;
  u8 mbOverrideActive, mbOverrideLoop, mbOverrideTransition;
  const SkelAnim* mpSavedMaskAnim;
  const CharacterBlendMaskDesc* mpSavedMask;
  Mesh3dStr* mapMesh[CHARACTER_LODS];
  const Skin4Rom_Wii* mapSkinRom[CHARACTER_LODS];
  Skin4* mapSkin[CHARACTER_LODS];
  const Limbs* mapLimbs[CHARACTER_SLOTS];
  const BoneArray* mapBones[CHARACTER_SLOTS];
  const u16* mapBoneTypeTable[CHARACTER_SLOTS];  // bone type to bone index, read signed
  const CharacterCollisionDesc* mpCollision;
  AnimNoteCB mpNoteCB;
  void* mpNoteUser;
  AnimTreeSkelAnim* mpMainSkelAnim;
  AnimTreeSkelAnim* mpMaskSkelAnim;
  AnimTreeSkelAnim* mpAddSkelAnim;
  AnimTreeMasker* mpMasker;
  AnimTreeBoneManipulator* mpBoneManip;
  AnimTreeTransition* mpTransition;
  AnimTreeAdder* mpAdder;
  AnimTreeBase* mpTreeRoot;
  Mtx_t* mapInvMtx[CHARACTER_SLOTS];
  Mtx_t* mapBoneMtx[CHARACTER_SLOTS];
  Mtx_t* mapMarkerMtx[CHARACTER_SLOTS];
  BoneArray* mapDestBones[CHARACTER_SLOTS];
  BoneArray* mapTempBones[CHARACTER_SLOTS][2];
  f32 mfFrozenTime;
  f32 mfMaskFrozenTime;
  f32 mfAlpha;
  u8 mbFrozen;
  u8 mbAddPlaying;
  s8 mnLod;
  s8 mnWantedLod;
  s8 mnBonesLod;
  u8 mbPoseLocked;
  u8 mabSelectionSet[CHARACTER_SLOTS];
  u32 mnLimbsLoaded;
  u32 mnVertexBank;
  be_V_t* mapPositions[2];
  be_V_t* mapNormals[2];
  SkinMesh* mpSkinMesh;
  u16 mbAnimDataDeleted;
  u16 mbMeshDataDeleted;

 private:
  void BuildSlot(int slot);
  void BuildTree();
  void LoadLod(int lod);
  void PickSkin();
  // The bone-type table and bone matrices of the level bones and capsules
  // are read from (3 reads 2); -1 when the bone type has no bone there.
  int BoneSlot() const;
  int BoneIndex(int slot, u32 type) const;
  // Whether every limb mesh of the slot is ready.
  bool LimbMeshesReady(int slot) const;
  void RenderSkinned(Mesh3d_Wii* mesh, const Mtx_t* mtx, int lod);
  void RenderBillboard(Mesh3d_Wii* mesh, const Mtx_t* mtx, int lod);
  void ReleaseAnims();
  // Playback.
  bool Locked() const { return mbPoseLocked != 0; }
  static int NextSlot(int index) { return (index + 1) % CHARACTER_REQUESTS; }
  void DropAnim(s32* id, SkelAnimCacheCB cb, int flush);
  void PoseSlot(int slot);
  void StepRequests(float dt, float moveSpeed, int skipBones);
  void StartNextRequest();
  const char* AnimsFrom() const;
  void ApplyRequestState(AnimTable::AnimData& a, float moveSpeed);
  void Skin(int skipBones);
  bool LodHasPose(int lod) const;
  void SetMaskOverride(int anim, const CharacterBlendMaskDesc* mask, float blend, OverrideCB cb, void* user, int loop,
                       int withTransition);
};

// The billboard's matrix: rows the camera's right axis, the body's up axis
// and their cross product, as they are (not re-orthogonalised, no scale), and
// the body's translation.
void Character_BillboardMtx(const Mtx_t* camToWorld, const Mtx_t* body, Mtx_t* out);
