// What libraries print while the program calls them is taken whole and said
// in one line; the program's own lines pass as they are.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "host/HostNoise.h"
#include "tests/fixtures/OutputCapture.h"

namespace host_noise_test {

namespace {

TEST(HostNoise, TakesWhatIsWrittenToTheStandardErrorAndPutsItBack) {
  StartCapture(STDERR_FILENO);
  std::string said;
  {
    HostNoise noise;
    std::fputs("ALSA lib conf.c:1: first\n", stderr);  // through the C library's buffer
    const char direct[] = "ALSA lib pcm.c:2: Unknown PCM default\n";
    ASSERT_EQ(write(2, direct, sizeof direct - 1), ssize_t(sizeof direct - 1));
    said = noise.Take();
    EXPECT_EQ(noise.Take(), said) << "a second take gives the same";
  }
  std::fputs("after\n", stderr);
  EXPECT_EQ(TakeCapture(STDERR_FILENO), "after\n");
  EXPECT_EQ(said, "ALSA lib conf.c:1: first\nALSA lib pcm.c:2: Unknown PCM default\n");
}

TEST(HostNoise, FoldsTheLibrariesLinesIntoOneAndKeepsTheProgramsOwn) {
  struct Case {
    std::string noise, ours, folded;
  } cases[] = {
      {"", "", ""},
      {"audio: no sound device; sound is silent\n", "audio: no sound device; sound is silent\n", ""},
      {"error: XDG_RUNTIME_DIR is not set\n", "",
       "error: XDG_RUNTIME_DIR is not set (the one line the libraries printed)"},
      {"ALSA lib a\nALSA lib b\n\naudio: no sound device; sound is silent\nALSA lib c",
       "audio: no sound device; sound is silent\n", "ALSA lib c (the last of 3 lines the libraries printed)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.noise);
    EXPECT_EQ(HostNoise_Ours(c.noise, "audio: "), c.ours);
    EXPECT_EQ(HostNoise_Folded(c.noise, "audio: "), c.folded);
  }
}

}  // namespace

}  // namespace host_noise_test
