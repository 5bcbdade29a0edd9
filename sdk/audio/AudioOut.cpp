#include "sdk/audio/AudioOut.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/LittleEndian.h"
#include "sdk/audio/AudioKit.h"
#include "sdk/os/OSHold.h"
#include "sdk/os/OSHostCall.h"

namespace {

// ---- The offline sink ------------------------------------------------------------
struct FileSink {
  int fd = -1;
  std::string path;
  u32 dataBytes = 0;
  bool stream = false;  // never seeked: the header keeps the sizes it started with
};
FileSink gFile;
AudioOutFileFailed gFileFailed = nullptr;
constexpr const char* kFileRole = "the audio output";

// Appends the bytes to the file. 0 once written, else the host's reason.
int WriteFile(const u8* bytes, size_t size) {
  return OSHostCall_WriteAll(size, [&](size_t done) {
    // A FIFO whose reader stops reading holds the game here.
    return OS_Held("write", gFile.path, kFileRole, [&] { return write(gFile.fd, bytes + done, size - done); });
  });
}

// Closes the file's descriptor: 0, or the host's reason. One interrupted has
// closed it all the same.
int CloseFile() {
  const int fd = gFile.fd;
  gFile.fd = -1;
  return OS_Held("close", gFile.path, kFileRole, [&] { return close(fd); }) == 0 || errno == EINTR ? 0 : errno;
}

constexpr size_t kHeaderBytes = 44;
// A stream's sizes: the largest the fields hold, which readers take as "to
// the end of the stream".
constexpr u32 kUnknownSize = 0xFFFFFFFFu;

void Header(u8* h, u32 riffBytes, u32 dataBytes) {
  std::memcpy(h, "RIFF", 4);
  LE_Write32(h + 4, riffBytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  LE_Write32(h + 16, 16);
  LE_Write16(h + 20, 1);
  LE_Write16(h + 22, 2);
  LE_Write32(h + 24, audiokit::kMixRate);
  LE_Write32(h + 28, audiokit::kMixRate * 4);
  LE_Write16(h + 32, 4);
  LE_Write16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  LE_Write32(h + 40, dataBytes);
}

// Makes what was written so far the file's: a file's header is patched to
// the sizes written; a stream's bytes are the stream's as they are written.
// 0 once done, else the host's reason (an errno).
int FlushFile() {
  if (gFile.stream) return 0;
  u8 h[kHeaderBytes];
  Header(h, 36 + gFile.dataBytes, gFile.dataBytes);
  return OSHostCall_WriteAll(sizeof h, [&](size_t done) {
    return OS_Held("pwrite", gFile.path, kFileRole,
                   [&] { return pwrite(gFile.fd, h + done, sizeof h - done, off_t(done)); });
  });
}

// The first write that fails lets the file go, and is said once.
void FileFailed(int err) {
  const std::string path = gFile.path;
  if (gFile.fd >= 0) CloseFile();
  gFile = FileSink();
  if (gFileFailed) {
    gFileFailed(path.c_str(), std::strerror(err));
  } else {
    std::fprintf(stderr, "audio: cannot write %s: %s; no more sound is written to it\n", path.c_str(),
                 std::strerror(err));
  }
}

// ---- The device sink -----------------------------------------------------------------
// SDL2 is loaded only when a device is asked for, so that headless runs and
// tests never touch it.
struct SdlAudioSpec {
  int freq;
  u16 format;
  u8 channels, silence;
  u16 samples, padding;
  u32 size;
  void (*callback)(void*, u8*, int);
  void* userdata;
};
typedef int (*SdlInitSubSystem)(u32);
typedef u32 (*SdlOpenAudioDevice)(const char*, int, const SdlAudioSpec*, SdlAudioSpec*, int);
typedef void (*SdlPauseAudioDevice)(u32, int);
typedef void (*SdlCloseAudioDevice)(u32);
constexpr u32 kSdlInitAudio = 0x10;
constexpr u16 kSdlAudioS16 = 0x8010;

struct DeviceSink {
  void* library = nullptr;
  u32 device = 0;
  SdlCloseAudioDevice close = nullptr;
  std::mutex lock;
  std::vector<s16> ring;  // stereo frames, a quarter second
  size_t head = 0, count = 0;
};
DeviceSink gDevice;

void DrainToDevice(void*, u8* stream, int length) {
  std::lock_guard<std::mutex> g(gDevice.lock);
  s16* out = reinterpret_cast<s16*>(stream);
  size_t want = size_t(length) / sizeof(s16);
  size_t n = want < gDevice.count ? want : gDevice.count;
  for (size_t i = 0; i < n; ++i) out[i] = gDevice.ring[(gDevice.head + i) % gDevice.ring.size()];
  std::memset(out + n, 0, (want - n) * sizeof(s16));
  gDevice.head = (gDevice.head + n) % gDevice.ring.size();
  gDevice.count -= n;
}

AudioRemoteWriter gRemoteWriter = nullptr;
void* gRemoteUser = nullptr;

}  // namespace

bool AudioOut_OpenFile(const char* path, std::string* why) {
  if (gFile.fd >= 0) CloseFile();
  gFile = FileSink();
  int err = EFAULT;
  if (path) {
    gFile.path = path;
    gFile.fd = OSHostCall_Retry([&] {
      return OS_Held("open", gFile.path, kFileRole,
                     [&] { return open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666); });
    });
    err =
        gFile.fd < 0 ? errno : WriteFile(reinterpret_cast<const u8*>(AudioOut_FileHeader(false).data()), kHeaderBytes);
  }
  if (err == 0) return true;
  if (gFile.fd >= 0) CloseFile();
  gFile = FileSink();
  if (why) {
    *why = std::strerror(err);
  } else {
    std::fprintf(stderr, "audio: cannot write '%s': %s\n", path ? path : "", std::strerror(err));
  }
  return false;
}

