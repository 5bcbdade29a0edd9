#include "components/MeshShockwaveComponent.h"

#include "core/LeastForm.h"

Mesh3dStr* MeshShockwaveComponent::GetMesh3dStr() {
  LEAST_FORM("MeshShockwaveComponent::GetMesh3dStr");
  return nullptr;
}
