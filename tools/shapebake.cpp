// shapebake SOURCE.obj OUT: bakes the collision shape of a body, the convex
// hull of an OBJ file's points (tools/kit/ShapeBake.h).
#include "tools/kit/ShapeBake.h"

#include "tools/kit/ToolFiles.h"

namespace {

const char kUsage[] =
    "usage: shapebake SOURCE.obj OUT\n"
    "  bakes the convex hull of the source's points (its 'v' lines) into a collision-shape block\n";

}  // namespace

int main(int argc, char** argv) {
  if (Tool_AsksHelp(argc, argv)) return Tool_Help(kUsage);
  if (argc != 3) return Tool_Usage(kUsage);
  std::string error;
  std::vector<V_t> points;
  if (!ShapeBake_Load(argv[1], &points, &error)) return Tool_Fail("shapebake", error);
  if (!Tool_WriteAll({{argv[2], Tool_Bytes(ShapeBake_Hull(points))}}, &error)) return Tool_Fail("shapebake", error);
  return 0;
}
