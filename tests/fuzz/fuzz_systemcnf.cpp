// Feeds outside bytes to the system.cnf parser over an exact-size buffer:
// the parser must neither read nor write past the length it was given.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/SystemCnf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> text(data, data + size);
  SystemCnf cnf;
  SystemCnf_Init(&cnf);
  SystemCnf_Parse(&cnf, text.data(), unsigned(text.size()));
  if (strnlen(cnf.numberText, sizeof(cnf.numberText)) == sizeof(cnf.numberText) ||
      strnlen(cnf.country, sizeof(cnf.country)) == sizeof(cnf.country) ||
      strnlen(cnf.productCode, sizeof(cnf.productCode)) == sizeof(cnf.productCode) ||
      strnlen(cnf.videoMode, sizeof(cnf.videoMode)) == sizeof(cnf.videoMode)) {
    std::abort();
  }
  return 0;
}
