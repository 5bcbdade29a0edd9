#include "overlay/OverlayDesc.h"

#include <cstring>
#include <iterator>

#include "entity/DescMgr.h"
#include "entity/DescriptorEntry.h"
#include "render/glTextMgr.h"

namespace {

using namespace DescEntry;

#define AT(field) u32(offsetof(OverlayDesc, field))

const DescriptorEntry kEntries[] = {
    Group("fading"),
    Float("inrate", AT(fading.inrate), 2, 0, 100, 0.2f),
    Float("outrate", AT(fading.outrate), -2, -100, 0, 0.2f),
    Float("fulltime", AT(fading.fulltime), 0.5f, 0, 100, 0.2f),
    Float("red", AT(fading.red), 0, 1, 0, -0.002f),
    Float("green", AT(fading.green), 0, 1, 0, -0.002f),
    Float("blue", AT(fading.blue), 0, 1, 0, -0.002f),
    Float("camswtichfadingtime", AT(camswtichfadingtime), 0.4f, 1, 0, -0.002f),
    Group("interacttext"),
    Unit("x", AT(interacttext.x)),
    Unit("y", AT(interacttext.y)),
    Float("size", AT(interacttext.size), 1, 0, 10, 0.02f),
    Crc("tex", AT(interacttext.tex)),
    Unit("width", AT(interacttext.width), 0.2f),
    Unit("height", AT(interacttext.height), 0.1f),
    Crc("poitex", AT(interacttext.poitex)),
    Group("subtitles"),
    Unit("y", AT(subtitles.y), 0.24f),
    Unit("x", AT(subtitles.x), 0.24f),
    Unit("width", AT(subtitles.width), 0.5f),
    Crc("align", AT(subtitles.align), OVERLAY_ALIGN_CENTRE_ID),
    Unit("spacing", AT(subtitles.spacing), 0.04f),
    Unit("scale", AT(subtitles.scale), 1),
    Group("loadicon"),
    Unit("x", AT(loadicon.x)),
    Unit("y", AT(loadicon.y)),
    Unit("width", AT(loadicon.width)),
    Unit("height", AT(loadicon.height)),
    Crc("texture", AT(loadicon.texture)),
    Crc("highlight", AT(loadicon.highlight)),
    Group("startmissionprompticon"),
    Float("staytime", AT(startmissionprompticon.staytime), 0, 0, 100, 0.2f),
    Float("fadetime", AT(startmissionprompticon.fadetime), 0, 0, 100, 0.2f),
    Unit("x", AT(startmissionprompticon.x)),
    Unit("y", AT(startmissionprompticon.y)),
    Unit("width", AT(startmissionprompticon.width)),
    Unit("height", AT(startmissionprompticon.height)),
    Crc("texture", AT(startmissionprompticon.texture)),
    Group("continueprompt"),
    Unit("x", AT(continueprompt.x)),
    Unit("y", AT(continueprompt.y)),
    Unit("width", AT(continueprompt.width)),
    Unit("height", AT(continueprompt.height)),
    Crc("texture_wii", AT(continueprompt.texture_wii)),
    Crc("texture_ps2", AT(continueprompt.texture_ps2)),
    Crc("text", AT(continueprompt.text)),
    Crc("font", AT(continueprompt.font)),
    {.type = DESC_VECTOR,
     .offset = AT(continueprompt.color),
     .attribute = "color",
     .defaultVector = {255, 255, 255},
     .maximum = 255,
     .step = 0.51f},
    Float("alpha", AT(continueprompt.alpha), 255, 0, 255, 0.51f),
    Float("staytime", AT(continueprompt.staytime), 0, 0, 100, 0.2f),
    Float("fadetime", AT(continueprompt.fadetime), 0, 0, 100, 0.2f),
    Group("titletextures"),
    Crc("top", AT(titletextures.top)),
    Crc("bottom", AT(titletextures.bottom)),
    Bool("enabletitlebackground", AT(enabletitlebackground), 1, 0, 0, 1),
    Bool("enabletitlecenter", AT(enabletitlecenter), 1, 0, 0, 1),
    Unit("centerscalewidth", AT(centerscalewidth), 1),
    Unit("centerscaleheight", AT(centerscaleheight), 1),
    Float("centeryoffset", AT(centeryoffset), 0, -1, 1, 0.004f),
    Group("gameovertextures"),
    Crc("top", AT(gameovertextures.top)),
    Crc("bottom", AT(gameovertextures.bottom)),
    Group("3dcursor"),
    Crc("mesh", AT(cursor3d.mesh)),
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
    Group("cursortexture", AT(cursortexture), OVERLAYDESC_CURSOR_TEXTURES, AT(numCursorTextures), 8),
    Crc("texture", 0),
    Crc("clickedtexture", 4),
    Group("titlecentertexture", AT(titlecentertexture), OVERLAYDESC_TITLE_CENTERS, AT(numTitleCenterTextures), 4),
    Crc("name", 0),
};
static_assert(std::size(kEntries) == OVERLAYDESC_ENTRIES);

#undef AT

// The registry runs every fixup after each file it reads, so a record seen
// before must not be scaled again. A record is known by its address and the
// values its scaling left; a new record at a freed record's address holds
// its own, unscaled values and is scaled as new.
struct Scaled {
  const void* record;
  f32 values[4];
};
enum : int { SCALED_RECORDS = 8 };
Scaled gScaled[SCALED_RECORDS];
int gScaledNext = 0;

void Values(const OverlayDesc* d, f32* out) {
  for (int i = 0; i < 3; ++i) out[i] = d->continueprompt.color[i];
  out[3] = d->continueprompt.alpha;
}

}  // namespace

void OverlayDesc_Register() {
  DescMgr::RegisterType(int(OVERLAYDESC_TYPE_ID), "overlay", nullptr, OverlayDesc_Fixup, int(sizeof(OverlayDesc)),
                        kEntries, OVERLAYDESC_ENTRIES, nullptr);
}

void OverlayDesc_Fixup(void* record) {
  auto* d = static_cast<OverlayDesc*>(record);
  if (!d) return;
  f32 now[4];
  Values(d, now);
  for (const Scaled& s : gScaled)
    if (s.record == record && std::memcmp(s.values, now, sizeof now) == 0) return;
  const f32 kScale = 0.003921569f;
  for (int i = 0; i < 3; ++i) d->continueprompt.color[i] = d->continueprompt.color[i] * kScale;
  d->continueprompt.alpha = d->continueprompt.alpha * kScale;
  Scaled* slot = nullptr;
  for (Scaled& s : gScaled)
    if (s.record == record) slot = &s;
  if (!slot) {
    slot = &gScaled[gScaledNext];
    gScaledNext = (gScaledNext + 1) % SCALED_RECORDS;
  }
  slot->record = record;
  Values(d, slot->values);
}

void OverlayDesc_Defaults(OverlayDesc* desc) {
  std::memset(desc, 0, sizeof *desc);
  DescMgr::SetDefaults(desc, sizeof *desc, kEntries, OVERLAYDESC_ENTRIES, 0);
}

int OverlayDesc_AlignFlag(u32 alignId) {
  if (alignId == OVERLAY_ALIGN_LEFT_ID) return int(TEXT_ALIGN_LEFT);
  if (alignId == OVERLAY_ALIGN_RIGHT_ID) return int(TEXT_ALIGN_RIGHT);
  return int(TEXT_ALIGN_CENTRE);
}
