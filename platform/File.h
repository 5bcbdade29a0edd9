// The program's file interface: every file the game reads comes from the disc
// through it. The disc is read-only, so the write operations do nothing.
#pragma once
#include "platform/ContentMgr.h"
#include "sdk/Types.h"

struct WiiFile {
  u32 position = 0;  // byte offset of the next read
  ContentFileInfo info;
};

class CFile {
 public:
  MEM_CLASS_ALLOC
  virtual WiiFile* NewFile(const char* name) = 0;
  virtual WiiFile* OpenFile(const char* name, unsigned int mode) = 0;
  virtual void CloseFile(WiiFile* file) = 0;
  virtual int isEmpty(WiiFile* file) = 0;
  virtual int Modified(WiiFile* file) = 0;
  virtual int Created(WiiFile* file) = 0;
  virtual unsigned int Read(WiiFile* file, char* buffer, unsigned int count) = 0;
  virtual unsigned int Write(WiiFile* file, void* data, unsigned int count) = 0;
  virtual int GetRow(WiiFile* file, char* buffer, int size) = 0;
  virtual unsigned int Seek(WiiFile* file, unsigned int position, int whence) = 0;
  virtual unsigned int Length(WiiFile* file) = 0;
  virtual unsigned int DiskOffset(WiiFile* file) = 0;
  virtual void* Load(const char* name, unsigned int* size) = 0;
  virtual int ReadIOP(WiiFile* file, void* buffer, int size) = 0;
  virtual void SetErrorCB(ContentErrorCB, void*) {}
  virtual void SetReturnOnError(int) {}
  virtual ~CFile() {}

  static void Create();
  static CFile* GetInstance();
  static void Destroy();
};

class FileWII : public CFile {
 public:
  WiiFile* NewFile(const char* name) override;
  WiiFile* OpenFile(const char* name, unsigned int mode) override;
  void CloseFile(WiiFile* file) override;
  int isEmpty(WiiFile*) override { return 0; }
  int Modified(WiiFile*) override { return 0; }
  int Created(WiiFile*) override { return 0; }
  unsigned int Read(WiiFile* file, char* buffer, unsigned int count) override;
  unsigned int Write(WiiFile*, void*, unsigned int count) override { return count; }
  // No row reader on the disc: an empty row, so a caller reads no byte it never wrote.
  int GetRow(WiiFile*, char* buffer, int size) override {
    if (buffer && size > 0) buffer[0] = '\0';
    return 0;
  }
  unsigned int Seek(WiiFile* file, unsigned int position, int whence) override;
  unsigned int Length(WiiFile* file) override;
  unsigned int DiskOffset(WiiFile* file) override;
  void* Load(const char* name, unsigned int* size) override;
  int ReadIOP(WiiFile*, void*, int) override { return 0; }
  void SetErrorCB(ContentErrorCB callback, void* user) override;
  void SetReturnOnError(int flag) override { mReturnOnError = u32(flag); }

 private:
  ContentErrorCB mErrorCB = nullptr;
  void* mErrorUser = nullptr;
  u32 mReturnOnError = 0;
};
