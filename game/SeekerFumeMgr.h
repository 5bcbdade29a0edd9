// The live seeker fumes, updated once a world frame after the components and
// drawn through one render callback. A dead fume stays listed while its
// emitter holds a lock on it.
#pragma once
#include "core/DynArray.h"
#include "core/Mem.h"

class SeekerFume;

class SeekerFumeMgr {
 public:
  MEM_CLASS_ALLOC
  enum { RENDER_BIN = 9, RESERVED = 32 };

  static SeekerFumeMgr* mpInstance;

  // Once; a second call does nothing.
  static void Create();
  // Deletes every fume, then the list.
  static void Destroy();
  // Removes and deletes every fume, last first.
  static void Flush();
  // Lists a new fume; without a manager the fume stays its creator's.
  static void Add(SeekerFume* fume);
  // Every fume alive or locked is updated; then every dead, unlocked one is
  // removed and deleted.
  static void Update(float dt);
  static void Render();
  // The manager exists and holds at least one fume.
  static bool IsCreated();
  // Whether the fume is listed; the pointer is only compared, so it may be
  // one a flush has deleted.
  static bool Holds(const SeekerFume* fume);
  static int NumFumes();
  static SeekerFume* GetFume(int i);

  static void RenderCB(void* mgr);

  DynArray* mpFumes = nullptr;  // of SeekerFume*
};
