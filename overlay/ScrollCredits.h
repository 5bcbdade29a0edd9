// The credits roll: a UTF-16 text read from the disc, shown line by line over
// a tinted background and scrolling steadily up the screen, with lines fading
// in at one edge and out at the other, centred, left- or right-aligned, in a
// normal or a header size. The mode machine makes it for its credits state,
// updates and draws it every frame and ends the state once IsDone holds.
//
// The credits file: a 2-byte mark, then UTF-16 little-endian text of lines
// ended by CR LF (a lone CR or LF ends a line too). In a line a backslash
// starts an escape: "\h" a header, "\l" left-aligned, "\r" right-aligned
// (left wins), "\\" a backslash; any other letter goes with its backslash.
#pragma once
#include "core/Mem.h"
#include "sdk/Types.h"

struct Input;
struct ScrollCreditsDesc;

enum : u32 {
  SCROLLCREDITS_LINES = 27,
  SCROLLCREDITS_LINE_UNITS = 256,  // 255 units and the terminator
  SCROLLCREDITS_FILE_GROUP = 10,
  // Line flags.
  SCROLLCREDITS_LEFT = 1,
  SCROLLCREDITS_RIGHT = 2,
  SCROLLCREDITS_HEADER = 4,
};

class ScrollCredits {
 public:
  MEM_CLASS_ALLOC

  struct Line {
    u32 flags;
    u16 text[SCROLLCREDITS_LINE_UNITS];
    f32 y;
  };

  static ScrollCredits* mpSC;

  // Takes the credits text from a file buffer of UTF-16 little-endian units
  // after a 2-byte mark; the caller keeps and frees its buffer. Fewer than
  // two bytes give an empty text.
  static void LoadCredits(const unsigned short* text, unsigned int bytes);

  // The credits screen, made when there is none; it asks the database for
  // the descriptor's file.
  static void Create();
  static void Destroy();
  // Rolls the lines; nothing until the text has come.
  static void Update(Input* input, float dt);
  // Queues the credits' drawing in bin 13.
  static void Render();
  static void RenderCB(void* credits);
  // True once the text has rolled off the screen.
  static int IsDone();

  const ScrollCreditsDesc* mpDesc;  // null when there is no record: the roll waits
  u16* mpText;                      // null until loaded
  const u16* mpRead;
  const u16* mpEnd;
  Line maLines[SCROLLCREDITS_LINES];
  f32 mfScreenHeight;
  f32 mfStepPeriod;  // seconds per screen unit
  f32 mfLineSpacing;
  f32 mfStepTimer;
  s32 miBlankCount;

 private:
  ScrollCredits();
  ~ScrollCredits();
  void Tick(float dt);
  // The next line of the text into the slot.
  void ReadLine(Line* line);
};
