// The scrolling credits descriptor type ("scrollcredits"): colours, the file,
// the scrolling rate, alignment and fading bands, and the fonts. The record
// keeps the binary layout, big-endian, whichever form it came from.
#pragma once
#include <cstddef>

#include "core/BigEndian.h"

enum : u32 {
  SCROLLCREDITSDESC_TYPE_ID = 0x304C95BB,  // "scrollcredits"
  SCROLLCREDITSDESC_ENTRIES = 20,
  SCROLLCREDITSDESC_FILENAME = 64,
};

struct ScrollCreditsDesc {
  be_f32 textcolor[3];  // 0 to 1 once fixed up (written 0 to 255)
  be_f32 bgcolor[3];    // likewise
  be_f32 bgalpha;
  char filename[SCROLLCREDITSDESC_FILENAME];
  be_f32 scrollrate;  // screen heights a second
  be_f32 leftalignx;
  be_f32 rightalignx;
  be_f32 fadeinstarty;
  be_f32 fadeinendy;
  be_f32 fadeoutstarty;
  be_f32 fadeoutendy;
  be_u32 normal;  // font ids; the drawing uses the printer's sizes
  be_f32 normalsizex;
  be_f32 normalsizey;
  be_u32 header;
  be_f32 headersizex;
  be_f32 headersizey;
};
static_assert(sizeof(ScrollCreditsDesc) == 144);
static_assert(offsetof(ScrollCreditsDesc, bgcolor) == 12 && offsetof(ScrollCreditsDesc, bgalpha) == 24 &&
              offsetof(ScrollCreditsDesc, filename) == 28 && offsetof(ScrollCreditsDesc, scrollrate) == 92 &&
              offsetof(ScrollCreditsDesc, fadeinstarty) == 104 && offsetof(ScrollCreditsDesc, fadeoutendy) == 116 &&
              offsetof(ScrollCreditsDesc, normal) == 120 && offsetof(ScrollCreditsDesc, header) == 132 &&
              offsetof(ScrollCreditsDesc, headersizey) == 140);

// Once, from the root job's descriptor registration.
void ScrollCreditsDesc_Register();
// The type's fixup: text and background colours from 0-255 to 0-1, once per
// record however often the registry's fixups run.
void ScrollCreditsDesc_Fixup(void* record);
