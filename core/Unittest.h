// The roots registry: the top-level objects the root job can run. Every root
// is a static object deriving from UnittestRoot, whose constructor files it
// here during static initialisation, so the table is a fixed array that needs
// no allocation.
#pragma once
#include "sdk/Types.h"

struct CamGame;

class UnittestRoot {
 public:
  enum : u32 { NAME_SIZE = 64 };

  UnittestRoot();
  virtual ~UnittestRoot();
  // The root to run; the game's root brings itself up and returns itself.
  virtual UnittestRoot* Create() = 0;
  virtual void Destroy() = 0;
  virtual void Update(float dt) = 0;
  virtual void Render() = 0;
  virtual CamGame* GetCamera() { return nullptr; }
  virtual int IsDone() { return 0; }

  // Null sets "noname"; a longer name is cut to NAME_SIZE - 1 characters.
  void SetName(const char* name);
  const char* Name() const { return mName; }

 private:
  char mName[NAME_SIZE];
};

enum : u32 { UNITTEST_MAX = 32 };
extern UnittestRoot* gapUnittests[UNITTEST_MAX];
extern u32 gnUnittests;

// Descending byte order of the names; equal names keep their order.
void UnittestMgr_Sort();
u32 UnittestMgr_NumEntries();
UnittestRoot* UnittestMgr_Entry(unsigned int i);
// The first root whose name holds `text`, both compared in lower case; its
// position through `index` when given. Null when none matches.
UnittestRoot* UnittestMgr_FindName(const char* text, unsigned int* index);
