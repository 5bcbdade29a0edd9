// The stream types 4 to 7 (city cells, AI maps, collision shapes, skeletal
// animations) and the entries of AI maps and collision shapes. A city cell's
// entry lives with the city grid (city/CellStr.h), a skeletal animation's
// with the animations (anim/SkelAnimStr.h).
#pragma once
#include "data/StreamDataEntry.h"

class hkpShape;

enum : int {
  STREAM_TYPE_CELL = 4,
  STREAM_TYPE_AIMAP = 5,
  STREAM_TYPE_ICS = 6,
  STREAM_TYPE_SKELANIM = 7,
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
