/*
 * Checks the code that reads baked records: texture mip levels and palettes, halo fades, an
 * instance's tagged entries and the city grid's instance table. Records are filled in by hand or
 * made by the builders, then viewed through a cast to their struct, so the expected numbers are
 * byte offsets and sizes of the stored layout. The tests share no state, and the instance fixture
 * builds a fresh image for each test, which may therefore patch it freely.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "data/GridDefinition.h"
#include "data/RomHalo.h"
#include "data/RomInstance.h"
#include "data/TexRom.h"
#include "tests/core/MemTestUtil.h"
#include "tests/data/RecordBuilders.h"
#include "tests/fixtures/OutputCapture.h"

namespace {

// Zeroing first matters: the header is the whole input of the functions under test, and a palette
// offset left unset has to read as 0.
TexRom Texture(u32 format, u16 width, u16 height) {
  TexRom t;
  std::memset(&t, 0, sizeof t);
  t.format = format;
  t.width = width;
  t.height = height;
  return t;
}

TEST(TexRom, MipSizesKeepTheTileSizes) {
  struct Case {
    u32 format;
    u16 w, h;
    int level;
    u32 width, height, bytes;
  } cases[] = {
      {0x60434000, 64, 64, 0, 64, 64, 2048}, {0x60434000, 64, 64, 2, 16, 16, 128},
      {0x60434000, 64, 64, 4, 4, 4, 32},  // 8 by 8 in memory
      {0x70848000, 32, 16, 3, 4, 2, 64},  // 8 bpp, 8 by 8
      {0x52048888, 16, 16, 3, 2, 2, 64},  // 32 bpp, 4 by 4
      {0x41838880, 8, 8, 2, 2, 2, 48},    // 24 bpp, 4 by 4
      {0x30100000, 8, 8, 3, 1, 1, 0},     // 1 bpp, no tile: 1 x (1 / 8)
  };
  // Width and height are halved once per level, while the byte count goes by what is stored. At 4
  // bits per texel, level 2 of 64 by 64 is 16 by 16, or 128 bytes; level 4 is 4 by 4 but still
  // takes 32.
  for (const Case& c : cases) {
    TexRom t = Texture(c.format, c.w, c.h);
    EXPECT_EQ(TexRom_MipMapWidth(&t, c.level), c.width) << std::hex << c.format << " level " << c.level;
    EXPECT_EQ(TexRom_MipMapHeight(&t, c.level), c.height) << std::hex << c.format << " level " << c.level;
    EXPECT_EQ(TexRom_MipMapSizeofLevel(&t, c.level), c.bytes) << std::hex << c.format << " level " << c.level;
  }
}

TEST(TexRom, ImagesFollowTheHeaderAndThePaletteFollowsLevelZero) {
  TexRom t = Texture(0x60434000, 64, 64);
  t.paletteOffset = 16;
  EXPECT_EQ(TexRom_MipMapImage(&t, 0) - reinterpret_cast<u8*>(&t), 128);
  // Levels lie one after another behind the 128 byte header: level 0 takes 64 * 64 / 2 = 2048
  // bytes and level 1 takes 32 * 32 / 2 = 512, so level 2 starts after both.
  EXPECT_EQ(TexRom_MipMapImage(&t, 2) - reinterpret_cast<u8*>(&t), 128 + 2048 + 512);
  EXPECT_EQ(TexRom_PaletteOffset(&t), 128u + 2048 + 16);
}

TEST(TexRom, CopyPaletteCopiesTheRangeInBothHalves) {
  // 8 by 8 at 8 bpp: 64 bytes of texels, palette right after them.
  const u32 paletteAt = 128 + 64;
  std::vector<u8> src(paletteAt + 1024), dst(paletteAt + 1024, 0);
  for (size_t i = 0; i < src.size(); ++i) src[i] = u8(i * 7 + 1);
  TexRom head = Texture(0x70848000, 8, 8);
  // The headers go in after the fill, which would otherwise overwrite them; both buffers need one
  // for the palette to be located.
  std::memcpy(src.data(), &head, sizeof head);
  std::memcpy(dst.data(), &head, sizeof head);
  auto* s = reinterpret_cast<TexRom*>(src.data());
  auto* d = reinterpret_cast<TexRom*>(dst.data());
  TexRom_Palettized_CopyPalette(d, s, 10, 4);
  TexRom_Palettized_CopyPalette(d, s, 250, 40);  // cut at the end of the half
  // The palette is 512 entries of two bytes, in halves of 256. The first call copies entries 10 to
  // 13 and 266 to 269, the second 250 to 255 and 506 to 511. Everything else must still be zero.
  for (u32 e = 0; e < 512; ++e) {
    u32 inHalf = e % 256;
    bool copied = (inHalf >= 10 && inHalf < 14) || inHalf >= 250;
    for (u32 k = 0; k < 2; ++k) {
      u32 at = paletteAt + e * 2 + k;
      EXPECT_EQ(dst[at], copied ? src[at] : 0) << "entry " << e;
    }
  }
}

TEST(RomHalo, FadeMovesTowardItsTargetAndClamps) {
  struct Case {
    f32 start, from, to, time, dt, expect;
  } cases[] = {
      {0.9f, 0, 1, 0.5f, 0.1f, 1.0f}, {0.5f, 0, 1, 0.5f, 0.1f, 0.7f}, {0.1f, 1, 0, 0.5f, 0.1f, 0.0f},
      {0.6f, 1, 0, 0.5f, 0.1f, 0.4f}, {1.5f, 0, 1, 0.5f, 0.1f, 1.0f}, {0.3f, 0.5f, 0.5f, 1, 0.1f, 0.5f},
      {0.2f, 0, 1, 0.0f, 0.1f, 1.0f},
  };
  // The step is (to - from) * dt / time, here 0.2 a call: 0.5 becomes 0.7, and 0.9 would reach 1.1
  // but stops at 1. A time of 0 or equal ends give the target at once.
  for (const Case& c : cases) {
    RomHalo halo;
    std::memset(&halo, 0, sizeof halo);
    halo.fade = c.start;
    RomHalo_FadeOn(&halo, c.from, c.to, c.time, c.dt);
    EXPECT_NEAR(f32(halo.fade), c.expect, 1e-6f) << "from " << c.start << " toward " << c.to;
  }
}

class RomInstanceTest : public testing::Test {
 protected:
  // Each entry is a tag and its words. It is declared before rom, which points into its data.
  ImageBuilder image = RomInstanceRecord(
      0x1234, {{0, {0xAAAA, 0x11}}, {2, {0xBBBB, 0x22}}, {14, {}}, {20, {2, 0x51, 0x52}}, {5, {9}}, {14, {0xC0}}});
  RomInstance* rom = reinterpret_cast<RomInstance*>(image.Data());
};

TEST_F(RomInstanceTest, EntriesAreFoundByTag) {
  EXPECT_EQ(RomInstance_Check(rom, u32(image.Size())), 1);
  EXPECT_EQ(rom->id, 0x1234u);
  EXPECT_EQ(rom->archetypeId, 0xA7C4u);
  EXPECT_EQ(V_t(rom->position).y, 2.0f);
  // The name is the second word of the entry's data, 0x11, not the first.
  EXPECT_EQ(RomInstance_MeshName(rom), 0x11u);
  EXPECT_EQ(RomInstance_IcsName(rom), 0x22u);
  auto* children = static_cast<be_u32*>(RomInstance_Children(rom));
  ASSERT_NE(children, nullptr);
  EXPECT_EQ(children[0], 2u);
  EXPECT_EQ(children[2], 0x52u);
  ASSERT_NE(RomInstance_Camera(rom), nullptr);
  EXPECT_EQ(*static_cast<be_u32*>(RomInstance_Camera(rom)), 9u);
  EXPECT_EQ(RomInstance_Light(rom), nullptr);
  EXPECT_EQ(RomInstance_CellInfo(rom), nullptr);
  // The first components entry holds none, so there are none.
  EXPECT_EQ(RomInstance_Components(rom), nullptr);
}

TEST_F(RomInstanceTest, BadEntriesAreRefusedAndNeverWalkedPast) {
  OutputCapture quiet;
  EXPECT_EQ(RomInstance_Check(rom, 100), 0);
  EXPECT_EQ(RomInstance_Check(rom, u32(image.Size()) - 4), 0);  // entries reach past the record
  image.Patch32(108 + 4, 0);                                    // first entry of size 0
  EXPECT_EQ(RomInstance_Check(rom, u32(image.Size())), 0);
  EXPECT_EQ(RomInstance_Camera(rom), nullptr);  // the walk stops there instead of looping
  // The size word sits 4 bytes into an entry, and the entries start at byte 108. With 1000 there
  // even the first entry, which holds the mesh name, is not read.
  image.Patch32(108 + 4, 1000);                 // past the area
  EXPECT_EQ(RomInstance_Check(rom, u32(image.Size())), 0);
  EXPECT_EQ(RomInstance_MeshName(rom), 0u);
}

TEST(GridDefinition, FindsInstancesByIdentifier) {
  ImageBuilder empty = GridRecord({}, {});
  EXPECT_EQ(GridDefinition_FindInstanceIndex(reinterpret_cast<GridDefinition*>(empty.Data()), 5), nullptr);
  ImageBuilder b = GridRecord({0x10, 0x20, 0x30}, {128, 256});
  auto* grid = reinterpret_cast<GridDefinition*>(b.Data());
  EXPECT_EQ(GridDefinition_Sizeof(grid), 16u + 36 + 16);
  CityGridInstance* hit = GridDefinition_FindInstanceIndex(grid, 0x30);
  ASSERT_NE(hit, nullptr);
  // Instances follow the 16 byte header at 12 bytes each, so the third one is 24 bytes in.
  EXPECT_EQ(reinterpret_cast<u8*>(hit) - b.Data(), 16 + 24);
  EXPECT_EQ(GridDefinition_FindInstanceIndex(grid, 0x40), nullptr);
}

}  // namespace
