// The blend tree that poses a character each frame. Leaves play one skeletal
// animation each; inner nodes combine their inputs' poses: the masker takes
// bones from its second input by per-bone weights, the adder multiplies in
// the rotations of an additive input, the transition cross-fades from a
// frozen snapshot to its input, and the bone manipulator overrides one bone.
//
// The owner keeps the nodes, hands the poses out once through SetDestBones on
// the root (its output pose, a pool of scratch poses, no spare), then calls
// Update and CalcBones on the root every frame. Evaluation allocates nothing:
// a node that needs a scratch pose orders its inputs so that one may use the
// other's output as scratch, so a tree needs one pool entry per combining
// level. Main thread only.
#pragma once
#include "anim/AnimKey.h"
#include "anim/BoneArray.h"
#include "script/TarnikObject.h"

struct CharacterBlendMaskDesc;

enum : u32 {
  ANIMTREE_TYPE_ID = 0x7AC9245A,            // identifier of "animtree"
  ANIMTREESKELANIM_TYPE_ID = 0xF6C9AB74,    // "animtreeskelanim"
  ANIMTREEMASKER_TYPE_ID = 0xF104A9C4,      // "animtreemasker"
  ANIMTREETRANSITION_TYPE_ID = 0xABCFB10D,  // "animtreetransition"
};

enum : u32 {
  ANIMLEAF_STOPPED = 0x1,
  ANIMLEAF_LOOP = 0x2,
  ANIMLEAF_ENDED = 0x4,  // reached the end since the animation was set
};

enum : u32 {
  ANIMCOMBINE_B_FIRST = 0x1,  // B may use dest as scratch, so it computes first
  ANIMCOMBINE_NOTES_A = 0x2,
  ANIMCOMBINE_NOTES_B = 0x4,
};

enum { ANIMLEAF_MAX_BONES = 64 };

typedef void (*AnimNoteCB)(const KeyNote* note, void* user);

class AnimTreeBase : public TarnikObject {
 public:
  bool IsTarnikType(int typeId) override;
  // The notes that reached this node in this step, 0 if none.
  virtual int Update(float dt) = 0;
  virtual int IsTemporaryNeeded() = 0;
  virtual void SetDestBones(BoneArray* dest, BoneArray** pool, int poolCount, BoneArray* spare) = 0;
  // 1 when the node wrote a pose into dest. The weights and side are handed
  // down the tree; no node uses them for its result.
  virtual int CalcBones(const float* weights, int side) = 0;
};

class AnimTreeSkelAnim : public AnimTreeBase {
 public:
  AnimTreeSkelAnim(AnimNoteCB noteCB, void* user);

  bool IsTarnikType(int typeId) override;
  VM::VMObject* GetTarnikClass() override;
  int Update(float dt) override;
  int IsTemporaryNeeded() override { return 0; }
  void SetDestBones(BoneArray* dest, BoneArray** pool, int poolCount, BoneArray* spare) override;
  int CalcBones(const float* weights, int side) override;

  // Restarts at phase 0 with the end flag cleared; the stopped flag stays.
  void SetAnim(const SkelAnim* anim);
  // Seconds; 0 without an animation.
  float GetDuration() const;
  void ResetCursors();

  const SkelAnim* anim;
  BoneArray* dest;
  const short* trans;
  f32 phase;
  f32 speed;
  u32 flags;
  u16 cursors[3 * ANIMLEAF_MAX_BONES];
  AnimNoteCB noteCB;
  void* noteUser;
};

// Masker and adder: two inputs into one pose, B into a scratch pose.
class AnimTreeCombiner : public AnimTreeBase {
 public:
  AnimTreeCombiner(AnimTreeBase* a, AnimTreeBase* b);

  int Update(float dt) override;
  int IsTemporaryNeeded() override { return 1; }
  void SetDestBones(BoneArray* dest, BoneArray** pool, int poolCount, BoneArray* spare) override;
  void EnableNotes1() { flags |= ANIMCOMBINE_NOTES_A; }
  void EnableNotes2() { flags |= ANIMCOMBINE_NOTES_B; }
  // The notes each input raised in the last update.
  int NotesA() const { return lastNotesA_; }
  int NotesB() const { return lastNotesB_; }

