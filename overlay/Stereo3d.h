// The 3D mode's settings as the render manager's stereo path reads them:
// the overlay's own, which the scripts set.
#pragma once
#include "render/RenderMgr.h"

const RenderMgrStereo* Overlay_Stereo3d();
