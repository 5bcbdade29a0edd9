// The render manager: the frame's render bins, drawn in bin order.
#pragma once

typedef void (*RenderCB)(void* user);

void RenderMgr_New();
void RenderMgr_Update(float dt);
void RenderMgr_Render();
// Queues a callback in a bin for this frame's render.
void RenderObj_AddCB(int bin, int order, RenderCB callback, void* user, void* extra);
