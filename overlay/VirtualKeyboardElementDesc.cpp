#include "overlay/VirtualKeyboardElementDesc.h"

#include "core/LeastForm.h"
#include "entity/DescBare.h"

void VirtualKeyboardElementDesc_Register() {
  LEAST_FORM("VirtualKeyboardElementDesc_Register");
  DescMgr_RegisterBare("virtualkeyboardelement", 204);
}
