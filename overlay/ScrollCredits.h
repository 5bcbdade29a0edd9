// The scrolling credits screen of the overlay.
#pragma once
#include "core/Mem.h"

struct Input;

class ScrollCredits {
 public:
  MEM_CLASS_ALLOC
  // Takes the credits text from a file buffer of UTF-16 little-endian units
  // after a 2-byte mark; the caller keeps and frees its buffer.
  static void LoadCredits(const unsigned short* text, unsigned int bytes);

  // The credits screen, made when there is none.
  static void Create();
  static void Destroy();
  static void Update(Input* input, float dt);
  // Queues the credits' drawing.
  static void Render();
  // True once the text has rolled off the screen.
  static int IsDone();
};
