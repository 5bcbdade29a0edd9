#include "host/HostOutput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/HostFile.h"
#include "host/HostRemotes.h"
#include "sdk/audio/AudioOut.h"
#include "sdk/os/OS.h"
#include "sdk/os/OSHold.h"
#include "sdk/os/OSHostCall.h"

namespace {

std::atomic<bool> gFailed{false};
int gRecording = -1;  // the recording's descriptor
std::string gRecordingPath;
constexpr const char* kRecordingRole = "the recording";

// How often a FIFO's open looks for its reader: a blocking open would wait
// for good, the power signals' handlers only noting the press.
constexpr useconds_t kReaderPollMicros = 20000;

struct Output {
  const char* what = "";  // how a refusal names it: "recording", "audio output"
  const char* role = "";  // how a hold names it: "the recording", "the audio output"
  std::string path;
  bool audio = false;
  int fd = -1;
  std::string made;  // the file this run made, by the path the kernel gives it
  bool stream = false;
  std::string header;
};

bool Refuse(const Output& o, int err, std::string* error) {
  *error = std::string(o.what) + " '" + o.path + "' cannot be written: " + std::strerror(err);
  return false;
}

// A host call of the output, named while it runs.
template <typename Call>
auto Held(const Output& o, const char* name, Call call) -> decltype(call()) {
  return OS_Held(name, o.path, o.role, call);
}

// 0 once every byte is written to `path`, `role` to the run, else the host's
// reason.
int WriteAll(int fd, const std::string& bytes, const std::string& path, const char* role) {
  return OSHostCall_WriteAll(bytes.size(), [&](size_t done) {
    return OS_Held("write", path, role, [&] { return write(fd, bytes.data() + done, bytes.size() - done); });
  });
}

bool IsFifo(const Output& o) {
  struct stat st;
  return Held(o, "stat", [&] { return stat(o.path.c_str(), &st); }) == 0 && S_ISFIFO(st.st_mode);
}

enum Opened { OPENED, REFUSED, POWER };

// An open interrupted by a signal is made again, as the flash's are.
int OpenRetried(const Output& o, int flags, mode_t mode = 0) {
  return OSHostCall_Retry([&] { return Held(o, "open", [&] { return open(o.path.c_str(), flags, mode); }); });
}

// Opens the output without blocking and without cutting it: a missing file
// is made (and known to be), a FIFO is opened once a reader has it open.
Opened OpenOutput(Output& o, std::string* error) {
  const int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int fd = OpenRetried(o, flags | O_CREAT | O_EXCL, 0644);
  bool made = fd >= 0;
  if (fd < 0 && errno == EEXIST) {
    // A FIFO with no reader yet refuses a writer that does not wait; the
    // wait is said once, so that a run that seems to hang says why.
    bool said = false;
    while ((fd = OpenRetried(o, flags)) < 0 && errno == ENXIO) {
      if (!IsFifo(o)) {
        errno = ENXIO;
        break;
      }
      if (OS_PowerRaised()) return POWER;
      if (!said) {
        std::fprintf(
            stderr,
            "brashwing: %s '%s' is a FIFO nobody reads yet; the run waits for its reader (power ends the wait)\n",
            o.what, o.path.c_str());
        std::fflush(stderr);
        said = true;
      }
      usleep(kReaderPollMicros);
    }
    // A link to nothing: the file is made where it leads.
    if (fd < 0 && errno == ENOENT) {
      fd = OpenRetried(o, flags | O_CREAT, 0644);
      made = fd >= 0;
    }
  }
  if (fd < 0) {
    Refuse(o, errno, error);
    return REFUSED;
  }
  o.fd = fd;
  if (made) {
    // A file made through a link is removed where it is.
    o.made = Held(o, "readlink", [&] { return HostFile_OfDescriptor(fd); });
    if (o.made.empty()) o.made = o.path;
  }
  // Writes wait for a reader that is slow, as a stream's writer does.
  struct stat st;
  if (Held(o, "fstat", [&] { return fstat(fd, &st); }) != 0 ||
      Held(o, "fcntl", [&] { return fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK); }) != 0) {
    Refuse(o, errno, error);
    return REFUSED;
  }
  o.stream = !S_ISREG(st.st_mode);
  return OPENED;
}

// A file's header goes where its first blocks are, or into room taken for
// it now, so that a full disk refuses the run before any file is cut. A
// file system that takes no such request finds the room at the first write.
bool Reserve(const Output& o, std::string* error) {
  if (o.stream || OSHostCall_Retry([&] {
                    return Held(o, "fallocate",
                                [&] { return fallocate(o.fd, FALLOC_FL_KEEP_SIZE, 0, off_t(o.header.size())); });
                  }) == 0)
    return true;
  if (errno == EOPNOTSUPP || errno == ENOSYS) return true;
  return Refuse(o, errno, error);
}

