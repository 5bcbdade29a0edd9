// meshbake SOURCE.obj MATERIALS GEOMETRY-NAME OUT.geometry OUT.mesh [OUT.skin]:
// bakes a Wavefront OBJ source and its material file into a geometry block and
// a mesh instance that names it, and the skinning resource of its positions'
// bones when OUT.skin is given (see tools/kit/MeshBake.h).
#include "tools/kit/MeshBake.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/Crc32.h"

namespace {

bool ReadText(const char* path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool Write(const char* path, const std::vector<u8>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6 && argc != 7) {
    std::fprintf(stderr, "usage: meshbake SOURCE.obj MATERIALS GEOMETRY-NAME OUT.geometry OUT.mesh [OUT.skin]\n");
    return 2;
  }
  std::string obj, materials, error;
  if (!ReadText(argv[1], &obj) || !ReadText(argv[2], &materials)) {
    std::fprintf(stderr, "meshbake: cannot read %s or %s\n", argv[1], argv[2]);
    return 1;
  }
  MeshBakeDesc desc;
  if (!MeshBake_ParseObj(obj, materials, &desc, &error)) {
    std::fprintf(stderr, "meshbake: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  const u32 geometryId = Ostvale::Crc32(argv[3]).GetValue();
  if (!Write(argv[4], MeshBake_Geometry(desc)) || !Write(argv[5], MeshBake_Instance(geometryId, {}, {}))) {
    std::fprintf(stderr, "meshbake: cannot write %s or %s\n", argv[4], argv[5]);
    return 1;
  }
  if (argc == 7 && !Write(argv[6], MeshBake_Skin(desc))) {
    std::fprintf(stderr, "meshbake: cannot write %s\n", argv[6]);
    return 1;
  }
  return 0;
}
