#include "host/HostDeterminism.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

const char* Host_FmaMaskTunable() { return "glibc.cpu.hwcaps=-AVX2,-FMA,-FMA4"; }

bool Host_FmaMasked() {
  const char* now = std::getenv("GLIBC_TUNABLES");
  return now && std::strstr(now, Host_FmaMaskTunable());
}

bool Host_ArgsAskFixedStep(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, "--fixed-step") == 0 || std::strcmp(a, "--record") == 0 || std::strcmp(a, "--replay") == 0) {
      return true;
    }
  }
  return false;
}

void Host_MaskFmaVariants(int argc, char** argv) {
  if (!Host_ArgsAskFixedStep(argc, argv) || Host_FmaMasked()) return;
  const char* now = std::getenv("GLIBC_TUNABLES");
  std::string value = now && *now ? std::string(now) + ":" + Host_FmaMaskTunable() : Host_FmaMaskTunable();
  if (setenv("GLIBC_TUNABLES", value.c_str(), 1) != 0) {
    std::fprintf(stderr, "brashwing: cannot set GLIBC_TUNABLES; maths may differ between machines\n");
    return;
  }
  execv("/proc/self/exe", argv);
  std::fprintf(stderr, "brashwing: cannot restart with GLIBC_TUNABLES set; maths may differ between machines\n");
}
