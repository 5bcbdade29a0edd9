/*
 * Runs one in-game cutscene at a time as a state machine and supplies the camera the game views
 * through. Start begins a cutscene or queues it; Update takes it from waiting for its actors and
 * for black, through running, to stopping, where the actors finish and a queued cutscene can
 * begin. Stop is called from outside or by Update, and takes two passes when the cutscene fades
 * out at its end. The containers of the current cutscene, its cameras and the queued cutscene are
 * locked while the manager holds them, so every way out has to release them.
 */
#include "game/CutSceneInGameMgr.h"

#include <iterator>

#include "core/Cam.h"
#include "game/Mission.h"
#include "game/MissionMgr.h"
#include "game/TimeScale.h"
#include "game/types/ActorComponent.h"
#include "game/types/CameraComponent.h"
#include "game/types/CutsceneComponent.h"
#include "overlay/Overlay.h"
#include "platform/ControllerMgr.h"
#include "platform/HavokPhysics.h"
#include "platform/Input.h"
#include "render/HaloMgr.h"
#include "script/ScriptMgr.h"
#include "script/VM.h"
#include "sound/SoundMgr.h"

CutSceneInGameMgr* CutSceneInGameMgr::mpMgr = nullptr;

namespace {

using Ostvale::Sound::Sounds;

constexpr float kBarSpeed = 1.5f;  // letterbox amount per second
constexpr float kDarkenAlpha = 0.5f;

VM::VMObject* CutScene_pClassTable = nullptr;

int PhysicsRayCast(const V_t* from, const V_t* to, unsigned int filterInfo, float* fraction) {
  return HavokPhysics::DoRayCast(from, to, filterInfo, fraction, nullptr, nullptr);
}

// Scripts get true for as long as there is a current cutscene, so also while its actors finish,
// when IsPlaying already answers false. A slot of -1 means that no result is stored.
void DIsPlaying(int, int retSlot) {
  const CutSceneInGameMgr* m = CutSceneInGameMgr::mpMgr;
  if (retSlot != -1) VM::SetBool(VM::maFullStack + retSlot, m && m->mpCurrent ? 1 : 0);
}

const DScriptMethod kMethods[] = {{"isplaying", 1, DIsPlaying, nullptr, ""}};
DSCRIPT_NATIVES("cutscene", kMethods);

// A packed 0xAABBGGRR colour.
void SetFadeColour(Overlay* o, u32 colour) {
  // Red is the lowest byte and the alpha byte is dropped: 0xFF0080FF gives red 1.0, green 128/255
  // (about 0.5) and blue 0.
  o->SetFadeColor(f32(colour & 0xFF) / 255.0f, f32((colour >> 8) & 0xFF) / 255.0f, f32((colour >> 16) & 0xFF) / 255.0f);
}

// Towards black (speed > 0) or back (speed < 0) over the time.
void Fade(float direction, u32 colour, float time) {
  Overlay* o = Overlay::mpOverlay;
  if (!o) return;
  SetFadeColour(o, colour);
  o->mfFadeRate = Overlay::FadeRate(direction, time);
}

// Without an overlay nothing fades, so nothing waits for black.
bool FadeIsBlack() { return !Overlay::mpOverlay || Overlay::mpOverlay->mfFadeAlpha >= 1.0f; }

// Runs on every running or stopping update and does nothing once trails are on. The history is
// cleared before they are switched on, so they start without the points recorded earlier.
void RestoreHaloTrails() {
  HaloMgr* h = HaloMgr::mpMgr;
  if (!h || h->trailEnabled) return;
  HaloMgr::ResetHaloTrailHistory();
  h->trailEnabled = 1;
}

// The HUD is the running mission's: a cutscene that ends on the title or
// credits, or as a mission is torn down, leaves it off.
void HudBack() {
  const Mission* mission = MissionMgr::GetMission();
  if (mission && mission->mnState == Mission::STATE_RUNNING) Overlay::SetHUD(1, 1);
  if (Overlay::mpOverlay) Overlay::mpOverlay->mnElementsEnabled = 1;
}

// f is not clamped: 0 gives a and 1 gives b. out may be the same vector as a, because each
// component is computed from its own old value alone.
void Lerp(V_t* out, const V_t& a, const V_t& b, float f) {
  out->x = a.x + (b.x - a.x) * f;
  out->y = a.y + (b.y - a.y) * f;
  out->z = a.z + (b.z - a.z) * f;
}

}  // namespace

