// The pictures the overlay draws from its descriptor (title, loading icon,
// prompts, the home-button ban icon), the HUD notifications, and movie
// playback, full screen or placed among the layers.
#include <cmath>
#include <cstring>

#include "core/Heap.h"
#include "core/Singleton.h"
#include "data/BlockHeap.h"
#include "data/DB.h"
#include "data/StreamMgr.h"
#include "entity/DescMgr.h"
#include "overlay/Overlay.h"
#include "overlay/OverlayDesc.h"
#include "overlay/OverlayElement.h"
#include "overlay/OverlayScreen.h"
#include "overlay/OverlayServices.h"
#include "overlay/SubtitleMgr.h"
#include "platform/ControllerMgr.h"
#include "platform/SystemLayer.h"
#include "render/GL.h"
#include "render/GLTexture.h"
#include "render/GLUtil.h"
#include "render/Movie.h"
#include "render/RenderMgr.h"
#include "render/TexRomStr.h"
#include "render/glTextMgr.h"
#include "script/ScriptMgr.h"
#include "sdk/gx/GX.h"
#include "sdk/os/OS.h"
#include "sound/SoundMgr.h"

namespace {

// Draws the overlay's descriptor pictures and prompts, and runs its movie from start to end. The
// render callbacks take the Overlay as a plain pointer, test again what they need, and put back
// the projection and depth test they change. The prompts blink by the overlay's one clock, mfTime,
// which the blink itself restarts. For movies, the name, placement, subtitle and callback are set
// first; PlayMovie then makes the movie, UpdateMovie advances it, and EndMovie removes it and
// tells the script. movieInLockHeap_ records whether the movie lives in the borrowed game-lock
// heap and must go before that heap does.
enum : u32 {
  kMovieTrack = 11,
  kHUDModeOneFunction = 0xE21088A0,
  kHUDOtherFunction = 0x74879A8A,
  kContinueHintText = 0x8F135A73,
};

// White, blended, textured with the texture named.
void TextureOn(u32 texture, float alpha) {
  // Pair each call with TextureOff, or texturing and blending stay on for whatever is drawn next.
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
  glColor4f(1, 1, 1, alpha);
  glBindTexture(GL_TEXTURE_2D, texture);
}

// Undoes only the two switches. The blend function, colour and bound texture stay as they were
// left, so later drawing has to set its own.
void TextureOff() {
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
}

// The icons keep their 4:3 size on a wide screen.
float IconW(float fraction) { return fraction * (Brashwing_isWideScreen ? ORTHO_SD_W : ORTHO_W); }
float IconH(float fraction) { return fraction * (Brashwing_isWideScreen ? ORTHO_SD_H : ORTHO_H); }

// The blink of the prompts: full until staytime, down to nothing halfway
// through fadetime and back to full at its end, when the overlay's clock
// starts again.
float Blink(Overlay* o, float alpha, float staytime, float fadetime) {
  // With alpha 1, staytime 2 and fadetime 1, t = 2.25 gives 2 * |0.25 - 0.5| / 1 = 0.5, t = 2.5
  // gives 0 and t = 3 gives 1 again. Past 3 the clock returns to 0. A fadetime of 0 never reaches
  // the division, because no t is both above staytime and at most staytime.
  const float t = o->mfTime;
  if (t > staytime && t <= staytime + fadetime)
    alpha = alpha * 2 * std::fabs(t - staytime - 0.5f * fadetime) / fadetime;
  else if (t > staytime + fadetime)
    o->mfTime = 0;
  return alpha;
}

}  // namespace

// ---- Descriptor -------------------------------------------------------------------------------

OverlayDesc* Overlay::SafeDesc() {
  // The descriptor is looked up on first need, and again at each call until it is found. Subtitle
  // placement is worked out once, at that moment, so callers must still expect null before it.
  if (!mpOverlayDesc) {
    mpOverlayDesc = DescMgr::FindID(int(OVERLAY_ID), int(OVERLAY_ID));
    if (mpOverlayDesc) ComputeSubtitlePlacement();
  }
  return static_cast<OverlayDesc*>(mpOverlayDesc);
}

void Overlay::ComputeSubtitlePlacement() {
  const auto* d = static_cast<const OverlayDesc*>(mpOverlayDesc);
  if (!d) return;
  SetSubtitlePlacement(d->subtitles.x, d->subtitles.y, d->subtitles.width, d->subtitles.align);
}

