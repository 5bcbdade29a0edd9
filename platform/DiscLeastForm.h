// The disc content manager and the disc file table, as far as the boot uses
// them; the disc layer replaces this file.
#pragma once
#include "sdk/Types.h"

class ContentMgr {
 public:
  static void Create();
  static ContentMgr* GetInstance();
  static void Destroy();

  int AddContent(int);
  void RemoveContent(int);
};

class DVDContentMgr : public ContentMgr {
 public:
  static s32 mReadsInProgress;  // -1 refuses every read
};

void CDVD_Create(int useCdRom, int arg);