// Can be pointed at another ray cast; null turns camera collision off in GetCamera.
int (*CutSceneInGameMgr::spRayCast)(const V_t*, const V_t*, unsigned int, float*) = PhysicsRayCast;

// A second call changes nothing. The cameras come first and the script table last, so without a VM
// the manager still works and only the "cutscene" script global is absent.
void CutSceneInGameMgr::Create() {
  if (mpMgr) return;
  mpMgr = new CutSceneInGameMgr;
  if (!mpMgr) return;
  CamGame** cams[] = {&mpMgr->mpBlendSource, &mpMgr->mpSaved, &mpMgr->mpOutput};
  for (CamGame** c : cams) {
    *c = CamGame_New(0, 0, 0);
    if (*c) (*c)->cam.mode = CAM_LOOKAT;
  }
  if (!VM::maObjects) return;
  if (!CutScene_pClassTable)
    CutScene_pClassTable = DScriptMgr::NewClassTable("cutscene", kMethods, int(std::size(kMethods)));
  if (!CutScene_pClassTable) return;
  if (VM::VMObject* global = VM::NewTable(CutScene_pClassTable)) VM::SetVarTable(GLOBAL_ID, global);
}

// Does not go through Stop: no fades, no messages, and the actors and cameras are not told to
// stop. It only undoes the sound pause and gives back the locks, so the containers must still
// exist when it runs.
void CutSceneInGameMgr::Destroy() {
  CutSceneInGameMgr* m = mpMgr;
  if (!m) return;
  m->ResumeSoundAfterHold();
  // The world goes after this: let go of what the cutscene holds.
  for (int i = 0; i < m->mnCameraCount; ++i)
    if (ComponentContainer* c = m->mapCameras[i]->GetContainer()) c->Release();
  m->mnCameraCount = 0;
  m->DropQueued();
  if (m->mpCurrent) {
    if (ComponentContainer* c = m->mpCurrent->GetContainer()) c->Release();
    m->mpCurrent = nullptr;
  }
  if (CutScene_pClassTable && VM::maObjects) VM::UnlockObject(CutScene_pClassTable);
  CutScene_pClassTable = nullptr;
  CamGame_Delete(m->mpBlendSource);
  CamGame_Delete(m->mpSaved);
  CamGame_Delete(m->mpOutput);
  delete m;
  mpMgr = nullptr;
}

void CutSceneInGameMgr::DropQueued() {
  if (!mpQueued) return;
  if (ComponentContainer* c = mpQueued->GetContainer()) c->Release();
  mpQueued = nullptr;
}

// A hold pauses the sound once, however long it lasts; every other pause
// (the pause menu, a disc error) counts on its resume finding the depth as
// it left it.
void CutSceneInGameMgr::PauseSoundForHold() {
  if (mnSoundPaused) return;
  mnSoundPaused = 1;
  Sounds::Instance()->PauseAllSounds(1);
}

void CutSceneInGameMgr::ResumeSoundAfterHold() {
  if (!mnSoundPaused) return;
  mnSoundPaused = 0;
  // Tests m_instance rather than calling Instance(), so with no sound manager left the flag is
  // simply cleared.
  if (Sounds::m_instance) Sounds::m_instance->ResumeAllSounds();
}

// With nothing playing, the cutscene begins at once. Otherwise it is queued, and its priority
// decides whether the current one is cut: against a current priority of 2, a 2 or 3 sets mnReplace
// for the next Update, while a 1 waits for the natural end.
void CutSceneInGameMgr::Start(CutsceneComponent* cutscene) {
  CutSceneInGameMgr* m = mpMgr;
  if (!m || !cutscene) return;
  m->mnStartRequested = 1;
  if (m->mpCurrent) {
    if (cutscene->GetParams().priority.get() >= m->mpCurrent->GetParams().priority.get()) m->mnReplace = 1;
    // Locked while it waits, so that it cannot be deleted under the queue.
    if (ComponentContainer* c = cutscene->GetContainer()) c->Lock();
    // The new lock is taken before the old one is dropped, so a cutscene that is queued twice
    // stays locked throughout.
    m->DropQueued();
    m->mpQueued = cutscene;
    return;
  }
  m->Begin(cutscene);
}

