#include "tools/kit/ToolFiles.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool WriteTemp(const ToolOutput& out, std::string* temp, std::string* error) {
  std::string name = out.path + ".XXXXXX";
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    *error = "cannot write " + out.path + ": " + std::strerror(errno);
    return false;
  }
  *temp = name;
  size_t done = 0;
  while (done < out.bytes.size()) {
    const ssize_t n = write(fd, out.bytes.data() + done, out.bytes.size() - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  // mkstemp makes the file private; outputs are ordinary files.
  const bool ok = done == out.bytes.size() && fchmod(fd, 0644) == 0 && fsync(fd) == 0;
  const int saved = errno;
  if (close(fd) != 0 || !ok) {
    *error = "cannot write " + out.path + ": " + std::strerror(ok ? errno : saved);
    return false;
  }
  return true;
}

}  // namespace

bool Tool_Read(const std::string& path, std::string* bytes, std::string* error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  bytes->clear();
  char buffer[65536];
  size_t n = 0;
  while (f && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes->append(buffer, n);
  const bool ok = f && !std::ferror(f);
  const int saved = errno;
  if (f) std::fclose(f);
  if (!ok) *error = "cannot read " + path + ": " + std::strerror(saved);
  return ok;
}

bool Tool_ReadPng(const std::string& path, u32 limit, std::vector<u8>* rgba, u32* width, u32* height,
                  std::string* error) {
  std::string bytes;
  if (!Tool_Read(path, &bytes, error)) return false;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    *error = path + " is not a PNG";
    return false;
  }
  image.format = PNG_FORMAT_RGBA;
  if (image.width == 0 || image.height == 0 || image.width > limit || image.height > limit) {
    *error = path + " is " + std::to_string(image.width) + " by " + std::to_string(image.height) + ", not at most " +
             std::to_string(limit) + " on a side";
    png_image_free(&image);
    return false;
  }
  rgba->resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba->data(), 0, nullptr)) {
    *error = path + " is not a PNG that decodes: " + image.message;
    return false;
  }
  *width = image.width;
  *height = image.height;
  return true;
}

bool Tool_WriteAll(const std::vector<ToolOutput>& outputs, std::string* error) {
  std::vector<std::string> temps;
  bool ok = true;
  for (const ToolOutput& out : outputs) {
    std::string temp;
    ok = WriteTemp(out, &temp, error);
    if (!temp.empty()) temps.push_back(temp);
    if (!ok) break;
  }
  for (size_t i = 0; ok && i < outputs.size(); ++i) {
    if (std::rename(temps[i].c_str(), outputs[i].path.c_str()) != 0) {
      *error = "cannot write " + outputs[i].path + ": " + std::strerror(errno);
      ok = false;
    }
  }
  if (!ok)
    for (const std::string& temp : temps) std::remove(temp.c_str());
  return ok;
}

std::string Tool_Bytes(const std::vector<u8>& bytes) { return std::string(bytes.begin(), bytes.end()); }

int Tool_Fail(const char* tool, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", tool, message.c_str());
  return TOOL_FAILED;
}

bool Tool_AsksHelp(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
  return false;
}

int Tool_Help(const char* usage) {
  std::fputs(usage, stdout);
  return 0;
}

int Tool_Usage(const char* usage) {
  std::fputs(usage, stderr);
  return TOOL_FAILED;
}
