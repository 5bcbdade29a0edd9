#include "render/TexAnimMgr.h"

#include <cstddef>

#include "core/BigEndian.h"
#include "core/HashFixed.h"
#include "data/StreamMgr.h"
#include "data/TexRom.h"
#include "render/GLTexture.h"
#include "render/TexRomStr.h"
#include "sdk/os/OS.h"

namespace {

// The animation table of a texture record, as this module reads it.
struct TexAnimFrame {
  be_f32 time;
  be_u32 id;  // 0: no frame
};
struct TexRomAnimTable {
  u8 unused0[44];
  be_u32 id;  // the texture's identifier
  u8 unused48[4];
  TexAnimFrame frames[TEXANIM_MAX_FRAMES - 1];  // frames 1 to 9
  be_f32 time0;                                 // the base image's display time
};
static_assert(sizeof(TexRomAnimTable) == sizeof(TexRom));
static_assert(offsetof(TexRomAnimTable, id) == offsetof(TexRom, glName));
static_assert(offsetof(TexRomAnimTable, frames) == 52 && offsetof(TexRomAnimTable, time0) == 124);

const TexRomAnimTable* Table(const TexRom* texrom) { return reinterpret_cast<const TexRomAnimTable*>(texrom); }

void UpdateHelper(HashFixed*, u32, void* value, void* user) {
  static_cast<TexRomAnimHelper*>(value)->Update(*static_cast<const float*>(user));
}

void DeleteHelper(HashFixed*, u32, void* value, void*) { delete static_cast<TexRomAnimHelper*>(value); }

}  // namespace

// ---- The animator --------------------------------------------------------------

TexRomAnimHelper::TexRomAnimHelper(TexRom* texrom)
    : currentFrame(0), numFrames(1), time(0), texRom(texrom), frameStr{}, baseId(Table(texrom)->id) {}

TexRomAnimHelper::~TexRomAnimHelper() {
  // Once the stream manager has gone, so have the entries with its pools.
  for (TexRomStr*& e : frameStr) {
    if (e && StreamMgr::Exists()) e->Delete(0);
    e = nullptr;
  }
  if (TextureObject_t* base = BaseObject()) base->alias = nullptr;
}

// Looked up by name whenever needed: the GL layer may delete and remake a
// texture object under the same name, so a kept pointer could go stale.
TextureObject_t* TexRomAnimHelper::BaseObject() const { return _glTextureManager_Find(baseId); }

u32 TexRomAnimHelper::FrameID(int frame) const { return frame >= 1 ? u32(Table(texRom)->frames[frame - 1].id) : 0u; }

f32 TexRomAnimHelper::FrameTime(int frame) const {
  return frame >= 1 ? f32(Table(texRom)->frames[frame - 1].time) : f32(Table(texRom)->time0);
}

void TexRomAnimHelper::ExecuteAnimFrameStreams() {
  numFrames = 1;
  for (int f = 1; f < int(TEXANIM_MAX_FRAMES); ++f) {
    const u32 id = FrameID(f);
    if (!id) continue;
    if (StreamMgr::Exists()) frameStr[f] = TexRomStr::Create(id, 0, 0);
    ++numFrames;
  }
}

bool TexRomAnimHelper::Show(int frame) {
  TextureObject_t* base = BaseObject();
  TextureObject_t* image = frame >= 1 ? _glTextureManager_Find(FrameID(frame)) : nullptr;
  if (frame >= 1 && !image) return false;
  if (base && base != image) base->alias = image;
  return true;
}

void TexRomAnimHelper::Update(float dt) {
  time += dt;
  const int was = currentFrame;
  if (time > FrameTime(currentFrame)) {
    time = 0;
    currentFrame = s16(currentFrame + 1 >= numFrames && currentFrame >= 1 ? 0 : currentFrame + 1);
  }
  if (currentFrame != was) {
    // A frame that has not streamed in yet holds the one before it, to be
    // tried again once that one's time runs out.
    if (!Show(currentFrame)) currentFrame = s16(currentFrame - 1);
    return;
  }
  // The frame's texture may have gone (its entry suspended) since it was
  // shown: never leave the base object pointing at a freed object.
  if (TextureObject_t* base = BaseObject()) {
    TextureObject_t* image = currentFrame >= 1 ? _glTextureManager_Find(FrameID(currentFrame)) : nullptr;
    if (base->alias != image && base != image) base->alias = image;
  }
}

// ---- The manager ---------------------------------------------------------------

TexAnimMgr* TexAnimMgr::mpMgr = nullptr;

TexAnimMgr::TexAnimMgr() : texRoms(nullptr), helpers(nullptr) {}

bool TexAnimMgr::MakeTables() {
  if (texRoms && helpers) return true;
  if (!texRoms) texRoms = HashFixed_New(TEXANIM_BUCKETS, TEXANIM_MAX_TEXTURES);
  if (!helpers) helpers = HashFixed_New(TEXANIM_BUCKETS, TEXANIM_MAX_TEXTURES);
  if (texRoms && helpers) return true;
  OSReport("TexAnimMgr - Error, no memory for its tables\n");
  return false;
}

TexAnimMgr::~TexAnimMgr() {
  if (helpers) {
    HashFixed_Call(helpers, DeleteHelper, nullptr);
    HashFixed_Delete(helpers);
  }
  if (texRoms) HashFixed_Delete(texRoms);
}

void TexAnimMgr::Create() {
  if (!mpMgr) mpMgr = new TexAnimMgr;
}

void TexAnimMgr::Destroy() {
  delete mpMgr;
  mpMgr = nullptr;
}

void TexAnimMgr::AddTexRom(TexRom* texrom) {
  if (!texrom) return;
  Create();
  if (!mpMgr || !mpMgr->MakeTables()) return;
  const u32 id = Table(texrom)->id;
  if (!HashFixed_Find(mpMgr->texRoms, id) && HashFixed_NumEntries(mpMgr->texRoms) >= TEXANIM_MAX_TEXTURES) {
    OSReport("TexAnimMgr::AddTexRom - Error, texture 0x%08x not animated: %u animated textures already\n", id,
             u32(TEXANIM_MAX_TEXTURES));
    return;
  }
  HashFixed_Insert(mpMgr->texRoms, id, texrom);
  if (auto* known = static_cast<TexRomAnimHelper*>(HashFixed_Find(mpMgr->helpers, id))) {
    known->texRom = texrom;  // a record read again may sit elsewhere
    return;
  }
  auto* helper = new TexRomAnimHelper(texrom);
  if (!helper) return;
  HashFixed_Insert(mpMgr->helpers, id, helper);
  helper->ExecuteAnimFrameStreams();
}

void TexAnimMgr::RemoveTexRom(u32 id) {
  if (!mpMgr || !mpMgr->texRoms || !HashFixed_Remove(mpMgr->texRoms, id)) return;
  void* helper = nullptr;
  if (HashFixed_Remove1(mpMgr->helpers, id, &helper)) delete static_cast<TexRomAnimHelper*>(helper);
}

void TexAnimMgr::Update(float dt) {
  if (mpMgr && mpMgr->helpers) HashFixed_Call(mpMgr->helpers, UpdateHelper, &dt);
}

TexRomAnimHelper* TexAnimMgr::FindHelper(u32 id) {
  return mpMgr && mpMgr->helpers ? static_cast<TexRomAnimHelper*>(HashFixed_Find(mpMgr->helpers, id)) : nullptr;
}
