/*
 * Derives identifiers from names by Crc32: a type's when it is registered, a record's when its
 * element is parsed for the name alone.
 */
#include "entity/DescBare.h"

#include "core/Crc32.h"

int DescMgr_RegisterBare(const char* name, int size, DescMgr::ParserFn parser, DescMgr::RecordFn flip) {
  return DescMgr::RegisterType(int(Ostvale::Crc32(name).GetValue()), name, parser, nullptr, size, nullptr, 0, flip);
}

int DescMgr_ParseNameOnly(XML* xml, void*) {
  char name[XML_VALUE_SIZE];
  name[0] = 0;
  XML_Tag1z(xml, "name", name, sizeof name, true);
  XML_SkipSection(xml);
  return int(Ostvale::Crc32(name).GetValue());
}
