// The GL-shaped drawing layer over the graphics processor.
#pragma once
#include "sdk/Types.h"

enum : u32 { GL_TRIANGLE_STRIP = 0x98 };

void glDisable(u32 capability);
void glBegin(u32 primitive);
void glColor4f(float r, float g, float b, float a);
void glVertex2f(float x, float y);
void glEnd();
