// The text manager: TrueType text on screen, with button icons from a bitmap
// font set.
#pragma once

struct Fontset;

class glTextMgr {
 public:
  static void Update(float dt);
  // The render callback of the text bin.
  static void Render(void* user);
  static void Destroy();
  static void AddFont(Fontset* set);
  static void SetFont(Fontset* set);
  // Queues a text for this frame.
  static void print(float x, float y, float r, float g, float b, float a, int flags, const char* format, ...)
      __attribute__((format(printf, 8, 9)));
};
