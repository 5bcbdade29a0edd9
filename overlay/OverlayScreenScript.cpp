// The overlay's script methods for fades, iris, screen effects, the subtitle
// box, title switches, icons, movies and the 3D display.
#include <iterator>

#include "core/Crc32.h"
#include "overlay/EffectDesc.h"
#include "overlay/Overlay.h"
#include "overlay/OverlayScreen.h"
#include "overlay/OverlayScript.h"
#include "platform/SystemLayer.h"
#include "render/GLEffect.h"
#include "render/UnderwaterEffect.h"
#include "script/ScriptMgr.h"
#include "script/TarnikObject.h"
#include "script/VMNativeArgs.h"

namespace {

// Turns script calls on the overlay into changes of its state: fades, iris, effect strengths,
// movie settings, subtitle placement, icons and 3D values. A native reads its arguments by slot
// through the small readers below; nargs counts the receiver as well, so the first script argument
// is slot 1 and nargs - 1 is the number the script wrote. Most of the work goes to the instance in
// Overlay::mpOverlay, which may be null, and its update and render functions carry a fade, iris or
// effect on over later frames. Each native ends by leaving nil or a boolean in retSlot.
// kScreenScriptRows ties the script names to the functions, and Overlay_AddScreenMethods puts
// those rows into the class table.
const VM::VarType* ScreenArg(int nargs, int slot) { return OverlayScript_Arg(nargs, slot); }
float Number(int nargs, int slot) { return VM::GetNumber(ScreenArg(nargs, slot)); }
// The raw payload with no type check: here it serves as a texture id, a string key or the
// identifier of a word.
u32 ScreenScriptGiven(int nargs, int slot) { return ScreenArg(nargs, slot)->payload; }
bool ScreenFlag(int nargs, int slot) { return VMNativeArgs_Flag(ScreenArg(nargs, slot)); }
// Gives null for anything that is not a function, which the callback setters take as "no
// callback". No lock is taken here; StartFadeIn, StartIris and SetFadeOutCallback lock what they
// keep.
VM::VMObject* Function(int nargs, int slot) {
  const VM::VarType* v = ScreenArg(nargs, slot);
  return VM::IsFunction(v) ? VM::GetFunction(v) : nullptr;
}

// ---- Fades -----------------------------------------------------------------------------------------

void DFadeOut(int nargs, int retSlot) {
  Overlay* o = Overlay::mpOverlay;
  // A fade still running keeps its callback, colour and hold time: the new request is dropped
  // whole, its callback included.
  if (!o || o->mnFadeActive) return VM::ReturnNil(retSlot);
  const int n = nargs - 1;
  // Must come before the optional arguments are applied: StartFadeOut releases the stored callback
  // and sets the colour to black, so anything set earlier would be lost. It leaves the hold time
  // alone, so a call that gives none runs with whatever mfFadeHoldTime holds.
  o->StartFadeOut(Number(nargs, 1));
  const VM::VarType* x = ScreenArg(nargs, 2);
  // The second argument may be either the callback or the hold time, and its type decides which.
  if (n == 2) {
    if (VM::IsFunction(x))
      o->SetFadeOutCallback(VM::GetFunction(x));
    else if (VM::IsNumber(x))
      o->mfFadeHoldTime = VM::GetNumber(x);
  } else if (n == 3) {
    o->SetFadeOutCallback(Function(nargs, 2));
    o->mfFadeHoldTime = Number(nargs, 3);
  } else if (n == 4) {
    o->SetFadeColor(Number(nargs, 2), Number(nargs, 3), Number(nargs, 4));
  } else if (n == 5) {
    // Five arguments have two shapes: time, function, red, green, blue, or time, red, green, blue,
    // hold. A call of (1, 0, 0, 0, 2) fades to black in one second and then holds for two. If
    // neither shape fits, the plain black fade started above goes on.
    if (VM::IsFunction(x)) {
      o->SetFadeOutCallback(VM::GetFunction(x));
      o->SetFadeColor(Number(nargs, 3), Number(nargs, 4), Number(nargs, 5));
    } else if (VM::IsNumber(x) && VM::IsNumber(ScreenArg(nargs, 5))) {
      o->SetFadeColor(Number(nargs, 2), Number(nargs, 3), Number(nargs, 4));
      o->mfFadeHoldTime = Number(nargs, 5);
    }
  } else if (n >= 6) {
    VM::Error("Syntax Error: overlay:fadeout - There should be 1, 2, 4 or 5 arguements!\n");
  }
  VM::ReturnNil(retSlot);
}

void DFadeIn(int nargs, int retSlot) {
  if (Overlay* o = Overlay::mpOverlay) {
    // Unlike the fade out, this does not wait for a running fade: StartFadeIn sets the alpha to 1
    // and turns the rate negative at once. Without a function in slot 2 the stored fade-in
    // callback is released and none takes its place.
    o->StartFadeIn(Number(nargs, 1), Function(nargs, 2));
    if (nargs - 1 >= 3) VM::Error("Syntax Error: overlay:fadein - There should be 1 or 2 arguement!\n");
  }
  VM::ReturnNil(retSlot);
}

void DLoadFadingTexture(int nargs, int retSlot) {
  for (int slot = 1; slot <= 2; ++slot)
    OverlayScript_SayTextureNotOnDisc("overlay:loadfadingtexture", ScreenScriptGiven(nargs, slot));
  if (Overlay* o = Overlay::mpOverlay) {
    // Read before the load, because LoadFadingTextures returns early while either texture is held.
    // The script place is then recorded only for the call that found both slots empty, not for a
    // later one that changed nothing.
    const bool held = o->mapFadingTex[0] || o->mapFadingTex[1];
    o->LoadFadingTextures(ScreenScriptGiven(nargs, 1), ScreenScriptGiven(nargs, 2));
    if (!held) DScriptMgr::RunningPlace(o->macFadingMadeAt, sizeof o->macFadingMadeAt);
  }
  VM::ReturnNil(retSlot);
}

void DFreeFadingTexture(int, int retSlot) {
  // A new pair can be loaded only after this. It also sets the fade alpha to 0, so a covered
  // screen clears at once.
  if (Overlay* o = Overlay::mpOverlay) o->FreeFadingTextures();
  VM::ReturnNil(retSlot);
}

// ---- Iris --------------------------------------------------------------------------------------------

void DIrisOpen(int nargs, int retSlot) {
  if (Overlay* o = Overlay::mpOverlay) {
    OverlayScript_SayBoundTextureNotOnDisc("overlay:irisopen", ScreenScriptGiven(nargs, 2));
    // An opening takes over where a closing stands, since IrisOpen replaces t by 1 - t: a close
    // that has reached 0.25 opens from 0.75. The callback still pending from the earlier movement
    // is queued first.
    o->IrisOpen(Number(nargs, 1), ScreenScriptGiven(nargs, 2), Function(nargs, 3));
    if (nargs - 1 >= 4) VM::Error("Syntax Error: overlay:irisopen - There should be 2 or 3 args!\n");
  }
  VM::ReturnNil(retSlot);
}

void DIrisClose(int nargs, int retSlot) {
  if (Overlay* o = Overlay::mpOverlay) {
    OverlayScript_SayBoundTextureNotOnDisc("overlay:irisclose", ScreenScriptGiven(nargs, 2));
    // While a close is already running IrisClose returns at once, so the time, texture and
    // callback given here are all dropped and this callback does not come.
    o->IrisClose(Number(nargs, 1), ScreenScriptGiven(nargs, 2), Function(nargs, 3));
    if (nargs - 1 >= 4) VM::Error("Syntax Error: overlay:irisclose - There should be 2 or 3 args!\n");
  }
  VM::ReturnNil(retSlot);
}

// ---- Screen effects ---------------------------------------------------------------------------------

// The strength moves to the destination over the time, or at once for 0.
void SetEffect(u32 nameId, int nargs, int retSlot) {
  // FindEffect gives null when no effect record has this name; the call then changes nothing.
  EffectDesc* e = Overlay::mpOverlay ? Overlay::mpOverlay->FindEffect(nameId) : nullptr;
  if (e) {
    const float destination = Number(nargs, 1), time = Number(nargs, 2);
    e->strengthdest = destination;
    // Kept apart because the division below has no usable result for 0.
    if (time == 0) {
      e->strength = destination;
      e->strengthdelta = 0;
    } else {
      // Strength per second. From 0.2 to 1 over 2 seconds gives 0.4, which UpdateScreenEffects
      // adds per dt and stops at the destination. With a negative time the delta points away from
      // the destination, and the same clamp puts the strength there at the next update.
      e->strengthdelta = (destination - e->strength) / time;
    }
  }
  VM::ReturnNil(retSlot);
}

// The table's functions take only nargs and retSlot, so the record's name id goes in as a template
// argument and each effect gets a function of its own.
template <u32 kName>
void DSetEffect(int nargs, int retSlot) {
  SetEffect(kName, nargs, retSlot);
}

// Scripts give 0 to 255 and the record holds 0 to 1: 255 becomes 1 and 51 becomes 0.2. Nothing is
// clamped.
void SetColour(be_f32* colour, int nargs, int first) {
  for (int i = 0; i < 3; ++i) colour[i] = Number(nargs, first + i) / 255.0f;
}

void DSetMonoEffectColor(int nargs, int retSlot) {
  // The same id as in the "setmonoeffect" row, so that strength and colour land in one record; the
  // two must change together. The gel pair below is tied in the same way.
  if (EffectDesc* e = Overlay::mpOverlay ? Overlay::mpOverlay->FindEffect(0x8DF0463F) : nullptr)
    SetColour(e->color, nargs, 1);
  VM::ReturnNil(retSlot);
}

void DSetGelEffectColor(int nargs, int retSlot) {
  if (EffectDesc* e = Overlay::mpOverlay ? Overlay::mpOverlay->FindEffect(0xEE57B626) : nullptr) {
    SetColour(e->color, nargs, 1);
    SetColour(e->fadecolor, nargs, 4);
  }
  VM::ReturnNil(retSlot);
}

void DSetMotionBlurEffect(int nargs, int retSlot) {
  if (Overlay* o = Overlay::mpOverlay) {
    o->mfMotionBlur = Number(nargs, 1);
    glSetMotionBlurExt(o->mfMotionBlur);
  }
  VM::ReturnNil(retSlot);
}

void DEnableDarkenFrame(int nargs, int retSlot) {
  Overlay* o = Overlay::mpOverlay;
  // While the lock flag is set, scripts cannot change the darkening. RenderCutsceneCB clears every
  // cutscene flag, this one too, in a frame where the bars are not shown.
  if (o && !(o->mnCutsceneFlags & OVERLAY_CUTSCENE_DARKEN_LOCKED)) {
    const int n = nargs - 1;
    // With no arguments the frame is darkened at half strength.
    o->EnableDarkenFrame(n >= 1 ? int(ScreenFlag(nargs, 1)) : 1, n >= 2 ? Number(nargs, 2) : 0.5f);
  }
  VM::ReturnNil(retSlot);
}

void DUnderwaterEffect(int nargs, int retSlot) {
  if (Overlay* o = Overlay::mpOverlay) {
    if (ScreenFlag(nargs, 1)) {
      // Repeating the same request does nothing: one effect is made and kept until it is switched
      // off.
      if (!o->mpUnderwater) o->mpUnderwater = UnderwaterEffect::Create();
    } else if (o->mpUnderwater) {
      // Destroy takes no pointer, so mpUnderwater has to be cleared by hand; otherwise the next
      // switch on would believe the effect still exists.
      UnderwaterEffect::Destroy();
      o->mpUnderwater = nullptr;
    }
  }
  VM::ReturnNil(retSlot);
}

// ---- Movies ---------------------------------------------------------------------------------------

// A full-screen movie plays only while the overlay holds the screen: in the
// game lock or a menu. Asked for anywhere else (a mission in play) nothing
// starts and its callback never comes, so an author's sequence would stop
// without a word.
void SayFullScreenMovieNotStarted(const Overlay* o) {
  // Meant to run after PlayMovie, when a set mpMovie shows that the movie did start.
  if (o->mpMovie || o->mnMovieWindowed || o->miState == OVERLAY_STATE_GAME_LOCK || o->miState == OVERLAY_STATE_MENU)
    return;
  VM::Error(
      "overlay:playmovie - the full-screen movie '%s' plays only in the game lock (overlay:entergamelock) or a menu "
      "(overlay:runuser); nothing starts and its callback never comes.\n",
      o->macMovieFile);
}

void DPlayMovie(int nargs, int retSlot) {
  Overlay* o = Overlay::mpOverlay;
  if (!o) return VM::ReturnNil(retSlot);
  const int n = nargs - 1;
  s32 layer = 0;
  // Checked before anything is stored, so a layer that is no integer leaves the callback, subtitle
  // and placement of the overlay as they were.
  if ((n == 10 || n == 11) && !VMNativeArgs_Int(ScreenArg(nargs, 9), &layer)) return VM::ReturnNil(retSlot);
  o->SetMovieEndCallback(Function(nargs, 2));
  OverlayScript_SayStringNotOnDisc("overlay:playmovie", ScreenScriptGiven(nargs, 3));
  o->mnMovieSubtitleId = ScreenScriptGiven(nargs, 3);
  o->mnMovieWindowed = 1;
  // The script's flag means full screen and the field means windowed, hence the inversion. Calls
  // without an eleventh argument are windowed.
  if (n == 11) o->mnMovieWindowed = ScreenFlag(nargs, 11) ? 0 : 1;
  if (n == 10 || n == 11) {
    o->mfMovieFifth = Number(nargs, 6);
    // Position and size come as fractions of the screen: an x of 0.5 is the middle of ORTHO_W. A
    // call with three arguments skips this block and keeps the placement already stored.
    o->mfMovieX = Number(nargs, 4) * ORTHO_W;
    o->mfMovieY = Number(nargs, 5) * ORTHO_H;
    o->mfMovieWidth = Number(nargs, 7) * ORTHO_W;
    o->mfMovieHeight = Number(nargs, 8) * ORTHO_H;
    o->miMovieLayer = layer;
    Overlay_SayAnchorWord("overlay:playmovie", ScreenScriptGiven(nargs, 10));
    o->miMovieAnchor = Overlay_AnchorOfWord(ScreenScriptGiven(nargs, 10));
  }
  // With any other count the callback, subtitle and windowed flag above are stored, but no movie
  // is started.
  if (n == 3 || n == 10 || n == 11) {
    const VM::VarType* file = ScreenArg(nargs, 1);
    // The type test has to come first, because the value is read as a string right after it.
    // PlayMovie is reached only if SetMovieFile accepts the name.
    if (file->type == VM::TYPE_STRING && o->SetMovieFile(VM::StringText(VM::GetTable(file)))) {
      o->PlayMovie();
      SayFullScreenMovieNotStarted(o);
    }
  }
  VM::ReturnNil(retSlot);
}

void DIsMoviePlaying(int, int retSlot) {
  TarnikObject_ReturnBool(retSlot, Overlay::mpOverlay && Overlay::mpOverlay->mpMovie);
}

// ---- Subtitle box, title, icons ----------------------------------------------------------------

void DSetSubtitlePositioning(int nargs, int retSlot) {
  static const char* const kSubtitleAligns[] = {"align_left", "align_center", "align_right"};
  // Only reports an unknown word; the identifier is passed to SetSubtitlePlacement either way.
  VMNativeArgs_Word("overlay:setsubtitlepositioning", "alignment", ScreenScriptGiven(nargs, 4), kSubtitleAligns, 3,
                    "the subtitles are centred");
  if (Overlay* o = Overlay::mpOverlay)
    o->SetSubtitlePlacement(Number(nargs, 1), Number(nargs, 2), Number(nargs, 3), ScreenScriptGiven(nargs, 4));
  VM::ReturnNil(retSlot);
}

void DResetSubtitles(int, int retSlot) {
  if (Overlay* o = Overlay::mpOverlay) o->ComputeSubtitlePlacement();
  VM::ReturnNil(retSlot);
}

// Field is a parameter so that u32 and u8 members can share one function.
template <class Field, Field Overlay::*kField>
void DStoreFlag(int nargs, int retSlot) {
  if (Overlay* o = Overlay::mpOverlay) o->*kField = Field(ScreenFlag(nargs, 1));
  VM::ReturnNil(retSlot);
}

// The icons blink on the overlay's clock, which starts again with them.
template <u32 Overlay::*kField>
void DSetIconEnable(int nargs, int retSlot) {
  // Both icon rows reset the same mfTime, so switching one icon, on or off, restarts the blinking
  // of the other as well.
  if (Overlay* o = Overlay::mpOverlay) {
    o->*kField = ScreenFlag(nargs, 1);
    o->mfTime = 0;
  }
  VM::ReturnNil(retSlot);
}

// ---- 3D display --------------------------------------------------------------------------------------

template <u8* kFlag>
void DSet3DFlag(int nargs, int retSlot) {
  *kFlag = ScreenFlag(nargs, 1) ? 1 : 0;
  VM::ReturnNil(retSlot);
}

// The 3D values are static members of Overlay, so these work with no overlay present. The number
// is stored without a range check.
template <float* kValue>
void DSet3DValue(int nargs, int retSlot) {
  *kValue = Number(nargs, 1);
  VM::ReturnNil(retSlot);
}

void DGet3DEffectEnabled(int, int retSlot) { TarnikObject_ReturnBool(retSlot, Overlay::bis3dEffectEnabled != 0); }

// The count includes the receiver, so "nn" goes with 3, and -1 stands where no fixed count is
// given. In the patterns ";" parts alternative forms and "|" precedes optional arguments: the
// forms of "fadeout" match the branches on n in DFadeOut. A changed argument order has to be
// changed in both places.
const DScriptMethod kScreenScriptRows[] = {
    {"fadeout", -1, DFadeOut, "overlay_fadeout", "n|a;nfn;nnnn;nfnnn;nnnna"},
    {"fadein", -1, DFadeIn, "overlay_fadein", "n|f"},
    {"loadfadingtexture", 3, DLoadFadingTexture, "overlay_loadfadingtexture", "uu"},
    {"freefadingtexture", 1, DFreeFadingTexture, "overlay_freefadingtexture", ""},
    {"irisopen", -1, DIrisOpen, "overlay_irisopen", "na|f"},
    {"irisclose", -1, DIrisClose, "overlay_irisclose", "na|f"},
    {"setmonoeffect", 3, DSetEffect<0x8DF0463F>, "overlay_setmonoeffect", "nn"},
    {"setblureffect", 3, DSetEffect<0x1DE54F73>, "overlay_setblureffect", "nn"},
    {"setcontrasteffect", 3, DSetEffect<0xA34D3A08>, "overlay_setcontrasteffect", "nn"},
    {"setdepthblureffect", 3, DSetEffect<0xFB40287D>, "overlay_setdepthblureffect", "nn"},
    {"setgeleffect", 3, DSetEffect<0xEE57B626>, "overlay_setgeleffect", "nn"},
    {"setbloomeffect", 3, DSetEffect<0xC6CD7D1B>, "overlay_setbloomeffect", "nn"},
    {"setstrobeeffect", 3, DSetEffect<0xD888E03B>, "overlay_setstrobeeffect", "nn"},
    {"setmonoeffectcolor", 4, DSetMonoEffectColor, "overlay_setmonoeffectcolor", "nnn"},
    {"setgeleffectcolor", 7, DSetGelEffectColor, "overlay_setgeleffectcolor", "nnnnnn"},
    {"setmotionblureffect", 2, DSetMotionBlurEffect, "overlay_setmotionblureffect", "n"},
    {"enabledarkenframe", -1, DEnableDarkenFrame, "overlay_enabledarkenframe", "|an"},
    {"underwatereffect", 2, DUnderwaterEffect, "overlay_underwatereffect", "a"},
    {"playmovie", -1, DPlayMovie, "overlay_playmovie", "|s[fl]a;aaaa|aaaaa;s[fl]annnnnna|a"},
    {"ismovieplaying", -1, DIsMoviePlaying, "overlay_ismovieplaying", ""},
    {"setsubtitlepositioning", 5, DSetSubtitlePositioning, "overlay_setsubtitlepositioning", "nnnu"},
    {"resetsubtitles", 1, DResetSubtitles, "overlay_resetsubtitles", ""},
    {"enabletitlebackground", 2, DStoreFlag<u32, &Overlay::mnTitleBackgroundEnabled>, "overlay_enabletitlebackground",
     "a"},
    {"enabletitlecenter", 2, DStoreFlag<u32, &Overlay::mnTitleCenterEnabled>, "overlay_enabletitlecenter", "a"},
    {"requestcontinue", 2, DStoreFlag<u8, &Overlay::mnContinueRequested>, "overlay_requestcontinue", "a"},
    {"setloadingiconenable", 2, DSetIconEnable<&Overlay::mnLoadingIconEnabled>, "overlay_setloadingiconenable", "a"},
    {"setstartmissionprompticonenable", 2, DSetIconEnable<&Overlay::mnPromptIconEnabled>,
     "overlay_setstartmissionprompticonenable", "a"},
    {"set3deffectenabled", 2, DSet3DFlag<&Overlay::bis3dEffectEnabled>, "overlay_set3deffectenabled", "a"},
    {"set3dhalftoningenabled", 2, DSet3DFlag<&Overlay::bIsHalfToningEnabled>, "overlay_set3dhalftoningenabled", "a"},
    {"set3dcolorscheme", 2, DSet3DValue<&Overlay::vColorScheme>, "overlay_set3dcolorscheme", "a"},
    {"set3dcameradistance", 2, DSet3DValue<&Overlay::vCameraDistance>, "overlay_set3dcameradistance", "a"},
    {"set3dskewvalue", 2, DSet3DValue<&Overlay::vFrustumSkewValue>, "overlay_set3dskewvalue", "a"},
    {"get3deffectenabled", 1, DGet3DEffectEnabled, "overlay_get3deffectenabled", ""},
};
DSCRIPT_NATIVES("overlay", kScreenScriptRows);

}  // namespace

