// String files from disc: the same bytes are read as a record-form file and
// as a text file by a fresh string manager, then every kept text is read and
// one line is expanded; the manager and its heap go at the end of each input.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/BigEndian.h"
#include "data/StringMgr.h"
#include "tests/fixtures/StoreWalk.h"

namespace {

volatile u32 gSink;

void ReadTexts(const StringMgr* mgr, const u8* data, size_t size) {
  // Identifiers taken from the input, so record-form keys are hit too.
  for (size_t at = 4; at + 4 <= size && at < 256; at += 4) {
    const char16_t* s = mgr->GetString(BE_Read<u32>(data + at));
    while (*s) gSink = gSink + *s++;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (size > (1u << 18)) return 0;
  std::unique_ptr<u8[]> bytes(new u8[size ? size : 1]);
  if (size) std::memcpy(bytes.get(), data, size);
  StringMgr* mgr = new StringMgr(16, 64);
  if (!mgr) return 0;
  mgr->LoadStrings2Mem(bytes.get(), u32(size));
  mgr->ParseStrings2Mem(bytes.get(), u32(size));
  ReadTexts(mgr, bytes.get(), size);

  std::unique_ptr<char[]> line(new char[size + 1]);
  if (size) std::memcpy(line.get(), data, size);
  line[size] = 0;
  char out[256];
  mgr->ParseString(out, sizeof out, line.get());
  gSink = gSink + u8(out[0]);
  if (!mgr->Check()) std::abort();
  delete mgr;
  if (!GameHeapsSound()) std::abort();
  return 0;
}
