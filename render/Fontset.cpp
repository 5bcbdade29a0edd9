#include "render/Fontset.h"

#include "core/LeastForm.h"
#include "core/Mem.h"

void Fontset_Delete(Fontset* fs) {
  LEAST_FORM("Fontset_Delete");
  Mem_Free(fs);
}
