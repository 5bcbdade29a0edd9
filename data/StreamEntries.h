// The stream entries of city cells, AI maps, collision shapes and skeletal
// animations (stream types 4 to 7).
#pragma once
#include "data/StreamDataEntry.h"

struct CityGridCell;
struct SkelAnim;
class hkpShape;

enum : int {
  STREAM_TYPE_CELL = 4,
  STREAM_TYPE_AIMAP = 5,
  STREAM_TYPE_ICS = 6,
  STREAM_TYPE_SKELANIM = 7,
};

class CellStr : public StreamDataEntry {
 public:
  // Cell data are read with priority.
  static CellStr* Create(u32 id, int physical, int persistent);
  CellStr(u32 id, int physical, int persistent);
  void Resolve(int reloaded) override;
  // The record once resolved, else null.
  struct CityGridCell* CityGridCell();
  // The record was read and refused: it never resolves.
  bool IsRefused() const { return (flags & SDE_LOADED) && !(flags & SDE_RESOLVED); }

  u32 physical;  // the cell's data are loaded and its objects made
};

class AiMapStr : public StreamDataEntry {
 public:
  // A live entry gets one more reference; a new one is returned as it is,
  // flagged not found when no file holds it; null only when the pool is used up.
  static AiMapStr* Create(u32 id, int persistent);
  AiMapStr(u32 id, int persistent);
  // The AI map cell manager fixes a loaded cell up and marks it resolved. A
  // cell whose bytes are lent away is neither loaded nor resolved until it is
  // read again; then the manager fixes the fresh bytes up again.
  void OnFlushData() override;
  void Resolve(int reloaded) override;
};

class IcsStr : public StreamDataEntry {
 public:
  static IcsStr* Create(u32 id, int persistent, int priority);
  IcsStr(u32 id, int persistent, u32 priority);
  ~IcsStr() override;
  void Resolve(int reloaded) override;

  hkpShape* shape;  // one reference held; null when the block gives none
  f32 offset[3];
  f32 diagonal[3];  // of the block's matrix
};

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
