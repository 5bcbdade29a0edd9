// The stream manager: assets streamed in by (type, identifier).
#pragma once
#include "sdk/Types.h"

// One row per stream data type: the most entries of that type and the bytes
// of one entry.
struct StreamDataTypeInfo {
  u32 maxEntries;
  u32 entrySize;
};

typedef void (*StreamDVDErrorCB)(int status, void* user);

class StreamMgr {
 public:
  // Once; `blockKB` and `cityKB` size the block heap and the city block.
  static void Create(u32 blockKB, u32 cityKB, const StreamDataTypeInfo* dataTypes);
  static void Destroy();
  static void Update(float dt);
  static void SetDVDErrorCB(StreamDVDErrorCB callback, void* user);
  // Non-zero between Create and Destroy.
  static int Exists();
};
