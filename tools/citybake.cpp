// citybake SOURCE OUT.wii: bakes the grid of a city's text source (see
// tools/kit/CityBake.h) into the world's dataset, under the identifier of the
// file's name (OUT without its folder and ".wii"), where the game looks for
// it. streambake packs the city's cells, instances and markers.
#include "tools/kit/CityBake.h"

#include "tools/kit/ToolFiles.h"

namespace {

const char kUsage[] =
    "usage: citybake SOURCE OUT.wii\n"
    "  bakes a city's grid into the world's dataset OUT.wii (its cells, instances and markers go\n"
    "  into the world's stream files with streambake's 'city SOURCE'); tools/kit/CityBake.h gives the\n"
    "  source's statements and the grid's limits: 65,535 instances, 255 planes and neighbours a cell\n";

}  // namespace

int main(int argc, char** argv) {
  if (Tool_AsksHelp(argc, argv)) return Tool_Help(kUsage);
  if (const char* option = Tool_StrayOption(argc, argv, 1)) return Tool_RefuseOption("citybake", option);
  if (argc != 3) return Tool_Usage(kUsage);
  const std::string out = argv[2];
  const size_t slash = out.find_last_of('/') == std::string::npos ? 0 : out.find_last_of('/') + 1;
  if (out.size() < slash + 5 || out.compare(out.size() - 4, 4, ".wii") != 0)
    return Tool_Fail("citybake", out + " is not a world's dataset NAME.wii");
  std::string error;
  CityBakeDesc desc;
  if (!CityBake_Load(argv[1], &desc, &error)) return Tool_Fail("citybake", error);
  const DiscNames disc = DiscNames_Read(argv[1]);
  DiscNames_Whole("citybake", disc);
  if (!CityBake_Resolve(desc.instances, disc, argv[1], &error)) return Tool_Fail("citybake", error);
  const std::string name = out.substr(slash, out.size() - 4 - slash);
  if (!Tool_WriteAll({{out, Tool_Bytes(CityBake_Dataset(CityBake_Records(desc), name))}}, &error))
    return Tool_Fail("citybake", error);
  return 0;
}
