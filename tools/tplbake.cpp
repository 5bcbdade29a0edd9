// tplbake FORMAT IN.png [IN.png ...] OUT.tpl
// Bakes a texture palette file, one image per PNG, in one of the formats
// i8, ia8, rgb565, rgb5a3, rgba8 or cmpr (tools/kit/TplBake.h lays it out).
#include "tools/kit/TplBake.h"

#include <cstring>

#include "sdk/gx/GX.h"
#include "tools/kit/ToolFiles.h"

namespace {

struct Format {
  const char* name;
  u32 format;
};
const Format kFormats[] = {{"i8", GX_TF_I8},         {"ia8", GX_TF_IA8},     {"rgb565", GX_TF_RGB565},
                           {"rgb5a3", GX_TF_RGB5A3}, {"rgba8", GX_TF_RGBA8}, {"cmpr", GX_TF_CMPR}};

const char kUsage[] =
    "usage: tplbake i8|ia8|rgb565|rgb5a3|rgba8|cmpr IN.png [IN.png ...] OUT.tpl\n"
    "  bakes PNGs of at most 1024 by 1024 into a texture palette file, one image each\n";

}  // namespace

int main(int argc, char** argv) {
  if (Tool_AsksHelp(argc, argv)) return Tool_Help(kUsage);
  if (const char* option = Tool_StrayOption(argc, argv, 1)) return Tool_RefuseOption("tplbake", option);
  if (argc < 4) return Tool_Usage(kUsage);
  const Format* format = nullptr;
  for (const Format& f : kFormats)
    if (std::strcmp(argv[1], f.name) == 0) format = &f;
  if (!format) return Tool_Fail("tplbake", std::string("no format ") + argv[1]);
  std::vector<TplBakeImage> images;
  std::string error;
  for (int i = 2; i < argc - 1; ++i) {
    std::vector<u8> rgba;
    u32 w = 0, h = 0;
    if (!Tool_ReadPng(argv[i], 1024, &rgba, &w, &h, &error)) return Tool_Fail("tplbake", error);
    images.push_back(TplBake_FromRgba(format->format, rgba.data(), u16(w), u16(h)));
  }
  if (!Tool_WriteAll({{argv[argc - 1], Tool_Bytes(TplBake_Write(images))}}, &error)) return Tool_Fail("tplbake", error);
  return 0;
}