// Takes over a cutscene when no other is current: locks its container and cameras, gets its actors
// ready and resets the timers. Nothing is played yet; UpdateStarting does that once everything is
// ready. The locks on the cameras are given back in Stop, the one on the container in
// UpdateStopping or a skipped Stop.
void CutSceneInGameMgr::Begin(CutsceneComponent* c) {
  const CutsceneParams& p = c->GetParams();
  mpCurrent = c;
  ComponentContainer* owner = c->GetContainer();
  if (owner) owner->Lock();
  mnCameraCount = c->GetCameras(mapCameras, kMaxCameras);
  for (int i = 0; i < mnCameraCount; ++i)
    if (ComponentContainer* cc = mapCameras[i]->GetContainer()) cc->Lock();
  Component* found[kMaxActors] = {};
  mnActorCount = owner ? owner->GetAllComponentsByType(int(ActorComponent::TYPE_ID), found, kMaxActors) : 0;
  for (int i = 0; i < mnActorCount; ++i) {
    mapActors[i] = static_cast<ActorComponent*>(found[i]);
    mapActors[i]->GetReady();
  }

  mnHold = mnSkip = 0;
  mnState = STATE_STARTING;
  // With the blend-out time at zero too, a blend out left over from the last cutscene ends at the
  // next update.
  mfRunTime = mfBlendOutTime = mfHoldTime = 0;
  mnActiveCamera = 0;
  mnFadeOutSent = 0;
  // The view before the start is where a blend in comes from.
  mnBlendFrom = mpGameCamera && mpSaved ? 1 : 0;
  if (mnBlendFrom) CamGame_Copy(mpSaved, mpGameCamera);
  Overlay* o = Overlay::mpOverlay;
  if (o) {
    o->SetCutsceneRenderBar(0);
    for (int i = 0; i < 4; ++i) manSavedCursors[i] = u8(o->GetCursorEnable(i + 1));
  }
  if (p.fadeOutBeforeStart.get()) Fade(1.0f, p.fadeColour, p.fadeTime);
  Overlay::SetHUD(0, int(p.hud.get()));
  if (o) o->mnElementsEnabled = u8(p.elementsEnabled.get() ? 1 : 0);
}

// Moves the bars by 1.5 per second, so a full open or close takes two thirds of a second: at 60
// updates a second each step is 0.025, or 40 steps. The amount is kept in the overlay and read
// back on each call. Without a current widescreen cutscene the bars shrink.
void CutSceneInGameMgr::Bars(float dt) {
  Overlay* o = Overlay::mpOverlay;
  if (!o) return;
  f32 amount = o->mfCutsceneBarAmount;
  if (mpCurrent && mpCurrent->GetParams().isWidescreen.get())
    amount = mpCurrent->GetParams().barsAnimate.get() ? amount + kBarSpeed * dt : 1.0f;
  else
    amount -= kBarSpeed * dt;
  o->SetCutsceneRenderBar(amount);
}

void CutSceneInGameMgr::Update(float dt) {
  CutSceneInGameMgr* m = mpMgr;
  if (!m) return;
  // Frozen time stops the world, not the cutscene.
  if (TimeScale::IsTimeFrozen()) dt = TimeScale::GetUnscaledDelta();
  // Done before the switch, and with mnReplace still set while Stop runs, since Stop reads it. If
  // the cutscene fades out at its end, this call only starts the fade.
  if (m->mnReplace) {
    Stop(0, nullptr);
    m->mnReplace = 0;
  }
  switch (m->mnState) {
    case STATE_STARTING:
      m->UpdateStarting(dt);
      break;
    case STATE_PAUSED:
      m->mfHoldTime += dt;
      if (m->mpCurrent && !m->mpCurrent->IsPaused()) {
        m->mnHold = 0;
        m->ResumeSoundAfterHold();
        m->mnState = STATE_RUNNING;
      }
      break;
    // Stop was called once and began the fade. When the screen is black it is called again, and
    // the state tells it not to fade a second time.
    case STATE_FADING_OUT:
      m->mnHold = 1;
      if (FadeIsBlack()) Stop(0, m->mpCurrent);
      break;
    case STATE_RUNNING:
      m->UpdateRunning(dt);
      break;
    case STATE_STOPPING:
      m->UpdateStopping(dt);
      break;
    default:
      break;
  }
  // A blend out runs on after its cutscene is gone.
  if (m->mnBlendOut && m->mnState != STATE_RUNNING) {
    m->mfRunTime += dt;
    m->EndBlendOutWhenRun();
  }
}

