#include "render/GLTextMgrDesc.h"

#include "core/LeastForm.h"
#include "entity/DescBare.h"

void GLTextMgrDesc_Register() {
  LEAST_FORM("GLTextMgrDesc_Register");
  DescMgr_RegisterBare("freetype", 32);
}
