/*
 * Holds the one pool that action nodes are built in and checks it against the plans. Pages are
 * taken through AllocPage and returned through DeleteAction, which a macro's destructor also calls
 * for its parts. The check first has the free chain verified and the free pages marked, then walks
 * the plans' chains marking each page reached, and last compares the totals.
 */
#include <vector>

#include "ai/plan/ActionBase.h"
#include "ai/plan/AiPlan.h"
#include "core/Assert.h"
#include "core/MemPool.h"

namespace {
MemPool* sActionMem = nullptr;
}

void ActionMemPool::Initialize() {
  if (!sActionMem) sActionMem = new MemPool(PAGES, PAGE_SIZE);
}

void ActionMemPool::Destroy() {
  delete sActionMem;
  sActionMem = nullptr;
}

void* ActionMemPool::AllocPage() { return sActionMem ? sActionMem->AllocDataPage() : nullptr; }

void ActionMemPool::DeleteAction(ActionBase* node) {
  if (!node) return;
  // The destructor must finish before the page goes back, since AllocPage could then hand the same
  // memory to another node.
  node->~ActionBase();
  if (sActionMem) sActionMem->DeletePage(node);
}

int ActionMemPool::InUse() { return sActionMem ? sActionMem->count - sActionMem->freeCount : 0; }

namespace {

struct ActionPoolWalk {
  const MemPool* pool;
  std::vector<u8> free, reached;
  CheckFaults& fault;
  int nodes = 0;

  // False when the node cannot be followed further.
  bool Reach(const ActionBase* node, int plan) {
    const int page = MemPool_PageOf(pool, node);
    if (page < 0) {
      fault("plan %d holds a node %p that is no page of the pool", plan, static_cast<const void*>(node));
      return false;
    }
    if (free[size_t(page)]) {
      fault("plan %d holds page %d, which is free", plan, page);
      return false;
    }
    if (reached[size_t(page)]) {
      fault("page %d is held twice (again by plan %d)", page, plan);
      return false;
    }
    // Marked before the parts are visited, so a part that leads back to this node is reported as
    // held twice instead of recursing for ever.
    reached[size_t(page)] = 1;
    ++nodes;
    for (int i = 0; const ActionBase* part = node->Part(i); ++i)
      if (!Reach(part, plan)) return false;
    return true;
  }

  void Plan(const AiPlan* p, int index) {
    const ActionBase* prev = nullptr;
    bool currentOnChain = p->mpCurrent == nullptr;
    for (const ActionBase* node = p->mpHead; node; node = node->mpNext) {
      // A chain that loops ends here too, because the second visit to a page fails.
      if (!Reach(node, index)) return;
      if (node->mpPrev != prev) fault("plan %d: page %d does not link back to the node before it", index, Page(node));
      currentOnChain = currentOnChain || node == p->mpCurrent;
      prev = node;
    }
    if (p->mpTail != prev) fault("plan %d: its tail is not the chain's last node", index);
    if (!currentOnChain) fault("plan %d: its current node is not on its chain", index);
  }

  int Page(const ActionBase* node) const { return MemPool_PageOf(pool, node); }
};

}  // namespace

BRASH_CHECK_WALK bool ActionMemPool_Check(const AiPlan* const* plans, int count) {
  if (!sActionMem) return true;
  CheckFaults fault("ActionMemPool_Check - Error: node pool");
  ActionPoolWalk walk{sActionMem, std::vector<u8>(size_t(sActionMem->count)),
                      std::vector<u8>(size_t(sActionMem->count)), fault};
  if (!MemPool_Check(sActionMem, walk.free.data())) {
    fault("has an unsound free chain");
    return false;
  }
  for (int i = 0; i < count; ++i)
    if (plans[i]) walk.Plan(plans[i], i);
  const int inUse = sActionMem->count - sActionMem->freeCount;
  // A walk cut short by a fault reaches too few nodes, so the totals are compared only when none
  // was found. With 5 pages in use and 4 nodes reached, one page belongs to no plan given.
  if (fault.Count() == 0 && walk.nodes != inUse)
    fault("has %d pages in use but %d nodes reached from %d plans", inUse, walk.nodes, count);
  return fault.Count() == 0;
}
