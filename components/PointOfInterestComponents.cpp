/*
 * Keeps the state of the world markers and draws the hint icon. The AI entry is a switch set by
 * messages and saved, and the two point of interest types work only in Init, where they tag their
 * container. The hint icon has a cycle: messages set shown_ and fade_, Update advances the fade
 * and the clock and rebuilds matrix_, and Render hands over a callback that draws from those
 * values.
 */
#include "components/PointOfInterestComponents.h"

#include <cmath>

#include "components/DecalComponents.h"
#include "components/TriggerTagComponents.h"
#include "core/Matrix.h"
#include "core/Vector.h"
#include "render/Elmvar.h"

// clang-format off
ComponentStructDescEntry aAiWorldDbEntryComponentStructDesc[4] = {
    {0x8DDAF3EE, COMPTYPE_WORD,   0,  0, nullptr, 0, false, NameKind::NotAName},  // "isactive"
    {0x8541406C, COMPTYPE_WORD,   4,  0, nullptr, 0, false, NameKind::Message},  // start message
    {0xF7BE9018, COMPTYPE_WORD,   8,  0, nullptr, 0, false, NameKind::Message},  // stop message
    {0x93875A49, COMPTYPE_FLOAT1, 12, 0, nullptr, 0},  // "range"
};
ComponentStructDescEntry aPointOfInterestComponentStructDesc[6] = {
    {0xDC90051F, COMPTYPE_VECTOR, 20, 0, nullptr, 0},  // offset position
    {0x8CDE5729, COMPTYPE_WORD,   0,  0, nullptr, 0, false, NameKind::Nothing},  // "type"
    {0x62A6DC27, COMPTYPE_WORD,   4,  0, nullptr, 0, false, NameKind::NotAName},  // "priority"
    {0x735C400A, COMPTYPE_FLOAT1, 8,  0, nullptr, 0},  // radius
    {0x3E067486, COMPTYPE_FLOAT1, 12, 0, nullptr, 0},  // maximum interest time
    {0xB17EFB09, COMPTYPE_FLOAT1, 16, 0, nullptr, 0},  // second time
};
ComponentStructDescEntry aCameraPOIComponentStructDesc[3] = {
    {0x7F5AE19C, COMPTYPE_WORD, 0, 0, nullptr, 0, false, NameKind::NotAName},
    {0x9226145B, COMPTYPE_WORD, 4, 0, nullptr, 0, false, NameKind::NotAName},
    {0x3331F15D, COMPTYPE_WORD, 8, 0, nullptr, 0, false, NameKind::NotAName},
};
// The third column is the byte offset in HintIconParams, so the rows need not follow the struct's
// order, but a field moved there needs its offset changed here.
ComponentStructDescEntry aHintIconComponentStructDesc[14] = {
    {0x82660D72, COMPTYPE_WORD,   16, 0, nullptr, 0, false, NameKind::Texture},  // "texture"
    {0x750F694A, COMPTYPE_WORD,   20, 0, nullptr, 0, false, NameKind::Message},  // "createmessage"
    {0xA3911CA7, COMPTYPE_WORD,   24, 0, nullptr, 0, false, NameKind::Message},  // "destroymessage"
    {0xE5057A82, COMPTYPE_WORD,   28, 0, nullptr, 0, false, NameKind::Message},  // fade-out message
    {0xDB26239F, COMPTYPE_WORD,   32, 0, nullptr, 0, false, NameKind::Message},  // fade-in message
    {0xD200C32C, COMPTYPE_FLOAT1, 12, 0, nullptr, 0},  // "fadetime"
    {0x19FCBD54, COMPTYPE_FLOAT1, 8,  0, nullptr, 0},  // icon size
    {0x0C5421F5, COMPTYPE_FLOAT1, 4,  0, nullptr, 0},  // "yoffset"
    {0x2BD7CDB1, COMPTYPE_FLOAT1, 40, 0, nullptr, 0},  // bob amplitude
    {0x2BAFE8C1, COMPTYPE_FLOAT1, 44, 0, nullptr, 0},  // bob frequency
    {0x9D8DB70A, COMPTYPE_FLOAT1, 48, 0, nullptr, 0},  // pulse amplitude
    {0x7F51F6B3, COMPTYPE_FLOAT1, 52, 0, nullptr, 0},  // pulse frequency
    {0xF861EF15, COMPTYPE_WORD,   36, 0, nullptr, 0, false, NameKind::NotAName},  // shown at start-up
    {0x61DD1C13, COMPTYPE_WORD,   0,  0, nullptr, 0, false, NameKind::NotAName},  // upright
};
// clang-format on