void Overlay::SetSubtitlePlacement(float x, float y, float width, u32 alignId) {
  // x, y and width come as fractions of the screen. The height is a plain scale, while x and width
  // also go through the HD helpers with anchor 0 to suit the screen's shape.
  mfSubtitleY = y * ORTHO_H;
  mfSubtitleX = OverlayElement::GetHDPosX(0, x * ORTHO_W);
  mfSubtitleWidth = OverlayElement::GetHDPosW(0, width * ORTHO_W);
  mnSubtitleAlign = u32(OverlayDesc_AlignFlag(alignId));
}

void Overlay::QueueSubtitles() { SubtitleMgr::Render(OverlayServices_GameState().isSubtitlesDisplayed()); }

// ---- Title ---------------------------------------------------------------------------------------

void Overlay::RenderTitle(unsigned int titleId, int bandsOverFade) {
  // Kept for RenderTitleCenterCB, which runs later from the queue and shows the continue prompt
  // only for a title id other than 0.
  mnTitleId = titleId;
  // Bin 15 is drawn after the fade of bin 13; queued here, the bands come
  // before the centre and whatever the caller queues there next.
  if (Overlay_TextureReady(mpTexTop) && Overlay_TextureReady(mpTexBottom))
    RenderObj_AddCB(bandsOverFade ? 15 : 13, 0, RenderTitleBackgroundCB, this, nullptr);
  if (Overlay_TextureReady(mpTexCenter)) RenderObj_AddCB(15, 0, RenderTitleCenterCB, this, nullptr);
}

void Overlay::RenderTitleBackgroundCB(void* overlay) {
  Overlay* o = static_cast<Overlay*>(overlay);
  const OverlayDesc* d = o->SafeDesc();
  // Either the descriptor or the overlay's own switch is enough to show the bands.
  if (!d || !(d->enabletitlebackground || o->mnTitleBackgroundEnabled)) return;
  // Tested again although RenderTitle did so, because the textures may have been released between
  // queueing and drawing.
  if (!Overlay_TextureReady(o->mpTexTop) || !Overlay_TextureReady(o->mpTexBottom)) return;
  GL_PushOrtho();
  glDisable(GL_DEPTH_TEST);
  TextureOn(o->mpTexTop->id, 1);
  // The two bands meet at half the screen height and together cover all of it.
  Overlay_TexturedBand(o->mpTexTop->id, 0.5f * ORTHO_H, ORTHO_H, 1.0f, 0.0625f);
  Overlay_TexturedBand(o->mpTexBottom->id, 0, 0.5f * ORTHO_H, 0.9375f, 0.0f);
  TextureOff();
  glEnable(GL_DEPTH_TEST);
  GL_PopOrtho();
}

void Overlay::RenderTitleCenterCB(void* overlay) {
  Overlay* o = static_cast<Overlay*>(overlay);
  // Pause and state are judged when the picture is drawn, not when it was queued.
  if (o->IsPaused() || o->miState != OVERLAY_STATE_NORMAL) return;
  const OverlayDesc* d = o->SafeDesc();
  const bool enabled = d && (d->enabletitlecenter || o->mnTitleCenterEnabled);
  if (!enabled || !Overlay_TextureReady(o->mpTexCenter)) return;
  GL_PushOrtho();
  glDisable(GL_DEPTH_TEST);
  // Half sizes, because the piece is placed by its corner and must sit centred on cx, cy. A height
  // scale of 1 gives 2 * 0.2857, about 0.57 of the icon height.
  const float halfW = 0.5f * IconW(d->centerscalewidth), halfH = 0.2857f * IconH(d->centerscaleheight);
  const float cx = 0.5f * ORTHO_W, cy = (0.5f + d->centeryoffset) * ORTHO_H;
  TextureOn(o->mpTexCenter->id, o->mfTitleCenterAlpha);
  RenderPiece(cx - halfW, cy - halfH, 2 * halfW, 2 * halfH, 0);
  TextureOff();
  // The prompt waits until the picture is fully faded in. The comparison is exact, so a fade has
  // to end on 1.0 itself; 0.999 would keep the prompt away. It is drawn inside the projection
  // pushed above, since RenderPressToContinue pushes none.
  if (o->mnTitleId && o->mfTitleCenterAlpha == 1.0f) o->RenderPressToContinue();
  glEnable(GL_DEPTH_TEST);
  GL_PopOrtho();
}

void Overlay::DeleteTexTop() { StreamDataEntry_Release(&mpTexTop); }
void Overlay::DeleteTexBottom() { StreamDataEntry_Release(&mpTexBottom); }
void Overlay::DeleteTexCenter() { StreamDataEntry_Release(&mpTexCenter); }

// ---- Prompts and icons ----------------------------------------------------------------------

