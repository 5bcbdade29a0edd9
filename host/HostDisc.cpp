#include "host/HostDisc.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "sdk/nand/NAND.h"

namespace {

bool IsSystemCnf(const char* name) {
  static const char kName[] = "system.cnf";
  size_t i = 0;
  for (; name[i] && kName[i]; ++i) {
    char c = name[i] >= 'A' && name[i] <= 'Z' ? char(name[i] - 'A' + 'a') : name[i];
    if (c != kName[i]) return false;
  }
  return !name[i] && !kName[i];
}

}  // namespace

bool Host_CheckDisc(const std::string& folder, std::string* error) {
  if (folder.empty()) {
    *error = "no disc folder given: --disc names an empty path";
    return false;
  }
  const std::string quoted = "disc folder '" + folder + "'";
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) {
    *error = quoted + (errno == ENOENT ? " does not exist" : " cannot be read: " + std::string(std::strerror(errno)));
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    *error = quoted + " is not a folder";
    return false;
  }
  DIR* dir = opendir(folder.c_str());
  if (!dir) {
    *error = quoted + " cannot be read: " + std::strerror(errno);
    return false;
  }
  bool empty = true, hasCnf = false;
  while (dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    empty = false;
    struct stat file;
    if (IsSystemCnf(e->d_name) && stat((folder + "/" + e->d_name).c_str(), &file) == 0 && S_ISREG(file.st_mode))
      hasCnf = true;
  }
  closedir(dir);
  if (empty) {
    *error = quoted + " is empty";
    return false;
  }
  if (!hasCnf) {
    *error = quoted + " holds no system.cnf";
    return false;
  }
  return true;
}

bool Host_UseFolder(const std::string& folder, const char* what, bool writes, std::string* error) {
  const std::string quoted = std::string(what) + " '" + folder + "'";
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) {
    // A file where a folder above it should be is one that cannot be made.
    if (errno != ENOENT && errno != ENOTDIR) {
      *error = quoted + " cannot be read: " + std::strerror(errno);
      return false;
    }
    // Its own folder is private, as the flash makes its own; those above are
    // made as any other.
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::path(folder).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    if (ec || (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)) {
      *error = quoted + " cannot be made: " + (ec ? ec.message() : std::string(std::strerror(errno)));
      return false;
    }
    if (stat(folder.c_str(), &st) != 0) {
      *error = quoted + " cannot be read: " + std::strerror(errno);
      return false;
    }
  }
  if (!S_ISDIR(st.st_mode)) {
    *error = quoted + " is not a folder";
    return false;
  }
  if (writes && access(folder.c_str(), W_OK | X_OK) != 0) {
    *error = quoted + " cannot be written to: " + std::strerror(errno);
    return false;
  }
  return true;
}

bool Host_UseFlashFolder(const std::string& folder, std::string* error) {
  if (!Host_UseFolder(folder, "flash folder", false, error)) return false;
  std::string why;
  if (NAND_CheckRoot(folder.c_str(), &why)) return true;
  *error = "flash folder '" + folder + "' cannot be used: " + why;
  return false;
}

// Not blocking: opening a pipe with no reader would wait for one.
bool Host_UseOutputFile(const std::string& path, const char* what, std::string* error) {
  const bool existed = access(path.c_str(), F_OK) == 0;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
  if (fd < 0) {
    *error = std::string(what) + " '" + path + "' cannot be written: " + std::strerror(errno);
    return false;
  }
  close(fd);
  if (!existed) unlink(path.c_str());
  return true;
}
