// tplbake FORMAT IN.png [IN.png ...] OUT.tpl
// Bakes a texture palette file, one image per PNG, in one of the formats
// i8, ia8, rgb565, rgb5a3, rgba8 or cmpr (tools/kit/TplBake.h lays it out).
#include "tools/kit/TplBake.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "sdk/gx/GX.h"

namespace {

struct Format {
  const char* name;
  u32 format;
};
const Format kFormats[] = {{"i8", GX_TF_I8},         {"ia8", GX_TF_IA8},     {"rgb565", GX_TF_RGB565},
                           {"rgb5a3", GX_TF_RGB5A3}, {"rgba8", GX_TF_RGBA8}, {"cmpr", GX_TF_CMPR}};

bool ReadPng(const char* path, std::vector<u8>* rgba, u32* width, u32* height) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path)) return false;
  image.format = PNG_FORMAT_RGBA;
  if (image.width == 0 || image.height == 0 || image.width > 1024 || image.height > 1024) {
    png_image_free(&image);
    return false;
  }
  rgba->resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba->data(), 0, nullptr)) return false;
  *width = image.width;
  *height = image.height;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const Format* format = nullptr;
  for (const Format& f : kFormats) {
    if (argc >= 4 && std::strcmp(argv[1], f.name) == 0) format = &f;
  }
  if (!format) {
    std::fprintf(stderr, "usage: %s i8|ia8|rgb565|rgb5a3|rgba8|cmpr IN.png [IN.png ...] OUT.tpl\n", argv[0]);
    return 2;
  }
  std::vector<TplBakeImage> images;
  for (int i = 2; i < argc - 1; ++i) {
    std::vector<u8> rgba;
    u32 w = 0, h = 0;
    if (!ReadPng(argv[i], &rgba, &w, &h)) {
      std::fprintf(stderr, "tplbake: cannot read '%s' as a PNG of at most 1024 by 1024\n", argv[i]);
      return 1;
    }
    images.push_back(TplBake_FromRgba(format->format, rgba.data(), u16(w), u16(h)));
  }
  const std::vector<u8> out = TplBake_Write(images);
  std::ofstream file(argv[argc - 1], std::ios::binary);
  file.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
  if (!file) {
    std::fprintf(stderr, "tplbake: cannot write '%s'\n", argv[argc - 1]);
    return 1;
  }
  return 0;
}
