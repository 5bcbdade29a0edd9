#include "host/HostDeterminism.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/HostRestart.h"

namespace {

constexpr char kTunables[] = "GLIBC_TUNABLES=";

// GLIBC_TUNABLES's value in the environment, or null.
const char* Tunables(char* const* envp) {
  for (char* const* e = envp; e && *e; ++e)
    if (std::strncmp(*e, kTunables, sizeof kTunables - 1) == 0) return *e + sizeof kTunables - 1;
  return nullptr;
}

}  // namespace

const char* Host_FmaMaskTunable() { return "glibc.cpu.hwcaps=-AVX2,-FMA,-FMA4"; }

bool Host_FmaMasked(char* const* envp) {
  const char* now = Tunables(envp);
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

// The environment is the one the program was started with, not the C
// library's: this runs before the library has taken it up.
void Host_MaskFmaVariants(int argc, char** argv, char** envp) {
  if (!Host_ArgsAskFixedStep(argc, argv) || Host_FmaMasked(envp)) return;
  const char* now = Tunables(envp);
  const std::string tunables =
      std::string(kTunables) + (now && *now ? std::string(now) + ":" : "") + Host_FmaMaskTunable();
  std::vector<std::string> env;
  for (char** e = envp; e && *e; ++e)
    if (std::strncmp(*e, kTunables, sizeof kTunables - 1) != 0) env.push_back(*e);
  env.push_back(tunables);
  Host_StartAgain(argv, std::move(env));
  std::fprintf(stderr, "brashwing: cannot restart with GLIBC_TUNABLES set; maths may differ between machines\n");
}
