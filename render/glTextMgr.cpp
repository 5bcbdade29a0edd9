#include "render/glTextMgr.h"

#include "core/LeastForm.h"

void glTextMgr::Update(float) { LEAST_FORM("glTextMgr::Update"); }
void glTextMgr::Render(void*) { LEAST_FORM("glTextMgr::Render"); }
void glTextMgr::Destroy() { LEAST_FORM("glTextMgr::Destroy"); }
void glTextMgr::AddFont(Fontset*) { LEAST_FORM("glTextMgr::AddFont"); }
void glTextMgr::SetFont(Fontset*) { LEAST_FORM("glTextMgr::SetFont"); }
void glTextMgr::print(float, float, float, float, float, float, int, const char*, ...) {
  LEAST_FORM("glTextMgr::print");
}
