#include "game/SeekerFumeMgr.h"

#include "game/SeekerFume.h"
#include "render/RenderMgr.h"

SeekerFumeMgr* SeekerFumeMgr::mpInstance = nullptr;

void SeekerFumeMgr::Create() {
  if (mpInstance) return;
  auto* mgr = new SeekerFumeMgr;
  if (!mgr) return;
  mgr->mpFumes = DynArray_New(int(sizeof(SeekerFume*)));
  if (!mgr->mpFumes) {
    delete mgr;
    return;
  }
  DynArray_Grow(mgr->mpFumes, RESERVED);
  mpInstance = mgr;
}

void SeekerFumeMgr::Destroy() {
  if (!mpInstance) return;
  Flush();
  DynArray_Delete(mpInstance->mpFumes);
  delete mpInstance;
  mpInstance = nullptr;
}

void SeekerFumeMgr::Flush() {
  if (!mpInstance) return;
  DynArray* fumes = mpInstance->mpFumes;
  for (int i = DynArray_NumElements(fumes) - 1; i >= 0; --i) {
    SeekerFume* fume = *static_cast<SeekerFume**>(DynArray_Element(fumes, i));
    DynArray_Remove(fumes, i);
    delete fume;
  }
}

void SeekerFumeMgr::Add(SeekerFume* fume) {
  if (mpInstance && fume) DynArray_Add(mpInstance->mpFumes, &fume);
}

bool SeekerFumeMgr::Holds(const SeekerFume* fume) {
  for (int i = 0; i < NumFumes(); ++i)
    if (GetFume(i) == fume) return true;
  return false;
}

int SeekerFumeMgr::NumFumes() { return mpInstance ? DynArray_NumElements(mpInstance->mpFumes) : 0; }

SeekerFume* SeekerFumeMgr::GetFume(int i) {
  return i >= 0 && i < NumFumes() ? *static_cast<SeekerFume**>(DynArray_Element(mpInstance->mpFumes, i)) : nullptr;
}

void SeekerFumeMgr::Update(float dt) {
  if (!mpInstance) return;
  DynArray* fumes = mpInstance->mpFumes;
  for (int i = 0; i < DynArray_NumElements(fumes); ++i) {
    SeekerFume* fume = *static_cast<SeekerFume**>(DynArray_Element(fumes, i));
    if (!fume->IsDead() || fume->mnLockCount > 0) fume->Update(dt);
  }
  for (int i = 0; i < DynArray_NumElements(fumes);) {
    SeekerFume* fume = *static_cast<SeekerFume**>(DynArray_Element(fumes, i));
    if (fume->IsDead() && fume->mnLockCount <= 0) {
      DynArray_Remove(fumes, i);
      delete fume;
      continue;  // the last fume moved here
    }
    ++i;
  }
}

void SeekerFumeMgr::Render() {
  if (!mpInstance) return;
  static const V_t kOrigin = {0.0f, 0.0f, 0.0f};
  RenderObj_AddCB(RENDER_BIN, 0, RenderCB, mpInstance, &kOrigin);
}

void SeekerFumeMgr::RenderCB(void* mgr) {
  DynArray* fumes = static_cast<SeekerFumeMgr*>(mgr)->mpFumes;
  for (int i = 0; i < DynArray_NumElements(fumes); ++i)
    (*static_cast<SeekerFume**>(DynArray_Element(fumes, i)))->Render();
}

bool SeekerFumeMgr::IsCreated() { return mpInstance && DynArray_NumElements(mpInstance->mpFumes) > 0; }
