// Bakes the game's texture record (data/TexRom.h) from RGBA rows: the
// 128-byte header, then level 0 in the processor's layout (no smaller levels,
// no palette), filtered, clamped at its edges.
//
// The four formats and the format words the game's records carry for them:
//   i8      intensity, 8 bits (the luminance of the colour)  0x10818000
//   ia8     intensity and alpha, 8 bits each                 0x21028800
//   rgb5a3  5 bits a colour when opaque, else 4 and 3 alpha  0x51045551
//   rgba8   8 bits a channel                                 0x52048888
#pragma once
#include <string>
#include <vector>

#include "sdk/Types.h"

// The processor's format (GX_TF_*) of a format's name; false for another name.
bool TexBake_Format(const std::string& name, u32* gxFormat);
// The record's format word of a processor's format; 0 for a format not baked.
u32 TexBake_FormatWord(u32 gxFormat);
// The texture record of width by height texels in one of the four formats.
std::vector<u8> TexBake_Record(u32 gxFormat, const u8* rgba, u32 width, u32 height);
