/*
 * Draws a mesh deformed by an animated skeleton. Init looks up the skeleton, mesh and skin data
 * and builds the animation leaf; from then on Update advances the leaf, PoseBones turns its pose
 * into bone matrices, and SkinPass has the skinner fill one of two vertex banks, which Render
 * queues for drawing. The mesh and the animation may arrive late, so the vertex buffers are made
 * by whichever of Init and Update first finds the mesh loaded. Messages switch visibility and
 * playback separately, and the pose advances only while both are on.
 */
#include "components/MeshSkinComponent.h"

#include <cstring>
#include <new>

#include "anim/AnimTree.h"
#include "anim/BoneArray.h"
#include "anim/SkelAnimCache.h"
#include "core/Matrix.h"
#include "core/Mem.h"
#include "core/MemDelay.h"
#include "data/DB.h"
#include "data/RomInstance.h"
#include "render/GL.h"
#include "render/Mesh3dData.h"
#include "render/Mesh3dStr.h"
#include "render/RenderMgr.h"
#include "render/Skin4.h"
#include "render/TexRomStr.h"
#include "sdk/os/OS.h"

// clang-format off
ComponentStructDescEntry aMeshSkinComponentStructDesc[10] = {
    {0xFE96A053, COMPTYPE_WORD, 0,  0, nullptr, 0, false, NameKind::NotAName},  // "meshisactive"
    {0x750F694A, COMPTYPE_WORD, 4,  0, nullptr, 0, false, NameKind::Message},  // "createmessage"
    {0xA3911CA7, COMPTYPE_WORD, 8,  0, nullptr, 0, false, NameKind::Message},  // "destroymessage"
    {0xF686B6CD, COMPTYPE_WORD, 12, 0, nullptr, 0, false, NameKind::Skeleton},  // "skeletonname"
    {0xCF190B30, COMPTYPE_WORD, 16, 0, nullptr, 0, false, NameKind::Animation},  // "animationname"
    {0xA2A63EF8, COMPTYPE_WORD, 20, 0, nullptr, 0, false, NameKind::NotAName},  // "animisactive"
    {0x372B461D, COMPTYPE_WORD, 24, 0, nullptr, 0, false, NameKind::NotAName},  // "looping"
    {0xF4E18D6E, COMPTYPE_WORD, 28, 0, nullptr, 0, false, NameKind::Animation},  // "playanim"
    {0x19455B25, COMPTYPE_WORD, 32, 0, nullptr, 0, false, NameKind::Animation},  // "stopanim"
    {0x6F53F835, COMPTYPE_WORD, 36, 0, nullptr, 0, false, NameKind::Animation},  // "resetanim"
};
// clang-format on

COMPONENT_FACTORY(MeshSkinComponent)

namespace {

const Align_t kMtxAlign = 5;       // 32 bytes
const Align_t kSkinMeshAlign = 6;  // 64 bytes
const Align_t kBufferAlign = 5;
const MeshSkinParams kNoParams = {};

Mtx_t* NewMatrices(int count) {
  // A count of 0 still allocates one matrix, so null means only that memory ran out, which Init
  // tests for.
  auto* m = static_cast<Mtx_t*>(_Mem_AllocAlign(u32(sizeof(Mtx_t)) * u32(count > 0 ? count : 1), kMtxAlign));
  if (m)
    for (int i = 0; i < count; ++i) Mtx_Identity(&m[i]);
  return m;
}

// Records of one group: full chunks hold lastInFullChunk + 1 of them, the
// last chunk lastInLastChunk + 1.
u32 GroupRecords(const Skin4Rom_Wii* rom, int g) {
  const u32 chunks = rom->chunks[g];
  // The count is unsigned, so without this test chunks - 1 would wrap to a huge number for an
  // empty group.
  if (chunks == 0) return 0;
  // For example, 3 chunks with last indices 31 and 9 hold 2 * 32 + 9 + 1 = 74 records.
  return (chunks - 1) * (rom->lastInFullChunk[g] + 1u) + rom->lastInLastChunk[g] + 1u;
}

// The vertices a skinning pass writes: one position (and normal) a record.
u32 SkinnedVertices(const Skin4Rom_Wii* rom) {
  u32 n = 0;
  for (int g = 0; g < int(SKIN4ROM_GROUPS); ++g) n += GroupRecords(rom, g);
  return n;
}

void SetFlag(AnimTreeSkelAnim* leaf, u32 flag, bool on) {
  if (!leaf) return;
  if (on)
    leaf->flags |= flag;
  else
    leaf->flags &= ~flag;
}

void DelayFree(be_V_t*& buffer) {
  // These buffers have been handed to the skinned mesh for drawing, so they go through the delayed
  // free. A set that AllocVertexBuffer gives up on was never handed out and is freed at once.
  if (buffer) MemDelay_Free(buffer);
  buffer = nullptr;
}

}  // namespace

