#include "render/RenderMgr.h"

#include "core/LeastForm.h"

void RenderMgr_New() { LEAST_FORM("RenderMgr_New"); }
void RenderMgr_Update(float) { LEAST_FORM("RenderMgr_Update"); }
void RenderMgr_Render() { LEAST_FORM("RenderMgr_Render"); }
int RenderMgr_IsFinishMove() {
  LEAST_FORM("RenderMgr_IsFinishMove");
  return 0;
}
void RenderObj_AddCB(int, int, RenderCB, void*, void*) { LEAST_FORM("RenderObj_AddCB"); }
void RenderObj_AddMtx(unsigned int, unsigned int, Mesh3d_Wii*, const Mtx_t*) { LEAST_FORM("RenderObj_AddMtx"); }
