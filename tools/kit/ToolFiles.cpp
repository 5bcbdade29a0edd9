#include "tools/kit/ToolFiles.h"

#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>

#include "sdk/os/OSHostCall.h"

namespace {

constexpr int kMostLinks = 40;
// How often an open of a FIFO looks for its reader: a blocking open could
// not say that it waits.
constexpr useconds_t kReaderPollMicros = 20000;
// How long a FIFO source's writer may take before the wait is said.
constexpr int kWriterPollMillis = 20;

// Every file read this run: no output may be one of them.
std::vector<std::string>& Sources() {
  static std::vector<std::string> sources;
  return sources;
}

// Opens a source to read; a FIFO nobody writes yet is said once and waited
// for, as an output's reader is.
int OpenSource(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) return open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  // A reader's poll sees nothing until a writer comes (then data, or its
  // leaving).
  pollfd p = {fd, POLLIN, 0};
  if (poll(&p, 1, kWriterPollMillis) == 0) {
    std::fprintf(stderr, "%s: %s is a FIFO nobody writes yet; waiting for its writer\n", program_invocation_short_name,
                 path.c_str());
    std::fflush(stderr);
    while (poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
  }
  if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    const int err = errno;
    close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

bool Cannot(const std::string& path, int err, std::string* error) {
  *error = "cannot write " + path + ": " + std::strerror(err);
  return false;
}

// Where an output's bytes go: its path, links followed.
struct Place {
  const ToolOutput* out = nullptr;
  std::string path;
  bool stream = false;   // a FIFO or a character device
  std::string temp;      // a file's temporary, once written; once swapped in, what stood there
  bool swapped = false;  // the new file stands at path, what stood there at temp
  bool made = false;     // the new file stands at path, where nothing stood
};

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// Follows the output's links to what stands at their end, or to nothing;
// false for a folder, a socket or links that never end.
bool Locate(const ToolOutput& out, Place* place, std::string* error) {
  place->out = &out;
  struct stat at;
  // A link to a pipe (/proc/self/fd/1) leads nowhere read as a path: the host
  // follows it.
  if (stat(out.path.c_str(), &at) == 0 && (S_ISFIFO(at.st_mode) || S_ISCHR(at.st_mode))) {
    place->path = out.path;
    place->stream = true;
    return true;
  }
  std::string path = out.path;
  for (int hops = 0;; ++hops) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
      if (errno != ENOENT) return Cannot(out.path, errno, error);
      place->path = path;
      return true;
    }
    if (!S_ISLNK(st.st_mode)) {
      place->path = path;
      place->stream = S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode);
      if (S_ISREG(st.st_mode) || place->stream) return true;
      if (S_ISBLK(st.st_mode)) {
        *error = "cannot write " + out.path + ": a block device stands there; a bake is never written onto a disk";
        return false;
      }
      *error = "cannot write " + out.path + ": a " + (S_ISDIR(st.st_mode) ? "folder" : "socket") +
               " stands there, not a file, a FIFO or a device";
      return false;
    }
    char target[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    if (n < 0) return Cannot(out.path, errno, error);
    if (hops == kMostLinks) return Cannot(out.path, ELOOP, error);
    target[n] = 0;
    path = target[0] == '/' ? std::string(target) : FolderOf(path) + target;
  }
}

// The temporaries of the write under way, for a signal that ends it; only
// changed while the signals are held.
const std::vector<Place>* gWriting = nullptr;
constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP};

void RemoveTempsAndEnd(int signal) {
  if (gWriting)
    for (const Place& p : *gWriting)
      if (!p.temp.empty() && !p.swapped) unlink(p.temp.c_str());
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  sigaction(signal, &dfl, nullptr);
  raise(signal);  // held until the handler returns, then ends the program as it would have
}

sigset_t EndSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kEndSignals) sigaddset(&set, s);
  return set;
}

