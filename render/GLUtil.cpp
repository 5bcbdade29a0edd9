#include "render/GLUtil.h"

#include "core/LeastForm.h"

void GL_AddTexRom(TexRom*, u32) { LEAST_FORM("GL_AddTexRom"); }

void GL_RemoveTex(TexRom*, u32) { LEAST_FORM("GL_RemoveTex"); }

void GL_PushOrtho() { LEAST_FORM("GL_PushOrtho"); }

void GL_PopOrtho() { LEAST_FORM("GL_PopOrtho"); }
