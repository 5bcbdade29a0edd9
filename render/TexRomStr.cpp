#include "render/TexRomStr.h"

#include "data/TexRom.h"
#include "render/GLUtil.h"
#include "sdk/os/OS.h"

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
  // Bytes read from the disc hold no name the GL layer gave, whatever their
  // word there says: registration keeps a name it finds set. A record too
  // short to hold the word is refused below, untouched.
  if (!(flags & SDE_STATIC) && size >= sizeof(TexRom)) Record()->glName = 0u;
  if (reloaded) {
    if ((flags & SDE_READY) && !(flags & SDE_SUSPENDED)) OnResume();
    return;
  }
  if (!(flags & SDE_STATIC) && !GL_TexRomFits(Record(), size)) {
    StreamDataEntry_Refused(this, "TexRomStr: texture");
    refused_ = true;
    return;
  }
  if (!(flags & SDE_STATIC) && (Record()->width == 0 || Record()->height == 0)) {
    // A texture of no texels fits any record: bytes read from the wrong
    // place, zeros most often, would pass for one.
    StreamDataEntry_Refused(this, "TexRomStr: texture", "it has no texels");
    refused_ = true;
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
