#include "overlay/ScrollCredits.h"

#include "core/LeastForm.h"

void ScrollCredits::LoadCredits(const unsigned short*, unsigned int) {
  // The credits screen is not built yet: its text is not kept.
  LEAST_FORM("ScrollCredits::LoadCredits");
}

void ScrollCredits::Create() { LEAST_FORM("ScrollCredits::Create"); }
void ScrollCredits::Destroy() { LEAST_FORM("ScrollCredits::Destroy"); }
void ScrollCredits::Update(Input*, float) { LEAST_FORM("ScrollCredits::Update"); }
void ScrollCredits::Render() { LEAST_FORM("ScrollCredits::Render"); }

// With no text kept there is nothing to roll: the credits are over at once.
int ScrollCredits::IsDone() {
  LEAST_FORM("ScrollCredits::IsDone");
  return 1;
}
