#include "core/ReverseCrc32Mgr.h"

#include <cstdio>

namespace Ostvale {

ReverseCrc32Mgr::ReverseCrc32Mgr() : m_nextBuffer(0), m_buffers{} {}

const char* ReverseCrc32Mgr::Get(Crc32 id) {
  char* text = m_buffers[m_nextBuffer];
  m_nextBuffer = (m_nextBuffer + 1) % kBufferCount;
  std::snprintf(text, kBufferSize, "0x%08x(reverse lookup n/a)", id.GetValue());
  return text;
}

void ReverseCrc32Mgr::Add(Crc32, const char*) {}

void ReverseCrc32Mgr::Add(const char* text) { (void)Crc32(text); }

}  // namespace Ostvale
