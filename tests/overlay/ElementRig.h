// Stages for the element classes: the overlay rig with the GL layer up over a
// GX that draws no pixels, and what an element's drawing sent; one with the
// text manager over a TrueType font and a bitmap font of the test's own; one
// with the stream manager serving textures baked for the test; and a frame of
// pixels of what an element draws.
#pragma once
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "core/BigEndian.h"
#include "data/TexRom.h"
#include "render/Fontset.h"
#include "render/GLTextMgrDesc.h"
#include "render/GLUtil.h"
#include "render/TexRomStr.h"
#include "render/glTextMgr.h"
#include "tests/core/MemTestUtil.h"
#include "tests/fixtures/DiscLayer.h"
#include "tests/fixtures/DrawnCalls.h"
#include "tests/fixtures/GLContext.h"
#include "tests/fixtures/IconFont.h"
#include "tests/fixtures/StreamFiles.h"
#include "tests/fixtures/TempDisc.h"
#include "tests/overlay/OverlayRig.h"
#include "tests/sdk/GXTestUtil.h"

namespace element_rig {

using overlay_rig::Id;

// The strips an element's RenderElement sent.
inline std::vector<DrawnStrip> Strips(OverlayElement* e) {
  _glVertexArray_Reset();
  return DrawnCalls_Capture([e] { e->RenderElement(); }).strips;
}

// Each test on fresh heaps: the stream manager's blocks are large.
class GLOverlayRig : public overlay_rig::OverlayRig {
 protected:
  void SetUp() override {
    ResetMemory();
    OverlayRig::SetUp();
    OutputCapture quiet;
    GLContext_CreateNoPixelsForTests();
  }
  void TearDown() override {
    EXPECT_TRUE(Overlay_Check(Overlay::mpOverlay)) << "the overlay's stores";
    {
      OutputCapture quiet;
      Overlay::Destroy();
      glTextMgr::Destroy();
    }
    GX_SetCallLog(FALSE);
    GLContext_DestroyForTests();
    OverlayRig::TearDown();
  }
};

// The text manager ready over DejaVu Sans Mono at sizes 20, 16 and 16.
class TextRig : public GLOverlayRig {
 protected:
  void SetUp() override {
    GLOverlayRig::SetUp();
    OutputCapture quiet;
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", std::ios::binary);
    std::stringstream font;
    font << in.rdbuf();
    disc.Add("mono.ttf", font.str());
    DiscLayer_Create(disc);
    std::strncpy(settings.file, "mono", sizeof settings.file);
    settings.bigSize = 20;
    settings.normalSize = 16;
    settings.smallSize = 16;
    glTextMgr::Create(&settings);
    glTextMgr::Update(0);
    ASSERT_TRUE(glTextMgr::IsReady());
    set = Fontset_New2("icons", icons.tex(), 77, icons.glyphs);
    ASSERT_NE(set, nullptr);
    glTextMgr::AddFont(set);
  }
  void TearDown() override {
    EXPECT_TRUE(Overlay_Check(Overlay::mpOverlay)) << "the overlay's stores";
    {
      OutputCapture quiet;
      Overlay::Destroy();
      glTextMgr::Destroy();
    }
    if (set) Fontset_Delete(set);
    set = nullptr;
    DiscLayer_Destroy();
    GLOverlayRig::TearDown();
  }

  // The lines the text manager printed last.
  static std::u16string Printed() {
    std::u16string out;
    for (u32 i = 0; i < glTextMgr::GetLineCount(); ++i)
      out += (i ? u"\n" : u"") + std::u16string(glTextMgr::GetLine(i));
    return out;
  }

  TempDisc disc;
  GLTextMgrDesc settings = {};
  IconFont icons;
  Fontset* set = nullptr;
};

// An 8-texel-wide texture of the given height, as baked, with room for the
// two bytes a texel the GL layer reads of it.
inline std::vector<u8> BakedTexture(u16 height) {
  std::vector<u8> b(TEXROM_HEADER_SIZE + 16u * height);
  TexRom* t = reinterpret_cast<TexRom*>(b.data());
  b[1] = 0x80;  // 8 bits per texel
  t->width = 8;
  t->height = height;
  return b;
}

// Textures baked as stream type 3 and served on demand: each Frame serves
// the queued reads and runs the stream manager once.
class StreamRig : public StreamFilesTestOf<GLOverlayRig> {
 protected:
  void StartStreams() {
    const StreamDataTypeInfo types[STREAM_NUM_TYPES] = {
        {4, 16}, {4, 16}, {4, 16}, {16, StreamRecordBytes(sizeof(TexRomStr))}, {4, 16}, {4, 16}, {4, 16}, {4, 16}};
    OutputCapture quiet;
    Start(types);
  }
  // Elements go first: they let go of their entries.
  void TearDown() override {
    EXPECT_TRUE(Overlay_Check(Overlay::mpOverlay)) << "the overlay's stores";
    {
      OutputCapture quiet;
      Overlay::Destroy();
    }
    StreamFilesTestOf::TearDown();
  }
  // Stream frames until done() holds, at most 20; whether it holds.
  template <class F>
  static bool FramesUntil(F done) {
    for (int i = 0; i < 20 && !done(); ++i) Frame();
    return done();
  }
};

// One frame of what draw() sends, as pixels, with plain grey textures of the
// given names bound: the rig's GX draws no pixels otherwise. With
// GX_TEST_DUMP=dir the frame is written there under the name.
struct GreyTexture {
  u32 name;
  u8 grey;
};
inline GXFrame PixelFrame(std::initializer_list<GreyTexture> textures, const std::function<void()>& draw,
                          const char* name) {
  static u8 texels[8][32];
  int n = 0;
  for (const GreyTexture& t : textures) {
    if (n == 8) break;
    std::memset(texels[n], t.grey, sizeof texels[n]);
    glBindTexture(GL_TEXTURE_2D, t.name);
    glTexImage2D(GL_TEXTURE_2D, 0, 0, 8, 4, 0, GX_TF_I8, 0, texels[n++]);
  }
  GX_SetNoPixels(FALSE);
  std::vector<u8> xfb(GX_XFB_BYTES);
  GXSetCopyClear(GXColor{0, 0, 0, 0}, 0xFFFFFF);
  GXCopyDisp(xfb.data(), GX_TRUE);
  GL_PushOrtho();
  // As the overlay's layer pass draws an element.
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
  glEnable(GL_TEXTURE_2D);
  draw();
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  glTextMgr::Render(nullptr);
  GL_PopOrtho();
  GXFrame f = CopyFrame(xfb.data());
  GX_KeepXfbImages(FALSE);
  GX_SetNoPixels(TRUE);
  f.Dump(name);
  return f;
}

}  // namespace element_rig