  AnimTreeBase* inputA;
  AnimTreeBase* inputB;
  BoneArray* dest;
  BoneArray* temp;
  u32 flags;

 protected:
  // Evaluates both inputs in their order; bit 0 of the result is A wrote,
  // bit 1 is B wrote. B is skipped without a scratch pose.
  int CalcBoth(const float* weights);
  virtual void OnDestChanged() {}
  int lastNotesA_ = 0, lastNotesB_ = 0;
};

class AnimTreeAdder : public AnimTreeCombiner {
 public:
  AnimTreeAdder(AnimTreeBase* a, AnimTreeBase* b) : AnimTreeCombiner(a, b) {}
  int CalcBones(const float* weights, int side) override;
};

class AnimTreeMasker : public AnimTreeCombiner {
 public:
  AnimTreeMasker(AnimTreeBase* a, AnimTreeBase* b) : AnimTreeCombiner(a, b) {}

  bool IsTarnikType(int typeId) override;
  VM::VMObject* GetTarnikClass() override;
  int CalcBones(const float* weights, int side) override;
  // Weights for the current dest pose, or none without one.
  void SetMask(const CharacterBlendMaskDesc* desc);

  const CharacterBlendMaskDesc* mask = nullptr;
  const float* weights = nullptr;

 protected:
  void OnDestChanged() override;
};

class AnimTreeTransition : public AnimTreeBase {
 public:
  explicit AnimTreeTransition(AnimTreeBase* input);

  bool IsTarnikType(int typeId) override;
  VM::VMObject* GetTarnikClass() override;
  int Update(float dt) override;
  int IsTemporaryNeeded() override { return input ? input->IsTemporaryNeeded() : 0; }
  void SetDestBones(BoneArray* dest, BoneArray** pool, int poolCount, BoneArray* spare) override;
  int CalcBones(const float* weights, int side) override;
  // Freezes the current pose and fades from it to the input over seconds; a
  // time that is not a positive number is a cut.
  void StartTransition(float seconds);

  AnimTreeBase* input;
  BoneArray* dest;
  BoneArray* snapshot;
  f32 weight;
  f32 rate;
};

enum : u8 {
  BONEMANIP_ROTATE = 0,
  BONEMANIP_REPLACE = 1,
  BONEMANIP_CALLBACK = 3,
};

typedef void (*BoneManipCB)(int bone, void* user, const Q_t* parentWorld, const Q_t* previousWorld, Bone* target);

class AnimTreeBoneManipulator : public AnimTreeBase {
 public:
  explicit AnimTreeBoneManipulator(AnimTreeBase* input);

  int Update(float dt) override { return input ? input->Update(dt) : 0; }
  int IsTemporaryNeeded() override { return input ? input->IsTemporaryNeeded() : 0; }
  void SetDestBones(BoneArray* dest, BoneArray** pool, int poolCount, BoneArray* spare) override;
  int CalcBones(const float* weights, int side) override;

  void SetBoneRotation(unsigned bone, u8 mode, V_t* axis, float angle, float weight);
  void SetBoneManipulatorCB(unsigned bone, BoneManipCB cb, void* user);
  // The bone's rotation before this frame's override; null for another bone.
  const M_t* GetUnModifiedBoneMtx(int bone) const;

  AnimTreeBase* input;
  BoneArray* dest;
  int bone;
  int parentBone;
  int childBone;
  u8 singleChild;
  u8 mode;
  V_t axis;
  f32 angle;
  f32 weight;
  M_t savedRotation;
  BoneManipCB callback;
  void* callbackUser;
  Q_t previousWorld;

 private:
  void SetBoneAndParent(unsigned b);
};

// Releases the script classes' tables; before the script machine goes.
void AnimTree_ReleaseScriptClasses();
