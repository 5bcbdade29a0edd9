// Voice-over channels and subtitles the test ends by hand, in place of the
// sound layer's.
#pragma once
#include <cstdint>
#include <map>
#include <vector>

#include "ai/AiVoManager.h"
#include "script/VM.h"

namespace fakevo {

// Channel n is the address n * 16; a line plays until the test ends it.
struct FakeSound {
  std::map<FMOD::Channel*, int> playing;  // channel -> sound
  std::vector<int> started, stopped;
  std::map<int, int> subtitles;  // sound -> string
  std::vector<int> subtitleLog;  // string started, or -1 for a stop
  int next = 1;
  std::vector<const V_t*> moves;
};
inline FakeSound* gSound = nullptr;

inline const AiVoSoundOps kFakeOps = {
    [](int sound, FMOD::Channel** ch) {
      *ch = reinterpret_cast<FMOD::Channel*>(uintptr_t(gSound->next++) * 16);
      gSound->playing[*ch] = sound;
      gSound->started.push_back(sound);
    },
    [](FMOD::Channel** ch) {
      if (gSound->playing.count(*ch)) gSound->stopped.push_back(gSound->playing[*ch]);
      gSound->playing.erase(*ch);
    },
    [](FMOD::Channel** ch) { return gSound->playing.count(*ch) > 0; },
    [](FMOD::Channel**) { return true; },
    [](const V_t* at, FMOD::Channel**) { gSound->moves.push_back(at); },
    [](int sound) { return gSound->subtitles.count(sound) ? gSound->subtitles[sound] : 0; },
    [](int id) { gSound->subtitleLog.push_back(id); },
    [] { gSound->subtitleLog.push_back(-1); },
};

// A native lookup function: the sound gLines holds for the tag, nil for a
// tag it does not hold.
inline std::map<u32, u32> gLines;
inline void Lookup(int, int retSlot) {
  const auto it = gLines.find(VM::GetUserdata(0));
  if (it == gLines.end())
    VM::ReturnNil(retSlot);
  else
    VM::ReturnUserdata(retSlot, it->second);
}

}  // namespace fakevo
