#include "render/HaloDesc.h"

#include "core/LeastForm.h"
#include "entity/DescBare.h"

// The record keeps its defaults until halos are drawn; the name still files it.
int HaloDesc_ParseXML(XML* xml, void* record) {
  LEAST_FORM("HaloDesc_ParseXML");
  return DescMgr_ParseNameOnly(xml, record);
}

void HaloDesc_FlipEndian(void*) {}
