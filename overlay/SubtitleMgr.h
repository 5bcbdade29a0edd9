// The subtitle manager: the lines of a spoken text shown in turn under the
// picture. One string of the string table holds a whole scene: "{t}" ends a
// line that shows t seconds, "[t}" gives the time from the scene's start at
// which the line ends; text after the last mark shows the default 10 s.
#pragma once
#include "core/Mem.h"
#include "script/VM.h"
#include "sdk/Types.h"

struct Fontset;

enum : int {
  SUBTITLE_LINES = 64,
  SUBTITLE_LINE_UNITS = 128,  // the terminator included
};

class SubtitleMgr {
 public:
  MEM_CLASS_ALLOC

  struct Line {
    f32 duration;                        // seconds; 0 or less: until stopped
    char16_t text[SUBTITLE_LINE_UNITS];  // terminated
  };

  static SubtitleMgr* mpMgr;

  static void Create();
  static void Destroy();
  static void DestroyTarnikClass();
  // Parses the string and shows its first line; stays stopped when it holds
  // no line.
  static void Start(int stringId);
  // The current line ends; the parsed lines stay.
  static void Stop();
  static void Update(float dt);
  // Queues the current line's drawing when displayed is set.
  static void Render(int displayed);
  static void RenderCB(void* mgr);
  static void SetFullWidthAvailable(int on);

  // Splits a scene's text into the lines; lines past 64 and units past 127
  // of a line are dropped.
  void Parse(const char16_t* text);

  u32 mnLineCount = 0;
  Line maLines[SUBTITLE_LINES] = {};
  Fontset* mpFont = nullptr;
  s32 miCurrentLine = -1;
  f32 mfElapsed = 0;
  u32 mnFullWidthAvailable = 0;
};

// The class table of "subtitlemgr", locked while it exists.
extern VM::VMObject* SubtitleMgr_pClassTable;

// The number at the start of a mark's text as "%f" reads it, in any locale:
// spaces, a sign, digits with a point, an exponent. False when there is none.
bool Subtitle_ReadNumber(const char16_t* text, float* out);
