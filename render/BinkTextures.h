// Movie frames drawn straight from the video kit's linear decode planes: each
// plane is an I8 texture over its own memory, and an IA8 "swizzler" texture of
// offsets turns the graphics processor's tiled read into the linear pixel.
// Four TEV stages convert Y, Cb, Cr (BT.601 studio range) to RGB and take A.
#pragma once
#include "sdk/gx/GX.h"
#include "sdk/video/Bink.h"

struct BINKFRAMETEXTURES {
  BINKFRAMEBUFFERS frameBuffers;  // filled by BinkGetFrameBuffersInfo, completed by Create_Bink_textures
  GXTexObj planeTex[2][4];        // per decode buffer: Y, Cr, Cb, A
  u8* block;                      // every plane and both swizzlers, or null
  u32 frameSize;                  // bytes of one decode buffer's planes
  u32 ySwizWidth, ySwizHeight;
  u32 crcbSwizWidth, crcbSwizHeight;
  GXTexObj ySwizzler;
  GXTexObj crcbSwizzler;
};

// 1 on success; 0 when the Y pitch is above 1,024 or the block cannot be had.
int Create_Bink_textures(BINKFRAMETEXTURES* t);
void Draw_Bink_textures(BINKFRAMETEXTURES* t, unsigned width, unsigned height, int premultiply, int hasAlpha, float x,
                        float y, float z, float scaleX, float scaleY, float alpha);
void Free_Bink_textures(BINKFRAMETEXTURES* t);

// The layout steps, open to tests.
struct BinkLayout {
  u32 yBytes, aBytes, cBytes;  // one plane each, rounded up to 128
  u32 frameSize;
  u32 ySwizWidth, crcbSwizWidth;
  u32 ySwizBytes, crcbSwizBytes;
  u32 blockBytes;
};
// 0 when the Y pitch is above 1,024.
int calc_layout(const BINKFRAMEBUFFERS* fb, BinkLayout* out);
// Swizzler width for a plane `planeWidth` texels wide.
u32 Bink_SwizzlerWidth(u32 planeWidth);
// Offsets of a w x 4 swizzler in linear order, two bytes (s, t) a texel.
void fill_offset_buffer(u8* offsets, u32 n, u32 w);
// Linear w x 4 IA8 texels into the processor's 4 x 4 tiles.
void swizzle_offsets(const u8* linear, u8* tiled, u32 w);
void make_swizzler(u8* memory, GXTexObj* texture, u32* width, u32* height, u32 planeWidth);
// The alpha byte of an alpha factor.
u8 Bink_AlphaByte(float alpha);
