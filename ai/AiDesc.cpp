#include "ai/AiDesc.h"

#include "core/LeastForm.h"
#include "entity/DescBare.h"

void AiDesc_Register() {
  LEAST_FORM("AiDesc_Register");
  DescMgr_RegisterBare("aiclass", 60);
}
