// The test programs' main, run on this program itself with a few probe tests
// that exist only when asked for: a brief run shows what a failing, crashing
// or skipped test printed and nothing of a passing one.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/Quoted.h"

namespace test_main_test {

namespace {

// RunProbes sets this for the child process, so a run without it registers no probes.
const char kProbes[] = "BRASH_TEST_MAIN_PROBES";

// Wraps a plain function pointer as a test, which lets the captureless lambdas below serve as test
// bodies.
class Probe : public testing::Test {
 public:
  explicit Probe(void (*body)()) : body_(body) {}
  void TestBody() override { body_(); }

 private:
  void (*body_)();
};

// GoogleTest calls the factory later and deletes what it returns, so the body pointer is captured
// by value.
void Register(const char* name, void (*body)()) {
  testing::RegisterTest("TestMainProbe", name, nullptr, nullptr, __FILE__, __LINE__,
                        [body]() -> testing::Test* { return new Probe(body); });
}

// Runs during static initialisation, because tests have to be registered before RUN_ALL_TESTS.
[[maybe_unused]] const bool kProbesRegistered = [] {
  if (!std::getenv(kProbes)) return false;
  Register("Passes", [] {
    std::printf("passing on stdout\n");
    std::fprintf(stderr, "passing on stderr\n");
  });
  Register("Fails", [] {
    std::printf("failing on stdout\n");
    ADD_FAILURE() << "the failure";
    std::fprintf(stderr, "failing on stderr\n");
  });
  // A test's own capture within the held output takes what it printed.
  Register("CapturesAndFails", [] {
    {
      OutputCapture capture;
      std::printf("captured\n");
      EXPECT_EQ(capture.Take(), "captured\n");
    }
    std::printf("after the capture\n");
    ADD_FAILURE() << "the second failure";
  });
  Register("Skips", [] {
    std::printf("skipping on stdout\n");
    GTEST_SKIP() << "the reason to skip";
  });
  // The abort ends the process inside the test body, so output held for this test must be written
  // out on the way down.
  Register("Crashes", [] {
    std::printf("crashing on stdout\n");
    std::abort();
  });
  return true;
}();

struct ProbeRun {
  int status = -1;
  std::string out;
};

// Joins stderr to stdout so the tests can compare the order of both. The status stays -1 if the
// shell cannot be started.
ProbeRun RunProbes(const std::string& flags) {
  // Resolved here, since inside the shell the link would name the shell's own program.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string command = std::string(kProbes) + "=1 " + ShellQuoted(self) + " " + flags + " 2>&1";
  ProbeRun run;
  std::FILE* p = popen(command.c_str(), "r");
  if (!p) return run;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), p)) > 0) run.out.append(buffer.data(), n);
  // This is a wait status, not an exit code, hence the WIFEXITED and WEXITSTATUS checks.
  run.status = pclose(p);
  return run;
}

bool Has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

TEST(TestMain, ABriefRunShowsOnlyWhatFailingTestsPrinted) {
  // The part after the dash leaves out Crashes, which would end the run before its result could be
  // summed up.
  const ProbeRun run = RunProbes("--gtest_brief=1 --gtest_filter=TestMainProbe.*-*.Crashes");
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 1) << run.out;
  for (const char* shown : {"failing on stdout\n", "the failure\n", "failing on stderr\n", "after the capture\n",
                            "the second failure\n", "the reason to skip\n", "[  FAILED  ] TestMainProbe.Fails"})
    EXPECT_TRUE(Has(run.out, shown)) << shown << "\n" << run.out;
  // The probe's own capture took "captured", so it must be missing even though that test fails.
  for (const char* held : {"passing on stdout", "passing on stderr", "skipping on stdout", "captured\n"})
    EXPECT_FALSE(Has(run.out, held)) << held << "\n" << run.out;
  // In the order printed, the failure between the lines around it.
  EXPECT_LT(run.out.find("failing on stdout"), run.out.find("the failure"));
  EXPECT_LT(run.out.find("the failure"), run.out.find("failing on stderr"));

  const ProbeRun crash = RunProbes("--gtest_brief=1 --gtest_filter=TestMainProbe.Crashes");
  // Depending on whether the shell stays as the parent, the abort shows as a signal or as an exit
  // code such as 134, which is 128 + 6.
  EXPECT_TRUE(WIFEXITED(crash.status) || WIFSIGNALED(crash.status)) << crash.out;
  EXPECT_FALSE(WIFEXITED(crash.status) && WEXITSTATUS(crash.status) == 0) << crash.out;
  EXPECT_TRUE(Has(crash.out, "crashing on stdout\n")) << crash.out;

  // Not brief: every test prints as it runs.
  const ProbeRun full = RunProbes("--gtest_filter=TestMainProbe.Passes");
  EXPECT_TRUE(WIFEXITED(full.status) && WEXITSTATUS(full.status) == 0) << full.out;
  EXPECT_TRUE(Has(full.out, "passing on stdout\n")) << full.out;
  EXPECT_TRUE(Has(full.out, "passing on stderr\n")) << full.out;
}

}  // namespace

}  // namespace test_main_test
