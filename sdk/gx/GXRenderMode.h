// A render mode: how the embedded frame buffer maps to the external frame
// buffer and to the TV. Shared by the graphics library (copies) and the video
// interface (scan-out); the game keeps its modes as static records.
#pragma once
#include "sdk/Types.h"

// TV modes: format in the high bits, scan in the low two.
enum VITVMode : u32 {
  VI_TVMODE_NTSC_INT = 0,
  VI_TVMODE_NTSC_PROG = 2,
  VI_TVMODE_PAL_INT = 4,
  VI_TVMODE_EURGB60_INT = 20,
};

enum VIXFBMode : u32 { VI_XFBMODE_SF = 0, VI_XFBMODE_DF = 1 };

struct GXRenderModeObj {
  u32 tvMode;  // VITVMode
  u16 fbWidth;
  u16 efbHeight;
  u16 xfbHeight;
  u16 viXOrigin;
  u16 viYOrigin;
  u16 viWidth;
  u16 viHeight;
  u32 xfbMode;  // VIXFBMode
  u8 fieldRendering;
  u8 antiAliasing;
  u8 samplePattern[12][2];
  u8 vFilter[7];
};
