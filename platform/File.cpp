/*
 * Serves file reads by passing them to the content manager, with one heap record per open file
 * holding its read position. OpenFile makes the record, Read advances it and CloseFile frees it;
 * Load runs that whole sequence and hands back a buffer. Create must come before GetInstance gives
 * anything but null.
 */
#include "platform/File.h"

#include <new>

#include "core/Mem.h"
#include "platform/FileDev.h"
#include "sdk/os/OS.h"

namespace {

CFile* gFile = nullptr;

// File records carry a 32-byte aligned bounce buffer.
WiiFile* AllocFile() {
  void* p = _Mem_AllocAlign(sizeof(WiiFile), 5);
  return p ? new (p) WiiFile : nullptr;
}

void FreeFile(WiiFile* file) {
  // The record was built by placement new in a Mem block, so its destructor is run by hand before
  // the block is freed.
  file->~WiiFile();
  Mem_Free(file);
}

}  // namespace

void CFile::Create() {
  if (!gFile) gFile = new FileWII;
}

CFile* CFile::GetInstance() { return gFile; }

void CFile::Destroy() {
  delete gFile;
  gFile = nullptr;
}

WiiFile* FileWII::NewFile(const char* name) {
  if (!name || !name[0]) return nullptr;
  return AllocFile();
}

WiiFile* FileWII::OpenFile(const char* name, unsigned int) {
  if (!name || !name[0]) return nullptr;
  ContentMgr* content = ContentMgr::GetInstance();
  if (!content) {
    OSReport("FileWII::OpenFile: no content manager for %s\n", name);
    return nullptr;
  }
  WiiFile* file = AllocFile();
  if (!file) return nullptr;
  char path[FILEDEV_PATH_MAX];
  FileDev_Remap(name, path);
  if (!content->OpenFile(path, &file->info, nullptr)) {
    FreeFile(file);
    return nullptr;
  }
  file->position = 0;
  return file;
}

void FileWII::CloseFile(WiiFile* file) {
  if (!file) return;
  if (ContentMgr* content = ContentMgr::GetInstance()) content->CloseFile(&file->info);
  FreeFile(file);
}

unsigned int FileWII::Read(WiiFile* file, char* buffer, unsigned int count) {
  u32 length = Length(file);
  // A position past the end (after a Seek beyond it) reads nothing.
  if (count == 0 || file->position >= length) return 0;
  // Clamps to the bytes left: at position 90 of a 100-byte file, a request for 32 reads 10. The
  // check above keeps the subtraction from wrapping.
  u32 n = count < length - file->position ? count : length - file->position;
  int got = ContentMgr::GetInstance()->ReadFile(&file->info, buffer, n, int(file->position), int(mReturnOnError),
                                                mErrorCB, mErrorUser);
  file->position += u32(got);
  return u32(got);
}

unsigned int FileWII::Seek(WiiFile* file, unsigned int position, int) {
  file->position = position;
  return position;
}

unsigned int FileWII::Length(WiiFile* file) { return ContentMgr::GetInstance()->GetFileLength(&file->info); }

unsigned int FileWII::DiskOffset(WiiFile* file) {
  return unsigned(ContentMgr::GetInstance()->GetStartAddr(&file->info) / 16);
}

void* FileWII::Load(const char* name, unsigned int* size) {
  WiiFile* file = OpenFile(name, 0);
  if (!file) return nullptr;
  u32 length = Length(file);
  // An empty file still gives a buffer; the allocator reports a failure itself.
  void* buffer = length <= 0xFFFFFFE0u ? _Mem_AllocAlign(length ? (length + 31) & ~31u : 32, 5) : nullptr;
  // The buffer and the request are rounded up to 32 bytes, but Read clamps to the file: 100 bytes
  // give a 128-byte buffer and got is 100. The limit of 0xFFFFFFE0 keeps the + 31 from
  // overflowing.
  u32 got = buffer ? Read(file, static_cast<char*>(buffer), (length + 31) & ~31u) : 0;
  CloseFile(file);
  if (!buffer) return nullptr;
  // A short or failed read gives no partial buffer; on success the caller owns the buffer.
  if (got != length) {
    OSReport("FileWII::Load: read %u of the %u bytes of %s\n", got, length, name);
    Mem_Free(buffer);
    return nullptr;
  }
  if (size) *size = length;
  return buffer;
}

void FileWII::SetErrorCB(ContentErrorCB callback, void* user) {
  mErrorCB = callback;
  mErrorUser = user;
}
