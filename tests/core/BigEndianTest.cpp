/*
 * Checks that big-endian field types can be laid over a raw memory image, and that the buffer
 * reader and writer stop at their limits. Record gathers the field types in one layout whose
 * offsets are fixed at compile time, and the tests read it from bytes or write it and inspect the
 * bytes. Reader and writer failures are sticky state, so Ok can be asked after a run of calls.
 */
#include <gtest/gtest.h>

#include <cstddef>

#include "core/BigEndian.h"

namespace {

// The sizes are 4 + 2 + 2 + 4 + 12 + 4 + 4 + 1 + 3 = 36 bytes. Reordering or resizing a field
// breaks the asserts below.
struct Record {
  be_u32 id;
  be_u16 flags;
  be_i16 delta;
  be_f32 scale;
  be_V_t pos;
  be_Ptr32<Record> next;
  be_Slot32 slot;
  u8 tag;
  u8 pad[3];
};
static_assert(sizeof(Record) == 36);
static_assert(offsetof(Record, flags) == 4);
static_assert(offsetof(Record, scale) == 8);
static_assert(offsetof(Record, pos) == 12);
static_assert(offsetof(Record, next) == 24);
static_assert(offsetof(Record, slot) == 28);

TEST(BigEndian, FieldsReadTheConsoleByteOrderAtAnOddAddress) {
  alignas(8) u8 image[64] = {};
  u8* odd = image + 1;
  const u8 bytes[] = {0x12, 0x34, 0x56, 0x78, 0xAB, 0xCD, 0xFF, 0xFE, 0x3F, 0xC0, 0x00, 0x00};
  std::memcpy(odd, bytes, sizeof bytes);
  const Record* r = reinterpret_cast<const Record*>(odd);
  EXPECT_EQ(r->id.get(), 0x12345678u);
  EXPECT_EQ(r->flags.get(), 0xABCDu);
  // The bytes FF FE are -2 as a signed 16-bit value, and 3F C0 00 00 below is the IEEE float 1.5.
  EXPECT_EQ(r->delta.get(), -2);
  EXPECT_EQ(r->scale.get(), 1.5f);
}

TEST(BigEndian, RoundTripsEveryType) {
  Record r{};
  r.id = 0xDEADBEEFu;
  r.flags = 0x8001;
  r.delta = -32768;
  r.scale = -0.25f;
  r.pos.set({1.0f, -2.0f, 3.5f});
  r.slot.setId(0xCAFEF00Du);
  const u8* raw = reinterpret_cast<const u8*>(&r);
  EXPECT_EQ(raw[0], 0xDE);
  EXPECT_EQ(raw[3], 0xEF);
  EXPECT_EQ(r.id.get(), 0xDEADBEEFu);
  EXPECT_EQ(r.flags.get(), 0x8001);
  EXPECT_EQ(r.delta.get(), -32768);
  EXPECT_EQ(r.scale.get(), -0.25f);
  V_t v = r.pos;
  EXPECT_EQ(v.y, -2.0f);
  EXPECT_EQ(r.slot.id(), 0xCAFEF00Du);
}

TEST(BigEndian, AddressSlotHoldsTheConsoleAddress) {
  Record* r = static_cast<Record*>(OSAllocFromMEM2ArenaLo(2 * sizeof(Record), 32));
  ASSERT_NE(r, nullptr);
  r[0].next = &r[1];
  u32 addr = r[0].next.addr.get();
  EXPECT_GE(addr, u32(OS_MEM2_BASE));
  EXPECT_EQ(r[0].next.get(), &r[1]);
  r[0].next = nullptr;
  EXPECT_EQ(r[0].next.addr.get(), 0u);
  EXPECT_FALSE(r[0].next);
}

TEST(BigEndian, ReaderRefusesToReadPastItsBuffer) {
  const u8 data[6] = {0, 0, 0, 7, 0xAA, 0xBB};
  BeReader rd(data, sizeof data);
  EXPECT_EQ(rd.U32(), 7u);
  EXPECT_TRUE(rd.Ok());
  EXPECT_EQ(rd.U32(), 0u);  // only two bytes left
  EXPECT_FALSE(rd.Ok());
  // The failed read consumes nothing: the position stays at 4, behind the first value.
  EXPECT_EQ(rd.Pos(), 4u);
  EXPECT_EQ(rd.U8(), 0u);  // stays failed
}

TEST(BigEndian, ReaderAlignsWithinItsBufferAndRefusesAlignmentZero) {
  const u8 data[8] = {};
  BeReader rd(data, sizeof data);
  rd.U8();
  EXPECT_TRUE(rd.Align(4));
  EXPECT_EQ(rd.Pos(), 4u);
  EXPECT_TRUE(rd.Align(4));  // already aligned
  EXPECT_EQ(rd.Pos(), 4u);
  // From 4 the next multiple of 16 is 16, beyond the 8 bytes.
  EXPECT_FALSE(rd.Align(16));  // padding past the end
  BeReader zero(data, sizeof data);
  zero.U8();
  EXPECT_FALSE(zero.Align(0));
  EXPECT_FALSE(zero.Ok());
}

TEST(BigEndian, WriterRefusesToWritePastItsBuffer) {
  u8 out[5] = {1, 1, 1, 1, 1};
  BeWriter wr(out, sizeof out);
  EXPECT_TRUE(wr.U16(0x0102));
  // Three bytes remain and four are needed, so the write is refused whole and the last three bytes
  // keep their 1s.
  EXPECT_FALSE(wr.U32(0xFFFFFFFFu));
  EXPECT_FALSE(wr.Ok());
  const u8 expect[5] = {1, 2, 1, 1, 1};
  EXPECT_EQ(0, std::memcmp(out, expect, 5));
}

}  // namespace
