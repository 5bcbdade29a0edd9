// The no-pixel back end: the front end keeps every state, nothing is drawn.
#include "sdk/gx/GXBackend.h"

namespace {

class NullBackend final : public GXBackend {
 public:
  void Draw(const GXState&, const GXDraw&) override {}
  bool CopyDisp(const GXState&, u8*, u8*, u32, u32, u32, bool) override { return false; }
  void CopyTex(const GXState&, u8*, bool) override {}
};

}  // namespace

GXBackend* GXNull_Create() { return new NullBackend(); }
