// A prop that flexes (a flag, a hinged door, a machine): the container's
// instance mesh skinned on the processor to a skeleton from the loaded
// databases, posed by one skeletal animation from the animation cache played
// through a single leaf of the blend tree.
//
// Skinning is double-buffered: each pass writes the bank of positions and
// normals that the previous pass did not, so a drawing callback queued
// earlier in the frame reads finished data. The buffers are made once, on the
// first frame the mesh has loaded, and go to the delayed free when the
// component dies, since the graphics processor may still read them.
//
// The component shares the archetype's parameter block until parameter
// records of its own arrive.
#pragma once
#include <cstddef>

#include "core/BigEndian.h"
#include "entity/ComponentType.h"

class AnimTreeSkelAnim;
class Mesh3dStr;
class SkinMesh;
class TexRomStr;
struct BoneArray;
struct Skin4;
struct Skin4Rom_Wii;
struct SkelAnim;
struct be_V_t;

enum : u32 {
  // The geometry's format bit and the instance's flag that tell the mesh
  // renderer the arrays come from skinning.
  MESHSKIN_FMT_SKINNED = 0x40,
  MESHSKIN_INSTANCE_UNSKINNED = 0x10,
};

struct MeshSkinParams {
  be_u32 meshIsActive;  // visible after a reset
  be_u32 createMessage;
  be_u32 destroyMessage;
  be_u32 skeletonName;
  be_u32 animationName;
  be_u32 animIsActive;  // playing after a reset
  be_u32 looping;
  be_u32 playAnim;
  be_u32 stopAnim;
  be_u32 resetAnim;
};
static_assert(sizeof(MeshSkinParams) == 40);
static_assert(offsetof(MeshSkinParams, skeletonName) == 12 && offsetof(MeshSkinParams, resetAnim) == 36);

extern ComponentStructDescEntry aMeshSkinComponentStructDesc[10];

class MeshSkinComponent : public Component {
 public:
  using ParamBlock = MeshSkinParams;
  COMPONENT_TYPE(0xF08BFDA0, 0, aMeshSkinComponentStructDesc)  // "meshskin"

  // defaults: the archetype's block, shared (null: zeros).
  MeshSkinComponent(int name, ComponentContainer* owner, void* defaults);
  ~MeshSkinComponent() override;

  u32 GetType() override { return TYPE_ID; }
  void LoadParams(const ComponentHeader* records, int arg) override;
  void Init() override;
  void Update(float dt) override;
  int Render(int pass) override;
  void Message(int msg) override;
  void PersistenceReset() override;

  // The cache's delivery, at once or once the animation has streamed in.
  static void AnimCB(void* self, SkelAnim* anim);
  // The four skinning buffers, once the mesh has loaded.
  void AllocVertexBuffer();
  static void RenderInt(MeshSkinComponent* c);
  // The skinned draw at the container's world matrix, at once.
  void RenderNow();

  const MeshSkinParams& GetParams() const;
  bool IsVisible() const { return visible_ != 0; }
  bool IsPlaying() const { return playing_ != 0; }
  u32 GetBank() const { return bank_; }
  Mesh3dStr* GetMesh3dStr() const { return mesh_; }
  // The mesh entry has loaded and its instance can be used.
  bool IsLoaded() const;
  AnimTreeSkelAnim* GetLeaf() const { return leaf_; }
  const SkelAnim* GetAnim() const { return anim_; }
  const BoneArray* GetPose() const { return pose_; }
  Skin4* GetSkinner() const { return skinner_; }
  const be_V_t* GetPositions(int bank) const { return positions_[bank & 1]; }
  const be_V_t* GetNormals(int bank) const { return normals_[bank & 1]; }
  bool OwnsBlock() const { return params_.own != nullptr; }

 private:
  int NumBones() const;
  // Poses the bones through the tree into the bone matrices.
  void PoseBones();
  // Skins the bone matrices into the other bank.
  void SkinPass();

  ComponentParams params_;
  Mesh3dStr* mesh_;
  AnimTreeSkelAnim* leaf_;
  AnimTreeSkelAnim* treeRoot_;
  TexRomStr* textures_;
  SkelAnim* anim_;
  u8 visible_;
  u8 playing_;
  u8 skinned_;  // a pass has written the buffers
  Mtx_t* boneMtx_;
  Mtx_t* invBindMtx_;
  const Skin4Rom_Wii* skinData_;
  Skin4* skinner_;
  SkinMesh* skinMesh_;
  const BoneArray* skeleton_;
  BoneArray* pose_;
  BoneArray* destPoses_[2];
  u32 bank_;
  be_V_t* positions_[2];
  be_V_t* normals_[2];
};
