#include "entity/ComponentContainerMgr.h"

ComponentContainerMgr::FactoryEntry ComponentContainerMgr::mFactories[ComponentContainerMgr::MAX_FACTORIES];
int ComponentContainerMgr::mNumFactories;

void ComponentContainerMgr::PreRegisterFactory(int id, ComponentContainerFactory* factory) {
  if (mNumFactories >= MAX_FACTORIES) return;
  mFactories[mNumFactories++] = {u32(id), factory};
}

ComponentContainerFactory* ComponentContainerMgr::FindFactory(int id) {
  for (int i = 0; i < mNumFactories; ++i) {
    if (mFactories[i].id == u32(id)) return mFactories[i].factory;
  }
  return nullptr;
}
