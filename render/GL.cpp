#include "render/GL.h"

#include "core/LeastForm.h"

void glDisable(u32) { LEAST_FORM("glDisable"); }
void glBegin(u32) { LEAST_FORM("glBegin"); }
void glColor4f(float, float, float, float) { LEAST_FORM("glColor4f"); }
void glVertex2f(float, float) { LEAST_FORM("glVertex2f"); }
void glEnd() { LEAST_FORM("glEnd"); }
