// The writes of the run's outputs (the recording, the WAV, a captured frame)
// interrupted by a signal, as a host that keeps interrupting them would:
// each write is made again, eight times in all at most, as every host call
// of the outputs and of the flash is. The interruptions are the kernel's,
// injected into the test's own process (tests/host/HeldCalls.h).
#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>

#include "host/HostCapture.h"
#include "host/HostOutput.h"
#include "sdk/audio/AudioKit.h"
#include "sdk/audio/AudioOut.h"
#include "sdk/os/OS.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/TempDisc.h"
#include "tests/host/HeldCalls.h"

namespace host_output_test {

namespace {

namespace fs = std::filesystem;

// An output's write interrupted once or seven times goes through, the bytes
// whole; interrupted eight times or for good, it fails after exactly eight
// attempts, said once with the host's reason, and the run ends as a failed
// output's does. The cap is the rule's, stated here: a change of it fails.
TEST(HostOutputWrites, AnInterruptedWriteIsMadeAgainEightTimesInAllAtMost) {
  TempDisc temp;
  const std::string rec = temp.Path() + "/run.bwir", wav = temp.Path() + "/mix.wav";
  const std::string png = temp.Path() + "/frame_000001.png";
  const s16 sound[2 * 100] = {1, 2, 3, 4};
  const u8 rgb[2 * 2 * 3] = {9, 8, 7};
  std::atomic<bool> armed{false};  // the run's writes, past the opening's
  std::string error;
  const auto sound100 = [&] {
    HostOptions o;
    o.audioOut = wav;
    HostOutput_Open(o, &error);
    armed.store(true);
    audiokit::Out_Write(sound, 100);
    AudioOut_Close();
  };
  const struct {
    const char* what;
    long call;         // the write interrupted
    std::string file;  // the file it writes
    std::function<void()> run;
    std::string said;  // when it fails, before "Interrupted system call"
  } kCases[] = {
      {"the recording", SYS_write, rec,
       [&] {
         HostOptions o;
         o.record = rec;
         HostOutput_Open(o, &error);
         armed.store(true);
         HostOutput_Record("frame bytes");
         HostOutput_Close();
       },
       "record: cannot write " + rec + ": "},
      {"the WAV's sound", SYS_write, wav, sound100, "audio: cannot write " + wav + ": "},
      {"the WAV's header", SYS_pwrite64, wav, sound100, "audio: cannot write " + wav + ": "},
      {"a captured frame", SYS_write, png + ".part",
       [&] {
         armed.store(true);
         if (!Capture_WritePng(png, rgb, 2, 2, &error)) HostOutput_Failed("capture: " + error);
       },
       "capture: cannot write " + png + ": "},
  };
  for (const auto& c : kCases) {
    for (const int times : {1, 7, 8, 100}) {
      SCOPED_TRACE(testing::Message() << c.what << ", interrupted " << times << " times");
      const bool fails = times >= 8;
      fs::remove(rec);
      fs::remove(wav);
      fs::remove(png);
      armed.store(false);
      int attempts = 0;  // of the first write, up to the one that goes through
      bool through = false;
      std::string said;
      {
        OutputCapture out;
        const std::string why = HeldCalls_Run(c.run, [&](const HeldCall& call) {
          if (through || !armed.load() || call.nr != c.call || HeldCalls_File(call, 0) != c.file) return 0;
          if (++attempts <= times) return EINTR;
          through = true;
          return 0;
        });
        said = out.Take();
        if (!why.empty()) GTEST_SKIP() << why;
      }
      const int status = HostOutput_Status(OS_EXIT_SHUTDOWN);
      OS_ForgetPower();
      HostOutput_Clear();
      AudioOut_SetFileFailed(nullptr);
      EXPECT_EQ(attempts, fails ? 8 : times + 1) << "the attempts made";
      EXPECT_EQ(status, fails ? int(HOST_EXIT_OUTPUT_FAILED) : int(OS_EXIT_SHUTDOWN)) << said;
      EXPECT_EQ(said, fails ? c.said + "Interrupted system call; the run ends\n" : "");
      if (c.file == png + ".part") {
        EXPECT_EQ(fs::exists(png), !fails);
        EXPECT_FALSE(fs::exists(c.file));
      } else if (!fails) {
        EXPECT_GT(fs::file_size(c.file), 44u);
      }
    }
  }
}

}  // namespace

}  // namespace host_output_test
