/*
 * Turns chains of parameter records into the fields of a component block and checks the stored
 * bytes, then checks which chains pass validation. Most tests run Component_InitStruct over a
 * zeroed block with the probe rows and read values back at fixed byte offsets, so those offsets
 * must follow the layout of the probe rows. Several tests apply more than one chain to the same
 * block, and each step then starts from what the previous one left. The last test uses no block:
 * it passes chains straight to ComponentHeader_CheckChain after registering the probe type.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "entity/ComponentStruct.h"
#include "tests/core/MemTestUtil.h"
#include "tests/entity/ArchetypeProbe.h"

namespace component_struct_test {

namespace {

// Both helpers take a byte offset into the block and read big-endian, the order in which the
// fields are stored.
f32 F(const u8* block, u32 at) { return BE_Read<f32>(block + at); }
u32 U(const u8* block, u32 at) { return BE_Read<u32>(block + at); }

class ComponentStructTest : public testing::Test {
 protected:
  void SetUp() override { Mem_Init(); }
  // Applies the chain to the block with the probe rows; returns what was printed.
  std::string Apply(const std::vector<ChainRecord>& records, u32 blockSize = kProbeBlock) {
    // The chain lives only until Apply returns, so a test that looks at stored list pointers has
    // to build and keep its own.
    GameBytes chain(Chain(records));
    OutputCapture out;
    Component_InitStruct(block, blockSize, chain.Chain(), kProbeRowCount, kProbeRows, 0, 0, 0);
    return out.Take();
  }
  // Starts at zero for each test, since gtest makes a new fixture object every time; a field that
  // still reads 0 was not written.
  u8 block[kProbeBlock] = {};
};

TEST_F(ComponentStructTest, EveryParameterTypeStoresItsPayload) {
  ImageBuilder list;
  list.U32(2).U32(3).U32(5);
  std::vector<ChainRecord> records = {
      {AtId("speed"), 1, 0, Floats({1.5f})},      {AtId("word"), 1, 0, Words({0xDEADBEEF})},
      {AtId("dir"), 1, 0, Floats({1, 2, 3})},     {AtId("place"), 1, 0, Floats({1, 2, 3, 4, 5, 6, 7})},
      {AtId("turn"), 1, 0, Floats({180})},        {AtId("cone"), 1, 0, Floats({60})},
      {AtId("half"), 1, 0, Floats({120})},        {AtId("tint"), 1, 0, Words({0x00FF8000})},
      {AtId("kinds"), 1, 0, list.Vector()},       {AtId("label"), 1, 0, {'h', 'i', 0, 0}},
      {AtId("other"), 1, 0, Words({0x01020304})}, {AtId("raw"), 1, COMPONENTHEADER_LAST, Floats({-2})},
  };
  // Empty output means that no record was refused or cut.
  EXPECT_EQ(Apply(records), "");
  EXPECT_EQ(F(block, 0), 1.5f);
  EXPECT_EQ(U(block, 4), 0xDEADBEEFu);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(F(block, 8 + 4 * i), f32(i + 1));
  for (int i = 0; i < 7; ++i) EXPECT_EQ(F(block, 20 + 4 * i), f32(i + 1));
  // Angles are given in degrees and stored in radians: 180 becomes pi.
  EXPECT_FLOAT_EQ(F(block, 76), 3.1415926f);
  // A cone is stored as the cosine of its angle, cos 60 = 0.5; the row below halves the angle
  // first, so 120 gives the same value.
  EXPECT_NEAR(F(block, 80), 0.5f, 1e-6);
  EXPECT_NEAR(F(block, 84), 0.5f, 1e-6);
  // The lowest byte comes first: 0x00FF8000 gives 0x00, 0x80, 0xFF, stored as fractions of 255.
  EXPECT_EQ(F(block, 88), 0.0f);
  EXPECT_EQ(F(block, 92), 128.0f / 255.0f);
  EXPECT_EQ(F(block, 96), 1.0f);
  // The payload is a count of 2, then 3 and 5; each value sets the bit of that number, and the
  // count sets none.
  EXPECT_EQ(U(block, 124), (1u << 3) | (1u << 5));
  EXPECT_STREQ(reinterpret_cast<const char*>(block + 128), "hi");
  EXPECT_EQ(U(block, 148), 0x01020304u);
  EXPECT_EQ(F(block, 144), -2.0f);
}

// The payload bytes form the big-endian word 0x80FF4000, so the four floats come from 0x00, 0x40,
// 0xFF and 0x80 in that order.
TEST_F(ComponentStructTest, ColourWithAlphaTakesTheBytesFromLeastSignificant) {
  Apply({{AtId("glow"), 1, COMPONENTHEADER_LAST, {128, 255, 64, 0}}});
  EXPECT_EQ(F(block, 100), 0.0f);
  EXPECT_EQ(F(block, 104), 64.0f / 255.0f);
  EXPECT_EQ(F(block, 108), 1.0f);
  EXPECT_EQ(F(block, 112), 128.0f / 255.0f);
}

TEST_F(ComponentStructTest, AFlagRecordChangesOnlyItsMask) {
  BE_Write<u32>(block + 72, 0xF0F7);
  Apply({{AtId("flags"), 1, COMPONENTHEADER_LAST, Words({0})}});
  // The mask covers 0x6: a zero payload clears those two bits and keeps the rest.
  EXPECT_EQ(U(block, 72), 0xF0F1u);
  Apply({{AtId("flags"), 1, COMPONENTHEADER_LAST, Words({0x100})}});
  // 0x100 shares no bit with the mask yet sets both of its bits, so the payload counts as zero or
  // nonzero and is not copied in.
  EXPECT_EQ(U(block, 72), 0xF0F7u);
}

TEST_F(ComponentStructTest, TheWalkStopsAtAHeaderAtTheLastRecordAndAtADistanceOfZero) {
  // A chain that starts with a component header changes nothing.
  Apply({{AtId("cmp"), 0, 0, Words({AtId("probe")})}, {AtId("word"), 1, COMPONENTHEADER_LAST, Words({1})}});
  EXPECT_EQ(U(block, 4), 0u);
  // An unknown key is skipped; the records after it still apply, up to the
  // next component's header.
  Apply({{AtId("nosuch"), 1, 0, Words({9})},
         {AtId("word"), 1, 0, Words({2})},
         {AtId("cmp2"), 0, 0, Words({AtId("probe")})},
         {AtId("speed"), 1, COMPONENTHEADER_LAST, Floats({9})}});
  EXPECT_EQ(U(block, 4), 2u);
  EXPECT_EQ(F(block, 0), 0.0f);
  // The record flagged last is applied and ends the chain.
  Apply({{AtId("word"), 1, COMPONENTHEADER_LAST, Words({3})}, {AtId("speed"), 1, 0, Floats({9})}});
  EXPECT_EQ(U(block, 4), 3u);
  EXPECT_EQ(F(block, 0), 0.0f);
  // A record whose distance is 0 would name itself next: it ends the chain.
  ImageBuilder b = Chain({{AtId("word"), 1, 0, Words({4})}, {AtId("speed"), 1, 0, Floats({9})}});
  // The distance to the next record is the 16-bit value at byte 6 of the 8-byte header.
  b.Patch16(6, 0);
  GameBytes chain(b);
  Component_InitStruct(block, kProbeBlock, chain.Chain(), kProbeRowCount, kProbeRows, 0, 0, 0);
  EXPECT_EQ(U(block, 4), 4u);
  EXPECT_EQ(F(block, 0), 0.0f);
}

TEST_F(ComponentStructTest, ListsPointIntoTheChain) {
  ImageBuilder list;
  list.U32(1).U32(AtId("a"));
  GameBytes chain(Chain({{AtId("targets"), 1, 0, list.Vector()}, {AtId("grid"), 1, COMPONENTHEADER_LAST, Words({0})}}));
  Component_InitStruct(block, kProbeBlock, chain.Chain(), kProbeRowCount, kProbeRows, 0, 0, 0);
  // The list is not copied: the field holds the console address of the payload, count word
  // included, just past the 8-byte header. The first record takes 8 + 8 bytes, so the second
  // payload starts at 16 + 8.
  EXPECT_EQ(OS_FromConsole(U(block, 116)), chain.Data() + 8);
  EXPECT_EQ(OS_FromConsole(U(block, 120)), chain.Data() + 16 + 8);
}

// A box holds six floats: the word after it keeps its value. A string stops
// at the block's end. Payloads that overrun their record are refused.
TEST_F(ComponentStructTest, StoresStayInsideTheBlockAndReadsInsideTheRecord) {
  BE_Write<u32>(block + 72, 0x77);
  EXPECT_EQ(Apply({{AtId("box"), 1, COMPONENTHEADER_LAST, Floats({1, 2, 3, 4, 5, 6, 7})}}), "");
  EXPECT_EQ(F(block, 68), 6.0f);
  EXPECT_EQ(U(block, 72), 0x77u);

  std::vector<u8> longText(40, 'x');
  longText.push_back(0);
  // The block is declared as 136 bytes and the label starts at 128, which leaves room for seven
  // characters and the terminator.
  std::string said = Apply({{AtId("label"), 1, COMPONENTHEADER_LAST, longText}}, 136);
  EXPECT_NE(said.find("cut"), std::string::npos);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block + 128)), std::string(7, 'x'));

  // The word row at 152 does not fit a 152-byte block; a vector payload of
  // one float runs into the next record.
  said = Apply({{AtId("extra"), 1, 0, Words({5})},
                {AtId("dir"), 1, 0, Floats({1}), 12},
                {AtId("speed"), 1, COMPONENTHEADER_LAST, Floats({8})}},
               152);
  EXPECT_EQ(U(block, 152), 0u);
  EXPECT_EQ(F(block, 8), 0.0f);
  // A refused record does not end the walk; the one after it is still applied.
  EXPECT_EQ(F(block, 0), 8.0f);
  EXPECT_NE(said.find("outside"), std::string::npos);
  EXPECT_NE(said.find("too short"), std::string::npos);
}

// Each case: a chain of one probe component and whether it may be read.
TEST_F(ComponentStructTest, CheckChainKeepsEveryReadInsideTheChain) {
  // The checker can only measure payloads of a registered component type, so the manager and the
  // probe type must exist before the first case.
  ArchetypeMgr::Create();
  ArchetypeProbe_Register();
  const ChainRecord head = {AtId("c"), 0, 0, Words({AtId("probe")})};
  const u8 last = COMPONENTHEADER_LAST;
  struct Case {
    const char* what;
    std::vector<ChainRecord> records;
    u32 cut;  // bytes taken off the end
    int ok;
  };
  // The head record takes 12 bytes and an empty record 8, so cutting 1 from 20 breaks the second
  // header, and cutting 9 leaves 11, which breaks the head's type word. Unknown keys and
  // unregistered types pass because no row says how much payload to expect.
  const std::vector<Case> cases = {
      {"whole", {head, {AtId("dir"), 1, last, Floats({1, 2, 3})}}, 0, 1},
      {"last payload cut", {head, {AtId("dir"), 1, last, Floats({1, 2, 3})}}, 1, 0},
      {"header cut", {head, {AtId("dir"), 1, last, {}}}, 1, 0},
      {"type word cut", {head, {AtId("dir"), 1, last, {}}}, 9, 0},
      {"next past the end", {head, {AtId("word"), 1, 0, Words({1}), 400}, {AtId("word"), 1, last, Words({1})}}, 0, 0},
      {"shorter than a header", {head, {AtId("word"), 1, 0, {}, 4}, {AtId("word"), 1, last, Words({1})}}, 0, 0},
      {"short payload", {head, {AtId("place"), 1, 0, Floats({1})}, {AtId("word"), 1, last, Words({1})}}, 0, 0},
      {"list count past the end", {head, {AtId("targets"), 1, last, Words({3, 1, 2})}}, 0, 0},
      {"list that fits", {head, {AtId("kinds"), 1, last, Words({2, 1, 2})}}, 0, 1},
      {"string without end", {head, {AtId("label"), 1, last, {'a', 'b'}}}, 0, 0},
      {"unknown key", {head, {AtId("nosuch"), 1, last, {}}}, 0, 1},
      {"unregistered type", {{AtId("c"), 0, 0, Words({1})}, {AtId("dir"), 1, last, {}}}, 0, 1},
      {"header without type", {{AtId("c"), 0, last, {}}}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageBuilder b = Chain(c.records);
    OutputCapture out;
    // EXPECT, not ASSERT: a failing case must not skip the remaining ones or the Destroy below.
    EXPECT_EQ(ComponentHeader_CheckChain(reinterpret_cast<const ComponentHeader*>(b.Data()), u32(b.Size() - c.cut)),
              c.ok);
  }
  ArchetypeMgr::Destroy();
}

}  // namespace

}  // namespace component_struct_test
