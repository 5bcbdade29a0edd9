// Tree records from outside bytes: the input is the record, copied to a block
// of exactly its size and placed as a tree; a record that passes its check
// has every particle read for its bounds and its swayed centre, and nothing
// may read outside the block.
#include <cstdlib>
#include <vector>

#include "core/Matrix.h"
#include "render/TreeMgr.h"

namespace {
volatile f32 gSink;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  std::vector<u8> block(data, data + size);
  const auto* rec = reinterpret_cast<const RomTreeParticles*>(block.data());
  Mtx_t at;
  Mtx_Identity(&at);
  TreeMgr::Create();
  TreeBase* tree = TreeMgr::AddTree(&at, size ? rec : nullptr, u32(size));
  if (!tree) std::abort();
  if (tree->particles) {
    if (ROMTREE_HEADER + size_t(rec->count.get()) * sizeof(RomTreeParticle) > size) std::abort();
    for (u32 i = 0; i < rec->count.get(); ++i) gSink = gSink + tree->ParticleCentre(i, Tree_Sway(0.5f)).x;
    gSink = gSink + tree->radius;
  }
  TreeMgr::Destroy();
  return 0;
}
