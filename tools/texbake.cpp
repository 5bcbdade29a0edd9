// texbake FORMAT IN.png OUT: bakes a PNG into the game's texture record in
// one of the formats i8, ia8, rgb5a3 or rgba8 (tools/kit/TexBake.h).
#include "tools/kit/TexBake.h"

#include "tools/kit/ToolFiles.h"

namespace {

const char kUsage[] =
    "usage: texbake FORMAT IN.png OUT\n"
    "  bakes a PNG of at most 1024 by 1024 into a texture record; FORMAT is i8, ia8, rgb5a3 or rgba8\n";

}  // namespace

int main(int argc, char** argv) {
  if (Tool_AsksHelp(argc, argv)) return Tool_Help(kUsage);
  if (const char* option = Tool_StrayOption(argc, argv, 1)) return Tool_RefuseOption("texbake", option);
  if (argc != 4) return Tool_Usage(kUsage);
  u32 format = 0;
  if (!TexBake_Format(argv[1], &format)) return Tool_Fail("texbake", std::string("no format ") + argv[1]);
  std::vector<u8> rgba;
  u32 width = 0, height = 0;
  std::string error;
  if (!Tool_ReadPng(argv[2], 1024, &rgba, &width, &height, &error)) return Tool_Fail("texbake", error);
  const std::vector<u8> record = TexBake_Record(format, rgba.data(), width, height);
  if (!Tool_WriteAll({{argv[3], Tool_Bytes(record)}}, &error)) return Tool_Fail("texbake", error);
  return 0;
}