// For the length of a write: the signals that end a program are held, and
// let through only where the write waits (Interruptible), where they remove
// the temporaries first. A signal the program ignores stays ignored. A file
// grown past the size limit (ulimit -f) fails its write, as a full disk
// does, rather than ending the program by SIGXFSZ with its temporary left.
class SignalGuard {
 public:
  explicit SignalGuard(const std::vector<Place>* places) {
    const sigset_t set = EndSignals();
    pthread_sigmask(SIG_BLOCK, &set, &mask_);
    struct sigaction act = {};
    act.sa_handler = RemoveTempsAndEnd;
    sigemptyset(&act.sa_mask);
    for (size_t i = 0; i < std::size(kEndSignals); ++i) {
      sigaction(kEndSignals[i], nullptr, &old_[i]);
      if (old_[i].sa_handler != SIG_IGN) sigaction(kEndSignals[i], &act, nullptr);
    }
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &oldSize_);
    gWriting = places;
  }
  ~SignalGuard() {
    gWriting = nullptr;
    sigaction(SIGXFSZ, &oldSize_, nullptr);
    for (size_t i = 0; i < std::size(kEndSignals); ++i) sigaction(kEndSignals[i], &old_[i], nullptr);
    pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
  }

 private:
  sigset_t mask_;
  struct sigaction old_[std::size(kEndSignals)];
  struct sigaction oldSize_;
};

class Interruptible {
 public:
  Interruptible() {
    const sigset_t set = EndSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  }
  ~Interruptible() {
    const sigset_t set = EndSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
  }
};

// 0 once every byte is written, else the host's reason.
int WriteBytes(int fd, const std::string& bytes) {
  return OSHostCall_WriteAll(bytes.size(),
                             [&](size_t done) { return write(fd, bytes.data() + done, bytes.size() - done); });
}

bool WriteTemp(Place* place, std::string* error) {
  std::string name = place->path + ".XXXXXX";
  const int fd = mkstemp(name.data());
  if (fd < 0) return Cannot(place->out->path, errno, error);
  place->temp = name;
  int err = 0;
  {
    const Interruptible wait;  // a disk that stalls
    err = WriteBytes(fd, place->out->bytes);
  }
  // mkstemp makes the file private; outputs are ordinary files.
  if (!err && (fchmod(fd, 0644) != 0 || fsync(fd) != 0)) err = errno;
  if (close(fd) != 0 && !err) err = errno;
  return !err || Cannot(place->out->path, err, error);
}

// Opens a FIFO or a device for writing; a FIFO nobody reads yet is said once
// and waited for.
int OpenStream(const Place& place) {
  bool said = false;
  for (;;) {
    const int fd = open(place.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) return fd;
    const int err = errno;
    if (err == EINTR) continue;
    struct stat st;
    if (err != ENXIO || stat(place.path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) {
      errno = err;
      return -1;
    }
    if (!said) {
      std::fprintf(stderr, "%s: %s is a FIFO nobody reads yet; waiting for its reader\n", program_invocation_short_name,
                   place.out->path.c_str());
      std::fflush(stderr);
      said = true;
    }
    usleep(kReaderPollMicros);
  }
}

// Writes into a FIFO or a device, front to back. A reader that leaves gives
// the write EPIPE rather than ending the program with SIGPIPE.
bool WriteStream(const Place& place, std::string* error) {
  const int fd = [&] {
    const Interruptible wait;
    return OpenStream(place);
  }();
  if (fd < 0) return Cannot(place.out->path, errno, error);
  sigset_t pipe, old;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, &old);
  int err = fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0 ? 0 : errno;
  if (!err) {
    const Interruptible wait;
    err = WriteBytes(fd, place.out->bytes);
  }
  if (close(fd) != 0 && !err) err = errno;
  if (err == EPIPE && !sigismember(&old, SIGPIPE)) {
    const timespec now = {0, 0};
    sigtimedwait(&pipe, nullptr, &now);  // the signal the write raised, taken before it is let through
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return !err || Cannot(place.out->path, err, error);
}

// Which file a path names, links followed; false when nothing is there.
bool IdOf(const std::string& path, dev_t* dev, ino_t* ino) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  *dev = st.st_dev;
  *ino = st.st_ino;
  return true;
}

// Refuses an output that is a source of the bake or another output, before
// anything is written: by the file they name, or for outputs that name
// nothing yet, by the place they would make.
bool CheckDistinct(const std::vector<Place>& places, std::string* error) {
  struct Named {
    const Place* place;
    bool there;
    dev_t dev;
    ino_t ino;
    std::string where;
  };
  std::vector<Named> named;
  for (const Place& p : places) {
    if (p.stream) continue;  // a stream's bytes go where they go; nothing there is replaced
    Named n{&p, false, 0, 0, {}};
    n.there = IdOf(p.path, &n.dev, &n.ino);
    std::error_code ec;
    if (!n.there) n.where = std::filesystem::weakly_canonical(std::filesystem::absolute(p.path, ec), ec).string();
    for (const Named& m : named)
      if (n.there == m.there && (n.there ? n.dev == m.dev && n.ino == m.ino : n.where == m.where)) {
        *error = "cannot write " + p.out->path + ": it is " + m.place->out->path + ", another output of this bake";
        return false;
      }
    if (n.there)
      for (const std::string& source : Sources()) {
        dev_t dev;
        ino_t ino;
        if (IdOf(source, &dev, &ino) && dev == n.dev && ino == n.ino) {
          *error = "cannot write " + p.out->path + ": it is " + source + ", a source of this bake";
          return false;
        }
      }
    named.push_back(n);
  }
  return true;
}

