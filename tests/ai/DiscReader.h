// A spatial reader standing still as a disc where the test puts it.
#pragma once
#include "ai/AiSpatialReader.h"

struct DiscReader : AiSpatialReader {
  DiscReader(int type, V_t p, float r) : AiSpatialReader(type), at(p), radius(r) {}
  const V_t* GetPosition() override { return &at; }
  const V_t* GetVelocity() override { return &at; }
  float GetRadius() override { return radius; }
  V_t at;
  float radius;
};
