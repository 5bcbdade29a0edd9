// The stream entry of a baked texture (stream type 3): registered with the GL
// layer under its identifier while it is resolved and not suspended.
#pragma once
#include "data/StreamDataEntry.h"

struct TexRom;

enum : int { STREAM_TYPE_TEXTURE = 3 };

class TexRomStr : public StreamDataEntry {
 public:
  static TexRomStr* Create(u32 id, int persistent, int priority);
  TexRomStr(u32 id, int persistent, u32 priority);
  ~TexRomStr() override;

  void Resolve(int reloaded) override;
  void OnSuspend() override;
  void OnResume() override;
  void OnFlushData() override;

  struct TexRom* Record() const {
    return static_cast<struct TexRom*>(data);
  }
  // A record read and refused (said with its file): the texture never gets
  // ready, and what waits for it gives it up.
  bool IsRefused() const { return refused_; }

 private:
  bool refused_ = false;
};
