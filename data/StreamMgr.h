// The stream manager: assets streamed in by (type, identifier).
#pragma once

class StreamMgr {
 public:
  static void Destroy();
};
