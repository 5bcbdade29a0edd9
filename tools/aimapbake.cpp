// aimapbake SOURCE.xml BASE: bakes the AI map cells of a readable source (see
// tools/kit/AiMapBake.h) into the city's stream file BASE_a.wii (stream type 5).
// aimapbake --cell ID SOURCE.xml OUT: one cell's record alone, as a
// streambake manifest's "aimap NAME FILE" names it.
#include "tools/kit/AiMapBake.h"

#include <cstdlib>
#include <cstring>

#include "tools/kit/ToolFiles.h"

namespace {

const char kUsage[] =
    "usage: aimapbake SOURCE.xml BASE\n"
    "       aimapbake --cell ID SOURCE.xml OUT\n"
    "  bakes the AI map cells of SOURCE.xml into the city's stream file BASE_a.wii,\n"
    "  or the record of the cell ID alone into OUT\n";

bool Parse(const char* path, AiMapBakeDesc* desc, std::string* error) {
  std::string source;
  if (!Tool_Read(path, &source, error)) return false;
  if (AiMapBake_Parse(source, desc, error)) return true;
  *error = std::string(path) + ": " + *error;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (Tool_AsksHelp(argc, argv)) return Tool_Help(kUsage);
  AiMapBakeDesc desc;
  std::string error;
  if (argc == 5 && std::strcmp(argv[1], "--cell") == 0) {
    char* end = nullptr;
    const unsigned long id = std::strtoul(argv[2], &end, 0);
    if (*end != 0) return Tool_Usage(kUsage);
    if (!Parse(argv[3], &desc, &error)) return Tool_Fail("aimapbake", error);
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
  if (!Parse(argv[1], &desc, &error)) return Tool_Fail("aimapbake", error);
  if (!Tool_WriteAll({{std::string(argv[2]) + "_a.wii", AiMapBake_StreamFile(desc)}}, &error))
    return Tool_Fail("aimapbake", error);
  return 0;
}