// A blend-out time that is no number (a damaged record) ends the blend at
// once, as one of no time does: compared as a number it never would.
void CutSceneInGameMgr::EndBlendOutWhenRun() {
  if (mnBlendOut && !(mfRunTime < mfBlendOutTime)) mnBlendOut = 0;
}

// Holds the cutscene until the screen is black (if a fade was asked for), every actor is ready, a
// start was requested and the cutscene is not paused. Only then are the actors started, and after
// them the cameras messaged.
void CutSceneInGameMgr::UpdateStarting(float dt) {
  mnHold = 1;
  mfHoldTime += dt;
  CutsceneComponent* c = mpCurrent;
  if (!c) return;
  const CutsceneParams& p = c->GetParams();
  const bool fadeFirst = p.fadeOutBeforeStart.get() != 0;
  const bool black = !fadeFirst || FadeIsBlack();
  // Sent once per start, when black is reached, even if the actors are still loading.
  if (fadeFirst && black && mnStartRequested && !mnFadeOutSent) {
    mnFadeOutSent = 1;
    c->SendFadeOutMessage();
  }
  bool ready = true;
  // Does not leave at the first actor that is not ready, so that streaming is checked for all of
  // them on every update.
  for (int i = 0; i < mnActorCount; ++i) {
    mapActors[i]->CheckRomInstanceStreaming();
    if (!mapActors[i]->IsReady()) ready = false;
  }
  if (!ready || !black || !mnStartRequested || c->IsPaused()) return;
  for (int i = 0; i < mnActorCount; ++i) mapActors[i]->Start();
  if (const u32 msg = p.cameraStartMessage; msg)
    for (int i = 0; i < mnCameraCount; ++i)
      if (ComponentContainer* cc = mapCameras[i]->GetContainer()) cc->SendMsg(int(msg), 0);
  // A hard cut to the new view breaks the halo trails; a blend moves there gradually and keeps
  // them.
  if (!p.blendIn.get()) HaloTrails_Cut();
  mnState = STATE_RUNNING;
  if (p.fadeInAtStart.get()) Fade(-1.0f, p.fadeColour, p.fadeTime);
  mnHold = 0;
}

void CutSceneInGameMgr::UpdateRunning(float dt) {
  CutsceneComponent* c = mpCurrent;
  if (!c) return;
  const CutsceneParams& p = c->GetParams();
  mfHoldTime = 0;
  // Does not return here: the rest of this update still runs, and pauses the sound further down.
  // From the next update on, the paused state waits in Update instead.
  if (c->IsPaused()) {
    mnHold = 1;
    mnState = STATE_PAUSED;
  }
  RestoreHaloTrails();
  Bars(dt);
  // Tested before the buttons are read, so a press of B takes effect on the next running update.
  // It stops with skipped 0, so the fades and the finished message still happen.
  if (mnSkip) {
    Stop(0, nullptr);
    return;
  }
  if (c->IsSkippable() && ControllerMgr::mpInstance) {
    for (const Input* in : ControllerMgr::mpInstance->channelInput)
      if (in && (in->pressed & INPUT_BTN_B)) mnSkip = 1;
  }
  // A cutscene without cameras counts as done, and so ends on its first running update.
  if (p.endWhenCamerasDone.get()) {
    bool done = true;
    for (int i = 0; i < mnCameraCount; ++i) done = done && mapCameras[i]->AnimIsDone();
    if (done) {
      Stop(0, nullptr);
      return;
    }
  }
  if (mnHold)
    PauseSoundForHold();
  else
    mfRunTime += dt;
  EndBlendOutWhenRun();
}

