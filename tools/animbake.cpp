// animbake SOURCE.xml OUT.wii: bakes the skeletons, skeletal animations and
// limbs of a readable source into a dataset (see tools/kit/AnimBake.h).
#include "tools/kit/AnimBake.h"

#include "tools/kit/ToolFiles.h"

namespace {

const char kUsage[] =
    "usage: animbake SOURCE.xml OUT.wii\n"
    "  bakes skeletons, skeletal animations and limbs into a dataset\n";

}  // namespace

int main(int argc, char** argv) {
  if (Tool_AsksHelp(argc, argv)) return Tool_Help(kUsage);
  if (argc != 3) return Tool_Usage(kUsage);
  std::string text, error;
  if (!Tool_Read(argv[1], &text, &error)) return Tool_Fail("animbake", error);
  std::vector<unsigned char> image;
  if (!AnimBake_FromXML(text.data(), int(text.size()), &image, &error))
    return Tool_Fail("animbake", std::string(argv[1]) + ": " + error);
  if (!Tool_WriteAll({{argv[2], Tool_Bytes(image)}}, &error)) return Tool_Fail("animbake", error);
  return 0;
}
