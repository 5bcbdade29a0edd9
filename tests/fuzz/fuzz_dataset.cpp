// Datasets from disc: the bytes are loaded from a block of the game's heap as
// a dataset; an accepted one is fixed up twice, searched, fixed down and
// deleted. Every block taken for an input must be back when it is done.
#include <cstdlib>
#include <cstring>

#include "anim/BoneArray.h"
#include "anim/SkelAnim.h"
#include "core/Mem.h"
#include "data/Dataset.h"
#include "data/RomInstance.h"
#include "render/TexAnimMgr.h"
#include "tests/fixtures/StoreWalk.h"

namespace {

volatile u32 gSink;

u32 HeapUsed() {
  return Mem_apPushedHeap[0]->used + Mem_p8ByteHeap->used + Mem_p16ByteHeap->used + Mem_p32ByteHeap->used;
}

// World matrices of every bone and marker of an accepted skeleton.
void Pose(const BoneArray* ba) {
  const u32 bones = u32(BoneArray_NumBones(ba)), markers = u32(BoneArray_NumMarkers(ba));
  auto* mtx = static_cast<Mtx_t*>(_Mem_Alloc(u32(sizeof(Mtx_t)) * (bones + markers + 1)));
  if (!mtx) return;
  BoneArray_MakeMtx(ba, 0.5f, mtx, mtx + bones);
  gSink = gSink + u32(mtx[0].m[0] != 0.0f);
  Mem_Free(mtx);
}

void Read(Dataset* ds) {
  for (u32 kind = 0; kind < DATASET_KINDS; ++kind) {
    const VarArray* va = ds->arrays[kind];
    if (!va) continue;
    for (int i = 0; i < VarArray_NumElements(va) && i < 32; ++i) {
      u32 key = 0, size = 0;
      void* data = VarArray_Element(va, i, &key, &size);
      gSink = gSink + u32(Dataset_Find(ds, kind, key) != nullptr);
      void* all[4];
      gSink = gSink + u32(Dataset_FindAll(ds, kind, key, 4, all));
      if (kind == DSKIND_INSTANCE) {
        auto* rom = static_cast<RomInstance*>(data);
        gSink = gSink + RomInstance_MeshName(rom) + RomInstance_IcsName(rom);
        gSink = gSink + u32(RomInstance_Components(rom) != nullptr) + u32(RomInstance_Children(rom) != nullptr);
      } else if (kind == DSKIND_SKELANIM) {
        auto* sa = static_cast<SkelAnim*>(data);
        for (int a = 0; a < SkelAnim_NumAnims(sa); ++a)
          gSink = gSink + u32(SkelAnim_PosAnim(sa, a) != nullptr) + u32(SkelAnim_ScaleAnim(sa, a) != nullptr);
      } else if (kind == DSKIND_BONES) {
        Pose(static_cast<const BoneArray*>(data));
      } else if (kind == DSKIND_LIMBS) {
        auto* limbs = static_cast<const Limbs*>(data);
        for (int l = 0; l < Limbs_NumLimbs(limbs); ++l) gSink = gSink + Limbs_Limb(limbs, l)->bone;
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (size > (1u << 20)) return 0;
  Mem_Init();
  const u32 before = HeapUsed();
  void* image = _Mem_AllocAlign(u32(size ? size : 1), 5);
  Dataset_SetRecordCheck(Dataset_RecordFits);
  Dataset* ds = Dataset_New();
  if (!image || !ds) std::abort();
  std::memcpy(image, data, size);
  if (Dataset_NewROM(ds, image, u32(size))) {
    Dataset_Fixup(ds, nullptr);
    Dataset_Fixup(ds, nullptr);
    Read(ds);
    Dataset_Fixdown(ds, nullptr);
  } else {
    Mem_Free(image);
  }
  Dataset_Delete(ds);
  // A flip-book texture brings up the texture animation manager, which lives
  // as long as the game; the dataset itself must give back every byte.
  TexAnimMgr::Destroy();
  if (HeapUsed() != before || !GameHeapsSound()) std::abort();
  return 0;
}
