// What the overlay lays over the whole picture: the fade, the iris with its
// freeze frame, the letterbox bars with the cutscene prompts, the darkened
// frame and the full-screen effects of the effect records.
#include "overlay/OverlayScreen.h"

#include <cmath>
#include <limits>

#include "core/Crc32.h"
#include "core/NamesGiven.h"
#include "data/DB.h"
#include "data/StreamDataEntry.h"
#include "entity/DescMgr.h"
#include "overlay/EffectDesc.h"
#include "overlay/Overlay.h"
#include "overlay/OverlayDesc.h"
#include "platform/SystemLayer.h"
#include "render/GL.h"
#include "render/GLEffect.h"
#include "render/GLFrameBuffer.h"
#include "render/GLTexture.h"
#include "render/GLUtil.h"
#include "render/RenderMgr.h"
#include "render/TexRomStr.h"
#include "render/glTextMgr.h"
#include "script/ScriptMgr.h"
#include "sdk/gx/GX.h"

namespace {

enum : u32 {
  kColourBuffer = 1,
  kSkipPromptText = 0x80BC5238,
  kCentreMessageText = 0xA1ED0144,
  kFreezeBytes = 640 * 480 * 4,
};

alignas(32) u8 gFreezePixels[kFreezeBytes];

// Calls the callback at once with no arguments and lets it go.
void RunCallback(VM::VMObject** callback) {
  VM::VMObject* function = *callback;
  *callback = nullptr;
  if (!function) return;
  DScriptMgr::Call(function, 0, VM::GetSafeStackIndex());
  VM::UnlockObject(function);
}

void Blend() {
  glEnable(GL_BLEND);
  glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
}

// Untextured, blended, in the colour.
void Untextured(float r, float g, float b, float a) {
  glDisable(GL_TEXTURE_2D);
  Blend();
  glColor4f(r, g, b, a);
}

// An untextured quad over the screen.
void Cover(float r, float g, float b, float a) {
  Untextured(r, g, b, a);
  Overlay::RenderPiece(0, 0, ORTHO_W, ORTHO_H, 0);
}

}  // namespace

FreezeFrameBuffer gFreezeFrameBuffer = {0, 0, gFreezePixels};

void Overlay_TexturedBand(u32 texture, float y0, float y1, float v0, float v1) {
  glBindTexture(GL_TEXTURE_2D, texture);
  glBegin(GL_TRIANGLE_STRIP);
  glTexCoord2f(0, v0);
  glVertex3f(0, y0, 0);
  glTexCoord2f(1, v0);
  glVertex3f(ORTHO_W, y0, 0);
  glTexCoord2f(0, v1);
  glVertex3f(0, y1, 0);
  glTexCoord2f(1, v1);
  glVertex3f(ORTHO_W, y1, 0);
  glEnd();
}

bool Overlay_TextureReady(const TexRomStr* texture) { return texture && (texture->flags & SDE_READY); }

const char16_t* Overlay_String(u32 id) {
  const char16_t* text = DB_GetString(id);
  return text ? text : u"";
}

const char16_t* Overlay_GivenString(u32 key, const char* what) {
  // Only a string file read whole can tell a key it lacks.
  if (DB_HoldsString(key) == 0)
    NamesGiven_SayNotFound("Overlay", key, what, "string", "no string file the game read holds",
                           "nothing is shown in its place");
  return Overlay_String(key);
}

void Overlay_LiteralText(char16_t* out, u32 max, const char16_t* text) {
  u32 n = 0;
  for (const char16_t* p = text; p && *p; ++p) {
    const u32 need = *p == u'\\' ? 2 : 1;
    if (n + need >= max) break;
    if (need == 2) out[n++] = u'\\';
    out[n++] = *p;
  }
  out[n] = 0;
}

u32 Overlay_TextSize() {
  static const u32 kNormal = Ostvale::Crc32("normal").GetValue();
  return kNormal;
}

u32 Overlay_ScreenEffectId(int type) {
  static const u32 kIds[EFFECT_NAME_COUNT] = {1, 2, 3, 4, 5, 8, 9};
  return type >= 1 && type <= int(EFFECT_NAME_COUNT) ? kIds[type - 1] : 0;
}

