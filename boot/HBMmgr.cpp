#include "boot/HBMmgr.h"

#include <cstdint>
#include <iterator>

#include "core/LeastForm.h"
#include "data/DB.h"
#include "sdk/sc/SC.h"

HBMmgr* HBMmgr::mpMgr = nullptr;

namespace {

HBMmgr gMgr;

// Layout archives by console language; other languages take the English one.
const char* const kLayouts[] = {
    "global/hbm/homeBtn.arc",     "global/hbm/homeBtn_ENG.arc", "global/hbm/homeBtn_GER.arc",
    "global/hbm/homeBtn_FRA.arc", "global/hbm/homeBtn_SPA.arc", "global/hbm/homeBtn_ITA.arc",
    "global/hbm/homeBtn_NED.arc",
};

enum : u32 { HBM_FILES = 6, HBM_ICON_FILE = 5 };

}  // namespace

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

void HBMmgr::WiiHomeMenuInit(int) {
  u32 language = SCGetLanguage();
  if (language >= std::size(kLayouts)) language = 1;
  const char* const files[HBM_FILES] = {kLayouts[language],           "global/hbm/HomeButtonSe.arc",
                                        "global/hbm/SpeakerSe.arc",   "global/hbm/config.txt",
                                        "global/hbm/homeBtnIcon.tpl", "global/hbm/home.csv"};
  for (uintptr_t i = 0; i < HBM_FILES; ++i) DB_QFile(10000, files[i], HBMLoadFileCB, reinterpret_cast<void*>(i + 1));
}

// The files are kept; the menu library that reads them is not here yet.
void HBMmgr::HBMLoadFileCB(Database*, void* data, unsigned int size, void* user, int status) {
  const uintptr_t which = reinterpret_cast<uintptr_t>(user);
  if (status != 1 || !mpMgr || which < 1 || which > HBM_FILES) return;
  mpMgr->files[which - 1] = data;
  if (which == HBM_ICON_FILE) mpMgr->iconSize = size;
  if (++mpMgr->filesLoaded != HBM_FILES) return;
  LEAST_FORM("HBMCreate");
  mpMgr->created = 1;
}