namespace {

const char* const kAnchorWords[] = {"none", "top", "bottom", "left", "right", "keep_aspect", "stretch", "nohd"};
// Paired with kAnchorWords by position, so a word and its mode are added at the same index; the
// assert below catches only a difference in length.
const int kAnchorModes[] = {0, 1, 2, 3, 4, 5, 6, -1};
static_assert(std::size(kAnchorWords) == std::size(kAnchorModes));
constexpr u32 kZoomAnchorWord = 0x333185DE;  // known by its identifier alone

}  // namespace

int Overlay_AnchorOfWord(u32 wordId) {
  // This identifier has no spelling in kAnchorWords, so the loop could not find it.
  if (wordId == kZoomAnchorWord) return 7;
  for (size_t i = 0; i < std::size(kAnchorWords); ++i)
    if (Ostvale::Crc32(kAnchorWords[i]).GetValue() == wordId) return kAnchorModes[i];
  // The same value as "none", so a caller cannot tell an unknown word from it;
  // Overlay_SayAnchorWord does the reporting.
  return 0;
}

void Overlay_SayAnchorWord(const char* native, u32 wordId) {
  // The zoom anchor is valid but missing from the word list, and would otherwise be reported as
  // unknown.
  if (wordId != kZoomAnchorWord)
    VMNativeArgs_Word(native, "anchor", wordId, kAnchorWords, int(std::size(kAnchorWords)),
                      "the element is anchored as 'none'");
}

void Overlay_AddScreenMethods(VM::VMObject* classTable) {
  OverlayScript_AddMethods(classTable, kScreenScriptRows, int(std::size(kScreenScriptRows)));
}
