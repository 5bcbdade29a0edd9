#include "render/TexRomStr.h"

#include "data/TexRom.h"
#include "render/GLUtil.h"
#include "sdk/os/OS.h"

namespace {
constexpr u32 kMaxSide = 1024;  // the graphics processor's largest texture
}

int TexRom_Fits(const struct TexRom* tex, u32 size) {
  if (!tex || size < TEXROM_HEADER_SIZE) {
    OSReport("TexRom - Error, record of %u bytes cut short\n", size);
    return 0;
  }
  if (tex->width > kMaxSide || tex->height > kMaxSide ||
      u64(TEXROM_HEADER_SIZE) + TexRom_MipMapSizeofLevel(tex, 0) > size) {
    OSReport("TexRom - Error, a %ux%u image does not fit its %u bytes\n", u32(tex->width), u32(tex->height), size);
    return 0;
  }
  return 1;
}

TexRomStr* TexRomStr::Create(u32 id, int persistent, int priority) {
  return FindOrCreate<TexRomStr>(id, STREAM_TYPE_TEXTURE, persistent, STATIC_READY, nullptr, id, persistent,
                                 u32(priority));
}

TexRomStr::TexRomStr(u32 id_, int persistent, u32 priority_)
    : StreamDataEntry(id_, STREAM_TYPE_TEXTURE, persistent, priority_) {}

TexRomStr::~TexRomStr() {
  if ((flags & SDE_READY) && !(flags & (SDE_SUSPENDED | SDE_STATIC))) OnSuspend();
}

void TexRomStr::Resolve(int reloaded) {
  if (reloaded) {
    if ((flags & SDE_READY) && !(flags & SDE_SUSPENDED)) OnResume();
    return;
  }
  if (!(flags & SDE_STATIC) && !TexRom_Fits(Record(), size)) {
    OSReport("TexRomStr: texture 0x%08X refused\n", id);
    return;
  }
  OnResume();
  flags |= SDE_RESOLVED | SDE_READY;
  OnObjectReadyToUse();
}

void TexRomStr::OnResume() { GL_AddTexRom(Record(), id); }

void TexRomStr::OnSuspend() { GL_RemoveTex(Record(), id); }

void TexRomStr::OnFlushData() {
  if ((flags & SDE_READY) && !(flags & SDE_SUSPENDED)) OnSuspend();
}