COMPONENT_FACTORY(AiWorldDbEntryComponent)
COMPONENT_FACTORY(PointOfInterestComponent)
COMPONENT_FACTORY(CameraPOIComponent)
COMPONENT_FACTORY(HintIconComponent)

namespace {

// amplitude x sin(frequency x clock) while both are set; else still.
f32 Wave(bool shown, f32 amplitude, f32 frequency, f32 clock) {
  if (!shown || amplitude == 0.0f || frequency == 0.0f) return 0.0f;
  // The clock is in seconds and the frequency in radians per second: amplitude 0.5 and frequency 2
  // swing between -0.5 and 0.5 about every 3.14 seconds.
  return amplitude * std::sin(frequency * clock);
}

}  // namespace

// ---- World database entry ------------------------------------------------------------

void AiWorldDbEntryComponent::Message(int msg) {
  // The start message is tested first, so an entry with the same id for both only turns on.
  if (u32(msg) == mParams.startMessage.get())
    TurnOn();
  else if (u32(msg) == mParams.stopMessage.get())
    TurnOff();
}

u32 AiWorldDbEntryComponent::PersistenceSize() { return sizeof(OnRecord); }

void* AiWorldDbEntryComponent::PersistenceSave(void* p) { return OnRecord_Save(p, u32(on_)); }

void* AiWorldDbEntryComponent::PersistenceLoad(void* p) {
  OnRecord r;
  p = ComponentRecord_Load(p, &r);
  // Any non-zero word counts as on.
  on_ = r.on.get() ? 1 : 0;
  return p;
}

// Init leaves on_ alone, so the isActive parameter takes effect only through this reset.
void AiWorldDbEntryComponent::PersistenceReset() { on_ = mParams.isActive.get() ? 1 : 0; }

// ---- Points of interest ---------------------------------------------------------------

void PointOfInterestComponent::Init() {
  TriggerTag_Apply(container_, "pointofinterest");
  const f32 r = mParams.radius.get();
  // Squared once here, so that readers can compare it with a squared distance without a root:
  // radius 5 gives 25.
  radiusSquared_ = r * r;
}

void CameraPOIComponent::Init() { TriggerTag_Apply(container_, "camerapointofinterest"); }

// ---- Hint icon ---------------------------------------------------------------------------

void HintIconComponent::Init() {
  ResetFading();
  clock_ = pulse_ = bob_ = 0.0f;
  shown_ = mParams.shownAtStart.get() != 0;
}

void HintIconComponent::OnCreateMessage() {
  shown_ = true;
  // Drops a fade under way, so that the icon does not go on fading out after it was created again.
  ResetFading();
}

void HintIconComponent::OnDestroyMessage() {
  shown_ = false;
  ResetFading();
}

void HintIconComponent::OnFadeInMessage() {
  // Must be set as well as the timer, since a hidden icon is neither drawn nor has its fade
  // stepped.
  shown_ = true;
  FadeTimer_Start(&fade_, true, mParams.fadeTime.get());
}

// shown_ stays set, because the icon must still be drawn while it fades; Update clears it when the
// timer reports the end. On a hidden icon the timer is set but not stepped.
void HintIconComponent::OnFadeOutMessage() { FadeTimer_Start(&fade_, false, mParams.fadeTime.get()); }

void HintIconComponent::Message(int msg) {
  const u32 m = u32(msg);
  if (m == mParams.createMessage.get())
    OnCreateMessage();
  else if (m == mParams.destroyMessage.get())
    OnDestroyMessage();
  // A separate test, not a further else, so one id may serve both pairs. With the same id for
  // create and fade-in, the first test clears the old fade and this one then starts the new one.
  if (m == mParams.fadeInMessage.get())
    OnFadeInMessage();
  else if (m == mParams.fadeOutMessage.get())
    OnFadeOutMessage();
}

