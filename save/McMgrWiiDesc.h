// The save-game manager descriptor type "mcmgr_wii": the banner's texts and
// its icon animation.
#pragma once
#include "core/BigEndian.h"

struct McMgr_WiiDesc {
  be_u32 title;     // text identifier of the banner's title
  be_u32 comments;  // text identifier of its subtitle
  be_u32 bannerTpl;
  be_u32 iconTpl;
  be_i32 iconCount;  // icon frames, 1 to 8
  be_u32 iconSpeed;  // the 2-bit speed of every icon frame
  be_u32 flags;
};
static_assert(sizeof(McMgr_WiiDesc) == 28);

// Once, from the root job's descriptor registration.
void McMgr_WiiDesc_Register();
// A record holding the defaults of every field.
void McMgr_WiiDesc_Defaults(McMgr_WiiDesc* desc);
