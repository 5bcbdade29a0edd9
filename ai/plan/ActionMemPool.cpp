#include "ai/plan/ActionBase.h"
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
  node->~ActionBase();
  if (sActionMem) sActionMem->DeletePage(node);
}

int ActionMemPool::InUse() { return sActionMem ? sActionMem->count - sActionMem->freeCount : 0; }
