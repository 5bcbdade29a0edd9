// The stream entry of a baked object instance (stream type 0): one live entry
// per instance identifier, whose record is usable once the entry and the
// entries of its children are ready.
#pragma once
#include "data/StreamDataEntry.h"

struct RomInstance;

enum : int { STREAM_TYPE_INSTANCE = 0 };

class RomInstanceStr : public StreamDataEntry {
 public:
  // The live entry (resumed, or one reference more), or a new one; null when
  // the identifier is not found or the pool is used up.
  static RomInstanceStr* Create(int id, int persistent, int priority);
  RomInstanceStr(u32 id, int persistent, u32 priority);
  ~RomInstanceStr() override;

  void Resolve(int reloaded) override;
  void OnSuspend() override;
  void OnResume() override;

  // Whether the entry and its children's entries are ready.
  int isReady();
  // The record once ready, else null.
  struct RomInstance* RomInstance();

 private:
  void CreateChildren();
  // Says each child that no file holds: it never comes, and the instance
  // goes without it.
  void SayUnheldChildren() const;
  void DeleteChildren();
};

// The entries still to become ready: 1 for a missing or unresolved entry, 0
// for a resolved one without children, else the sum over its children.
int RomInstanceStr_CountPending(RomInstanceStr* entry);