void HintIconComponent::Update(float dt) {
  Component::Update(dt);
  if (shown_ && FadeTimer_Step(&fade_, dt, mParams.fadeTime.get())) shown_ = false;
  // Runs while the icon is hidden too, so the waves resume at the clock's phase and do not restart
  // from zero.
  clock_ += dt;
  bob_ = Wave(shown_, mParams.bobAmplitude.get(), mParams.bobFrequency.get(), clock_);
  pulse_ = Wave(shown_, mParams.pulseAmplitude.get(), mParams.pulseFrequency.get(), clock_);
  if (!container_) return;
  FaceCamera();
  // FaceCamera has just rewritten the whole matrix from the container's position, so the offset
  // does not add up over the frames. It has to come second, or the position row would overwrite
  // it.
  Mtx_Translate(&matrix_, 0.0f, mParams.yOffset.get() + bob_, 0.0f);
}

// Upright icons turn about the container's up axis only; the others take the
// camera's turn with their forward axis pointing back at the eye.
void HintIconComponent::FaceCamera() {
  const Mtx_t& w = *container_->GetCompMtx();
  const V_t p = {w.m[12], w.m[13], w.m[14]};
  // The height difference is left out so that an upright icon turns towards the eye without
  // tilting. The other branch computes its own direction.
  V_t f = {Elmvar_CamEye.x - p.x, 0.0f, Elmvar_CamEye.z - p.z};
  if (mParams.upright.get()) {
    V_t u = {w.m[4], w.m[5], w.m[6]}, r;
    V_Norm(&f);
    V_Norm(&u);
    // With up (0,1,0) and the eye straight along +Z, f is (0,0,1) and the side axis comes out as
    // (1,0,0).
    V_Cross(&r, &u, &f);
    Mtx_SetRow(&matrix_, 0, r, 0.0f);
    Mtx_SetRow(&matrix_, 1, u, 0.0f);
    Mtx_SetRow(&matrix_, 2, f, 0.0f);
  } else {
    // Copied for the camera's side and up axes; the forward row is replaced here and the position
    // row below.
    matrix_ = Elmvar_CamToWorldMtx;
    V_Sub(&f, &Elmvar_CamEye, &p);
    V_Norm(&f);
    Mtx_SetRow(&matrix_, 2, f, 0.0f);
  }
  Mtx_SetRow(&matrix_, 3, p, 1.0f);
}

// Gives the drawing callback the plain void* signature that Decal_DrawOrQueue is passed.
void HintIconComponent::RenderThunk(void* self) { RenderCallBack(static_cast<HintIconComponent*>(self)); }

int HintIconComponent::Render(int pass) {
  return shown_ ? Decal_DrawOrQueue(pass, HINTICON_BIN, RenderThunk, this, container_) : 0;
}

void HintIconComponent::RenderCallBack(HintIconComponent* self) {
  // White leaves the texture's colours to show; only the alpha changes with the fade.
  const f32 rgba[4] = {1.0f, 1.0f, 1.0f, self->GetFadeAlphaValue()};
  // Half of size plus pulse: an icon size of 2 with a pulse of 0.4 gives 1.2.
  Decal_DrawSquare(&self->matrix_, self->mParams.texture.get(), rgba,
                   0.5f * (self->mParams.iconSize.get() + self->pulse_));
}

u32 HintIconComponent::PersistenceSize() { return FADE_RECORD_SIZE; }

void* HintIconComponent::PersistenceSave(void* p) { return FadeTimer_SaveShown(p, shown_, &fade_); }

// Only shown_ is handed over to be filled; fade_ keeps the state it had before the load.
void* HintIconComponent::PersistenceLoad(void* p) { return FadeTimer_LoadShown(p, &shown_); }

void HintIconComponent::PersistenceReset() {
  shown_ = mParams.shownAtStart.get() != 0;
  // A fade-out under way is not cancelled: its remaining time goes back to the full fade time.
  if (fade_.fadingOut) fade_.left = mParams.fadeTime.get();
}
