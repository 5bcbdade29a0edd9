#include "overlay/Overlay.h"

#include "core/LeastForm.h"

Overlay* Overlay::mpOverlay = nullptr;
u8 Overlay::bis3dEffectEnabled = 0;
u8 Overlay::bIsHalfToningEnabled = 0;
float Overlay::vColorScheme = 100.0f;
float Overlay::vCameraDistance = 0.02f;
float Overlay::vFrustumSkewValue = 0.001f;

int Overlay::GetCursorEnable(int) {
  LEAST_FORM("Overlay::GetCursorEnable");
  return 0;
}

int Overlay::Get3DCursorEnable(int) {
  LEAST_FORM("Overlay::Get3DCursorEnable");
  return 0;
}

// With no texture streaming yet, the icon counts as loaded at once.
int Overlay::LoadHBMBanIcon(int) {
  LEAST_FORM("Overlay::LoadHBMBanIcon");
  return 1;
}

void Overlay::FreeHBMBanIcon() { LEAST_FORM("Overlay::FreeHBMBanIcon"); }

void Overlay::PauseMovie(int) { LEAST_FORM("Overlay::PauseMovie"); }

void Overlay::SetTableProfileName(const unsigned short*) { LEAST_FORM("Overlay::SetTableProfileName"); }