float Overlay::ContinueTextAlpha() {
  const OverlayDesc* d = SafeDesc();
  if (!d) return 0;
  return Blink(this, d->continueprompt.alpha, d->continueprompt.staytime, d->continueprompt.fadetime);
}

void Overlay::RenderPressToContinue() {
  const OverlayDesc* d = SafeDesc();
  if (!d) return;
  const auto& c = d->continueprompt;
  const float W = ORTHO_W, H = ORTHO_H;
  if (c.texture_wii) {
    // The first call starts the streaming and later ones draw the picture once it is ready. The
    // text below does not wait for it.
    if (!mpPromptTex) mpPromptTex = TexRomStr::Create(c.texture_wii, 0, 0);
    if (Overlay_TextureReady(mpPromptTex)) {
      TextureOn(c.texture_wii, 1);
      RenderPiece(c.x * W, c.y * H, c.width * W, c.height * H, 0);
      TextureOff();
    }
  }
  // Without a prompt text the hint line is left out too.
  if (!c.text) return;
  const float alpha = ContinueTextAlpha();
  // width and height serve twice, as the picture's size and as the text's scale, so changing them
  // in the descriptor alters both.
  glTextMgr::SetScale(c.width, c.height);
  glTextMgr::printWrapNow(c.x * W, c.y * H, 20, 0.8f * W, c.color[0], c.color[1], c.color[2], alpha, TEXT_ALIGN_CENTRE,
                          Overlay_TextSize(), u"%s",
                          Overlay_GivenString(c.text, "the overlay descriptor's \"continueprompt\""));
  // The scale belongs to the text manager and would carry over to the hint and to later text. The
  // hint is printed with alpha 1, so it does not blink with the prompt.
  glTextMgr::SetScale(1, 1);
  glTextMgr::printWrapNow(0.25f * W, 0.1f * H, 20, 0.5f * W, c.color[0], c.color[1], c.color[2], 1, TEXT_ALIGN_CENTRE,
                          Overlay_TextSize(), u"%s", Overlay_String(kContinueHintText));
}

void Overlay::FreeContinuePrompt() { StreamDataEntry_Release(&mpPromptTex); }
void Overlay::DeletePromptTexture() { FreeContinuePrompt(); }

void Overlay::RenderPromptIconCB(void* overlay) {
  Overlay* o = static_cast<Overlay*>(overlay);
  const OverlayDesc* d = o->SafeDesc();
  if (!d || !d->startmissionprompticon.texture) return;
  const auto& p = d->startmissionprompticon;
  // Uses the same clock as the continue prompt, so the two would restart each other's blink if
  // both were shown.
  const float alpha = Blink(o, 1, p.staytime, p.fadetime);
  GL_PushOrtho();
  glDisable(GL_DEPTH_TEST);
  TextureOn(p.texture, alpha);
  RenderPiece(p.x * ORTHO_W, p.y * ORTHO_H, IconW(p.width), IconH(p.height), 0);
  TextureOff();
  glEnable(GL_DEPTH_TEST);
  GL_PopOrtho();
}

void Overlay::RenderLoadingIcon(float t) {
  const OverlayDesc* d = SafeDesc();
  if (!d) return;
  const auto& l = d->loadicon;
  const float x = l.x * ORTHO_W, y = l.y * ORTHO_H, w = IconW(l.width), h = IconH(l.height);
  GL_PushOrtho();
  glDisable(GL_DEPTH_TEST);
  GL_TextureGiven(l.texture, "the overlay descriptor's \"loadicon\"", "global/global.wii");
  TextureOn(l.texture, 1);
  RenderPiece(x, y, w, h, 10 * t);
  if (l.highlight) {
    // One and one adds the highlight to what is already there: its black parts leave the icon
    // unchanged and its alpha plays no part. It is drawn with a fixed 0 where the icon's last
    // argument grows with t.
    glBlendFunc(GX_BL_ONE, GX_BL_ONE);
    glBindTexture(GL_TEXTURE_2D, l.highlight);
    RenderPiece(x, y, w, h, 0);
  }
  TextureOff();
  glEnable(GL_DEPTH_TEST);
  GL_PopOrtho();
}

void Overlay::RenderLoadingIconCB(void* overlay) {
  Overlay* o = static_cast<Overlay*>(overlay);
  o->RenderLoadingIcon(o->mfTime);
}

