// The restart's hand-over, in a child of the test: descriptors marked to
// close where the kernel refuses close_range, and the status of a restart
// whose exec fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

#include "host/HostRestart.h"
#include "sdk/os/OS.h"

namespace host_restart_test {

namespace {

// From here on close_range fails in this process as on a kernel without it.
bool RefuseCloseRange() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_close_range, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program = {static_cast<unsigned short>(std::size(filter)), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Exits 0 when every descriptor opened here without close-on-exec is marked,
// 1 when one is not, 2 when close_range could not be refused.
void MarkWithoutCloseRange() {
  if (!RefuseCloseRange() || syscall(__NR_close_range, 3u, ~0u, 0u) == 0) _exit(2);
  std::vector<int> open;
  for (int i = 0; i < 3; ++i) open.push_back(::open("/dev/null", O_RDONLY));
  Host_MarkCloseOnExec(3);
  for (int fd : open)
    if (fd < 0 || !(fcntl(fd, F_GETFD) & FD_CLOEXEC)) _exit(1);
  _exit(0);
}

TEST(HostRestartDeathTest, DescriptorsAreMarkedToCloseWhereCloseRangeFails) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(MarkWithoutCloseRange(), testing::ExitedWithCode(0), "");
}

// A restart whose arguments no exec takes (more than the kernel passes on).
[[noreturn]] void RestartThatCannotExec(bool power) {
  static std::string big(120 * 1024, 'x');
  static std::vector<char*> argv(64, big.data());
  argv.back() = nullptr;
  Host_HandleExits(argv.data());
  if (power) OS_RaisePower();
  OSRestart(0);
  _exit(0);
}

// The restart says why it failed; power pressed and not yet acted on wins,
// and switches the console off.
TEST(HostRestartDeathTest, AFailedExecEndsWithPowerWhenPowerIsPending) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string why = "brashwing: reset: the program cannot start again: .*: Argument list too long";
  EXPECT_EXIT(RestartThatCannotExec(false), testing::ExitedWithCode(HOST_EXIT_RESTART_FAILED), why);
  EXPECT_EXIT(RestartThatCannotExec(true), testing::ExitedWithCode(OS_EXIT_SHUTDOWN), why);
}

}  // namespace

}  // namespace host_restart_test