// The first bytes: a stream's follow on; a file's replace what it held,
// written over its start before the rest is cut, in the room reserved.
int WriteHeader(const Output& o) {
  if (o.stream) return WriteAll(o.fd, o.header, o.path, o.role);
  if (Held(o, "lseek", [&] { return lseek(o.fd, 0, SEEK_SET); }) != 0) return errno;
  if (const int err = WriteAll(o.fd, o.header, o.path, o.role)) return err;
  return OSHostCall_Retry(
             [&] { return Held(o, "ftruncate", [&] { return ftruncate(o.fd, off_t(o.header.size())); }); }) == 0
             ? 0
             : errno;
}

void Abandon(std::vector<Output>& outputs) {
  for (Output& o : outputs) {
    if (o.fd >= 0) Held(o, "close", [&] { return close(o.fd); });
    if (!o.made.empty())
      OSHostCall_Retry([&] { return OS_Held("unlink", o.made, o.role, [&] { return unlink(o.made.c_str()); }); });
    o.fd = -1;
  }
}

void AudioFailed(const char* path, const char* reason) {
  HostOutput_Failed(std::string("audio: cannot write ") + path + ": " + reason);
}

}  // namespace

HostOutputOpen HostOutput_Open(const HostOptions& opts, std::string* error) {
  HostOutput_Close();
  std::vector<Output> outputs;
  auto add = [&outputs](const char* what, const char* role, const std::string& path, bool audio) {
    Output o;
    o.what = what;
    o.role = role;
    o.path = path;
    o.audio = audio;
    outputs.push_back(o);
  };
  if (!opts.record.empty()) add("recording", kRecordingRole, opts.record, false);
  if (!opts.audioOut.empty()) add("audio output", "the audio output", opts.audioOut, true);
  for (Output& o : outputs) {
    const Opened opened = OpenOutput(o, error);
    if (opened != OPENED) {
      Abandon(outputs);
      return opened == POWER ? HOST_OUTPUT_POWER : HOST_OUTPUT_REFUSED;
    }
    o.header = o.audio ? AudioOut_FileHeader(o.stream) : Remotes_RecordingHeader(opts);
    if (!Reserve(o, error)) {
      Abandon(outputs);
      return HOST_OUTPUT_REFUSED;
    }
  }
  // Streams first: one that takes no bytes (/dev/full) refuses the run
  // before a file is cut.
  std::stable_partition(outputs.begin(), outputs.end(), [](const Output& o) { return o.stream; });
  for (Output& o : outputs) {
    if (const int err = WriteHeader(o)) {
      Refuse(o, err, error);
      Abandon(outputs);
      return HOST_OUTPUT_REFUSED;
    }
  }
  for (Output& o : outputs) {
    if (!o.audio) continue;
    const int fd = o.fd;
    o.fd = -1;  // the kit's from here, or closed
    if (!AudioOut_UseFile(fd, o.path.c_str(), o.stream)) {
      Refuse(o, errno, error);
      Abandon(outputs);
      return HOST_OUTPUT_REFUSED;
    }
  }
  for (const Output& o : outputs) {
    if (o.audio) continue;
    gRecording = o.fd;
    gRecordingPath = o.path;
  }
  AudioOut_SetFileFailed(AudioFailed);
  return HOST_OUTPUT_OPEN;
}

bool HostOutput_Recording() { return gRecording >= 0; }

void HostOutput_Record(const std::string& bytes) {
  if (gRecording < 0) return;
  if (const int err = WriteAll(gRecording, bytes, gRecordingPath, kRecordingRole)) {
    OS_Held("close", gRecordingPath, kRecordingRole, [&] { return close(gRecording); });
    gRecording = -1;
    HostOutput_Failed("record: cannot write " + gRecordingPath + ": " + std::strerror(err));
  }
}

// A close interrupted has closed the descriptor all the same, and is not
// made again.
void HostOutput_Close() {
  if (gRecording < 0) return;
  const int fd = gRecording;
  gRecording = -1;
  if (OS_Held("close", gRecordingPath, kRecordingRole, [&] { return close(fd); }) != 0 && errno != EINTR)
    HostOutput_Failed("record: cannot write " + gRecordingPath + ": " + std::strerror(errno));
}

// Power ends the run at the next frame, the game taken down in order, as
// any power press does; what the run goes on writing meanwhile is not said.
void HostOutput_Failed(const std::string& what) {
  if (gFailed.exchange(true)) return;
  std::fprintf(stderr, "%s; the run ends\n", what.c_str());
  std::fflush(stderr);
  OS_RaisePower();
}

int HostOutput_Status(int code) {
  const bool ended = code == 0 || code == OS_EXIT_RESTART || code == OS_EXIT_SHUTDOWN;
  return ended && gFailed.load() ? int(HOST_EXIT_OUTPUT_FAILED) : code;
}

void HostOutput_Clear() { gFailed.store(false); }
