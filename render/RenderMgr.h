// The render manager: the frame's render bins, drawn in bin order.
#pragma once

struct Mesh3d_Wii;
struct Mtx_t;

typedef void (*RenderCB)(void* user);

void RenderMgr_New();
void RenderMgr_Update(float dt);
void RenderMgr_Render();
// Non-zero while a finished camera move holds the city grid's current cell.
int RenderMgr_IsFinishMove();
// Queues a callback in a bin for this frame's render.
void RenderObj_AddCB(int bin, int order, RenderCB callback, void* user, void* extra);
// Queues a mesh with its matrix (kept by the caller for the frame) in a bin.
void RenderObj_AddMtx(unsigned int bin, unsigned int flags, Mesh3d_Wii* mesh, const Mtx_t* matrix);