// ---- Fades -----------------------------------------------------------------------------------

void Overlay::SetFadeColor(float r, float g, float b) {
  mfFadeRed = r;
  mfFadeGreen = g;
  mfFadeBlue = b;
}

void Overlay::SetFadeAmount(float alpha, float r, float g, float b) {
  mfFadeAlpha = alpha;
  SetFadeColor(r, g, b);
}

void Overlay::SetFadeAmount(float alpha) {
  const OverlayDesc* d = SafeDesc();
  SetFadeAmount(alpha, d ? float(d->fading.red) : 0, d ? float(d->fading.green) : 0, d ? float(d->fading.blue) : 0);
}

// A rate that is not finite (a fade over no time) ends at this update: times
// dt it would give no number at all.
void Overlay::UpdateFading(float dt) {
  if (mfFadeRate == 0) return;
  if (std::isfinite(mfFadeRate))
    mfFadeAlpha += mfFadeRate * dt;
  else
    mfFadeAlpha = mfFadeRate > 0 ? 2.0f : -1.0f;
  if (mfFadeAlpha < 0) {
    mfFadeAlpha = 0;
    mfFadeRate = 0;
    if (mnFadeActive) {
      mnFadeActive = 0;
      SetFadeColor(0, 0, 0);
      RunCallback(&mpFadeInCB);
    }
  } else if (mfFadeAlpha > 1) {
    mfFadeAlpha = 1;
    mfFadeHoldTime -= dt;
    // A hold of NaN ends with the fade; an infinite one lasts.
    if (!(mfFadeHoldTime > 0)) {
      mfFadeRate = 0;
      if (mnFadeActive) {
        mnFadeActive = 0;
        RunCallback(&mpFadeOutCB);
      }
    }
  }
}

float Overlay::FadeRate(float direction, float time) {
  if (!(time > 0.0f)) return direction * std::numeric_limits<float>::infinity();
  return direction / time;
}

void Overlay::StartFadeOut(float time) {
  mfFadeRate = FadeRate(1.0f, time);
  mnFadeActive = 1;
  VM::ReleaseObject(&mpFadeOutCB);
  SetFadeColor(0, 0, 0);
}

void Overlay::StartFadeIn(float time, VM::VMObject* callback) {
  const OverlayDesc* d = SafeDesc();
  mfFadeAlpha = 1;
  SetFadeColor(d ? float(d->fading.red) : 0, d ? float(d->fading.green) : 0, d ? float(d->fading.blue) : 0);
  mfFadeRate = FadeRate(-1.0f, time);
  mnFadeActive = 1;
  if (callback) VM::LockObject(callback);
  VM::ReleaseObject(&mpFadeInCB);
  mpFadeInCB = callback;
}

void Overlay::SetFadeOutCallback(VM::VMObject* callback) {
  if (callback) VM::LockObject(callback);
  VM::ReleaseObject(&mpFadeOutCB);
  mpFadeOutCB = callback;
}

void Overlay::LoadFadingTextures(u32 first, u32 second) {
  if (mapFadingTex[0] || mapFadingTex[1]) return;
  const u32 kDefault = 0x44BDE87A;
  mapFadingTex[0] = TexRomStr::Create(first ? first : kDefault, 0, 0);
  mapFadingTex[1] = TexRomStr::Create(second ? second : kDefault, 0, 0);
  if (!mapFadingTex[0] || !mapFadingTex[1]) FreeFadingTextures();
  mfFadeAlpha = 0;
}

void Overlay::FreeFadingTextures() {
  for (TexRomStr*& t : mapFadingTex) {
    if (t) t->Delete(0);
    t = nullptr;
  }
  mfFadeAlpha = 0;
}

