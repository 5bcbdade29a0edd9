// crcname PREFIX HEX: prints a name that starts with PREFIX and whose CRC-32
// is HEX, for the names the game knows only by that value (script functions,
// descriptor and archetype keys, string keys).
// crcname --check NAME HEX: succeeds when NAME hashes to HEX.
#include "tools/kit/CrcName.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/Crc32.h"
#include "tools/kit/ToolFiles.h"
#include "tools/kit/ToolNumbers.h"

namespace {

const char kUsage[] =
    "usage: crcname PREFIX HEX\n"
    "       crcname --check NAME HEX\n"
    "  prints a name starting with PREFIX whose CRC-32 is HEX, or checks that NAME's is\n";

}  // namespace

int main(int argc, char** argv) {
  if (Tool_AsksHelp(argc, argv)) return Tool_Help(kUsage);
  const bool check = argc == 4 && std::strcmp(argv[1], "--check") == 0;
  if (const char* option = Tool_StrayOption(argc, argv, argc > 1 && std::strcmp(argv[1], "--check") == 0 ? 2 : 1))
    return Tool_RefuseOption("crcname", option);
  if (argc != 3 && !check) return Tool_Usage(kUsage);
  const char* name = argv[argc - 2];
  u32 value = 0;
  std::string why;
  if (!ToolNumber_Hex32(argv[argc - 1], &value, &why)) return Tool_Fail("crcname", "HEX " + why);
  if (check) {
    const u32 crc = Ostvale::Crc32(name).GetValue();
    if (crc == value) return 0;
    char why[96];
    std::snprintf(why, sizeof why, " hashes to %08X, not %08X", crc, value);
    return Tool_Fail("crcname", std::string(name) + why);
  }
  const std::string found = CrcName_Find(name, value);
  if (found.empty()) return Tool_Fail("crcname", "no name found");
  std::printf("%s\n", found.c_str());
  return 0;
}
