#include "host/HostDisc.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>
#include <vector>

#include "sdk/nand/NAND.h"
#include "sdk/os/OSHold.h"

namespace {

// What the checks made, in the order made: a run refused after them leaves
// every file as it was.
struct Made {
  std::string path;
  bool folder;
  std::string role;  // what it is to the run, as a hold names it
};
std::vector<Made> gMade;

int Lstat(const std::string& path, struct stat* st, const std::string& role) {
  return OS_Held("lstat", path, role.c_str(), [&] { return lstat(path.c_str(), st); });
}

int Stat(const std::string& path, struct stat* st, const std::string& role) {
  return OS_Held("stat", path, role.c_str(), [&] { return stat(path.c_str(), st); });
}

// The folder and those above it that are not there, the highest first.
std::vector<std::string> MissingFolders(const std::string& folder, const std::string& role) {
  std::vector<std::string> missing;
  std::filesystem::path p(folder);
  while (p.has_relative_path() && !p.has_filename()) p = p.parent_path();  // "a/b/" is "a/b"
  struct stat st;
  for (; !p.empty() && Lstat(p.string(), &st, role) != 0 && errno == ENOENT; p = p.parent_path())
    missing.insert(missing.begin(), p.string());
  return missing;
}

void NoteMadeFolders(const std::vector<std::string>& missing, const std::string& role) {
  struct stat st;
  for (const std::string& m : missing)
    if (Lstat(m, &st, role) == 0 && S_ISDIR(st.st_mode)) gMade.push_back({m, true, role});
}

std::set<std::string> EntriesOf(const std::string& folder, const char* role) {
  std::set<std::string> names;
  if (DIR* dir = OS_Held("opendir", folder, role, [&] { return opendir(folder.c_str()); })) {
    while (dirent* e = OS_Held("readdir", folder, role, [&] { return readdir(dir); })) names.insert(e->d_name);
    OS_Held("closedir", folder, role, [&] { return closedir(dir); });
  }
  return names;
}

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
  const char* const role = "the disc";
  struct stat st;
  if (Stat(folder, &st, role) != 0) {
    *error = quoted + (errno == ENOENT ? " does not exist" : " cannot be read: " + std::string(std::strerror(errno)));
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    *error = quoted + " is not a folder";
    return false;
  }
  DIR* dir = OS_Held("opendir", folder, role, [&] { return opendir(folder.c_str()); });
  if (!dir) {
    *error = quoted + " cannot be read: " + std::strerror(errno);
    return false;
  }
  bool empty = true, hasCnf = false;
  while (dirent* e = OS_Held("readdir", folder, role, [&] { return readdir(dir); })) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    empty = false;
    struct stat file;
    if (IsSystemCnf(e->d_name) && Stat(folder + "/" + e->d_name, &file, role) == 0 && S_ISREG(file.st_mode))
      hasCnf = true;
  }
  OS_Held("closedir", folder, role, [&] { return closedir(dir); });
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
  const std::string role = std::string("the ") + what;
  struct stat st;
  if (Stat(folder, &st, role) != 0) {
    // A file where a folder above it should be is one that cannot be made.
    if (errno != ENOENT && errno != ENOTDIR) {
      *error = quoted + " cannot be read: " + std::strerror(errno);
      return false;
    }
    // Its own folder is private, as the flash makes its own; those above are
    // made as any other.
    const std::vector<std::string> missing = MissingFolders(folder, role);
    // However this block is left: what was made before a failure too.
    struct NoteWhenLeft {
      const std::vector<std::string>& missing;
      const std::string& role;
      ~NoteWhenLeft() { NoteMadeFolders(missing, role); }
    } noted{missing, role};
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::path(folder).parent_path();
    if (!parent.empty())
      OS_Held("create_directories", parent.string(), role.c_str(),
              [&] { return std::filesystem::create_directories(parent, ec); });
    if (ec ||
        (OS_Held("mkdir", folder, role.c_str(), [&] { return mkdir(folder.c_str(), 0700); }) != 0 && errno != EEXIST)) {
      *error = quoted + " cannot be made: " + (ec ? ec.message() : std::string(std::strerror(errno)));
      return false;
    }
    if (Stat(folder, &st, role) != 0) {
      *error = quoted + " cannot be read: " + std::strerror(errno);
      return false;
    }
  }
  if (!S_ISDIR(st.st_mode)) {
    *error = quoted + " is not a folder";
    return false;
  }
  if (writes && OS_Held("access", folder, role.c_str(), [&] { return access(folder.c_str(), W_OK | X_OK); }) != 0) {
    *error = quoted + " cannot be written to: " + std::strerror(errno);
    return false;
  }
  return true;
}

bool Host_UseFlashFolder(const std::string& folder, std::string* error) {
  if (!Host_UseFolder(folder, "flash folder", false, error)) return false;
  // What the flash makes in it (its folders, its lock file), even where it
  // then refuses the folder.
  const char* const role = "the flash folder";
  const std::set<std::string> before = EntriesOf(folder, role);
  std::string why;
  const bool usable = NAND_CheckRoot(folder.c_str(), &why);
  for (const std::string& name : EntriesOf(folder, role)) {
    struct stat st;
    const std::string path = folder + "/" + name;
    if (!before.count(name) && Lstat(path, &st, role) == 0) gMade.push_back({path, S_ISDIR(st.st_mode), role});
  }
  if (usable) return true;
  *error = "flash folder '" + folder + "' cannot be used: " + why;
  return false;
}

// Only what is still as it was made goes: a folder something was put in
// since, or a file written to, stays.
void Host_UndoMade() {
  for (auto m = gMade.rbegin(); m != gMade.rend(); ++m) {
    struct stat st;
    const char* const role = m->role.c_str();
    if (m->folder) {
      OS_Held("rmdir", m->path, role, [&] { return rmdir(m->path.c_str()); });
    } else if (Lstat(m->path, &st, m->role) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) {
      OS_Held("unlink", m->path, role, [&] { return unlink(m->path.c_str()); });
    }
  }
  gMade.clear();
}

void Host_KeepMade() { gMade.clear(); }
