#include "render/wiigl.h"

#include "core/LeastForm.h"
#include "sdk/os/OS.h"
#include "sdk/vi/VI.h"

void wiiglInit() { LEAST_FORM("wiiglInit"); }

// Presenting a frame is what moves the time base in fixed-step runs; a
// real-time run is paced by the retrace.
void wiiglSwapBuffers(int) {
  LEAST_FORM("wiiglSwapBuffers");
  VI_WaitHostRetrace();
  OS_OnFramePresented();
}

void wiigl_HomeMenu_Reset() { LEAST_FORM("wiigl_HomeMenu_Reset"); }