// Puts a file's temporary in place: swapped with what stands there, so that
// it can be put back, or renamed where nothing stands.
bool PutInPlace(Place* p, std::string* error) {
  if (renameat2(AT_FDCWD, p->temp.c_str(), AT_FDCWD, p->path.c_str(), RENAME_EXCHANGE) == 0) {
    p->swapped = true;
    return true;
  }
  // Nothing there to swap with, or a file system that cannot swap: a rename,
  // which where something stood cannot be taken back.
  const bool nothing = errno == ENOENT;
  if (!nothing && errno != EINVAL) return Cannot(p->out->path, errno, error);
  if (std::rename(p->temp.c_str(), p->path.c_str()) != 0) return Cannot(p->out->path, errno, error);
  p->made = nothing;
  p->temp.clear();
  return true;
}

// Puts back what stood at the files put in place, once a later one failed.
void PutBack(std::vector<Place>* places, std::string* error) {
  for (Place& p : *places) {
    if (p.swapped) {
      if (renameat2(AT_FDCWD, p.temp.c_str(), AT_FDCWD, p.path.c_str(), RENAME_EXCHANGE) == 0) {
        p.swapped = false;
      } else {
        *error += "; " + p.out->path + " could not be put back (what stood there is in " + p.temp + ")";
        p.temp.clear();  // kept
      }
    } else if (p.made) {
      unlink(p.path.c_str());
      p.made = false;
    }
  }
}

}  // namespace

