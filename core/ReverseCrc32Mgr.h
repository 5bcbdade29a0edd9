// Turns identifiers back into text for messages. Names are never kept at run
// time, so every lookup answers with the identifier in hexadecimal.
#pragma once
#include "core/Crc32.h"
#include "core/Mem.h"
#include "core/Singleton.h"

namespace Ostvale {

class ReverseCrc32Mgr {
 public:
  MEM_CLASS_ALLOC
  enum { kLongevity = 5, kBufferCount = 16, kBufferSize = 64 };

  ReverseCrc32Mgr();

  // "0x%08x(reverse lookup n/a)" in the next of 16 buffers, so a returned text
  // stays valid for the next 15 calls.
  const char* Get(Crc32 id);
  void Add(Crc32 id, const char* text);
  void Add(const char* text);

 private:
  u32 m_nextBuffer;
  char m_buffers[kBufferCount][kBufferSize];
};

typedef Singleton<ReverseCrc32Mgr, ReverseCrc32Mgr::kLongevity> ReverseCrc32MgrSingleton;

}  // namespace Ostvale
