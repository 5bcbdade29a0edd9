#include "render/Fontset.h"

#include "core/LeastForm.h"
#include "core/Mem.h"

Fontset* Fontset_New2(const char*, TexRom*, u32, const MyBitmapST*) {
  LEAST_FORM("Fontset_New2");
  return nullptr;
}

void Fontset_Delete(Fontset* fs) {
  LEAST_FORM("Fontset_Delete");
  Mem_Free(fs);
}
