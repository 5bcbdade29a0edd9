/*
 * Hands out one static content manager: GetInstance gives null until Create and again after
 * Destroy. Adding content answers 0, and the remaining calls do nothing beyond their LEAST_FORM
 * line.
 */
#include "platform/DiscLeastForm.h"

#include "core/LeastForm.h"

s32 DVDContentMgr::mReadsInProgress = 0;

namespace {
DVDContentMgr gContent;
ContentMgr* gInstance = nullptr;
}  // namespace

void ContentMgr::Create() {
  LEAST_FORM("ContentMgr::Create");
  gInstance = &gContent;
}

ContentMgr* ContentMgr::GetInstance() { return gInstance; }

void ContentMgr::Destroy() {
  LEAST_FORM("ContentMgr::Destroy");
  gInstance = nullptr;
}

int ContentMgr::AddContent(int) {
  LEAST_FORM("ContentMgr::AddContent");
  return 0;
}

void ContentMgr::RemoveContent(int) { LEAST_FORM("ContentMgr::RemoveContent"); }

void CDVD_Create(int, int) { LEAST_FORM("CDVD_Create"); }
