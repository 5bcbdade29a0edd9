// animbake SOURCE.xml OUT.ds: bakes the skeletons, skeletal animations and
// limbs of a readable source into a dataset (see tools/kit/AnimBake.h).
#include "tools/kit/AnimBake.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: animbake SOURCE.xml OUT.ds\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "animbake: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<unsigned char> image;
  std::string error;
  if (!AnimBake_FromXML(text.data(), int(text.size()), &image, &error)) {
    std::fprintf(stderr, "animbake: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
  if (!out) {
    std::fprintf(stderr, "animbake: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
