#include "render/EffectBuffer.h"

#include "core/LeastForm.h"
#include "sdk/gx/GX.h"

namespace {

// Until the effect buffers have their texture objects, texture 1 is this
// frame-sized RGBA8 block and binding it loads it on texture map 0.
alignas(32) u8 gTexture1[GX_EFB_WIDTH * GX_EFB_HEIGHT * 4];

}  // namespace

void glEffectCopyFrameBufferEXT() {
  LEAST_FORM("glEffectCopyFrameBufferEXT");
  GXSetTexCopySrc(0, 0, GX_EFB_WIDTH, GX_EFB_HEIGHT);
  GXSetTexCopyDst(GX_EFB_WIDTH, GX_EFB_HEIGHT, GX_TF_RGBA8, GX_FALSE);
  GXCopyTex(gTexture1, GX_FALSE);
  GXTexObj texture;
  GXInitTexObj(&texture, gTexture1, GX_EFB_WIDTH, GX_EFB_HEIGHT, GX_TF_RGBA8, GX_CLAMP, GX_CLAMP, GX_FALSE);
  GXInitTexObjLOD(&texture, GX_LINEAR, GX_LINEAR, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
  GXLoadTexObj(&texture, GX_TEXMAP0);
}
