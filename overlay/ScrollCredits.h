// The scrolling credits screen of the overlay.
#pragma once
#include "core/Mem.h"

class ScrollCredits {
 public:
  MEM_CLASS_ALLOC
  // Takes the credits text from a file buffer of UTF-16 little-endian units
  // after a 2-byte mark; the caller keeps and frees its buffer.
  static void LoadCredits(const unsigned short* text, unsigned int bytes);
};
