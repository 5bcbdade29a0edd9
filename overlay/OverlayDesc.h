// The "overlay" descriptor: the look of the fixed parts of the front end
// (fade colour and rates, the skip prompt, the subtitle box, the loading and
// prompt icons, the continue prompt, the title textures, the cursors). One
// record, found by the type's own identifier; big-endian in either form.
#pragma once
#include <cstddef>

#include "core/BigEndian.h"

enum : u32 {
  OVERLAYDESC_TYPE_ID = 0xB9FF3CBE,  // "overlay"
  OVERLAYDESC_ENTRIES = 83,
  OVERLAYDESC_CURSOR_TEXTURES = 4,
  OVERLAYDESC_TITLE_CENTERS = 11,
};

// Subtitle alignment identifiers.
enum : u32 {
  OVERLAY_ALIGN_CENTRE_ID = 0x66D24070,
  OVERLAY_ALIGN_LEFT_ID = 0x35D3B237,
  OVERLAY_ALIGN_RIGHT_ID = 0x4F518D24,
};

struct OverlayDescRect {
  be_f32 x, y, width, height;
};

struct OverlayDesc {
  struct {
    be_f32 inrate, outrate, fulltime;
    be_f32 red, green, blue;
  } fading;
  struct {
    be_f32 x, y, size;
    be_u32 tex, poitex;
    be_f32 width, height;
  } interacttext;
  struct {
    be_f32 y, x, width;
    be_u32 align;
    be_f32 spacing, scale;
  } subtitles;
  struct {
    be_f32 x, y, width, height;
    be_u32 texture, highlight;
  } loadicon;
  struct {
    be_f32 staytime, fadetime;
    be_f32 x, y, width, height;
    be_u32 texture;
  } startmissionprompticon;
  struct {
    be_f32 x, y, width, height;
    be_u32 texture_ps2, texture_wii, text, font;
    be_f32 color[3];  // 0 to 1 once fixed up (written 0 to 255)
    be_f32 alpha;     // likewise
    be_f32 staytime, fadetime;
  } continueprompt;
  struct {
    be_u32 top, bottom;
  } titletextures;
  be_u32 numTitleCenterTextures;
  be_u32 titlecentertexture[OVERLAYDESC_TITLE_CENTERS];
  be_u32 enabletitlebackground, enabletitlecenter;
  struct {
    be_u32 top, bottom;
  } gameovertextures;
  be_f32 centerscalewidth, centerscaleheight, centeryoffset;
  struct {
    be_u32 mesh;
    be_f32 xpos, ypos, zpos, width, height, xangle, yangle, zangle;
  } cursor3d;
  struct {
    be_f32 size, xoffset, yoffset, safeframex, safeframey;
  } cursor;
  be_u32 numCursorTextures;
  struct {
    be_u32 texture, clickedtexture;
  } cursortexture[OVERLAYDESC_CURSOR_TEXTURES];
  be_f32 camswtichfadingtime;
};
static_assert(sizeof(OverlayDesc) == 364);
static_assert(offsetof(OverlayDesc, interacttext) == 24 && offsetof(OverlayDesc, interacttext.poitex) == 40 &&
              offsetof(OverlayDesc, subtitles) == 52 && offsetof(OverlayDesc, loadicon) == 76 &&
              offsetof(OverlayDesc, startmissionprompticon) == 100 && offsetof(OverlayDesc, continueprompt) == 128);
static_assert(offsetof(OverlayDesc, continueprompt.texture_wii) == 148 &&
              offsetof(OverlayDesc, continueprompt.color) == 160 &&
              offsetof(OverlayDesc, continueprompt.alpha) == 172 && offsetof(OverlayDesc, titletextures) == 184 &&
              offsetof(OverlayDesc, numTitleCenterTextures) == 192 &&
              offsetof(OverlayDesc, titlecentertexture) == 196 && offsetof(OverlayDesc, enabletitlebackground) == 240);
static_assert(offsetof(OverlayDesc, gameovertextures) == 248 && offsetof(OverlayDesc, centerscalewidth) == 256 &&
              offsetof(OverlayDesc, cursor3d) == 268 && offsetof(OverlayDesc, cursor) == 304 &&
              offsetof(OverlayDesc, numCursorTextures) == 324 && offsetof(OverlayDesc, cursortexture) == 328 &&
              offsetof(OverlayDesc, camswtichfadingtime) == 360);

// Once, from the root job's descriptor registration.
void OverlayDesc_Register();
// The type's fixup: the continue prompt's colour and alpha from 0-255 to 0-1,
// once per record however often the registry's fixups run.
void OverlayDesc_Fixup(void* record);
// A record holding the defaults of every field.
void OverlayDesc_Defaults(OverlayDesc* desc);
// The subtitle alignment flag (the text printer's) of an alignment identifier;
// centred for any identifier we do not know.
int OverlayDesc_AlignFlag(u32 alignId);