// The first call starts streaming the icon; the home-button menu asks again
// each frame until it has loaded. An icon that cannot be streamed is not
// waited for: the menu would wait for ever, and no icon is drawn.
int Overlay::LoadHBMBanIcon(int textureId) {
  // A result of 1 means stop waiting, whether the icon is ready or could not be made. While an
  // icon is held, textureId is ignored; a different one needs FreeHBMBanIcon first.
  if (!mpHBMBanIcon) {
    mpHBMBanIcon = TexRomStr::Create(u32(textureId), 0, 0);
    mnHBMBanIconId = u32(textureId);
    return mpHBMBanIcon ? 0 : 1;
  }
  return Overlay_TextureReady(mpHBMBanIcon) ? 1 : 0;
}

void Overlay::FreeHBMBanIcon() { StreamDataEntry_Release(&mpHBMBanIcon); }

void Overlay::RenderHBMBanIconCB(void* overlay) {
  Overlay* o = static_cast<Overlay*>(overlay);
  if (!Overlay_TextureReady(o->mpHBMBanIcon)) return;
  GL_PushOrtho();
  glDisable(GL_DEPTH_TEST);
  TextureOn(o->mnHBMBanIconId, o->mfHBMBanIconAlpha);
  // Measured against the SD size on both screen shapes, unlike the icons that go through IconW and
  // IconH.
  RenderPiece(0.1f * ORTHO_SD_W, 0.8f * ORTHO_SD_H, 0.087f * ORTHO_SD_W, 0.1f * ORTHO_SD_H, 0);
  TextureOff();
  glEnable(GL_DEPTH_TEST);
  GL_PopOrtho();
}

void Overlay::SetHUD(int mode, int value) {
  Overlay* o = mpOverlay;
  // Only a change of mode reaches the scripts. A new value with the same mode is ignored.
  if (!o || mode == o->miHUDMode) return;
  const int base = VM::GetSafeStackIndex();
  if (VM::HasStackRoom(base, 1)) {
    VM::SetNumber(VM::GetStack(base), float(value));
    // Mode 1 picks the first function and every other mode the second. The value was put at base
    // just above and is handed over as the single argument.
    DScriptMgr::DelayedCall(mode == 1 ? DScriptFunction{kHUDModeOneFunction, "hud_on_kkiaggmaooeeaaaa"}
                                      : DScriptFunction{kHUDOtherFunction, "hud_off_kgiemkicicaeaaaa"},
                            1, base, "Overlay::SetHUD");
  }
  o->miHUDMode = mode;
}

// ---- Movies --------------------------------------------------------------------------------------

int Overlay::IsMoviePlaying() { return mpMovie && !mnMovieWindowed; }

void Overlay::PauseMovie(int pause) {
  if (mpMovie) mpMovie->Pause(pause);
  if (mpMovie2) mpMovie2->Pause(pause);
}

int Overlay::MovieReadFailed() {
  // The cast gives null for no movie and for a movie of another kind, and both count as no
  // failure.
  auto* wii = dynamic_cast<MovieWII*>(mpMovie);
  return wii && wii->openFailed ? 1 : 0;
}

void Overlay::SetMovieEndCallback(VM::VMObject* callback) {
  // The new callback is locked before the old one is let go. If they are the same object, the
  // other order could drop its last lock while it is still wanted. Null just clears the callback.
  if (callback) VM::LockObject(callback);
  if (mpMovieEndCB) VM::UnlockObject(mpMovieEndCB);
  mpMovieEndCB = callback;
}

int Overlay::SetMovieFile(const char* file) {
  // A name as long as the buffer is refused too, since strcpy also writes the ending zero. The
  // stored name is emptied on refusal, so a later PlayMovie makes nothing instead of playing the
  // previous file.
  if (!file || std::strlen(file) >= sizeof macMovieFile) {
    VM::Error("Overlay::PlayMovie: a movie name of more than %d bytes is not played\n", OVERLAY_MOVIE_NAME - 1);
    macMovieFile[0] = 0;
    return 0;
  }
  std::strcpy(macMovieFile, file);
  return 1;
}

CMovie* Overlay::NewPlacedMovie() {
  // Position and size are converted with the same anchor, so that they stay together on a wide
  // screen.
  const int a = miMovieAnchor;
  CMovie* movie = Movie_New(macMovieFile, OverlayElement::GetHDPosW(a, mfMovieWidth),
                            OverlayElement::GetHDPosH(a, mfMovieHeight), OverlayElement::GetHDPosX(a, mfMovieX),
                            OverlayElement::GetHDPosY(a, mfMovieY), mfMovieFifth, int(kMovieTrack), mpMovieHeap);
  if (movie) movie->SetVolume(OverlayServices_GameState().volumeVo());
  return movie;
}

