// animbake SOURCE.xml OUT.wii: bakes the skeletons, skeletal animations and
// limbs of a readable source into a dataset (see tools/kit/AnimBake.h).
#include "tools/kit/AnimBake.h"

#include "tools/kit/ToolFiles.h"

namespace {

const char kUsage[] =
    "usage: animbake SOURCE.xml OUT.wii\n"
    "  bakes skeletons, skeletal animations and limbs into a dataset (tools/kit/AnimBake.h: the\n"
    "  source); a skeleton has 255 bones and 255 markers at the most, an animation 64 slots\n";

}  // namespace

int main(int argc, char** argv) {
  if (Tool_AsksHelp(argc, argv)) return Tool_Help(kUsage);
  if (const char* option = Tool_StrayOption(argc, argv, 1)) return Tool_RefuseOption("animbake", option);
  if (argc != 3) return Tool_Usage(kUsage);
  std::string error;
  std::vector<unsigned char> image;
  if (!AnimBake_Load(argv[1], &image, &error)) return Tool_Fail("animbake", error);
  if (!Tool_WriteAll({{argv[2], Tool_Bytes(image)}}, &error)) return Tool_Fail("animbake", error);
  return 0;
}
