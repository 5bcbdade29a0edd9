// The AI manager: the non-player characters' frame, after the physics step,
// the bodies, the components and the map cells. It brings the AI's singletons
// up and down in a fixed order and marks that the AI exists.
#pragma once
#include "core/Mem.h"

class AiManager {
 public:
  MEM_CLASS_ALLOC
  // The instance, made with every AI singleton on the first call.
  static AiManager* Create();
  static void Destroy();
  // Drops every non-player character and pending request; the singletons
  // stay.
  static void Flush();
  static void Update(float dt);
  static void Render();

  static AiManager* spAiManager;

 private:
  [[maybe_unused]] void* mpUnused = nullptr;
};

// The registration hook of the AI's debug visuals; it does nothing.
inline void AiDbgVisual_Register() {}
