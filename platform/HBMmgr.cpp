/*
 * Keeps one static home menu record, which the first Create fills and later ones leave alone.
 * Until then the queries answer 0 and setting the ready flag has no effect.
 */
#include "platform/HBMmgr.h"

#include "core/LeastForm.h"

HBMmgr* HBMmgr::mpMgr = nullptr;

namespace {
HBMmgr gMgr;
}

void HBMmgr::Create() {
  LEAST_FORM("HBMmgr::Create");
  if (mpMgr) return;
  gMgr = HBMmgr{0, 1, 0, 0};
  mpMgr = &gMgr;
}

int HBMmgr::WiiHomeMenuUpdate() {
  LEAST_FORM("HBMmgr::WiiHomeMenuUpdate");
  return 0;
}

int HBMmgr::IsHomeMenuStart() { return mpMgr ? mpMgr->menuUp : 0; }
int HBMmgr::IsStartUpReady() { return mpMgr ? mpMgr->startUpReady : 0; }

void HBMmgr::SetHomeMenuReady(int ready, int) {
  LEAST_FORM("HBMmgr::SetHomeMenuReady");
  if (mpMgr) mpMgr->startUpReady = u8(ready);
}