// Two fading textures cover the screen once both have loaded; until then
// nothing is drawn. Without both, the fade colour covers it.
void Overlay::RenderFadeCB(void* overlay) {
  Overlay* o = static_cast<Overlay*>(overlay);
  GL_PushOrtho();
  glDisable(GL_DEPTH_TEST);
  if (o->mapFadingTex[0] && o->mapFadingTex[1]) {
    if (Overlay_TextureReady(o->mapFadingTex[0]) && Overlay_TextureReady(o->mapFadingTex[1])) {
      glEnable(GL_TEXTURE_2D);
      Blend();
      glColor4f(1, 1, 1, o->mfFadeAlpha);
      Overlay_TexturedBand(o->mapFadingTex[0]->id, 0.5f * ORTHO_H, ORTHO_H, 1.0f, 0.125f);
      Overlay_TexturedBand(o->mapFadingTex[1]->id, 0, 0.5f * ORTHO_H, 0.875f, 0.0f);
      glDisable(GL_TEXTURE_2D);
    }
  } else {
    Cover(o->mfFadeRed, o->mfFadeGreen, o->mfFadeBlue, o->mfFadeAlpha);
  }
  glDisable(GL_BLEND);
  glEnable(GL_DEPTH_TEST);
  GL_PopOrtho();
}

// ---- Darkened frame and letterbox ------------------------------------------------------------

void Overlay::EnableDarkenFrame(int on, float alpha) {
  mnDarkenFrame = u8(on ? 1 : 0);
  mfDarkenAlpha = alpha;
}

// An amount that is no number is none: the stopping cutscene waits for 0.
void Overlay::SetCutsceneRenderBar(float amount) { mfCutsceneBarAmount = !(amount > 0) ? 0 : amount > 1 ? 1 : amount; }

void Overlay::SetCutsceneRenderFlag(int flags) {
  mnCutsceneFlags = u8(u32(flags) | (mnCutsceneFlags & OVERLAY_CUTSCENE_PAUSED));
}

void Overlay::SetCutscenePaused(int on) {
  if (on)
    mnCutsceneFlags |= OVERLAY_CUTSCENE_PAUSED;
  else
    mnCutsceneFlags &= u8(~OVERLAY_CUTSCENE_PAUSED);
}

bool Overlay::CutsceneBarsShown() const {
  return miState != OVERLAY_STATE_GAME_LOCK && mnPauseEnabled && mIris.state == 0 && mfFadeAlpha < 1 && mfFadeRate == 0;
}

// In a frame that does not draw them (a fade, an iris, the game lock) the bars
// and every cutscene flag go: the cutscene sets them again when it wants them.
void Overlay::RenderCutsceneCB(void* overlay) {
  Overlay* o = static_cast<Overlay*>(overlay);
  if (!o->CutsceneBarsShown()) {
    o->mfCutsceneBarAmount = 0;
    o->mnCutsceneFlags = 0;
    return;
  }
  GL_PushOrtho();
  glDisable(GL_DEPTH_TEST);
  if (o->mnDarkenFrame) Cover(0, 0, 0, o->mfDarkenAlpha);
  const float h = 0.15f * ORTHO_H * o->mfCutsceneBarAmount;
  if (h > 0) {
    Untextured(0, 0, 0, 1);
    RenderPiece(0, 0, ORTHO_W, h, 0);
    RenderPiece(0, ORTHO_H - h, ORTHO_W, h, 0);
    if (o->mnCutsceneFlags & OVERLAY_CUTSCENE_SKIP_PROMPT) {
      const OverlayDesc* d = o->SafeDesc();
      const float width = d ? d->interacttext.width * ORTHO_W : 0;
      const float height = d ? d->interacttext.height * ORTHO_H : 0;
      if (d) {
        glEnable(GL_TEXTURE_2D);
        glColor4f(1, 1, 1, 1);
        GL_TextureGiven(d->interacttext.tex, "the overlay descriptor's \"interacttext\"", "global/global.wii");
        glBindTexture(GL_TEXTURE_2D, d->interacttext.tex);
        RenderPiece(0.1f * ORTHO_W, 0.85f * ORTHO_H - height / 2, width, height, 0);
        glDisable(GL_TEXTURE_2D);
      }
      glTextMgr::printNow(0.1f * ORTHO_W + width + 0.075f * ORTHO_W, 0.85f * ORTHO_H, 1, 1, 1, 1, TEXT_ALIGN_LEFT,
                          Overlay_TextSize(), u"%s", Overlay_String(kSkipPromptText));
    }
  }
  if (o->mnCutsceneFlags & OVERLAY_CUTSCENE_CENTRE_MESSAGE)
    glTextMgr::printNow(0.5f * ORTHO_W, 0.5f * ORTHO_H, 0.9411765f, 0.7490196f, 0, 1, TEXT_ALIGN_CENTRE,
                        Overlay_TextSize(), u"%s", Overlay_String(kCentreMessageText));
  glDisable(GL_BLEND);
  glEnable(GL_DEPTH_TEST);
  GL_PopOrtho();
}

