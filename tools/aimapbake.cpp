// aimapbake SOURCE.xml BASE: bakes the AI map cells of a readable source (see
// tools/kit/AiMapBake.h) into the city's stream file BASE_a.wii (stream type 5).
// aimapbake --cell ID SOURCE.xml OUT: one cell's record alone, as a
// streambake manifest's "aimap NAME FILE" names it.
#include "tools/kit/AiMapBake.h"

#include <cstring>

#include "tools/kit/ToolFiles.h"
#include "tools/kit/ToolNumbers.h"

namespace {

const char kUsage[] =
    "usage: aimapbake SOURCE.xml BASE\n"
    "       aimapbake --cell ID SOURCE.xml OUT\n"
    "  bakes the AI map cells of SOURCE.xml into the city's stream file BASE_a.wii,\n"
    "  or the record of the cell ID alone into OUT; a cell's id is a multiple of 0x10000 from\n"
    "  0x10000 to 0x7fff0000, a sector has 3 to 253 corners (tools/kit/AiMapBake.h: the source)\n";

}  // namespace

int main(int argc, char** argv) {
  if (Tool_AsksHelp(argc, argv)) return Tool_Help(kUsage);
  const bool celled = argc > 1 && std::strcmp(argv[1], "--cell") == 0;
  if (const char* option = Tool_StrayOption(argc, argv, celled ? 2 : 1)) return Tool_RefuseOption("aimapbake", option);
  AiMapBakeDesc desc;
  std::string error;
  if (argc == 5 && std::strcmp(argv[1], "--cell") == 0) {
    u32 id = 0;
    std::string why;
    if (!ToolNumber_U32(argv[2], &id, &why)) return Tool_Fail("aimapbake", std::string("cell ") + why);
    if (!AiMapBake_Load(argv[3], &desc, &error)) return Tool_Fail("aimapbake", error);
    for (const AiMapBakeCell& cell : desc.cells) {
      if (cell.id != id) continue;
      const std::vector<u8> bytes = AiMapBake_Cell(cell);
      if (!Tool_WriteAll({{argv[4], std::string(bytes.begin(), bytes.end())}}, &error))
        return Tool_Fail("aimapbake", error);
      return 0;
    }
    return Tool_Fail("aimapbake", std::string(argv[3]) + " has no cell " + argv[2]);
  }
  if (argc != 3 || argv[1][0] == '-') return Tool_Usage(kUsage);
  if (!AiMapBake_Load(argv[1], &desc, &error)) return Tool_Fail("aimapbake", error);
  if (!Tool_WriteAll({{std::string(argv[2]) + "_a.wii", AiMapBake_StreamFile(desc)}}, &error))
    return Tool_Fail("aimapbake", error);
  return 0;
}
