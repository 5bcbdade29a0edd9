#include "host/HostOutput.h"

#include <atomic>
#include <cstdio>

#include "host/HostRemotes.h"
#include "sdk/audio/AudioOut.h"
#include "sdk/os/OS.h"

namespace {

std::atomic<bool> gFailed{false};

void AudioFailed(const char* path, const char* reason) {
  HostOutput_Failed(std::string("audio: cannot write ") + path + ": " + reason);
}

}  // namespace

bool HostOutput_Open(const HostOptions& opts, std::string* error) {
  std::string why;
  if (!opts.record.empty() && !Remotes_OpenRecording(opts, &why)) {
    *error = "recording '" + opts.record + "' cannot be written: " + why;
    return false;
  }
  if (!opts.audioOut.empty() && !AudioOut_OpenFile(opts.audioOut.c_str(), &why)) {
    *error = "audio output '" + opts.audioOut + "' cannot be written: " + why;
    return false;
  }
  AudioOut_SetFileFailed(AudioFailed);
  return true;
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
