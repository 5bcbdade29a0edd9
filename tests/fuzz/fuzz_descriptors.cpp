// Descriptor files from disc, in either form: a first word of 0x1BADBABE is
// read as a binary file, anything else as XML, as the database's handler
// does. A fresh registry with the test types is made and destroyed for every
// input, and every record it keeps is read in full.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/BigEndian.h"
#include "tests/entity/DescProbe.h"
#include "tests/fixtures/StoreWalk.h"

namespace {

int ParseOwn(XML* xml, void* record) {
  int v = 0;
  XML_Tag1i(xml, "v", &v);
  BE_Write<s32>(record, v);
  return v;
}

void Touch(const void* p, u32 n) {
  volatile u8 sink = 0;
  const u8* b = static_cast<const u8*>(p);
  for (u32 i = 0; i < n; ++i) sink = sink + b[i];
}

void ReadAll(const char* type, u32 size) {
  void* found[64];
  int n = DescMgr::FindAllByType(int(Id(type)), found, 64);
  for (int i = 0; i < n; ++i) Touch(found[i], size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  Mem_Init();
  DescMgr::Create(0x50000);
  if (!DescMgr::mpMgr) std::abort();
  DescProbe_Register();
  DescMgr::RegisterType(int(Id("own")), "own", ParseOwn, nullptr, 4, nullptr, 0, nullptr);

  std::vector<char> file(data, data + size);  // exact size, no terminator
  if (size >= 4 && BE_Read<u32>(file.data()) == DescMgr::BINARY_MAGIC)
    DescMgr::LoadFile(file.data(), int(size));
  else
    DescMgr::AddXML(file.data(), int(size), 7);

  ReadAll("probe", kProbeSize);
  ReadAll("tiny", 4);
  ReadAll("own", 4);
  DescMgr::Fixup();
  DescMgr::Flush(7);
  if (Mem_iPushed != 0) std::abort();  // every path gives the heap back
  if (!Heap_Check(DescMgr::mpMgr->heap) || !MemPool_Check(DescMgr::mpMgr->headerPool)) std::abort();
  DescMgr::Destroy();
  if (!GameHeapsSound()) std::abort();
  return 0;
}