std::string AudioOut_FileHeader(bool stream) {
  u8 h[kHeaderBytes];
  if (stream) {
    Header(h, kUnknownSize, kUnknownSize);
  } else {
    Header(h, 36, 0);
  }
  return std::string(reinterpret_cast<const char*>(h), sizeof h);
}

bool AudioOut_UseFile(int fd, const char* path, bool stream) {
  if (gFile.fd >= 0) CloseFile();
  gFile = FileSink();
  if (fd < 0) {
    errno = EBADF;
    return false;
  }
  gFile.fd = fd;
  gFile.path = path;
  gFile.stream = stream;
  return true;
}

void AudioOut_SetFileFailed(AudioOutFileFailed failed) { gFileFailed = failed; }

bool AudioOut_OpenDevice() {
  if (gDevice.device) return true;
  void* lib = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    std::fprintf(stderr, "audio: SDL2 is not available; sound is silent\n");
    return false;
  }
  auto init = reinterpret_cast<SdlInitSubSystem>(dlsym(lib, "SDL_InitSubSystem"));
  auto open = reinterpret_cast<SdlOpenAudioDevice>(dlsym(lib, "SDL_OpenAudioDevice"));
  auto pause = reinterpret_cast<SdlPauseAudioDevice>(dlsym(lib, "SDL_PauseAudioDevice"));
  auto close = reinterpret_cast<SdlCloseAudioDevice>(dlsym(lib, "SDL_CloseAudioDevice"));
  SdlAudioSpec want = {};
  want.freq = int(audiokit::kMixRate);
  want.format = kSdlAudioS16;
  want.channels = 2;
  want.samples = 1024;
  want.callback = DrainToDevice;
  SdlAudioSpec have = {};
  u32 device = 0;
  if (init && open && pause && close && init(kSdlInitAudio) == 0) device = open(nullptr, 0, &want, &have, 0);
  if (!device) {
    // The library stays loaded: a subsystem that started may still hold it.
    std::fprintf(stderr, "audio: no sound device; sound is silent\n");
    return false;
  }
  {
    std::lock_guard<std::mutex> g(gDevice.lock);
    gDevice.ring.assign(audiokit::kMixRate / 2, 0);
    gDevice.head = gDevice.count = 0;
  }
  gDevice.library = lib;
  gDevice.device = device;
  gDevice.close = close;
  pause(device, 0);
  return true;
}

void AudioOut_Close() {
  if (gFile.fd >= 0) {
    int err = FlushFile();
    if (const int closed = CloseFile(); err == 0) err = closed;
    if (err) FileFailed(err);
  }
  gFile = FileSink();
  if (gDevice.device) {
    gDevice.close(gDevice.device);  // waits for a callback still running
    gDevice.device = 0;
  }
}

u32 AudioOut_Rate() { return audiokit::kMixRate; }

void AudioOut_SetRemoteWriter(AudioRemoteWriter writer, void* user) {
  gRemoteWriter = writer;
  gRemoteUser = user;
}

namespace audiokit {

void Out_Write(const s16* stereo, u32 frames) {
  if (gFile.fd >= 0) {
    u8 bytes[4096];
    int err = 0;
    for (u32 done = 0; done < frames && !err;) {
      u32 n = frames - done < sizeof bytes / 4 ? frames - done : u32(sizeof bytes / 4);
      for (u32 i = 0; i < 2 * n; ++i) LE_Write16(bytes + 2 * i, u16(stereo[2 * done + i]));
      err = WriteFile(bytes, size_t(n) * 4);
      done += n;
    }
    gFile.dataBytes += frames * 4;
    if (!err) err = FlushFile();
    if (err) FileFailed(err);
  }
  if (gDevice.device) {
    std::lock_guard<std::mutex> g(gDevice.lock);
    size_t size = gDevice.ring.size();
    for (u32 i = 0; i < 2 * frames && gDevice.count < size; ++i, ++gDevice.count)
      gDevice.ring[(gDevice.head + gDevice.count) % size] = stereo[i];
  }
}

void Out_WriteRemote(s32 remote, const s16* mono, u32 frames) {
  if (gRemoteWriter) gRemoteWriter(gRemoteUser, remote, mono, frames);
}

}  // namespace audiokit
