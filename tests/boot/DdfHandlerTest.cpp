// The database's ".ddf" handler hands both descriptor file forms to the
// registry and frees the buffer. Memory is set up once, as for the registry's
// own tests: its name lookup singleton lives until exit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "boot/DatasetHandlers.h"
#include "core/BigEndian.h"
#include "core/Mem.h"
#include "tests/entity/DescProbe.h"
#include "tests/fixtures/HeapFigures.h"
#include "tests/fixtures/ImageBuilder.h"

namespace ddf_handler_test {

namespace {

void Hand(const std::string& bytes, s32 group) {
  DBFileQEntry entry;
  std::memset(&entry, 0, sizeof entry);
  entry.group = group;
  entry.length = u32(bytes.size());
  entry.buffer = _Mem_Alloc(entry.length + 1);
  std::memcpy(entry.buffer, bytes.data(), bytes.size());
  static_cast<char*>(entry.buffer)[bytes.size()] = 0;
  Dataset_ExtensionCB_ddf(&entry, ".ddf", nullptr);
}

TEST(DdfHandler, BothFormsReachTheRegistryAndTheBufferIsFreed) {
  Mem_Init();
  DescMgr::Create(0x10000);
  ASSERT_EQ(DescProbe_Register(), 2);
  HeapFigures before;
  Hand("<tiny name=\"fromxml\"><v n=\"42\"/></tiny>", 7);
  ImageBuilder bin;
  bin.U32(DescMgr::BINARY_MAGIC).U32(Id("frombin")).U32(Id("tiny")).U32(1).U16(1).U16(0).U32(0).U32(4).U32(9);
  Hand(std::string(reinterpret_cast<const char*>(bin.Data()), bin.Size()), 7);
  Hand("", 7);  // no descriptors, nothing kept
  const void* fromXml = DescMgr::FindName("fromxml", int(Id("tiny")));
  ASSERT_NE(fromXml, nullptr);
  EXPECT_EQ(BE_Read<s32>(fromXml), 42);
  const void* fromBin = DescMgr::FindID(int(Id("frombin")), int(Id("tiny")));
  ASSERT_NE(fromBin, nullptr);
  EXPECT_EQ(BE_Read<s32>(fromBin), 9);
  EXPECT_EQ(HeapFigures().Used(), before.Used());  // records live on the registry's heap
  DescMgr::Destroy();
}

}  // namespace

}  // namespace ddf_handler_test
