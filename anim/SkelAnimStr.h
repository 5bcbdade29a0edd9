// The stream entry of a skeletal animation (stream type 7): its track offsets
// are checked and linked as it resolves, before anything reads them.
#pragma once
#include "data/StreamEntries.h"

struct SkelAnim;

class SkelAnimStr : public StreamDataEntry {
 public:
  static SkelAnimStr* Create(u32 id, int persistent, int priority);
  SkelAnimStr(u32 id, int persistent, u32 priority);
  // A refused record is resolved (its waiters are called) but never ready.
  void Resolve(int reloaded) override;
  // The last reference dropped from a resolve callback ends the entry once
  // every callback ran.
  void Delete(int force) override;
  // The record once ready, else null.
  struct SkelAnim* SkelAnim();

 private:
  bool delivering;  // the resolve callbacks are being called
};
