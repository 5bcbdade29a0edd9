// The sky dome: a streamed mesh drawn first in the frame, centred on the
// camera and behind everything, that neither casts nor receives shadows.
#pragma once
#include "core/Mem.h"
#include "sdk/Types.h"

class Mesh3dStr;

class Skydome {
 public:
  MEM_CLASS_ALLOC

  // Streams the mesh of the identifier.
  explicit Skydome(u32 meshId);
  ~Skydome();
  Skydome(const Skydome&) = delete;
  Skydome& operator=(const Skydome&) = delete;

  // Queues the drawing in render bin 1.
  void Render();
  // The render callback (user: the sky dome).
  static void RenderCB(void* user);

  enum : u32 { RENDER_BIN = 1 };

  Mesh3dStr* mpMesh;  // null when the mesh could not be streamed
};
