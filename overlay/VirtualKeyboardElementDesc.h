// The virtual keyboard's descriptor type ("virtualkeyboardelement"): the
// layout, the keys' places, sizes, textures and highlight, the special keys,
// the input box, the background and the prompt. Places and sizes are
// fractions of the 4:3 screen. The record keeps the binary layout,
// big-endian, whichever form it came from.
#pragma once
#include <cstddef>

#include "core/BigEndian.h"

enum : u32 {
  VIRTUALKEYBOARDDESC_TYPE_ID = 0xFD8A0B6E,  // "virtualkeyboardelement"
  VIRTUALKEYBOARDDESC_ENTRIES = 57,
};

struct VirtualKeyboardElementDesc {
  be_u32 qwertykb;  // qwerty with digits; else alphabetical capitals
  // "settings": the character keys.
  be_f32 x, y;
  be_f32 xwidescreen, ywidescreen;
  be_f32 keysize, keysizews;
  be_f32 lineindent;
  be_f32 keygap, keygapwidescreen;
  be_f32 linegap;
  be_u32 keytexture;
  be_f32 keyalpha;          // 0 to 1 once fixed up (written 0 to 255)
  be_f32 keyselectedalpha;  // likewise
  be_f32 textscale, textscalews;
  be_f32 highlightscale;
  be_f32 highlightvalue;
  be_u32 highlightbutton;
  // "specialkeys".
  be_f32 spacewidth, spacewidthws;
  be_u32 spacekeytexture;
  be_f32 specialleftx, specialrightx;
  be_f32 widescreenleftx, widescreenrightx;
  be_f32 specialy, widescreeny;
  be_f32 specialwidth, widescreenwidth;
  be_u32 backkeytexture, enterkeytexture, shiftkeytexture, cancelkeytexture;
  be_u32 textenabled;
  be_f32 specialtextscale, specialtextscalews;
  be_f32 highlighttextscale;
  // "input": the box the typed text is centred in.
  be_f32 inputx, inputy, inputwidth, inputheight;
  be_u32 inputtexture;
  // "background": the element's rectangle (its "width" gives the height).
  be_f32 backgroundx, backgroundy, backgroundwidth, backgroundheight;
  be_u32 sidetextureid;
  // "prompttext".
  be_f32 prompttextscale;
  be_f32 promptx, prompty;
};
static_assert(sizeof(VirtualKeyboardElementDesc) == 204);
static_assert(offsetof(VirtualKeyboardElementDesc, keytexture) == 44 &&
              offsetof(VirtualKeyboardElementDesc, keyalpha) == 48 &&
              offsetof(VirtualKeyboardElementDesc, highlightbutton) == 72 &&
              offsetof(VirtualKeyboardElementDesc, spacewidth) == 76 &&
              offsetof(VirtualKeyboardElementDesc, spacekeytexture) == 84 &&
              offsetof(VirtualKeyboardElementDesc, specialleftx) == 88 &&
              offsetof(VirtualKeyboardElementDesc, widescreenwidth) == 116 &&
              offsetof(VirtualKeyboardElementDesc, backkeytexture) == 120 &&
              offsetof(VirtualKeyboardElementDesc, textenabled) == 136 &&
              offsetof(VirtualKeyboardElementDesc, highlighttextscale) == 148 &&
              offsetof(VirtualKeyboardElementDesc, inputx) == 152 &&
              offsetof(VirtualKeyboardElementDesc, inputtexture) == 168 &&
              offsetof(VirtualKeyboardElementDesc, backgroundx) == 172 &&
              offsetof(VirtualKeyboardElementDesc, sidetextureid) == 188 &&
              offsetof(VirtualKeyboardElementDesc, prompttextscale) == 192 &&
              offsetof(VirtualKeyboardElementDesc, promptx) == 196);

// Once, from the root job's descriptor registration.
void VirtualKeyboardElementDesc_Register();
// The type's fixup: the keys' alphas from 0-255 to 0-1, once per record
// however often the registry's fixups run.
void VirtualKeyboardElementDesc_Fixup(void* record);
