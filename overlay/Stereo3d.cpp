/*
 * Gathers pointers to the overlay's 3D settings in one static record, so later changes show
 * through without rebuilding it.
 */
#include "overlay/Stereo3d.h"

#include "overlay/Overlay.h"

const RenderMgrStereo* Overlay_Stereo3d() {
  static const RenderMgrStereo stereo = {&Overlay::bis3dEffectEnabled, &Overlay::bIsHalfToningEnabled,
                                         &Overlay::vColorScheme, &Overlay::vCameraDistance,
                                         &Overlay::vFrustumSkewValue};
  return &stereo;
}
