#include "core/ReverseCrc32Mgr.h"

#include <cstdio>
#include <cstring>

namespace Ostvale {

ReverseCrc32Mgr::ReverseCrc32Mgr()
    : m_nextBuffer(0), m_buffers{}, m_keptCount(0), m_keptTextUsed(0), m_keptIds{}, m_keptAt{}, m_keptText{} {}

const char* ReverseCrc32Mgr::Get(Crc32 id) {
  char* text = m_buffers[m_nextBuffer];
  m_nextBuffer = (m_nextBuffer + 1) % kBufferCount;
  std::snprintf(text, kBufferSize, "0x%08x(reverse lookup n/a)", id.GetValue());
  return text;
}

void ReverseCrc32Mgr::Add(Crc32, const char*) {}

void ReverseCrc32Mgr::Add(const char* text) { (void)Crc32(text); }

bool ReverseCrc32Mgr::Keep(Crc32 id, const char* text) {
  if (id.GetValue() == 0 || !text || !text[0]) return false;
  if (Find(id)) return true;
  const size_t bytes = std::strlen(text) + 1;
  if (m_keptCount >= kKeptNames || bytes > kKeptText - m_keptTextUsed) return false;
  std::memcpy(m_keptText + m_keptTextUsed, text, bytes);
  m_keptIds[m_keptCount] = id.GetValue();
  m_keptAt[m_keptCount++] = u16(m_keptTextUsed);
  m_keptTextUsed += u32(bytes);
  return true;
}

const char* ReverseCrc32Mgr::Find(Crc32 id) const {
  for (u32 i = 0; i < m_keptCount; ++i)
    if (m_keptIds[i] == id.GetValue()) return m_keptText + m_keptAt[i];
  return nullptr;
}

}  // namespace Ostvale
