// Turns identifiers back into text for messages. Get answers every lookup with
// the identifier in hexadecimal: names are not kept for it. The few names a
// message must show (the script functions the disc's data names, which a
// missing function's message says) are kept apart, in a table of fixed size
// filled as the data is read. Main thread only.
#pragma once
#include "core/Crc32.h"
#include "core/Mem.h"
#include "core/Singleton.h"

namespace Ostvale {

class ReverseCrc32Mgr {
 public:
  MEM_CLASS_ALLOC
  enum { kLongevity = 5, kBufferCount = 16, kBufferSize = 64, kKeptNames = 256, kKeptText = 8192 };

  ReverseCrc32Mgr();

  // "0x%08x(reverse lookup n/a)" in the next of 16 buffers, so a returned text
  // stays valid for the next 15 calls.
  const char* Get(Crc32 id);
  void Add(Crc32 id, const char* text);
  void Add(const char* text);

  // Keeps the text as the identifier's name: true when it is kept (or an
  // earlier text was kept for it, which stays); false for identifier 0, an
  // empty text, or once the table or its text room is full.
  bool Keep(Crc32 id, const char* text);
  // The text kept for the identifier, or null.
  const char* Find(Crc32 id) const;

 private:
  u32 m_nextBuffer;
  char m_buffers[kBufferCount][kBufferSize];
  u32 m_keptCount;
  u32 m_keptTextUsed;
  u32 m_keptIds[kKeptNames];
  u16 m_keptAt[kKeptNames];  // offsets into m_keptText
  char m_keptText[kKeptText];
};

static_assert(ReverseCrc32Mgr::kKeptText <= 0x10000, "a kept name's offset fits its u16");

typedef Singleton<ReverseCrc32Mgr, ReverseCrc32Mgr::kLongevity> ReverseCrc32MgrSingleton;

}  // namespace Ostvale
