/*
 * Checks flip-book textures, which are animated by pointing the alias of a base texture at one
 * frame's texture after another. The first tests build TexRom records in memory, hand them to
 * TexAnimMgr::AddTexRom, step TexAnimMgr::Update and read the alias after each step. The later
 * fixture puts the same kind of record in stream files and also follows the stream entries of the
 * base and its frames. A null alias means that the base image itself shows. Frames are named by
 * texture identifier, so one can only show while a texture of that name exists.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/BigEndian.h"
#include "data/TexRom.h"
#include "render/GLTexture.h"
#include "render/TexAnimMgr.h"
#include "render/TexRomStr.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/StreamFiles.h"
#include "tests/render/GLTestUtil.h"

namespace {

constexpr u32 kBase = 0xB0, kFrame1 = 0xF1, kFrame2 = 0xF2;

// A flip-book texture record: the base image's time and frames {time, id}.
struct FlipBook {
  alignas(32) u8 bytes[sizeof(TexRom)] = {};
  FlipBook(u32 id, f32 time0, std::vector<std::pair<f32, u32>> frames) {
    Put<be_u32>(44, id);
    Put<be_f32>(124, time0);
    // The table runs from byte 52 to the base time at 124, so there is room for 9 frames of 8
    // bytes; a tenth would overwrite that time.
    for (size_t i = 0; i < frames.size(); ++i) {
      Put<be_f32>(52 + 8 * u32(i), frames[i].first);
      Put<be_u32>(56 + 8 * u32(i), frames[i].second);
    }
  }
  template <class T, class V>
  void Put(u32 at, V v) {
    // The assignment to a big-endian type does the conversion, and memcpy then copies the bytes as
    // they are.
    T field;
    field = v;
    std::memcpy(bytes + at, &field, sizeof field);
  }
  // Points into this object, so it holds only while the FlipBook lives and is not moved.
  TexRom* tex() { return reinterpret_cast<TexRom*>(bytes); }
};

class TexAnim : public GLLayer {
 protected:
  void TearDown() override {
    // The manager is static and would carry its animators into the next test; it goes while the
    // textures' layer is still up.
    TexAnimMgr::Destroy();
    GLLayer::TearDown();
  }
  // The frame shown after each of n updates of step dt: 0 for the base image.
  static std::vector<u32> Shown(int n, f32 dt) {
    std::vector<u32> out;
    for (int i = 0; i < n; ++i) {
      TexAnimMgr::Update(dt);
      // The base texture must exist, as the result of the search is used unchecked.
      const TextureObject_t* alias = _glTextureManager_Find(kBase)->alias;
      out.push_back(alias ? alias->name : 0u);
    }
    return out;
  }
};

TEST_F(TexAnim, TwoFramesCycleEachForItsOwnTime) {
  for (u32 name : {kBase, kFrame1, kFrame2}) ASSERT_NE(_glTextureObject_New(name), nullptr);
  FlipBook book(kBase, 0.4f, {{0.9f, kFrame1}, {0.6f, kFrame2}});
  TexAnimMgr::AddTexRom(book.tex());
  ASSERT_NE(TexAnimMgr::FindHelper(kBase), nullptr);
  EXPECT_EQ(TexAnimMgr::FindHelper(kBase)->numFrames, 3);
  // Steps of 0.25: the base shows for 2, frame 1 for 4, frame 2 for 3.
  EXPECT_EQ(Shown(11, 0.25f),
            (std::vector<u32>{0, kFrame1, kFrame1, kFrame1, kFrame1, kFrame2, kFrame2, kFrame2, 0, 0, kFrame1}));
}

TEST_F(TexAnim, AFrameNotStreamedInHoldsThePreviousAndIsTriedAgain) {
  for (u32 name : {kBase, kFrame1}) ASSERT_NE(_glTextureObject_New(name), nullptr);
  FlipBook book(kBase, 0.4f, {{0.9f, kFrame1}, {0.6f, kFrame2}});
  TexAnimMgr::AddTexRom(book.tex());
  EXPECT_EQ(Shown(6, 0.25f), (std::vector<u32>{0, kFrame1, kFrame1, kFrame1, kFrame1, kFrame1}));
  EXPECT_EQ(TexAnimMgr::FindHelper(kBase)->currentFrame, 1);
  // Update 6 failed to find frame 2 and restarted frame 1's clock, so the next three updates reach
  // 0.75 and the fourth, at 1.0, tries again.
  ASSERT_NE(_glTextureObject_New(kFrame2), nullptr);
  // Frame 1 runs its whole time again before frame 2 is tried.
  EXPECT_EQ(Shown(4, 0.25f), (std::vector<u32>{kFrame1, kFrame1, kFrame1, kFrame2}));
}

TEST_F(TexAnim, AFrameTextureDeletedWhileShownIsNeverLeftAsTheAlias) {
  for (u32 name : {kBase, kFrame1}) ASSERT_NE(_glTextureObject_New(name), nullptr);
  FlipBook book(kBase, 0.1f, {{5.0f, kFrame1}});
  TexAnimMgr::AddTexRom(book.tex());
  EXPECT_EQ(Shown(1, 0.25f), (std::vector<u32>{kFrame1}));
  TextureObject_Delete(kFrame1);
  // Frame 1 had nearly 5 seconds left, but the alias must not outlive its texture, so the base
  // shows at once.
  EXPECT_EQ(Shown(1, 0.25f), (std::vector<u32>{0}));
}

TEST_F(TexAnim, RemovingDropsTheAnimatorAndShowsTheBaseAgain) {
  TexAnimMgr::RemoveTexRom(kBase);  // no manager yet
  for (u32 name : {kBase, kFrame1}) ASSERT_NE(_glTextureObject_New(name), nullptr);
  FlipBook book(kBase, 0.1f, {{5.0f, kFrame1}});
  TexAnimMgr::AddTexRom(book.tex());
  TexAnimMgr::RemoveTexRom(0x1234);  // never added
  ASSERT_NE(TexAnimMgr::FindHelper(kBase), nullptr);
  // One step past 0.1 makes frame 1 the alias, so the removal has something to undo.
  Shown(1, 0.25f);
  TexAnimMgr::RemoveTexRom(kBase);
  EXPECT_EQ(TexAnimMgr::FindHelper(kBase), nullptr);
  EXPECT_EQ(_glTextureManager_Find(kBase)->alias, nullptr);
  TexAnimMgr::RemoveTexRom(kBase);
}

TEST_F(TexAnim, MoreThanThirtyTwoTexturesAreRefusedWithAMessage) {
  std::vector<FlipBook> books;
  books.reserve(33);
  // The identifiers run from 0x100 to 0x120, so the book left over after 32 is 0x120, the one
  // named in the message. No frame textures are made, as adding a record does not need them.
  for (u32 i = 0; i < 33; ++i) books.emplace_back(0x100 + i, 1.0f, std::vector<std::pair<f32, u32>>{{1.0f, kFrame1}});
  for (u32 i = 0; i < 32; ++i) TexAnimMgr::AddTexRom(books[i].tex());
  OutputCapture out;
  TexAnimMgr::AddTexRom(books[32].tex());
  EXPECT_NE(out.Take().find("texture 0x00000120 not animated"), std::string::npos);
  EXPECT_EQ(TexAnimMgr::FindHelper(0x120), nullptr);
  TexAnimMgr::AddTexRom(books[0].tex());  // one already there is still taken
  EXPECT_NE(TexAnimMgr::FindHelper(0x100), nullptr);
}

}  // namespace

namespace {

// An 8 by 8 intensity texture, with a flip-book table when frames are given.
std::vector<u8> StreamedTexture(f32 time0 = 0, std::vector<std::pair<f32, u32>> frames = {}) {
  FlipBook book(0, time0, std::move(frames));
  std::vector<u8> b(book.bytes, book.bytes + sizeof book.bytes);
  b[1] = 0x80;  // 8 bits per texel
  // The low bytes of two big-endian sizes; 8 by 8 texels of one byte are the 64 bytes put after
  // the header.
  b[7] = 8, b[9] = 8;
  b.resize(TEXROM_HEADER_SIZE + 64);
  return b;
}

class TexAnimStream : public StreamFilesTestOf<GLLayer> {
 protected:
  void SetUp() override {
    StreamFilesTestOf::SetUp();
    files[3][kBase] = StreamedTexture(0.4f, {{0.9f, kFrame1}, {0.6f, kFrame2}});
    files[3][kFrame1] = StreamedTexture();
    files[3][kFrame2] = StreamedTexture();
    // The tests stream only type 3, so it alone gets records large enough for a TexRomStr.
    const StreamDataTypeInfo types[STREAM_NUM_TYPES] = {
        {4, 16}, {4, 16}, {4, 16}, {8, StreamRecordBytes(sizeof(TexRomStr))}, {4, 16}, {4, 16}, {4, 16}, {4, 16}};
    Start(types);
  }
};

TEST_F(TexAnimStream, AStreamedFlipBookRequestsItsFramesAndLetsThemGoWithIt) {
  TexRomStr* base = TexRomStr::Create(kBase, 0, 0);
  ASSERT_NE(base, nullptr);
  // Only the base was asked for; the count reaches 3 when its arrival has requested both frames.
  // The limit of 10 keeps a failed request from hanging the test.
  for (int i = 0; i < 10 && StreamMgr::GetNumEntries(3) < 3; ++i) Frame();
  TexRomAnimHelper* helper = TexAnimMgr::FindHelper(kBase);
  ASSERT_NE(helper, nullptr);
  EXPECT_EQ(helper->numFrames, 3);
  EXPECT_EQ(StreamMgr::GetNumEntries(3), 3);
  for (int i = 0; i < 4; ++i) Frame();
  std::vector<u32> shown;
  for (int i = 0; i < 9; ++i) {
    TexAnimMgr::Update(0.25f);
    const TextureObject_t* alias = _glTextureManager_Find(kBase)->alias;
    shown.push_back(alias ? alias->name : 0u);
  }
  EXPECT_EQ(shown, (std::vector<u32>{0, kFrame1, kFrame1, kFrame1, kFrame1, kFrame2, kFrame2, kFrame2, 0}));
  base->Delete(0);
  // The test deletes only the base, so the count can reach 0 only if the frames' entries are let
  // go with it.
  for (int i = 0; i < 10 && StreamMgr::GetNumEntries(3) > 0; ++i) Frame();
  EXPECT_EQ(TexAnimMgr::FindHelper(kBase), nullptr);
  EXPECT_EQ(StreamMgr::GetNumEntries(3), 0);
}

TEST_F(TexAnimStream, AnAnimatorStillThereWhenTheStreamManagerGoesTouchesNoEntry) {
  ASSERT_NE(TexRomStr::Create(kBase, 0, 0), nullptr);
  for (int i = 0; i < 10 && StreamMgr::GetNumEntries(3) < 3; ++i) Frame();
  ASSERT_NE(TexAnimMgr::FindHelper(kBase), nullptr);
  StreamMgr::Destroy();  // its entries go with its pools; the sanitizer build checks nothing reads them
  // Destroying the stream manager takes the animation manager down as well, and its animators with
  // it.
  EXPECT_EQ(TexAnimMgr::mpMgr, nullptr);
}

}  // namespace