// ---- Iris and freeze frame --------------------------------------------------------------------

void Overlay::CreateFreezeTexture() {
  FreezeFrameBuffer& f = gFreezeFrameBuffer;
  if (f.texture == 0) glGenTextures(1, &f.texture);
  f.state = 0;
  glBindTexture(0, f.texture);
  glTexImage2D(0, 0, GX_TF_RGBA8, s32(ORTHO_SD_W), s32(ORTHO_SD_H), 0, GX_TF_RGBA8, 0, f.pixels);
  glBindTexture(0, 0);
}

void FreezeFrameBuffer::Render() {
  glEnable(GL_TEXTURE_2D);
  glDepthMask(0);
  glBindTexture(GL_TEXTURE_2D, gFreezeFrameBuffer.texture);
  glBegin(GL_TRIANGLE_STRIP);
  static const float kX[4] = {-1, 1, -1, 1}, kY[4] = {-1, -1, 1, 1};
  for (int k = 0; k < 4; ++k) {
    glTexCoord2f((kX[k] + 1) / 2, (1 - kY[k]) / 2);  // the copy's rows run downwards
    glVertex3f(kX[k], kY[k], 0);
  }
  glEnd();
  glDepthMask(1);
}

void OverlayIris::QueueCallback() {
  if (!callback) return;
  DScriptMgr::DelayedCall(callback, 0, 0);
  VM::UnlockObject(callback);
  callback = nullptr;
}

// The per-frame term of the step is not scaled by dt: the movement is paced
// by frames as much as by time. Only a moving iris steps: a closed one holds
// t at 1 for as long as it stays closed, so that an open after any delay
// starts from 0 (the u * u term would otherwise run t off to infinity). A
// time of 0, below 0 or no number ends the movement at once; an infinite
// one moves at a speed of 0 and so lasts, as an infinite fade does. A time
// so short that its speed is infinite gives t no number, which ends it too.
void OverlayIris::Update(float dt) {
  const bool opening = state == 1;
  if (!opening && state != 3) return;
  const float u = opening ? t : 1 - t;
  if (time > 0)
    t += speed * dt + speed * u * u;
  else
    t = 1;
  if (!(t < 1)) {
    t = 1;
    QueueCallback();
    if (state == 1) {
      state = 0;
    } else {
      state = 4;
      if (gFreezeFrameBuffer.state == 1) gFreezeFrameBuffer.state = 2;
      glClear(kColourBuffer);
    }
  }
  // The world is drawn again as soon as the iris opens.
  if (opening && gFreezeFrameBuffer.state != 0) {
    glRegisterFrameCopyFuncEXT(nullptr);
    gFreezeFrameBuffer.state = 0;
    RenderMgr_SkipFirstBins(0);
  }
}

// The pending callback is queued and let go; the new one is kept locked.
void Overlay::StartIris(u32 state, float time, u32 texture, VM::VMObject* callback) {
  mIris.time = time;
  mIris.speed = 1.0f / time;
  mIris.state = state;
  mIris.texture = texture;
  if (callback) VM::LockObject(callback);
  mIris.callback = callback;
}

void Overlay::IrisOpen(float time, u32 texture, VM::VMObject* callback) {
  mIris.QueueCallback();
  mIris.t = 1 - mIris.t;
  StartIris(1, time, texture, callback);
}

void Overlay::IrisClose(float time, u32 texture, VM::VMObject* callback) {
  if (mIris.state == 3) return;
  mIris.QueueCallback();
  mIris.t = 0;
  StartIris(3, time, texture, callback);
}

