#include "render/MFFontDesc.h"

#include <cstring>

#include "core/Crc32.h"
#include "core/LeastForm.h"

// Name and texture are read; the glyph rows wait for the bitmap fonts.
int MFFontDesc_ParseXML(XML* xml, void* record) {
  LEAST_FORM("MFFontDesc_ParseXML");
  MFFontDesc* font = static_cast<MFFontDesc*>(record);
  std::memset(static_cast<void*>(font), 0, sizeof *font);
  XML_Tag1z(xml, "name", font->name, sizeof font->name, false);
  char texture[XML_VALUE_SIZE];
  texture[0] = 0;
  XML_Tag1z(xml, "texture", texture, sizeof texture, true);
  font->textureId = Ostvale::Crc32(texture).GetValue();
  XML_SkipSection(xml);
  return int(Ostvale::Crc32(font->name).GetValue());
}

void MFFontDesc_FlipEndian(void*) {}

void MFFontDesc_Fixup(void*) { LEAST_FORM("MFFontDesc_Fixup"); }
