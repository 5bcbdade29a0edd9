#include "platform/CDVD.h"

#include <cstring>

#include "platform/FileDev.h"
#include "platform/StreamThread.h"
#include "sdk/os/OS.h"

CDVDFile CDVD_aFiles[CDVD_MAX_FILES];
s32 CDVD_nOpen = -1;
s32 CDVD_useCDROM = 0;

namespace {

// Files whose slot was closed while a stream read of theirs was still under
// way, waiting for the drive: their records are closed once the read has let
// go of them, so that it never reads a freed record.
WiiFile* gClosing[CDVD_MAX_FILES];

void CloseFile(WiiFile* file) {
  if (CFile* files = CFile::GetInstance()) files->CloseFile(file);
}

// Closes the files the stream no longer reads (all of them once the stream
// threads have stopped), those kept aside and those kept in their own slot.
void CloseLetGo(bool all) {
  for (WiiFile*& file : gClosing) {
    if (!file || (!all && streamIsReadingFile(file))) continue;
    CloseFile(file);
    file = nullptr;
  }
  for (CDVDFile& slot : CDVD_aFiles) {
    if (slot.state != CDVD_CLOSING || (!all && streamIsReadingFile(slot.file))) continue;
    CloseFile(slot.file);
    std::memset(&slot, 0, sizeof slot);
  }
}

// False when the stream still reads the file and every place aside is taken:
// the record is not closed.
bool CloseWhenLetGo(WiiFile* file) {
  CloseLetGo(false);
  if (streamIsReadingFile(file)) {
    for (WiiFile*& slot : gClosing)
      if (!slot) {
        slot = file;
        return true;
      }
    return false;
  }
  CloseFile(file);
  return true;
}

}  // namespace

void CDVD_Create(int useCdRom, int arg) {
  if (CDVD_nOpen != -1) return;
  streamCreateEx(400, 16, unsigned(useCdRom), arg);
  CDVD_useCDROM = useCdRom;
  std::memset(CDVD_aFiles, 0, sizeof CDVD_aFiles);
  CDVD_nOpen = 0;
}

CDVDFile* CDVD_Open(const char* name, unsigned int mode) {
  if (CDVD_nOpen < 0) {
    OSReport("CDVD_Open: the disc file table is not created (%s)\n", name ? name : "");
    return nullptr;
  }
  if (name && std::strlen(name) >= FILEDEV_PATH_MAX) {
    OSReport("CDVD_Open: file name too long: %.64s...\n", name);
    return nullptr;
  }
  CFile* files = CFile::GetInstance();
  if (!files) return nullptr;
  CloseLetGo(false);
  for (CDVDFile& slot : CDVD_aFiles) {
    if (slot.state != CDVD_FREE) continue;
    CDVD_nOpen += 1;
    slot.file = files->OpenFile(name, mode);
    if (!slot.file) {
      CDVD_nOpen -= 1;
      std::memset(&slot, 0, sizeof slot);
      return nullptr;
    }
    slot.position = 0;
    std::memset(slot.user, 0, sizeof slot.user);
    slot.length = files->Length(slot.file);
    slot.state = CDVD_OPEN;
    return &slot;
  }
  return nullptr;
}

void CDVD_Close(CDVDFile* handle) {
  if (!handle || handle->state == CDVD_FREE || handle->state == CDVD_CLOSING) return;
  WiiFile* file = handle->file;
  CDVD_nOpen -= 1;
  std::memset(handle, 0, sizeof *handle);
  if (CloseWhenLetGo(file)) return;
  // No place aside is free: the slot itself keeps the record until the read
  // lets go of it, and is taken by no open before then.
  handle->state = CDVD_CLOSING;
  handle->file = file;
}

BOOL CDVD_isDone(const CDVDFile* handle) { return handle && handle->state == CDVD_FINISHED; }
u32 CDVD_Pos(const CDVDFile* handle) { return handle ? handle->position : 0; }
u32 CDVD_Length(const CDVDFile* handle) { return handle ? handle->length : 0; }
WiiFile* CDVD_GetFileP(const CDVDFile* handle) { return handle ? handle->file : nullptr; }

void CDVD_Destroy() {
  if (CDVD_nOpen < 0) return;
  // The stream threads read through the open files (and retry a read while
  // the drive fails): they stop before the files go.
  streamDestroy();
  CloseLetGo(true);
  for (CDVDFile& slot : CDVD_aFiles) CDVD_Close(&slot);
  CDVD_nOpen = -1;
}
