// GL utilities shared by the scene module and the data loaders.
#pragma once
#include "sdk/Types.h"

struct TexRom;

// Registers a baked texture with the GL layer under its name, and removes it.
void GL_AddTexRom(TexRom* texrom, u32 name);
void GL_RemoveTex(TexRom* texrom, u32 name);
// A 2D projection over (0, 0)-(ORTHO_W, ORTHO_H) for overlays, and back.
void GL_PushOrtho();
void GL_PopOrtho();
