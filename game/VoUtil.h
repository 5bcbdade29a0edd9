// The scripts' voice-over helpers: lines of a narrator who has no place in
// the world. The narrator's line is keyed by the address of one static point
// of its own.
#pragma once
#include "core/VecTypes.h"

class VoUtil {
 public:
  // The global script functions "voutil_playvo" and "voutil_flushvo".
  static void RegisterTarnikFunctions();

  // voutil_playvo(lookup, tag [, callback]): plays the tag's line for the
  // narrator at once. Answers nil.
  static void DPlayVO(int nargs, int retSlot);
  // voutil_flushvo(): drops the narrator's queued lines, then stops the
  // current one. Answers nil.
  static void DFlushVO(int nargs, int retSlot);

  static const V_t* NarratorPosition() { return &mvNarratorPos; }

 private:
  static V_t mvNarratorPos;
};
