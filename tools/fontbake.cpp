// fontbake text SOURCE.ttf OUT.ttf: copies a TrueType font onto the disc once
// it fits the text manager's font buffer and has every printable ASCII and
// basic Cyrillic letter.
// fontbake icons DESCRIPTORS NAME LABEL-FONT.ttf OUT.wii: bakes the button
// icons of the font descriptor NAME into a dataset holding its texture (see
// tools/kit/FontBake.h).
#include "tools/kit/FontBake.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/Crc32.h"
#include "render/glTextMgr.h"

namespace {

bool Read(const char* path, std::vector<u8>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool Write(const char* path, const std::vector<u8>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

int Fail(const std::string& what) {
  std::fprintf(stderr, "fontbake: %s\n", what.c_str());
  return 1;
}

int Text(const char* source, const char* out) {
  std::vector<u8> ttf;
  if (!Read(source, &ttf)) return Fail(std::string("cannot read ") + source);
  std::u32string needed;
  for (char32_t c = 0x20; c < 0x7F; ++c) needed.push_back(c);
  for (char32_t c = 0x410; c < 0x450; ++c) needed.push_back(c);
  std::string error;
  if (!FontBake_CheckTextFont(ttf, TEXTMGR_FONT_FILE, needed, &error)) return Fail(std::string(source) + ": " + error);
  return Write(out, ttf) ? 0 : Fail(std::string("cannot write ") + out);
}

int Icons(const char* descriptors, const char* name, const char* labelFont, const char* out) {
  std::vector<u8> text, ttf;
  if (!Read(descriptors, &text) || !Read(labelFont, &ttf))
    return Fail(std::string("cannot read ") + descriptors + " or " + labelFont);
  FontBakeIcons icons;
  FontBakeImage image;
  std::string error;
  if (!FontBake_ParseIcons(std::string(text.begin(), text.end()), name, &icons, &error) ||
      !FontBake_DrawIcons(icons, ttf, &image, &error))
    return Fail(std::string(descriptors) + ": " + error);
  const u32 textureId = Ostvale::Crc32(icons.texture.c_str()).GetValue();
  return Write(out, FontBake_Dataset(image, textureId)) ? 0 : Fail(std::string("cannot write ") + out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "text") == 0) return Text(argv[2], argv[3]);
  if (argc == 6 && std::strcmp(argv[1], "icons") == 0) return Icons(argv[2], argv[3], argv[4], argv[5]);
  std::fprintf(stderr,
               "usage: fontbake text SOURCE.ttf OUT.ttf\n"
               "       fontbake icons DESCRIPTORS NAME LABEL-FONT.ttf OUT.wii\n");
  return 2;
}
