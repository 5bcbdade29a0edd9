// The behaviour nodes an NPC's plan is a chain of. The plan drives its current
// node: SwitchTo when it becomes current, Update once per brain update,
// SwitchFrom when it is left after reporting done, Undo when the plan is
// cleared while a later node runs. Nodes live in one pool of fixed pages
// shared by every NPC; a node is built in a page and given back with
// ActionMemPool::DeleteAction, never with delete.
#pragma once
#include <cstddef>
#include <new>
#include <utility>

#include "core/VecTypes.h"

struct AiNpcVariables;
class AiWorldDbEntry;

// What ActionBase::Update answers.
enum : int {
  ACTION_RUNNING = 0,
  ACTION_DONE = 1,
  ACTION_FAILED = 2,    // the goal's plan function is blacklisted for a while
  ACTION_DONE_ALT = 3,  // handled as ACTION_DONE
  ACTION_ABORTED = 4,
  ACTION_RESTART = 5,  // the plan starts again at its first node
};

// What a node leaves for the next one: the position-setting nodes write it in
// SwitchFrom, the moving nodes read it in SwitchTo.
struct AiPlanSharedData {
  u32 mnHasTarget;
  V_t mvTarget;
  // The entry the target came from, or null.
  AiWorldDbEntry* mpTargetEntry;
};

class ActionBase {
 public:
  explicit ActionBase(AiNpcVariables* vars) : mpVars(vars) {}
  virtual ~ActionBase() = default;
  ActionBase(const ActionBase&) = delete;
  ActionBase& operator=(const ActionBase&) = delete;

  virtual void SwitchTo(const AiPlanSharedData*) {}
  virtual void SwitchFrom(AiPlanSharedData*) {}
  virtual void Undo() {}
  virtual int Update() = 0;
  // Debug drawing.
  virtual void Render() {}
  // The nodes this one owns beside the plan's chain, for the pool's walker:
  // part i, or null past the last.
  virtual const ActionBase* Part(int) const { return nullptr; }

  AiNpcVariables* mpVars;
  ActionBase* mpNext = nullptr;
  ActionBase* mpPrev = nullptr;
};

namespace ActionMemPool {
enum : int { PAGES = 120, PAGE_SIZE = 320 };

void Initialize();
void Destroy();
// A free page, or null when all PAGES are in use or there is no pool.
void* AllocPage();
// Runs the node's destructor and gives its page back; null is ignored.
void DeleteAction(ActionBase* node);
// Pages in use.
int InUse();

// Builds a node in a page of the pool; null when none is free. Every node
// type must fit a page: PAGE_SIZE is the largest node's size.
template <class T, class... Args>
T* New(Args&&... args) {
  static_assert(sizeof(T) <= PAGE_SIZE, "an action node outgrew the pool's pages");
  static_assert(alignof(T) <= alignof(std::max_align_t), "an action node needs more alignment than a page has");
  void* page = AllocPage();
  return page ? new (page) T(std::forward<Args>(args)...) : nullptr;
}
}  // namespace ActionMemPool

class AiPlan;

// Walks the node pool against the plans that own its nodes and reports each
// fault: the pool's free chain sound, each plan's chain linked both ways with
// its current node on it, every node reached (a macro's parts too) a page of
// the pool in use and reached once, and the pages in use as many as the nodes
// reached. True when sound, and when there is no pool; reads only.
bool ActionMemPool_Check(const AiPlan* const* plans, int count);
