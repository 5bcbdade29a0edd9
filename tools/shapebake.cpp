// shapebake SOURCE.obj OUT: bakes the collision shape of a body, the convex
// hull of an OBJ file's points (tools/kit/ShapeBake.h).
#include "tools/kit/ShapeBake.h"

#include "tools/kit/ToolFiles.h"

namespace {

const char kUsage[] =
    "usage: shapebake SOURCE.obj OUT\n"
    "  bakes the convex hull of the source's points (its 'v' lines) into a collision-shape block:\n"
    "  the points that are its corners, in the source's order (tools/kit/ShapeBake.h); points that\n"
    "  make no volume (all on one plane, one line or one spot) are refused\n";

}  // namespace

int main(int argc, char** argv) {
  // Help and stray options are looked for before the argument count, so "shapebake --help", with
  // argc 2, reaches the help check and not the count's refusal.
  if (Tool_AsksHelp(argc, argv)) return Tool_Help(kUsage);
  if (const char* option = Tool_StrayOption(argc, argv, 1)) return Tool_RefuseOption("shapebake", option);
  if (argc != 3) return Tool_Usage(kUsage);
  std::string error;
  std::vector<V_t> points, corners;
  if (!ShapeBake_Load(argv[1], &points, &error)) return Tool_Fail("shapebake", error);
  // The hull step is given only points and cannot know their file, so the source's path is put
  // before its error here.
  if (!ShapeBake_Corners(points, &corners, &error)) return Tool_Fail("shapebake", std::string(argv[1]) + ": " + error);
  // OUT is first named here, after both steps have succeeded: a refused source leaves an earlier
  // OUT as it was.
  if (!Tool_WriteAll({{argv[2], Tool_Bytes(ShapeBake_Hull(corners))}}, &error)) return Tool_Fail("shapebake", error);
  return 0;
}
