// The text manager's font settings descriptor type.
#pragma once
#include <cstddef>

#include "core/BigEndian.h"

// The "freetype" record: the TrueType file (without ".ttf") and the three
// pixel sizes.
struct GLTextMgrDesc {
  char file[16];
  be_i32 bigSize;
  be_i32 normalSize;
  be_i32 smallSize;
  be_f32 widescreenIncrease;  // kept for the tools; the manager does not read it
};
static_assert(sizeof(GLTextMgrDesc) == 32 && offsetof(GLTextMgrDesc, bigSize) == 16 &&
              offsetof(GLTextMgrDesc, widescreenIncrease) == 28);

enum : u32 { GLTEXTMGR_DESC_ID = 0xBA54D88Du };  // the record the manager uses

// Once, from the root job's descriptor registration.
void GLTextMgrDesc_Register();
