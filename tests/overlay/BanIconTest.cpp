// The home-button ban icon streams: the menu's wait ends once it has loaded.
#include <vector>

#include "data/TexRom.h"
#include "overlay/Overlay.h"
#include "render/GLContext.h"
#include "render/TexRomStr.h"
#include "tests/fixtures/GLContext.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/StreamFiles.h"

namespace ban_icon_test {

constexpr u32 kIcon = 0x5150;

class BanIcon : public StreamFilesTest {
 protected:
  void SetUp() override {
    StreamFilesTest::SetUp();
    GLContext_CreateNoPixelsForTests();
    std::vector<u8> texture(TEXROM_HEADER_SIZE + 256, 0);  // 8 x 8 texels of 8 bits
    texture[1] = 0x80;
    texture[7] = 8, texture[9] = 8;
    files[3][kIcon] = texture;
    // Slot 3 is the type the icon is filed and looked up under, so its record size is the one made
    // to hold a TexRomStr.
    const StreamDataTypeInfo types[STREAM_NUM_TYPES] = {
        {4, 16}, {4, 16}, {4, 16}, {4, StreamRecordBytes(sizeof(TexRomStr))}, {4, 16}, {4, 16}, {4, 16}, {4, 16}};
    OutputCapture quiet;
    Start(types);
  }
  void TearDown() override {
    GLContext_DestroyForTests();
    StreamFilesTest::TearDown();
  }
};

TEST_F(BanIcon, TheFirstCallStreamsTheIconAndLaterOnesAnswerOnceItIsIn) {
  Overlay overlay;
  EXPECT_EQ(overlay.LoadHBMBanIcon(int(kIcon)), 0);
  // The icon needs a frame that lets the read finish: after Frame(0) the second call still answers
  // 0, and after a default Frame() the third answers 1.
  Frame(0);  // the read still queued
  EXPECT_EQ(overlay.LoadHBMBanIcon(int(kIcon)), 0);
  Frame();
  EXPECT_EQ(overlay.LoadHBMBanIcon(int(kIcon)), 1);
  overlay.FreeHBMBanIcon();
  EXPECT_EQ(overlay.mpHBMBanIcon, nullptr);
  // Freeing clears the overlay's pointer at once, but the stream entry is only expected to be gone
  // after another frame.
  Frame();
  EXPECT_EQ(StreamMgr::FindEntry(kIcon, 3), nullptr);
}

}  // namespace ban_icon_test
