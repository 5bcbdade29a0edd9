// The AI manager: the non-player characters' frame, after the physics step,
// the bodies, the components and the map cells.
#pragma once

class AiManager {
 public:
  static void Create();
  static void Destroy();
  // Drops every non-player character and pending request.
  static void Flush();
  static void Update(float dt);
  static void Render();
};

// The registration hook of the AI's debug visuals; it does nothing.
inline void AiDbgVisual_Register() {}
