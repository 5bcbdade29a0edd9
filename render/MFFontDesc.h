// The "font" descriptor: a bitmap font's texture and glyph rectangles.
#pragma once
#include <cstddef>

#include "core/BigEndian.h"
#include "core/XML.h"

struct TexRom;

struct MyBitmapST {
  be_u32 code;
  be_f32 s0, t0, s1, t1;
};

enum : u32 { MFFONT_GLYPHS = 320 };

struct MFFontDesc {
  char name[256];
  be_u32 textureId;
  be_Ptr32<TexRom> texture;  // set by the fix-up
  u8 reserved[8];
  MyBitmapST glyphs[MFFONT_GLYPHS];
};
static_assert(sizeof(MyBitmapST) == 20);
static_assert(sizeof(MFFontDesc) == 6672 && offsetof(MFFontDesc, glyphs) == 272);

int MFFontDesc_ParseXML(XML* xml, void* record);
// A record read from a binary file: its texture word cleared.
void MFFontDesc_FlipEndian(void* record);
// Once per record: the glyph rectangles become texture coordinates of the
// texture the record names; a record whose texture is not loaded waits.
// `textures` is the file the texture is read from, named when it is not there.
void MFFontDesc_Fixup(void* record, const char* textures = nullptr);
void MFFontDesc_FixupWith(MFFontDesc* font, TexRom* texture, const char* textures = nullptr);
