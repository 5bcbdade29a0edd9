/*
 * Builds one static table of two captureless lambdas, which make and drop the texture-animation
 * manager before the light manager.
 */
#include "render/StreamOwners.h"

#include "render/ExtLightMgr.h"
#include "render/TexAnimMgr.h"

const StreamMgrHooks* RenderStreamHooks() {
  static const StreamMgrHooks hooks = {
      [] {
        TexAnimMgr::Create();
        ExtLightMgr::Create();
      },
      [] {
        TexAnimMgr::Destroy();
        ExtLightMgr::Destroy();
      },
  };
  return &hooks;
}
