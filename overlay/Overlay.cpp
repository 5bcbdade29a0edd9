#include "overlay/Overlay.h"

#include "core/LeastForm.h"
#include "render/TexRomStr.h"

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

// Until the overlay is built it holds only what its callers read and set.
void Overlay::Create(int (*pausedQuery)()) {
  LEAST_FORM("Overlay::Create");
  if (mpOverlay) return;
  mpOverlay = new Overlay;
  if (mpOverlay) mpOverlay->mpfPausedQuery = pausedQuery;
}

void Overlay::Destroy() {
  LEAST_FORM("Overlay::Destroy");
  if (!mpOverlay) return;
  mpOverlay->DeleteTexTop();
  mpOverlay->DeleteTexBottom();
  mpOverlay->DeleteTexCenter();
  delete mpOverlay;
  mpOverlay = nullptr;
}

void Overlay::Update(float) { LEAST_FORM("Overlay::Update"); }
void Overlay::Render() { LEAST_FORM("Overlay::Render"); }

int Overlay::IsPaused() {
  LEAST_FORM("Overlay::IsPaused");
  if (miState == 9) return 1;
  if (miState == 2 || miState == 4 || IsMoviePlaying()) return mnPauseGame;
  return 0;
}

void Overlay::SetSystemCondition(int on) {
  LEAST_FORM("Overlay::SetSystemCondition");
  miSystemConditionCount += on ? 1 : -1;
}

void Overlay::StartBadStreaming() { LEAST_FORM("Overlay::StartBadStreaming"); }
void Overlay::EndBadStreaming() { LEAST_FORM("Overlay::EndBadStreaming"); }

int Overlay::IsMoviePlaying() {
  LEAST_FORM("Overlay::IsMoviePlaying");
  return mpMovie && !mnMovieWindowed;
}

namespace {
void ReleaseTexture(TexRomStr** texture) {
  if (*texture) (*texture)->Delete(0);
  *texture = nullptr;
}
}  // namespace

void Overlay::DeleteTexTop() {
  LEAST_FORM("Overlay::DeleteTexTop");
  ReleaseTexture(&mpTexTop);
}

void Overlay::DeleteTexBottom() {
  LEAST_FORM("Overlay::DeleteTexBottom");
  ReleaseTexture(&mpTexBottom);
}

void Overlay::DeleteTexCenter() {
  LEAST_FORM("Overlay::DeleteTexCenter");
  ReleaseTexture(&mpTexCenter);
}
