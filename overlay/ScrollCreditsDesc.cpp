#include "overlay/ScrollCreditsDesc.h"

#include "core/LeastForm.h"
#include "entity/DescBare.h"

void ScrollCreditsDesc_Register() {
  LEAST_FORM("ScrollCreditsDesc_Register");
  DescMgr_RegisterBare("scrollcredits", 144);
}
