#include "components/ZoneComponent.h"

#include "core/LeastForm.h"

void ZoneComponent::GetAABBMinMax(Vector3& min, Vector3& max) {
  LEAST_FORM("ZoneComponent::GetAABBMinMax");
  min = V_t{0, 0, 0};
  max = V_t{0, 0, 0};
}
