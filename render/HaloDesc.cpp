/*
 * Fills a halo record from an XML element. HaloDesc_ParseXML takes the name from the root tag,
 * then walks the rows beneath it and hands each settings row to ReadSettings, whose helpers write
 * a field when its value is found.
 */
#include "render/HaloDesc.h"

#include "core/Crc32.h"

namespace {

enum : u32 { kSettings = 0, kEnd = 1 };
const XMLKeyword kHaloKeywords[] = {{kSettings, "settings"}, {kEnd, "/halodesc"}, {XML_KEYWORD_END, nullptr}};

void ReadFloat(XML* xml, const char* name, be_f32* field) {
  float value;
  if (XML_Tag1f(xml, name, &value)) *field = value;
}

// A texture name, stored as the Crc32 of its lower-cased form.
bool ReadTexture(XML* xml, const char* name, be_u32* field) {
  char text[XML_VALUE_SIZE] = {};
  if (!XML_Tag1z(xml, name, text, true)) return false;
  *field = Ostvale::Crc32(text).GetValue();
  return true;
}

void ReadSettings(XML* xml, HaloDesc* d) {
  ReadFloat(xml, "view_angle", &d->view_angle);
  ReadFloat(xml, "light_angle", &d->light_angle);
  ReadFloat(xml, "fade_max", &d->fade_max);
  ReadFloat(xml, "fade_min", &d->fade_min);
  ReadFloat(xml, "fade_size", &d->fade_size);
  ReadFloat(xml, "z_offset", &d->z_offset);
  ReadFloat(xml, "radius", &d->radius);
  ReadTexture(xml, "texture", &d->texture);
  // Zero switches the reflection or trail off, so an absent name must clear whatever the record
  // held.
  if (!ReadTexture(xml, "reflectiontexture", &d->reflectionTexture)) d->reflectionTexture = 0u;
  if (!ReadTexture(xml, "trailtexture", &d->trailTexture)) d->trailTexture = 0u;
  short rgb[3];
  if (XML_Tag3s(xml, "color", &rgb[0], &rgb[1], &rgb[2])) {
    // A colour of 255, 128, 0 becomes 1, about 0.502, 0; nothing is clamped.
    for (int i = 0; i < 3; ++i) d->colour[i] = f32(rgb[i]) / 255.0f;
  }
}

}  // namespace

int HaloDesc_ParseXML(XML* xml, void* record) {
  HaloDesc* d = static_cast<HaloDesc*>(record);
  char name[XML_VALUE_SIZE] = {};
  // Must precede the first XML_GetRow, which moves the reader on from the root tag.
  XML_Tag1z(xml, "name", name, true);
  const u32 id = Ostvale::Crc32(name).GetValue();
  d->name = id;
  // A root written as one self-contained element has no rows of its own.
  bool more = xml->opens > xml->closes;
  while (more && !xml->atEnd) {
    XML_GetRow(xml, kHaloKeywords);
    if (xml->keyword == kEnd) break;
    if (xml->keyword == kSettings) ReadSettings(xml, d);
    // Steps over the contents of a row left open, so a nested tag is not taken for a row of this
    // element.
    if (xml->opens > xml->closes) XML_SkipSection(xml);
  }
  return int(id);
}

// The parser writes the record big-endian: nothing to turn.
void HaloDesc_FlipEndian(void*) {}