MeshSkinComponent::MeshSkinComponent(int name, ComponentContainer* owner, void* defaults)
    : Component(name, owner),
      mesh_(nullptr),
      leaf_(nullptr),
      treeRoot_(nullptr),
      textures_(nullptr),
      anim_(nullptr),
      visible_(1),
      playing_(0),
      skinned_(0),
      boneMtx_(nullptr),
      invBindMtx_(nullptr),
      skinData_(nullptr),
      skinner_(nullptr),
      skinMesh_(nullptr),
      skeleton_(nullptr),
      pose_(nullptr),
      destPoses_{},
      bank_(0),
      positions_{},
      normals_{} {
  ComponentParams_Init(&params_, defaults, sizeof(MeshSkinParams));
  // Built in place in aligned memory, so the destructor has to run ~SkinMesh and Mem_Free itself
  // instead of delete. On failure the pointer stays null, and the methods that use it test for
  // that.
  void* p = _Mem_AllocAlign(u32(sizeof(SkinMesh)), kSkinMeshAlign);
  skinMesh_ = p ? ::new (p) SkinMesh() : nullptr;
}

MeshSkinComponent::~MeshSkinComponent() {
  // leaf_ and treeRoot_ are the same object, so it is deleted once and both pointers are cleared.
  // It goes before the poses it was given as destinations, and AnimCB ignores a null leaf.
  delete leaf_;
  leaf_ = treeRoot_ = nullptr;
  const MeshSkinParams& p = GetParams();
  // The callback and object pair must be the one given to GetAnim in Init. The name is read from
  // the parameter block, which is why that block is freed last.
  if (p.animationName.get()) SkelAnimCache::ReleaseAnim(int(p.animationName.get()), AnimCB, this, 0);
  for (int b = 0; b < 2; ++b) {
    DelayFree(positions_[b]);
    DelayFree(normals_[b]);
  }
  // The skinner was created with invBindMtx_, so it goes before that array is freed.
  Skin4_Delete(skinner_);
  if (mesh_) mesh_->Delete(0);
  if (skinMesh_) {
    skinMesh_->~SkinMesh();
    Mem_Free(skinMesh_);
  }
  if (boneMtx_) Mem_Free(boneMtx_);
  if (invBindMtx_) Mem_Free(invBindMtx_);
  if (pose_) BoneArray_Delete(pose_);
  for (BoneArray* d : destPoses_)
    if (d) BoneArray_Delete(d);
  if (textures_) textures_->Delete(0);
  ComponentParams_Free(&params_);
}

const MeshSkinParams& MeshSkinComponent::GetParams() const {
  // The zeroed fallback lets callers read the parameters without a null test: zero names look
  // nothing up and zero switches are off.
  return params_.block ? *reinterpret_cast<const MeshSkinParams*>(params_.block) : kNoParams;
}

void MeshSkinComponent::LoadParams(const ComponentHeader* records, int) {
  // Without a block of its own the records must not reach the archetype's,
  // which every entity of the archetype reads.
  if (!ComponentParams_Load(&params_, records, aMeshSkinComponentStructDesc, STRUCT_DESC_COUNT))
    OSReport("MeshSkinComponent::LoadParams - Error, no memory for the parameters of 0x%08X\n", GetName());
}

bool MeshSkinComponent::IsLoaded() const { return StreamDataEntry_IsReady(mesh_) && mesh_->Mesh(); }

int MeshSkinComponent::NumBones() const { return skeleton_ ? BoneArray_NumBones(skeleton_) : 0; }

