// fontbake text SOURCE.ttf OUT.ttf: copies a TrueType font onto the disc once
// it fits the text manager's font buffer and has every printable ASCII and
// basic Cyrillic letter.
// fontbake icons DESCRIPTORS NAME LABEL-FONT.ttf OUT.wii [ID=TEXTURE.tex]...:
// bakes the button icons of the font descriptor NAME into a dataset holding
// its texture, and the other global textures given (baked by texbake) under
// their identifiers (see tools/kit/FontBake.h).
#include "tools/kit/FontBake.h"

#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "core/Crc32.h"
#include "render/TexRomStr.h"
#include "render/glTextMgr.h"
#include "tools/kit/CityBake.h"
#include "tools/kit/DiscNames.h"
#include "tools/kit/RecordCheck.h"
#include "tools/kit/ToolFiles.h"

namespace {

const char kUsage[] =
    "usage: fontbake text SOURCE.ttf OUT.ttf\n"
    "       fontbake icons DESCRIPTORS NAME LABEL-FONT.ttf OUT.wii [ID=TEXTURE.tex]...\n"
    "  checks and copies the text font, or bakes the button icons' texture into a dataset,\n"
    "  with the texbake'd textures given under their identifiers (a name or 0x...); the icons'\n"
    "  texture is 1024 texels on a side at the most, the text font fits the text manager's\n"
    "  524,288-byte font buffer\n";

std::vector<u8> Bytes(const std::string& text) { return std::vector<u8>(text.begin(), text.end()); }

int Text(const char* source, const char* out) {
  std::string ttf, error;
  if (!Tool_Read(source, &ttf, &error)) return Tool_Fail("fontbake", error);
  std::u32string needed;
  for (char32_t c = 0x20; c < 0x7F; ++c) needed.push_back(c);
  for (char32_t c = 0x410; c < 0x450; ++c) needed.push_back(c);
  if (!FontBake_CheckTextFont(Bytes(ttf), TEXTMGR_FONT_FILE, needed, &error))
    return Tool_Fail("fontbake", std::string(source) + ": " + error);
  return Tool_WriteAll({{out, ttf}}, &error) ? 0 : Tool_Fail("fontbake", error);
}

int Icons(const char* descriptors, const char* name, const char* labelFont, const char* out, int extraCount,
          char** extra) {
  std::string ttf, error;
  // Every argument is checked before any file is read.
  std::vector<std::pair<u32, const char*>> named;  // identifier, texture file
  for (int i = 0; i < extraCount; ++i) {
    const char* eq = std::strchr(extra[i], '=');
    u32 id = 0;
    std::string why;
    if (!eq || eq == extra[i] || !eq[1]) return Tool_Fail("fontbake", std::string("not ID=TEXTURE.tex: ") + extra[i]);
    if (!CityBake_IdOf(std::string(extra[i], size_t(eq - extra[i])), &id, &why))
      return Tool_Fail("fontbake", std::string("the ID of ") + extra[i] + " " + why);
    for (int j = 0; j < i; ++j)
      if (named[size_t(j)].first == id)
        return Tool_Fail("fontbake", std::string("the ID of ") + extra[i] + " is given in " + extra[j] + " too");
    named.push_back({id, eq + 1});
  }
  FontBakeIcons icons;
  if (!FontBake_LoadIcons(descriptors, name, &icons, &error) || !Tool_Read(labelFont, &ttf, &error))
    return Tool_Fail("fontbake", error);
  const u32 textureId = Ostvale::Crc32(icons.texture.c_str()).GetValue();
  for (int i = 0; i < extraCount; ++i)
    if (named[size_t(i)].first == textureId)
      return Tool_Fail("fontbake", std::string("the ID of ") + extra[i] + " is the icons' texture \"" + icons.texture +
                                       "\" of " + descriptors + " too");
  // The file of textures the game holds resident carries each the disc binds
  // by identifier, or the game draws its checkerboard in their place.
  if (const DiscNames disc = DiscNames_Read(out); DiscNames_Is(disc, out, DISCNAMES_RESIDENT)) {
    std::set<u32> carried = {textureId};
    for (const auto& [id, path] : named) carried.insert(id);
    if (DiscNames_Whole("fontbake", disc) && !DiscNames_Resident(disc, carried, &error))
      return Tool_Fail("fontbake", error);
  }
  std::vector<VapsRecord> others;
  for (const auto& [id, path] : named) {
    std::string record;
    if (!Tool_Read(path, &record, &error)) return Tool_Fail("fontbake", error);
    if (std::string why; !RecordCheck_Read(STREAM_TYPE_TEXTURE, record, &why))
      return Tool_Fail("fontbake", std::string(path) + " " + why);
    others.push_back({id, Bytes(record)});
  }
  FontBakeImage image;
  bool fontFault = false;
  if (!FontBake_DrawIcons(icons, Bytes(ttf), &image, &error, &fontFault))
    return Tool_Fail("fontbake", fontFault ? std::string(labelFont) + " " + error : descriptors + (": " + error));
  return Tool_WriteAll({{out, Tool_Bytes(FontBake_Dataset(image, textureId, others))}}, &error)
             ? 0
             : Tool_Fail("fontbake", error);
}

}  // namespace

int main(int argc, char** argv) {
  if (Tool_AsksHelp(argc, argv)) return Tool_Help(kUsage);
  if (const char* option = Tool_StrayOption(argc, argv, 1)) return Tool_RefuseOption("fontbake", option);
  if (argc == 4 && std::strcmp(argv[1], "text") == 0) return Text(argv[2], argv[3]);
  if (argc >= 6 && std::strcmp(argv[1], "icons") == 0)
    return Icons(argv[2], argv[3], argv[4], argv[5], argc - 6, argv + 6);
  return Tool_Usage(kUsage);
}
