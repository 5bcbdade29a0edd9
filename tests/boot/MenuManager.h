// The home-button menu manager lives for the program; the tests make a fresh
// one for each case. Before the case ends, what the manager's files and an
// open menu took is given back, or the heaps, which the tests keep from one
// case to the next, run out over many.
#pragma once
#include "boot/HBMmgr.h"
#include "core/Mem.h"
#include "sdk/hbm/HBM.h"

inline void ForgetMenuManager() {
  HBMDelete();
  if (HBMmgr::mpMgr) {
    Mem_Free(HBMmgr::mpMgr->hbmInfo.mem);
    Mem_Free(HBMmgr::mpMgr->soundBuffer);
  }
  HBMmgr::mpMgr = nullptr;
}