void MeshSkinComponent::Init() {
  const MeshSkinParams& p = GetParams();
  skeleton_ = p.skeletonName.get() ? DB_GetBones(p.skeletonName.get()) : nullptr;
  if (skeleton_) {
    boneMtx_ = NewMatrices(NumBones());
    invBindMtx_ = NewMatrices(NumBones());
    // The inverse bind matrices come from the skeleton as looked up, while animation writes to the
    // clone in pose_.
    if (invBindMtx_) BoneArray_MakeInvMtx(skeleton_, 0.0f, invBindMtx_);
    pose_ = BoneArray_Clone(skeleton_);
    destPoses_[0] = BoneArray_Clone(skeleton_);
    destPoses_[1] = BoneArray_Clone(skeleton_);
    // A pose or matrices missing would leave the bones half set up: none
    // at all is what the rest of the component understands.
    if (!boneMtx_ || !invBindMtx_ || !pose_ || !destPoses_[0] || !destPoses_[1]) {
      OSReport("MeshSkinComponent::Init - Error, no memory for the bones of 0x%08X\n", p.skeletonName.get());
      // Arrays that were made are left for the destructor to free. pose_ can therefore be set
      // without a skeleton, which is why later tests look at skeleton_ as well.
      skeleton_ = nullptr;
    }
  }

  RomInstance* rom = container_ ? container_->GetRomInstance() : nullptr;
  const u32 name = rom ? RomInstance_MeshName(rom) : 0;
  if (name) {
    textures_ = TexRomStr::Create(name, 0, 0);
    mesh_ = Mesh3dStr::Create(name, 0, 0);
    skinData_ = DB_GetSkin4Rom(name);
  }
  // Skinning needs the bind matrices of a skeleton.
  if (!skinner_ && mesh_ && skinData_ && skeleton_) skinner_ = Skin4_New(skinData_, invBindMtx_);
  // A mesh still streaming is left to Update, which makes the same call once it is loaded.
  if (IsLoaded() && !positions_[0]) AllocVertexBuffer();

  leaf_ = new AnimTreeSkelAnim(nullptr, nullptr);
  treeRoot_ = leaf_;
  if (leaf_) leaf_->SetDestBones(skeleton_ ? pose_ : nullptr, destPoses_, 2, nullptr);
  // The leaf must exist by now, because AnimCB hands the animation to it and would otherwise only
  // record the pointer.
  if (p.animationName.get()) SkelAnimCache::GetAnim(int(p.animationName.get()), AnimCB, this);
  // Gives the bone matrices a first pose even if playback never starts; Update relies on it when
  // it skins a still prop.
  PoseBones();
  SkinPass();
}

void MeshSkinComponent::AnimCB(void* self, SkelAnim* anim) {
  auto* c = static_cast<MeshSkinComponent*>(self);
  c->anim_ = anim;
  AnimTreeSkelAnim* leaf = c->leaf_;
  if (!leaf) return;
  leaf->speed = 1.0f;
  leaf->SetAnim(anim);
  SetFlag(leaf, ANIMLEAF_LOOP, c->GetParams().looping.get() != 0);
}

void MeshSkinComponent::AllocVertexBuffer() {
  // positions_[0] doubles as the sign that all four buffers exist, which makes repeated calls
  // harmless.
  if (!IsLoaded() || positions_[0] || !skinMesh_) return;
  Mesh3d_Wii* mesh = mesh_->Mesh();
  const u32 n = u32(Mesh3d_NumElements(mesh));
  // The skin writes one vertex a record: more records than the mesh has
  // vertices would run past the buffers.
  if (skinner_ && SkinnedVertices(skinData_) > n) {
    OSReport("MeshSkinComponent - Error, the skin of 0x%08X has %u vertices, its mesh %u; not skinned\n", mesh_->id,
             SkinnedVertices(skinData_), n);
    // Without a skinner SkinPass does nothing and skinned_ stays 0, so Render queues no skinned
    // drawing.
    Skin4_Delete(skinner_);
    skinner_ = nullptr;
  }
  // Each of the four buffers takes 12 bytes a vertex: 100 vertices need 1200 bytes. A mesh without
  // vertices still gets 12 bytes below, so that null keeps meaning a failed allocation.
  const u32 bytes = 12u * n;
  be_V_t** buffers[4] = {&positions_[0], &positions_[1], &normals_[0], &normals_[1]};
  for (be_V_t** b : buffers) {
    *b = static_cast<be_V_t*>(_Mem_AllocAlign(bytes ? bytes : 12u, kBufferAlign));
    if (*b) std::memset(static_cast<void*>(*b), 0, bytes);
  }
  if (!positions_[0] || !positions_[1] || !normals_[0] || !normals_[1]) {
    // The skinned mesh is only told of a full set, so it never writes
    // through a missing one.
    OSReport("MeshSkinComponent - Error, no memory for the skinned vertices of 0x%08X\n", mesh_->id);
    for (be_V_t** b : buffers) {
      if (*b) Mem_Free(*b);
      *b = nullptr;
    }
    // With positions_[0] null again, the next Update tries the allocation once more.
    return;
  }
  skinMesh_->mpMesh = mesh;
  skinMesh_->mpPositions = positions_[0];
  skinMesh_->mpNormals = normals_[0];
}