// Runs in two stages. While a current cutscene remains, it waits for the last actor, then reports
// the end and hands over to the queue. With none left, it stays in this state until the bars have
// closed, and then goes idle.
void CutSceneInGameMgr::UpdateStopping(float dt) {
  RestoreHaloTrails();
  Bars(dt);
  for (int i = 0; i < mnActorCount; ++i)
    if (!mapActors[i]->IsDone()) return;
  mnActorCount = 0;
  if (CutsceneComponent* c = mpCurrent) {
    // Cleared before the message, so that a Start made while it is being handled begins directly
    // instead of queueing behind a finished cutscene.
    mpCurrent = nullptr;
    c->SendFinishedMessage();
    CutsceneComponent* q = mpQueued;
    mpQueued = nullptr;
    // The queue's own lock goes once the next one holds its container.
    if (q && q != c) Begin(q);
    if (q)
      if (ComponentContainer* qc = q->GetContainer()) qc->Release();
    if (ComponentContainer* cc = c->GetContainer()) cc->Release();
  }
  // Another cutscene has begun, so the HUD stays off and the state that Begin set must stand.
  if (mpCurrent) return;
  HudBack();
  if (!Overlay::mpOverlay || Overlay::mpOverlay->mfCutsceneBarAmount <= 0.0f) mnState = STATE_IDLE;
}

// Ends the current cutscene. A plain stop leaves it current in the stopping state so its actors
// can finish; a skipped one lets it go at once, without fades, blend out or finished message. A
// which that is no longer current is ignored, so a late request cannot stop its successor.
void CutSceneInGameMgr::Stop(int skipped, CutsceneComponent* which) {
  CutSceneInGameMgr* m = mpMgr;
  if (!m) return;
  if (which && which != m->mpCurrent) return;
  // Forgetting the game camera also rules out the blend out below, which needs a view to start
  // from.
  if (!m->mnReplace && skipped) m->mpGameCamera = nullptr;
  CutsceneComponent* c = m->mpCurrent;
  if (!c) {
    m->mnState = STATE_IDLE;
    return;
  }
  const CutsceneParams& p = c->GetParams();
  Overlay* o = Overlay::mpOverlay;
  if (o) o->SetCutscenePaused(0);
  if (!skipped && p.fadeOutAtEnd.get() && m->mnState != STATE_FADING_OUT) {
    // Runs again from the fading state once the screen is black.
    Fade(1.0f, p.endFadeColour, p.endFadeTime);
    m->mnState = STATE_FADING_OUT;
    return;
  }
  if (m->mnHold) {
    if (o) o->EnableDarkenFrame(0, kDarkenAlpha);
    Sounds::Instance()->ResumeGroup(~0u);
  }
  m->ResumeSoundAfterHold();
  // Keeps a copy of the last view, because the cutscene's cameras are turned off and released
  // below.
  if (p.blendOut.get() && m->mpGameCamera && m->mpSaved) {
    m->mnBlendOut = 1;
    m->mfRunTime = 0;
    m->mfBlendOutTime = p.blendOutTime;
    if (m->mpGameCamera != m->mpSaved) CamGame_Copy(m->mpSaved, m->mpGameCamera);
  }
  if (!p.barsAnimate.get() && o) o->SetCutsceneRenderBar(0);
  for (int i = 0; i < m->mnCameraCount; ++i) {
    CameraComponent* cam = m->mapCameras[i];
    cam->AnimStop();
    cam->TurnOff();
    if (ComponentContainer* cc = cam->GetContainer()) cc->Release();
  }
  // The actor count is kept, because UpdateStopping still asks each actor whether it is done.
  for (int i = 0; i < m->mnActorCount; ++i) m->mapActors[i]->Stop();
  m->mnHold = m->mnSkip = 0;
  m->mnCameraCount = 0;
  if (!skipped && p.fadeInAtEnd.get()) Fade(-1.0f, p.endFadeColour, p.endFadeTime);
  if (!m->mnBlendOut) HaloTrails_Cut();
  if (skipped) {
    m->mpCurrent = nullptr;
    m->mnState = STATE_IDLE;
    // Released last: p refers to the cutscene's own parameters and is read until just above.
    if (ComponentContainer* cc = c->GetContainer()) cc->Release();
  } else {
    m->mnState = STATE_STOPPING;
  }
  if (!m->mpCurrent) HudBack();
}