namespace {

bool SameFolded(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string Tool_DiscFile(const std::string& folder, const std::string& name) {
  std::string at = folder;
  size_t from = 0;
  while (from <= name.size()) {
    const size_t slash = std::min(name.find('/', from), name.size());
    const std::string part = name.substr(from, slash - from);
    from = slash + 1;
    std::string found = part;
    std::error_code ec;
    if (!part.empty() && !std::filesystem::exists(at + "/" + part, ec)) {
      for (const auto& entry : std::filesystem::directory_iterator(at, ec)) {
        const std::string candidate = entry.path().filename().string();
        if (SameFolded(candidate, part)) {
          found = candidate;
          break;
        }
      }
    }
    at += "/" + found;
  }
  return at;
}

bool Tool_Read(const std::string& path, std::string* bytes, std::string* error, u64 most) {
  bytes->clear();
  const int fd = OpenSource(path);
  int err = fd < 0 ? errno : 0;
  struct stat st;
  if (!err && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && u64(st.st_size) > most) {
    close(fd);
    *error = path + " is " + std::to_string(st.st_size) + " bytes, more than the " + std::to_string(most) +
             " a source of its kind may hold";
    return false;
  }
  char buffer[65536];
  while (!err) {
    const ssize_t n = OSHostCall_Retry([&] { return read(fd, buffer, sizeof buffer); });
    if (n <= 0) {
      err = n < 0 ? errno : 0;
      break;
    }
    if (bytes->size() + size_t(n) > most) {
      close(fd);
      bytes->clear();
      *error = path + " holds more than the " + std::to_string(most) + " bytes a source of its kind may hold";
      return false;
    }
    bytes->append(buffer, size_t(n));
  }
  if (fd >= 0) close(fd);
  if (err) {
    *error = "cannot read " + path + ": " + std::strerror(err);
    return false;
  }
  Sources().push_back(path);
  return true;
}

bool Tool_ReadSource(const std::string& path, std::string* text, std::string* error) {
  if (!Tool_Read(path, text, error, TOOL_TEXT_MOST)) return false;
  if (text->find_first_not_of(" \t\r\n") != std::string::npos) return true;
  *error = path + " is empty";
  return false;
}

namespace {

struct PngBytes {
  const std::string* bytes;
  size_t at;
};

void PngReadBytes(png_structp png, png_bytep out, size_t size) {
  auto* in = static_cast<PngBytes*>(png_get_io_ptr(png));
  if (size > in->bytes->size() - in->at) png_error(png, "the file ends before its picture does");
  std::memcpy(out, in->bytes->data() + in->at, size);
  in->at += size;
}

void PngFailed(png_structp png, png_const_charp message) {
  *static_cast<std::string*>(png_get_error_ptr(png)) = message;
  png_longjmp(png, 1);
}

void PngWarned(png_structp, png_const_charp) {}

// libpng's simplified reader moves the rows of an interlaced 16-bit picture
// on its way down to 8 bits; its full reader, with the same transforms the
// simplified one asks for (a colour space named converted to sRGB, none
// named left as it is), puts every pass in its place. False with libpng's
// message.
bool ReadInterlaced16(const std::string& bytes, std::vector<u8>* rgba, std::string* message) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, message, PngFailed, PngWarned);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  PngBytes in{&bytes, 0};
  std::vector<png_bytep> rows;
  bool ok = info != nullptr;
  if (ok && setjmp(png_jmpbuf(png)) == 0) {
    png_set_read_fn(png, &in, PngReadBytes);
    png_read_info(png, info);
    png_set_alpha_mode(png, PNG_ALPHA_PNG, PNG_GAMMA_sRGB);
    png_set_expand(png);
    png_set_gray_to_rgb(png);
    png_set_scale_16(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const u32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    if (png_get_rowbytes(png, info) != size_t(width) * 4) png_error(png, "its texels do not come out as RGBA");
    rgba->resize(size_t(width) * height * 4);
    for (u32 y = 0; y < height; ++y) rows.push_back(rgba->data() + size_t(y) * width * 4);
    png_read_image(png, rows.data());
  } else {
    ok = false;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return ok;
}

}  // namespace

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
  // A 16-bit picture that names no colour space holds the same encoded
  // values as an 8-bit one: libpng would take it for linear light and
  // brighten it on the way to 8 bits.
  image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
  if (image.width == 0 || image.height == 0 || image.width > limit || image.height > limit) {
    *error = path + " is " + std::to_string(image.width) + " by " + std::to_string(image.height) + ", not at most " +
             std::to_string(limit) + " on a side";
    png_image_free(&image);
    return false;
  }
  // The header, which the reader has just taken, is the file's first chunk:
  // its depth and interlace method stand at fixed places.
  const bool interlaced16 = u8(bytes[24]) == 16 && bytes[28] != 0;
  std::string message;
  if (interlaced16) {
    png_image_free(&image);
    if (!ReadInterlaced16(bytes, rgba, &message)) {
      *error = path + " is not a PNG that decodes: " + message;
      return false;
    }
  } else {
    rgba->resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba->data(), 0, nullptr)) {
      *error = path + " is not a PNG that decodes: " + image.message;
      return false;
    }
  }
  *width = image.width;
  *height = image.height;
  return true;
}

bool Tool_WriteAll(const std::vector<ToolOutput>& outputs, std::string* error) {
  std::vector<Place> places(outputs.size());
  for (size_t i = 0; i < outputs.size(); ++i)
    if (!Locate(outputs[i], &places[i], error)) return false;
  if (!CheckDistinct(places, error)) return false;
  const SignalGuard guard(&places);
  bool ok = true;
  for (Place& p : places)
    if (ok && !p.stream) ok = WriteTemp(&p, error);
  // A stream's bytes cannot be taken back: they go once every file is ready.
  for (const Place& p : places)
    if (ok && p.stream) ok = WriteStream(p, error);
  for (Place& p : places)
    if (ok && !p.stream) ok = PutInPlace(&p, error);
  if (!ok) PutBack(&places, error);
  // What is left at the temporaries: the new bytes of a failed write, or
  // what stood where a write succeeded.
  for (const Place& p : places)
    if (!p.temp.empty()) unlink(p.temp.c_str());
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

const char* Tool_StrayOption(int argc, char** argv, int from) {
  for (int i = from; i < argc; ++i)
    if (argv[i][0] == '-' && argv[i][1] != '\0') return argv[i];
  return nullptr;
}

int Tool_RefuseOption(const char* tool, const char* argument) {
  return Tool_Fail(tool, std::string("takes no option ") + argument + " here (a file so named is ./" + argument +
                             "; --help says what it takes)");
}

int Tool_Usage(const char* usage) {
  std::fputs(usage, stderr);
  return TOOL_FAILED;
}
