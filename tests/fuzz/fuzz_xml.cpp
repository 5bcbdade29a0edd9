// Feeds outside bytes to the XML description reader: rows are read to the
// end with and without a catch-all table, sections skipped and every value
// function run on each row. The text is an exact-size copy with no
// terminator, and reading must always advance.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/XML.h"

namespace {

const XMLKeyword kTable[] = {{0, "descriptors"}, {1, "/descriptors"}, {2, "world"},
                             {3, "/world"},      {4, "item"},         {XML_KEYWORD_END, nullptr}};
const XMLKeyword kCatchAll[] = {{0, "descriptors"}, {1, "/descriptors"}, {XML_KEYWORD_ANY, nullptr}};

void ReadValues(XML* xml) {
  int i[4];
  float f[4];
  short s[3];
  char z[16];
  char big[XML_VALUE_SIZE + 8];
  XML_Tag1b(xml, "name", &i[0]);
  XML_Tag1z(xml, "name", z, true);
  XML_Tag1z(xml, "item", big, sizeof(big), false);
  XML_Tag1i(xml, "value", &i[0]);
  XML_Tag4i(xml, "value", &i[0], &i[1], &i[2], &i[3]);
  XML_Tag1f(xml, "world", &f[0]);
  XML_Tag3f(xml, "pos", &f[0], &f[1], &f[2]);
  XML_Tag4f(xml, "colour", &f[0], &f[1], &f[2], &f[3]);
  XML_Tag3s(xml, "a", &s[0], &s[1], &s[2]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::vector<char> text(data, data + size);
  auto xml = std::make_unique<XML>();
  for (int pass = 0; pass < 2; ++pass) {
    XML_Init(xml.get(), 1.0f, text.data(), int(text.size()));
    if (pass == 1) xml->flags = XML_FLAG_LOWERCASE;
    size_t rows = 0;
    while (!xml->atEnd) {
      XML_GetRow(xml.get(), pass == 0 ? kTable : kCatchAll);
      if (++rows > size + 1) std::abort();  // a row that consumed nothing
      ReadValues(xml.get());
      if (xml->keyword == XML_KEYWORD_ANY || xml->keyword == XML_KEYWORD_NONE) XML_SkipSection(xml.get());
      if (std::strlen(xml->row) >= sizeof(xml->row)) std::abort();
    }
  }
  return 0;
}
