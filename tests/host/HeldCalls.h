// A thread's host calls held one by one, in the test's own process: the
// kernel holds each call of the thread (seccomp's user notification) until
// the test answers it, letting it go on or failing it unmade with an error
// of the host's, as `strace -e inject` would. Meanwhile the test may ask what
// holds the thread, or change what the call will find.
#pragma once
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "sdk/Types.h"
#include "sdk/os/OSHold.h"

struct HeldCall {
  long nr;
  unsigned long long args[6];
  int tid;  // the thread held
};

// What becomes of a held call: 0 lets it go on; an errno fails it unmade.
using HeldCallAnswer = std::function<int(const HeldCall&)>;

#if defined(__x86_64__)
inline constexpr u32 kHeldCallsArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
inline constexpr u32 kHeldCallsArch = AUDIT_ARCH_AARCH64;
#else
inline constexpr u32 kHeldCallsArch = 0;
#endif

// The calls never held: memory, threads, time and signals name no file, and
// holding one could hold the test's own thread (a lock the held one has).
inline constexpr long kHeldCallsNever[] = {
    SYS_futex,
    SYS_mmap,
    SYS_munmap,
    SYS_mprotect,
    SYS_mremap,
    SYS_madvise,
    SYS_brk,
    SYS_gettid,
    SYS_getpid,
    SYS_clock_gettime,
    SYS_nanosleep,
    SYS_clock_nanosleep,
    SYS_rt_sigprocmask,
    SYS_rt_sigaction,
    SYS_rt_sigreturn,
    SYS_sigaltstack,
    SYS_sched_yield,
    SYS_exit,
    SYS_exit_group,
    SYS_set_robust_list,
    SYS_rseq,
    SYS_getrandom,
    SYS_restart_syscall,
    SYS_membarrier,
    SYS_clone,
    SYS_clone3,
    SYS_sched_getaffinity,
};

// Holds every later call of the calling thread but those never held; the
// listener's descriptor, or -1 with errno.
inline int HeldCalls_HoldThisThread() {
  std::vector<sock_filter> f = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kHeldCallsArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
  const size_t n = std::size(kHeldCallsNever);
  for (size_t i = 0; i < n; ++i)
    f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, u32(kHeldCallsNever[i]), u8(n - i), 0));
  f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF));
  f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  sock_fprog prog = {u16(f.size()), f.data()};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return -1;  // this thread's alone, which ends with the work
  return int(syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &prog));
}

// Runs work on a thread of its own, each of whose host calls is handed to
// answer while it is held. "" once run; else why calls cannot be held here,
// for the test to skip with. The work starts no thread (one would be held
// too, and fail its calls once the listener is gone).
inline std::string HeldCalls_Run(const std::function<void()>& work, const HeldCallAnswer& answer) {
  if (!kHeldCallsArch) return "no filter of this processor's calls";
  std::atomic<int> listener{-1}, err{0}, tid{0};
  std::atomic<bool> done{false};
  std::thread held([&] {
    tid.store(OS_ThreadId());
    const int fd = HeldCalls_HoldThisThread();
    err.store(errno);
    listener.store(fd < 0 ? -2 : fd);
    if (fd < 0) return;
    work();
    done.store(true);
  });
  while (listener.load() == -1) usleep(100);
  if (listener.load() == -2) {
    held.join();
    return std::string("a thread's host calls cannot be held here: ") + std::strerror(err.load());
  }
  const int fd = listener.load();
  seccomp_notif_sizes sizes = {};
  syscall(SYS_seccomp, SECCOMP_GET_NOTIF_SIZES, 0, &sizes);
  std::vector<u8> ask(std::max<size_t>(sizes.seccomp_notif, sizeof(seccomp_notif)));
  std::vector<u8> reply(std::max<size_t>(sizes.seccomp_notif_resp, sizeof(seccomp_notif_resp)));
  std::string why;
  for (;;) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN)) {
      if (done.load() || (p.revents & POLLHUP)) break;
      continue;
    }
    std::fill(ask.begin(), ask.end(), 0);
    auto* call = reinterpret_cast<seccomp_notif*>(ask.data());
    if (ioctl(fd, SECCOMP_IOCTL_NOTIF_RECV, call) != 0) continue;
    HeldCall c = {long(call->data.nr), {}, tid.load()};
    std::copy(std::begin(call->data.args), std::end(call->data.args), std::begin(c.args));
    const int fail = answer(c);
    std::fill(reply.begin(), reply.end(), 0);
    auto* r = reinterpret_cast<seccomp_notif_resp*>(reply.data());
    r->id = call->id;
    if (fail) {
      r->error = -fail;
    } else {
      r->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    }
    // A kernel that cannot let a held call go on (before 5.5) fails the
    // thread's calls once the listener is gone, and the work ends so.
    if (ioctl(fd, SECCOMP_IOCTL_NOTIF_SEND, r) != 0 && errno != ENOENT) {
      why = std::string("a held host call cannot be let go on here: ") + std::strerror(errno);
      break;
    }
  }
  close(fd);
  held.join();
  return why;
}

// The file the held call's descriptor argument `arg` is open on ("" when
// it is none).
inline std::string HeldCalls_File(const HeldCall& call, int arg) {
  char link[64], target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", int(call.args[arg]));
  const ssize_t n = readlink(link, target, sizeof target);
  return n > 0 && size_t(n) < sizeof target ? std::string(target, size_t(n)) : std::string();
}
