// Registers the tree particles baked into its container's instance record
// with the tree manager, which draws every tree, and tells the tree each
// frame whether it is in view. An instance without tree particles registers
// nothing.
#pragma once
#include "core/BigEndian.h"
#include "entity/ComponentType.h"

class TexRomStr;
class TreeBase;

enum : u32 { ROMTAG_TREE = 12 };

struct TreeParams {
  be_u32 isActive;
  be_u32 createMessage;
  be_u32 destroyMessage;
};
static_assert(sizeof(TreeParams) == 12);

extern ComponentStructDescEntry aTreeComponentStructDesc[3];

class TreeComponent : public OnOffComponentOf<TreeComponent, TreeParams> {
 public:
  COMPONENT_TYPE(0xB73E5EDC, 0, aTreeComponentStructDesc)  // "tree"

  TreeComponent(int name, ComponentContainer* owner, void* defaults);
  ~TreeComponent() override;

  void Update(float dt) override;
  void Message(int msg) override;

  void TurnOn();
  void TurnOff();

  bool IsOn() const { return tree_ != nullptr; }
  TreeBase* GetTree() const { return tree_; }

 private:
  TreeBase* tree_;
  TexRomStr* texture_;
};