void MeshSkinComponent::PoseBones() {
  // Without a skeleton there is no pose to compute.
  if (!pose_ || !skeleton_ || !treeRoot_) return;
  // The tree writes its result into pose_, set as its destination in Init, so this must come
  // before the matrices are made from pose_.
  treeRoot_->CalcBones(nullptr, 0);
  BoneArray_MakeMtx(pose_, 0.0f, boneMtx_, nullptr);
}

void MeshSkinComponent::SkinPass() {
  if (!skinner_ || !skinMesh_ || !skeleton_ || !positions_[0]) return;
  // Switches between 0 and 1 before writing, so the vertices of the previous pass stay intact in
  // the other bank. Render tests the bank written last.
  bank_ = (bank_ + 1) & 1;
  skinMesh_->SetBoneMatrix(NumBones(), boneMtx_, skinner_, positions_[bank_], normals_[bank_]);
  skinned_ = 1;
}

void MeshSkinComponent::Update(float dt) {
  Component::Update(dt);
  if (IsLoaded()) {
    Mesh3d_Wii* mesh = mesh_->Mesh();
    // Setting one bit and clearing another gives the same result however often it is done, so this
    // can run on every update once the mesh is there.
    if (Mesh3dData_Wii* data = Mesh3d_Data(mesh)) data->format = data->format.get() | MESHSKIN_FMT_SKINNED;
    mesh->flags = u16(mesh->flags.get() & ~MESHSKIN_INSTANCE_UNSKINNED);
    if (!positions_[0]) AllocVertexBuffer();
  }
  // A hidden prop does not advance its animation either: shown again, it carries on from the phase
  // it had.
  if (playing_ && visible_) {
    if (treeRoot_) treeRoot_->Update(dt);
    PoseBones();
    SkinPass();
  } else if (!skinned_) {
    // A mesh that arrives while the prop is still or hidden gets its pose
    // once, so that it is not drawn from empty buffers.
    SkinPass();
  }
}

int MeshSkinComponent::Render(int pass) {
  if (pass == 0) {
    if (IsLoaded() && container_) mesh_->RenderNow(container_->GetCompMtx());
    // Pass 0 answers 1 even when nothing was loaded to draw; the other passes answer the cull
    // result, hidden or not.
    return 1;
  }
  if (!IsLoaded() || !container_) return 0;
  const int cull = mesh_->Cull(container_->GetCompMtx());
  if (visible_ && (cull == 1 || cull == 2)) {
    mesh_->ForceResolveTextures(textures_, 0);
    // Nothing is queued before the first skinning pass, as the buffers hold only zeros until then.
    if (skinned_ && positions_[bank_])
      RenderObj_AddCB(
          5, 1, [](void* c) { RenderInt(static_cast<MeshSkinComponent*>(c)); }, this, container_->GetCompPos());
  }
  return cull;
}

void MeshSkinComponent::RenderInt(MeshSkinComponent* c) { c->RenderNow(); }

void MeshSkinComponent::RenderNow() {
  if (!IsLoaded() || !container_ || !skinMesh_) return;
  // The bone matrices are built without the container's matrix, so it is applied here, and the pop
  // keeps it from reaching later draws.
  glPushMultMatrixf(container_->GetCompMtx()->m);
  skinMesh_->Render(mesh_->Mesh(), 1.0f, 0);
  glPopMatrix();
}

void MeshSkinComponent::Message(int msg) {
  if (msg == 0) return;
  const MeshSkinParams& p = GetParams();
  const u32 m = u32(msg);
  if (m == p.createMessage.get())
    visible_ = 1;
  else if (m == p.destroyMessage.get())
    visible_ = 0;
  // Tested apart from the visibility words above, so one message used for both createMessage and
  // playAnim shows the prop and starts it.
  if (m == p.playAnim.get()) {
    SetFlag(leaf_, ANIMLEAF_STOPPED, false);
    playing_ = 1;
  } else if (m == p.stopAnim.get()) {
    SetFlag(leaf_, ANIMLEAF_STOPPED, true);
    playing_ = 0;
  } else if (m == p.resetAnim.get()) {
    // Only the phase is rewound; playing_ keeps its value, and the change shows with the next pose
    // computed.
    if (leaf_) leaf_->phase = 0.0f;
  }
}

void MeshSkinComponent::PersistenceReset() {
  const MeshSkinParams& p = GetParams();
  // Until a reset, the constructor's values hold: visible and not playing.
  visible_ = p.meshIsActive.get() ? 1 : 0;
  playing_ = p.animIsActive.get() ? 1 : 0;
}
