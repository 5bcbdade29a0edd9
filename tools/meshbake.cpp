// meshbake SOURCE.obj MATERIALS GEOMETRY-NAME OUT.geometry OUT.mesh [OUT.skin]:
// bakes a Wavefront OBJ source and its material file into a geometry block and
// a mesh instance that names it, and the skinning resource of its positions'
// bones when OUT.skin is given (see tools/kit/MeshBake.h).
#include "tools/kit/MeshBake.h"

#include "core/Crc32.h"
#include "tools/kit/ToolFiles.h"

namespace {

const char kUsage[] =
    "usage: meshbake SOURCE.obj MATERIALS GEOMETRY-NAME OUT.geometry OUT.mesh [OUT.skin]\n"
    "  bakes an OBJ mesh into a geometry block, a mesh instance naming it and its skin\n"
    "  (tools/kit/MeshBake.h: the sources); a geometry has 65,535 positions and 255 material\n"
    "  groups at the most, each of 21,845 triangles at the most\n";

}  // namespace

int main(int argc, char** argv) {
  if (Tool_AsksHelp(argc, argv)) return Tool_Help(kUsage);
  if (const char* option = Tool_StrayOption(argc, argv, 1)) return Tool_RefuseOption("meshbake", option);
  if (argc != 6 && argc != 7) return Tool_Usage(kUsage);
  std::string error;
  MeshBakeDesc desc;
  if (!MeshBake_Load(argv[1], argv[2], &desc, &error)) return Tool_Fail("meshbake", error);
  const u32 geometryId = Ostvale::Crc32(argv[3]).GetValue();
  std::vector<ToolOutput> outputs = {{argv[4], Tool_Bytes(MeshBake_Geometry(desc))},
                                     {argv[5], Tool_Bytes(MeshBake_Instance(geometryId, {}, {}))}};
  if (argc == 7) outputs.push_back({argv[6], Tool_Bytes(MeshBake_Skin(desc))});
  if (!Tool_WriteAll(outputs, &error)) return Tool_Fail("meshbake", error);
  return 0;
}
