// citybake SOURCE OUTDIR NAME: bakes the city of a text source (see
// tools/kit/CityBake.h) into OUTDIR: NAME.grid, the grid definition record;
// NAME_c.wii, the stream file of its cells; NAME_r.wii, that of its placed
// instances.
#include "tools/kit/CityBake.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

bool Write(const std::string& path, const std::vector<u8>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: citybake SOURCE OUTDIR NAME\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "citybake: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  CityBakeDesc desc;
  std::string error;
  if (!CityBake_Parse(source, &desc, &error)) {
    std::fprintf(stderr, "citybake: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  const CityBakeOut out = CityBake_Records(desc);
  const std::string base = std::string(argv[2]) + "/" + argv[3];
  if (!Write(base + ".grid", out.grid) || !Write(base + "_c.wii", CityBake_StreamFile(out.cells)) ||
      !Write(base + "_r.wii", CityBake_StreamFile(out.instances))) {
    std::fprintf(stderr, "citybake: cannot write into %s\n", argv[2]);
    return 1;
  }
  return 0;
}
