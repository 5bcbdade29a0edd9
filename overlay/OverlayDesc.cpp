/*
 * Maps the overlay's descriptor record onto named attributes for the descriptor registry. One
 * table gives each attribute its place in OverlayDesc, its default and its editor range, and both
 * registration and the filling of a default record read that table. Once a record is loaded, the
 * fixup rescales the continue prompt's colour in place, with a memo shared between calls so that a
 * record is not scaled twice. A new field needs its struct member, its row and the entry count
 * changed together.
 */
#include "overlay/OverlayDesc.h"

#include <cstring>
#include <iterator>

#include "entity/DescMgr.h"
#include "overlay/DescEntryRows.h"
#include "overlay/DescScaleOnce.h"
#include "render/glTextMgr.h"

namespace {

using namespace DescEntry;

// For times: the default is 0 and the editor goes from 0 to 100 in steps of 0.2.
constexpr DescriptorEntry Seconds(const char* name, u32 offset) { return Float(name, offset, 0, 0, 100, 0.2f); }
// The fading colour's editor range runs downwards.
constexpr DescriptorEntry Shade(const char* name, u32 offset, f32 value = 0) {
  return Float(name, offset, value, 1, 0, -0.002f);
}
// The byte offset of a member, nested ones included, so the rows need not follow the order of the
// struct.
#define AT(field) u32(offsetof(OverlayDesc, field))

// Names such as "x" and "texture" occur in several groups, so a row has to stay under its own
// Group row. The rows after a List describe one element, with offsets from that element's start. A
// cursor texture takes 8 bytes, so the clicked texture of element 2 lies at 328 + 2 * 8 + 4 = 348,
// and the four elements end at 360, where the next field begins. A title centre texture takes 4
// bytes, and eleven of them run from 196 to 240. The stride must change with the element's struct.
const DescriptorEntry kOverlayDescEntries[] = {
    Group("fading"),
    Float("inrate", AT(fading.inrate), 2, 0, 100, 0.2f),
    Float("outrate", AT(fading.outrate), -2, -100, 0, 0.2f),
    Float("fulltime", AT(fading.fulltime), 0.5f, 0, 100, 0.2f),
    Shade("red", AT(fading.red)),
    Shade("green", AT(fading.green)),
    Shade("blue", AT(fading.blue)),
    Shade("camswtichfadingtime", AT(camswtichfadingtime), 0.4f),
    Group("interacttext"),
    Unit("x", AT(interacttext.x)),
    Unit("y", AT(interacttext.y)),
    Float("size", AT(interacttext.size), 1, 0, 10, 0.02f),
    Crc(NameKind::Texture, "tex", AT(interacttext.tex)),
    Unit("width", AT(interacttext.width), 0.2f),
    Unit("height", AT(interacttext.height), 0.1f),
    Crc(NameKind::Texture, "poitex", AT(interacttext.poitex)),
    Group("subtitles"),
    Unit("y", AT(subtitles.y), 0.24f),
    Unit("x", AT(subtitles.x), 0.24f),
    Unit("width", AT(subtitles.width), 0.5f),
    Crc(NameKind::Nothing, "align", AT(subtitles.align), OVERLAY_ALIGN_CENTRE_ID),
    Unit("spacing", AT(subtitles.spacing), 0.04f),
    Unit("scale", AT(subtitles.scale), 1),
    Group("loadicon"),
    Unit("x", AT(loadicon.x)),
    Unit("y", AT(loadicon.y)),
    Unit("width", AT(loadicon.width)),
    Unit("height", AT(loadicon.height)),
    Crc(NameKind::Texture, "texture", AT(loadicon.texture)),
    Crc(NameKind::Texture, "highlight", AT(loadicon.highlight)),
    Group("startmissionprompticon"),
    Seconds("staytime", AT(startmissionprompticon.staytime)),
    Seconds("fadetime", AT(startmissionprompticon.fadetime)),
    Unit("x", AT(startmissionprompticon.x)),
    Unit("y", AT(startmissionprompticon.y)),
    Unit("width", AT(startmissionprompticon.width)),
    Unit("height", AT(startmissionprompticon.height)),
    Crc(NameKind::Texture, "texture", AT(startmissionprompticon.texture)),
    Group("continueprompt"),
    Unit("x", AT(continueprompt.x)),
    Unit("y", AT(continueprompt.y)),
    Unit("width", AT(continueprompt.width)),
    Unit("height", AT(continueprompt.height)),
    Crc(NameKind::Texture, "texture_wii", AT(continueprompt.texture_wii)),
    Crc(NameKind::Texture, "texture_ps2", AT(continueprompt.texture_ps2)),
    Crc(NameKind::StringKey, "text", AT(continueprompt.text)),
    Crc(NameKind::Descriptor, "font", AT(continueprompt.font)),
    {.type = DESC_VECTOR,
     .offset = AT(continueprompt.color),
     .attribute = "color",
     .defaultVector = {255, 255, 255},
     .maximum = 255,
     .step = 0.51f},
    Float("alpha", AT(continueprompt.alpha), 255, 0, 255, 0.51f),
    Seconds("staytime", AT(continueprompt.staytime)),
    Seconds("fadetime", AT(continueprompt.fadetime)),
    Group("titletextures"),
    Crc(NameKind::Texture, "top", AT(titletextures.top)),
    Crc(NameKind::Texture, "bottom", AT(titletextures.bottom)),
    desc_rows::Bool("enabletitlebackground", AT(enabletitlebackground), 1),
    desc_rows::Bool("enabletitlecenter", AT(enabletitlecenter), 1),
    Unit("centerscalewidth", AT(centerscalewidth), 1),
    Unit("centerscaleheight", AT(centerscaleheight), 1),
    Float("centeryoffset", AT(centeryoffset), 0, -1, 1, 0.004f),
    Group("gameovertextures"),
    Crc(NameKind::Texture, "top", AT(gameovertextures.top)),
    Crc(NameKind::Texture, "bottom", AT(gameovertextures.bottom)),
    Group("3dcursor"),
    Crc(NameKind::Mesh, "mesh", AT(cursor3d.mesh)),
    Float("xpos", AT(cursor3d.xpos), -1.95f, -20, 20, 0.08f),
    Float("ypos", AT(cursor3d.ypos), -3.395f, -20, 20, 0.08f),
    Float("zpos", AT(cursor3d.zpos), -5, -20, 20, 0.08f),
    Float("width", AT(cursor3d.width), 4.8f, 0, 40, 0.08f),
    Float("height", AT(cursor3d.height), 3.62f, 0, 40, 0.08f),
    Float("xangle", AT(cursor3d.xangle), 0, -180, 180, 0.72f),
    Float("yangle", AT(cursor3d.yangle), 0, -180, 180, 0.72f),
    Float("zangle", AT(cursor3d.zangle), 0, -180, 180, 0.72f),
    Group("cursor"),
    Unit("size", AT(cursor.size), 0.05f),
    Float("xoffset", AT(cursor.xoffset), 0, -50, 50, 0.2f),
    Float("yoffset", AT(cursor.yoffset), 0, -50, 50, 0.2f),
    Unit("safeframex", AT(cursor.safeframex), 0.1f),
    Unit("safeframey", AT(cursor.safeframey), 0.1f),
    desc_rows::List("cursortexture", AT(cursortexture), OVERLAYDESC_CURSOR_TEXTURES, AT(numCursorTextures), 8),
    Crc(NameKind::Texture, "texture", 0),
    Crc(NameKind::Texture, "clickedtexture", 4),
    desc_rows::List("titlecentertexture", AT(titlecentertexture), OVERLAYDESC_TITLE_CENTERS, AT(numTitleCenterTextures),
                    4),
    Crc(NameKind::Own, "name", 0),
};
// Group and List rows count as entries too. The constant is what the registry and the defaults are
// told, so a row added without it stops the build here.
static_assert(std::size(kOverlayDescEntries) == OVERLAYDESC_ENTRIES);

#undef AT

// Remembers what has been scaled. Without it a second fixup would scale a finished value again and
// turn a full channel of 1 into about 0.004.
DescScaleMemo gOverlayDescScaled = {};

}  // namespace

