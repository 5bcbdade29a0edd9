#include "overlay/ScrollCredits.h"

#include "core/LeastForm.h"

void ScrollCredits::LoadCredits(const unsigned short*, unsigned int) {
  // The credits screen is not built yet: its text is not kept.
  LEAST_FORM("ScrollCredits::LoadCredits");
}