// A full-screen movie is made in a borrowed heap; without that heap it is
// not made (pushing no heap would pop the heap stack).
CMovie* Overlay::NewFullScreenMovie(Heap* heap) {
  if (!heap) {
    OSReport("Overlay::PlayMovie: no heap for the full-screen movie '%s'\n", macMovieFile);
    return nullptr;
  }
  // Everything the movie allocates while it is made comes from this heap. The call with null below
  // takes it off again, so no return may be put between the two.
  Mem_SetHeap(heap);
  CMovie* movie = Movie_New(macMovieFile, unsigned(ORTHO_W), unsigned(ORTHO_H), 0, 0, int(kMovieTrack), 0);
  Mem_SetHeap(nullptr);
  return movie;
}

void Overlay::PlayMovie() {
  // A movie still running is dropped without EndMovie, so its end callback is not called and stays
  // set for the movie made next.
  delete mpMovie;
  mpMovie = nullptr;
  movieInLockHeap_ = false;
  if (!macMovieFile[0]) return;
  // Outside the game-lock and menu states only a placed movie is made, and the game's sounds go
  // on.
  if (miState != OVERLAY_STATE_GAME_LOCK && miState != OVERLAY_STATE_MENU) {
    if (mnMovieWindowed) mpMovie = NewPlacedMovie();
  } else {
    Ostvale::Sound::Sounds::Instance()->StopAll();
    if (miState == OVERLAY_STATE_GAME_LOCK) {
      // In the game lock the movie is full screen even if a placed one was asked for. The flag is
      // set only if a movie was made, so GiveBackLockHeap knows what lives in that heap.
      mpMovie = NewFullScreenMovie(mpGameLockHeap);
      movieInLockHeap_ = mpMovie != nullptr;
    } else {
      mpMovie = mnMovieWindowed ? NewPlacedMovie() : NewFullScreenMovie(BlockHeap::GetHeapPointer());
    }
  }
  // Subtitles run only with a movie to go with them.
  if (mpMovie && mnMovieSubtitleId) {
    SubtitleMgr::SetFullWidthAvailable(1);
    SubtitleMgr::Start(int(mnMovieSubtitleId));
  }
}

void Overlay::EndMovie() {
  delete mpMovie;
  mpMovie = nullptr;
  movieInLockHeap_ = false;
  mnMovieWindowed = 0;
  // The field is cleared before the call, so a callback that starts another movie and sets its own
  // end callback does not have it wiped afterwards. The local copy keeps its lock until the call
  // has returned.
  VM::VMObject* callback = mpMovieEndCB;
  mpMovieEndCB = nullptr;
  if (callback) {
    DScriptMgr::Call(callback, 0, VM::GetSafeStackIndex());
    VM::UnlockObject(callback);
  }
  SubtitleMgr::Stop();
}

void Overlay::GiveBackLockHeap(bool callBack) {
  // A movie made in the lock heap must be deleted before the heap is let go, or it would live on
  // in memory that is no longer its own. Movies from other heaps play on. With callBack 0 the
  // script is not called.
  if (mpMovie && movieInLockHeap_) {
    if (callBack) {
      EndMovie();
    } else {
      delete mpMovie;
      mpMovie = nullptr;
      mnMovieWindowed = 0;
    }
  }
  movieInLockHeap_ = false;
  mpGameLockHeap = nullptr;
}

void Overlay::UpdateMovie(float dt) {
  if (!mpMovie) return;
  ControllerMgr* c = ControllerMgr::mpInstance;
  mpMovie->Update(c ? c->mainInput : nullptr, dt, mnMovieWindowed ? 0 : 1);
  // The end waits until the stream manager is idle as well. EndMovie deletes the movie, so nothing
  // may use mpMovie after this line without testing it again.
  if (mpMovie->isDone() && StreamMgr::isIdle()) EndMovie();
}

// A movie whose disc read failed during the condition plays again from its
// beginning, as it was asked for.
void Overlay::RestartMovieOnError() {
  if (!mpMovie || !MovieReadFailed()) return;
  // EndMovie is not used here: it would call the script's end callback and clear mnMovieWindowed.
  // The name, placement, callback and subtitle id all stay, so PlayMovie can start the same movie
  // anew.
  delete mpMovie;
  mpMovie = nullptr;
  movieInLockHeap_ = false;
  SubtitleMgr::Stop();
  PlayMovie();
}

void Overlay::RenderMovieCB(void* overlay) {
  Overlay* o = static_cast<Overlay*>(overlay);
  // The movie may have ended after this callback was queued.
  if (o->mpMovie) o->mpMovie->Render();
}
