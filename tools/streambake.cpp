// streambake MANIFEST BASE: packs the baked records a manifest names into a
// world's eight stream files BASE_r.wii ... BASE_s.wii.
// streambake --type TYPE MANIFEST OUT.wii: one per-type file of records of
// that type alone (global/gtex_s.wii: textures).
// tools/kit/StreamBake.h describes the manifest.
#include "tools/kit/StreamBake.h"

#include <cstring>

#include "tools/kit/ToolFiles.h"
#include "tools/kit/WorldCheck.h"

namespace {

// Parses the command line, loads a manifest into a StreamBakeWorld and turns it into files along
// one of two paths. The world path checks the loaded records against the disc before it builds any
// output, while the per-type path checks only that no other type has records. Both hand their
// finished bytes to a single Tool_WriteAll call as the last step, so a failed check returns before
// anything is written.
const char kUsage[] =
    "usage: streambake MANIFEST BASE\n"
    "       streambake --type instance|mesh|geometry|texture|cell|aimap|shape MANIFEST OUT.wii\n"
    "  packs the records a manifest names into a world's stream files BASE_r.wii to BASE_s.wii,\n"
    "  or into one per-type file\n";

int World(const char* manifest, const std::string& base) {
  StreamBakeWorld world;
  std::string error;
  if (!StreamBake_Load(manifest, &world, &error)) return Tool_Fail("streambake", error);
  WorldHeld held;
  if (!WorldCheck_DiscHeld(manifest, &held, &error) || !WorldCheck_Names(world, held, &error))
    return Tool_Fail("streambake", error);
  const DiscNames disc = DiscNames_Read(manifest);
  DiscNames_Whole("streambake", disc);
  // Skipped when the disc gave no bound names or the held data has no resident part.
  if (!disc.bound.empty() && held.resident && !DiscNames_Resident(disc, held.residentIds, &error))
    return Tool_Fail("streambake", error);
  // Resolved one at a time, since each instance brings its own file, looked up by id in places[0].
  for (const CityBakeInstance& in : world.instances)
    if (!CityBake_Resolve({in}, disc, world.places[0][in.id].file, &error)) return Tool_Fail("streambake", error);
  if (!WorldCheck_Used(world, manifest, disc, &error)) return Tool_Fail("streambake", error);
  std::vector<ToolOutput> outputs;
  // The suffix carries its own underscore: base "town" and "_r" give "town_r.wii".
  for (const auto& [suffix, bytes] : StreamBake_WorldFiles(world)) outputs.push_back({base + suffix + ".wii", bytes});
  if (!Tool_WriteAll(outputs, &error)) return Tool_Fail("streambake", error);
  return 0;
}

int OneType(const char* word, const char* manifest, const char* out) {
  const int type = StreamBake_Type(word);
  if (type < 0) return Tool_Fail("streambake", std::string("no stream type ") + word);
  StreamBakeWorld world;
  std::string error;
  if (!StreamBake_Load(manifest, &world, &error)) return Tool_Fail("streambake", error);
  // A manifest with no records at all passes this test and still writes a file.
  for (int t = 0; t < STREAMBAKE_TYPES; ++t)
    if (t != type && !world.records[t].empty())
      return Tool_Fail("streambake", std::string(manifest) + " holds records of another type than " + word);
  if (!Tool_WriteAll({{out, StreamBake_TypeFile(world.records[type])}}, &error)) return Tool_Fail("streambake", error);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (Tool_AsksHelp(argc, argv)) return Tool_Help(kUsage);
  const bool typed = argc > 1 && std::strcmp(argv[1], "--type") == 0;
  // With --type in argv[1] the scan starts at 2, so that the switch itself isn't refused.
  if (const char* option = Tool_StrayOption(argc, argv, typed ? 2 : 1)) return Tool_RefuseOption("streambake", option);
  if (argc == 5 && std::strcmp(argv[1], "--type") == 0) return OneType(argv[2], argv[3], argv[4]);
  // The dash test sends "--type mesh", also argc 3, to the usage text instead of opening "--type"
  // as a manifest.
  if (argc == 3 && argv[1][0] != '-') return World(argv[1], argv[2]);
  return Tool_Usage(kUsage);
}