// The mask texture on a square of half size s, and four bands out to 4 whose
// texture coordinates stay on the mask's edge.
void OverlayIris::Render(float f) {
  const float s = 4 - 4 * f, e = 4;
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, texture);
  struct Quad {
    float x0, y0, x1, y1, u0, v0, u1, v1;
  };
  const Quad quads[5] = {
      {-s, -s, s, s, 0, 0, 1, 1},   // the mask
      {-e, -e, e, -s, 0, 0, 1, 0},  // below
      {-e, s, e, e, 0, 1, 1, 1},    // above
      {-e, -s, -s, s, 0, 0, 0, 1},  // left
      {s, -s, e, s, 1, 0, 1, 1},    // right
  };
  for (const Quad& q : quads) {
    glBegin(GL_TRIANGLE_STRIP);
    glTexCoord2f(q.u0, q.v0);
    glVertex3f(q.x0, q.y0, 0);
    glTexCoord2f(q.u1, q.v0);
    glVertex3f(q.x1, q.y0, 0);
    glTexCoord2f(q.u0, q.v1);
    glVertex3f(q.x0, q.y1, 0);
    glTexCoord2f(q.u1, q.v1);
    glVertex3f(q.x1, q.y1, 0);
    glEnd();
  }
  glDisable(GL_TEXTURE_2D);
}

// While closing, the frame is copied on the first call and the world's bins
// are skipped from then on; the copy stands in for the world under the mask.
void OverlayIris::RenderCB(void* overlay) {
  OverlayIris& iris = static_cast<Overlay*>(overlay)->mIris;
  GL_PushIdentityMatrices();
  glColor4f(1, 1, 1, 1);
  Blend();
  if (iris.state == 3) {
    FreezeFrameBuffer& f = gFreezeFrameBuffer;
    if (f.state == 0) {
      f.state = 1;
      RenderMgr_SkipFirstBins(13);
      glBindTexture(0, f.texture);
      glCopyTexImage2D(0, 0, GX_TF_RGBA8, 0, 0, s32(ORTHO_SD_W), s32(ORTHO_SD_H), 0);
    }
    FreezeFrameBuffer::Render();
  }
  iris.Render(iris.state == 3 || iris.state == 4 ? iris.t : 1 - iris.t);
  glDisable(GL_BLEND);
  GL_PopMatrices();
}

void Overlay::RenderIrisCB(void* overlay) { OverlayIris::RenderCB(overlay); }

// ---- Screen effects -------------------------------------------------------------------------

// Only a record of the effect type is written to: another type's record under
// the same name would be overwritten by effect fields.
EffectDesc* Overlay::FindEffect(u32 nameId) {
  return static_cast<EffectDesc*>(DescMgr::FindID(int(nameId), int(EFFECTDESC_TYPE_ID)));
}

void Overlay::UpdateScreenEffects(float dt) {
  for (u32 i = 0; i < mnEffectCount && i < OVERLAY_EFFECT_RECORDS; ++i) {
    auto* e = static_cast<EffectDesc*>(mapEffectRecords[i]);
    if (!e) continue;
    float s = e->strength + e->strengthdelta * dt;
    if (e->strengthdelta > 0)
      s = std::fmin(s, float(e->strengthdest));
    else
      s = std::fmax(s, float(e->strengthdest));
    e->strength = s;
  }
}

void Overlay::UpdateNormalState(float dt, float waitDt) {
  mIris.Update(waitDt);
  UpdateScreenEffects(dt);
}

void Overlay::RenderScreenEffectsCB(void* overlay) {
  Overlay* o = static_cast<Overlay*>(overlay);
  for (u32 i = 0; i < o->mnEffectCount && i < OVERLAY_EFFECT_RECORDS; ++i) {
    const auto* e = static_cast<const EffectDesc*>(o->mapEffectRecords[i]);
    if (!e || e->type == 0 || !(e->strength > 0)) continue;
    const u32 id = Overlay_ScreenEffectId(e->type);
    if (id == 0) continue;
    glFrameBufferEffectSetStrengthExt(e->strength);
    glFrameBufferEffectSetTechniqueExt(u32(s32(e->technique)));
    if (e->type == EFFECT_MONO || e->type == EFFECT_GEL) glColor4f(e->color[0], e->color[1], e->color[2], 1);
    if (e->type == EFFECT_GEL) glFrameBufferEffectSetFadeColorExt(e->fadecolor[0], e->fadecolor[1], e->fadecolor[2], 1);
    glFrameBufferEffectExt(id);
  }
}
