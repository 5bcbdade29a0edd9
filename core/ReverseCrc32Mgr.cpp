/*
 * Joins this class to the NamesGiven tables: Keep stores a name there and Find reads it back,
 * while Get shows only the number and Add keeps nothing. Get's text is overwritten once
 * kBufferCount further calls have been made.
 */
#include "core/ReverseCrc32Mgr.h"

#include <cstdio>
#include <cstring>

#include "core/NamesGiven.h"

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

bool ReverseCrc32Mgr::Keep(Crc32 id, const char* text) {
  NamesGiven_Keep(id.GetValue(), text, nullptr, 0);
  // NamesGiven_Keep returns nothing, so Find shows whether the identifier has a text, be it this
  // one or an earlier one.
  return id.GetValue() != 0 && text && text[0] && Find(id);
}

const char* ReverseCrc32Mgr::Find(Crc32 id) const { return NamesGiven_Text(id.GetValue()); }

}  // namespace Ostvale