// The table has static storage, so it stays valid for as long as the registry may read it. The
// record size is taken from the struct and follows its changes.
void OverlayDesc_Register() {
  DescMgr::RegisterType(int(OVERLAYDESC_TYPE_ID), "overlay", nullptr, OverlayDesc_Fixup, int(sizeof(OverlayDesc)),
                        kOverlayDescEntries, OVERLAYDESC_ENTRIES, nullptr);
}

// Changes the record in place and does nothing for a null one.
void OverlayDesc_Fixup(void* record) {
  auto* d = static_cast<OverlayDesc*>(record);
  if (!d) return;
  // The only fields written as 0 to 255 that are to be read as 0 to 1: the default alpha of 255
  // becomes 1. The count passed below must match this list.
  be_f32* const fields[] = {&d->continueprompt.color[0], &d->continueprompt.color[1], &d->continueprompt.color[2],
                            &d->continueprompt.alpha};
  DescScale_Once(&gOverlayDescScaled, d, fields, 4, kDescChannelScale);
}

// Clearing first gives 0 to whatever the rows do not set; the rows' defaults are then laid over
// it. The record must be a whole OverlayDesc, and its old contents are lost.
void OverlayDesc_Defaults(OverlayDesc* desc) {
  std::memset(desc, 0, sizeof *desc);
  DescMgr::SetDefaults(desc, sizeof *desc, kOverlayDescEntries, OVERLAYDESC_ENTRIES, 0);
}

// The centre identifier has no test of its own and reaches the last line together with the unknown
// ones, 0 included.
int OverlayDesc_AlignFlag(u32 alignId) {
  if (alignId == OVERLAY_ALIGN_LEFT_ID) return int(TEXT_ALIGN_LEFT);
  if (alignId == OVERLAY_ALIGN_RIGHT_ID) return int(TEXT_ALIGN_RIGHT);
  return int(TEXT_ALIGN_CENTRE);
}