// Answers false once Stop has turned the cameras off, though the cutscene may stay current until
// its actors finish.
bool CutSceneInGameMgr::IsPlaying() {
  const CutSceneInGameMgr* m = mpMgr;
  if (!m || !m->mpCurrent) return false;
  if (m->mnState == STATE_STARTING) return true;
  for (int i = 0; i < m->mnCameraCount; ++i)
    if (m->mapCameras[i]->IsActive()) return true;
  return false;
}

// Builds the view in the manager's own cameras and remembers the answer in mpGameCamera, which
// later calls, Begin and Stop use as the last view. While a cutscene starts, or has no active
// camera, the last answer is given again. The first active camera in the list wins.
CamGame* CutSceneInGameMgr::GetCamera() {
  CutSceneInGameMgr* m = mpMgr;
  if (!m) return nullptr;
  const bool running = m->mpCurrent && m->mnState != STATE_STARTING;
  if (!running && !m->mnBlendOut) return m->mpGameCamera;
  if (!m->mpOutput || !m->mpBlendSource || !m->mpSaved) return m->mpGameCamera;

  CamGame* answer = nullptr;
  if (running) {
    const CutsceneParams& p = m->mpCurrent->GetParams();
    int active = -1;
    for (int i = 0; i < m->mnCameraCount && active < 0; ++i)
      if (m->mapCameras[i]->IsActive()) active = i;
    if (active < 0) return m->mpGameCamera;
    // The view jumps to another camera, so trail points recorded from the old one are thrown away.
    if (active != m->mnActiveCamera) {
      HaloMgr::ResetHaloTrailHistory();
      m->mnActiveCamera = active;
    }
    CamGame_CopyWithConvert(m->mpOutput, m->mapCameras[active]->GetCamera());
    const f32 blendIn = p.blendInTime;
    if (p.blendIn.get() && m->mfRunTime < blendIn && m->mnBlendFrom) {
      // From the view before the start to the active camera.
      const f32 from = 1.0f - m->mfRunTime / blendIn;
      CamGame_Copy(m->mpBlendSource, m->mpOutput);
      Cam& out = m->mpBlendSource->cam;
      const Cam& a = m->mpSaved->cam;
      Lerp(&out.eye, out.eye, a.eye, from);
      Lerp(&out.target, out.target, a.target, from);
      out.fov = out.fov + (a.fov - out.fov) * from;
      answer = m->mpBlendSource;
    } else {
      answer = m->mpOutput;
    }
    // Works on the manager's copy, so the camera component's own camera keeps its target.
    if (p.cameraCollision.get() && spRayCast) {
      Cam& cam = answer->cam;
      const V_t from = cam.eye, to = cam.target;
      f32 fraction = 1.0f;
      if (spRayCast(&from, &to, kCollisionLayer, &fraction)) Lerp(&cam.target, from, to, fraction);
    }
  } else {
    // Blending out: the last view of the cutscene holds.
    CamGame_CopyWithConvert(m->mpOutput, m->mpSaved);
    CamGame_Copy(m->mpBlendSource, m->mpOutput);
    answer = m->mpBlendSource;
  }
  m->mpGameCamera = answer;
  return answer;
}

int CutSceneInGameMgr::IsWeaponsDisabled() {
  const CutSceneInGameMgr* m = mpMgr;
  return m && m->mpCurrent ? int(m->mpCurrent->GetParams().isWeaponsDisabled.get()) : 0;
}

// Bit 1 says the cutscene can be skipped, 4 that it is held, 8 that the hold has passed 3 seconds.
// A skippable cutscene paused for 1 second gives 5, and for 3.5 seconds 9. A short hold while
// starting or fading out adds nothing.
void CutSceneInGameMgr::PassRenderInfoToOverlay() {
  Overlay* o = Overlay::mpOverlay;
  const CutSceneInGameMgr* m = mpMgr;
  if (!o) return;
  int flags = 0;
  if (m && m->mpCurrent) {
    const int skippable = m->mpCurrent->IsSkippable() ? 1 : 0;
    flags = skippable;
    if (m->mnHold) {
      if (m->mfHoldTime > kLongHold)
        flags = 8 | skippable;
      else if (m->mnState == STATE_RUNNING || m->mnState == STATE_PAUSED)
        flags = 4 | skippable;
    }
  }
  o->SetCutsceneRenderFlag(flags);
}
