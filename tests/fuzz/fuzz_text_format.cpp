// Texts of overlay text elements, as strings files and saves bring them: the
// first byte gives the argument count, the next floats (big-endian) the
// arguments, the rest the text in UTF-16LE. The at-sign formats and the
// printed form are built, and so is a counter's text through the checked
// formatter; each must end inside its buffer.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/BigEndian.h"
#include "overlay/TextElement.h"
#include "render/WideFormat.h"
#include "render/glTextMgr.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (size == 0 || size > 4096) return 0;
  const int count = data[0] % 12;
  size_t at = 1;
  std::vector<float> args(size_t(count) + 1, 0.0f);
  std::vector<u32> ints(TextElement::MAX_ARGS, 0);
  for (int i = 0; i < count && at + 4 <= size; ++i, at += 4) {
    args[size_t(i)] = BE_Read<f32>(data + at);
    if (i < TextElement::MAX_ARGS) std::memcpy(&ints[size_t(i)], data + at, 4);
  }
  std::vector<char16_t> text;
  for (; at + 2 <= size; at += 2) text.push_back(char16_t(data[at] | data[at + 1] << 8));
  text.push_back(0);

  char16_t parsed[TextElement::TEXT_UNITS];
  TextElement::ParseString(parsed, text.data(), args.data(), count);
  size_t length = 0;
  while (length < TextElement::TEXT_UNITS && parsed[length]) ++length;
  if (length >= TextElement::TEXT_UNITS) std::abort();

  char16_t printed[TEXTMGR_FORMAT];
  TextElement::FormatArgs(printed, TEXTMGR_FORMAT, parsed, ints.data(), count);
  length = 0;
  while (length < TEXTMGR_FORMAT && printed[length]) ++length;
  if (length >= TEXTMGR_FORMAT) std::abort();

  // The checked form of formats from data, with the first argument.
  char16_t counter[64];
  const u32 n = WideFormat_OneFloat(counter, 64, text.data(), count ? args[0] : 0.0);
  if (n >= 64 || counter[n] != 0) std::abort();
  return 0;
}
