// Turns identifiers back into text for messages. Get answers every lookup with
// the identifier in hexadecimal: names are not kept for it. The names a
// message must show are kept in the one store of written names
// (core/NamesGiven.h), which Keep and Find reach. Main thread only.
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

  // Keeps the text as the identifier's name, with no file (NamesGiven_Keep):
  // true when it is kept (or an earlier text was kept for it, which stays);
  // false for identifier 0, an empty text, or once the store is full.
  bool Keep(Crc32 id, const char* text);
  // The text kept for the identifier (NamesGiven_Text), or null.
  const char* Find(Crc32 id) const;

 private:
  u32 m_nextBuffer;
  char m_buffers[kBufferCount][kBufferSize];
};

typedef Singleton<ReverseCrc32Mgr, ReverseCrc32Mgr::kLongevity> ReverseCrc32MgrSingleton;

}  // namespace Ostvale
