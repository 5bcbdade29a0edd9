#include "game/ActorComponent.h"

#include "core/LeastForm.h"

// No actor type is registered yet, so the cutscene manager never finds one;
// these keep its contract: ready at once, nothing held, done.
void ActorComponent::GetReady() { LEAST_FORM("ActorComponent::GetReady"); }
void ActorComponent::CheckRomInstanceStreaming() { LEAST_FORM("ActorComponent::CheckRomInstanceStreaming"); }

int ActorComponent::IsReady() {
  LEAST_FORM("ActorComponent::IsReady");
  return 1;
}

void ActorComponent::Start() { LEAST_FORM("ActorComponent::Start"); }
void ActorComponent::Stop() { LEAST_FORM("ActorComponent::Stop"); }

int ActorComponent::IsDone() {
  LEAST_FORM("ActorComponent::IsDone");
  return 1;
}
