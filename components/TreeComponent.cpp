/*
 * Walks the tagged entries of the container's instance record for a tree entry and hands its bytes
 * to the tree manager. The component holds the tree and its optional texture from TurnOn to
 * TurnOff, and a non-null tree pointer is what marks it as on. Messages switch between the two
 * states, and Update does its culling only while a tree is held.
 */
#include "components/TreeComponent.h"

#include "components/ShadowComponent.h"
#include "core/Geometry.h"
#include "data/RomInstance.h"
#include "render/Elmvar.h"
#include "render/TexRomStr.h"
#include "render/TreeMgr.h"

// clang-format off
ComponentStructDescEntry aTreeComponentStructDesc[3] = {
    {0x8DDAF3EE, COMPTYPE_WORD, 0, 0, nullptr, 0, false, NameKind::NotAName},  // "isactive"
    {0x750F694A, COMPTYPE_WORD, 4, 0, nullptr, 0, false, NameKind::Message},  // "createmessage"
    {0xA3911CA7, COMPTYPE_WORD, 8, 0, nullptr, 0, false, NameKind::Message},  // "destroymessage"
};
// clang-format on

COMPONENT_FACTORY(TreeComponent)

namespace {

// The tree entry of the instance and its bytes; null without one.
const RomTreeParticles* TreeEntry(RomInstance* rom, u32* bytes) {
  if (!rom) return nullptr;
  RomStreamEntry* end = RomInstance_EndEntry(rom);
  for (RomStreamEntry* e = RomInstance_FirstEntry(rom); e < end; e = SkipStreamEntry(e)) {
    const u32 words = e->size.get();
    // An entry's size counts 32-bit words including its two header words, so 10 words carry 32
    // bytes of data. Fewer than 2 would underflow the subtraction below, and a size reaching past
    // the end stops the walk before the data is used.
    if (words < 2 || words > u32(reinterpret_cast<u8*>(end) - reinterpret_cast<u8*>(e)) / 4) return nullptr;
    if (e->tag.get() != ROMTAG_TREE) continue;
    *bytes = (words - 2) * 4;
    // The first tree entry decides: if it is too short for the header, the result is null and no
    // later entry is tried.
    return *bytes >= ROMTREE_HEADER ? reinterpret_cast<const RomTreeParticles*>(RomStreamEntry_Data(e)) : nullptr;
  }
  return nullptr;
}

}  // namespace

TreeComponent::TreeComponent(int name, ComponentContainer* owner, void* defaults)
    : OnOffComponentOf(name, owner, defaults), tree_(nullptr), texture_(nullptr) {}

TreeComponent::~TreeComponent() { TurnOff(); }

void TreeComponent::TurnOn() {
  // A second create message does nothing while a tree is held, so the pointer to the first is not
  // lost.
  if (tree_ || !container_) return;
  u32 bytes = 0;
  const RomTreeParticles* rec = TreeEntry(container_->GetRomInstance(), &bytes);
  if (!rec) return;
  tree_ = TreeMgr::AddTree(container_->GetCompMtx(), rec, bytes);
  if (tree_ && rec->texture.get()) texture_ = TexRomStr::Create(rec->texture.get(), 0, 0);
}

void TreeComponent::TurnOff() {
  // Both pointers are cleared here, so a repeated destroy message or the destructor after one
  // finds nothing left to release.
  if (tree_) TreeMgr::RemoveTree(tree_);
  tree_ = nullptr;
  if (texture_) texture_->Delete(0);
  texture_ = nullptr;
}

void TreeComponent::Message(int msg) {
  // Message parameters left at 0 must not match, so message 0 is dropped first.
  if (msg == 0) return;
  if (u32(msg) == mParams.createMessage.get())
    TurnOn();
  else if (u32(msg) == mParams.destroyMessage.get())
    TurnOff();
}

// The tree's sphere carried to where it stands.
void TreeComponent::Update(float dt) {
  Component::Update(dt);
  if (!tree_) return;
  // Elements 12 to 14 are the placement's translation: a centre of (1, 0, 0) placed at (10, 0, 5)
  // is tested at (11, 0, 5).
  const f32* at = tree_->placement.m + 12;
  const Sphere s = {{tree_->centre.x + at[0], tree_->centre.y + at[1], tree_->centre.z + at[2]}, tree_->radius};
  const int cull = Frustum_x_Sphere(&Elmvar_ScreenFrustum, &s);
  tree_->SetVisible(cull == 1 || cull == 2 ? 1 : 0);
}
