// The component that spawns an NPC at its container when the camera comes
// near; the NPC tells it when it goes.
#pragma once

class AiCreateComponent {
 public:
  // The component's NPC is gone; died when its body had died.
  void ReleaseAi(int died);
};
