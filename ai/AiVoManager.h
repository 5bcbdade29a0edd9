// Voice-over lines of speakers in the world. A speaker is keyed by the
// address of its position vector, where its line also plays; the line for a
// tag is chosen by the speaker's script lookup function.
#pragma once
#include "core/Crc32.h"
#include "core/VecTypes.h"
#include "script/VM.h"

class TarnikObject;

class AiVoManager {
 public:
  // Plays the tag's line at once for the speaker at position, interrupting
  // its current line; callback (may be null) runs when the speaker is done.
  // 0 without a lookup function or a free slot, else 1.
  static int Play(const V_t* position, TarnikObject* speaker, VM::VMObject* lookupTable, Ostvale::Crc32 tag,
                  VM::VMObject* callback, int extra);
  // Stops the line playing at that position; its callback is dropped uncalled.
  static void Stop(const V_t* position);
};
