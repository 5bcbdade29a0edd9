/*
 * Prints a description of the host options and returns 0.
 */
#include <cstdio>

#include "core/LeastForm.h"
#include "host/HostOptions.h"

int Game_Main() {
  LEAST_FORM("main");
  std::fputs(Host_Describe(Host_Options()).c_str(), stdout);
  return 0;
}
