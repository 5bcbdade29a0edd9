/*
 * Plays an animated camera in the space of its container's parent and lets a second component
 * drive that playback from messages. Turning the camera on makes the live camera, fills it from
 * the baked record, finds the tracks and starts the clock; turning it off deletes it, so a null
 * cam_ means off. Each update that runs advances the clock, samples the tracks, fires notes,
 * places the result under the parent and hands the matrix to the container. The baked copy in rom_
 * stays in parent space while the live camera holds placed values, and the two must not be mixed.
 */
#include "game/types/CameraComponent.h"

#include <algorithm>
#include <cstring>

#include "anim/AnimKey.h"
#include "anim/AnimTrack.h"
#include "anim/Notetrack.h"
#include "core/Matrix.h"
#include "core/Quat.h"
#include "data/DB.h"
#include "data/RomInstance.h"
#include "game/TimeScale.h"
#include "render/HaloMgr.h"
#include "sdk/os/OS.h"

// clang-format off
ComponentStructDescEntry aCameraComponentStructDesc[3] = {
    {0x8DDAF3EE, COMPTYPE_WORD, 0, 0, nullptr, 0, false, NameKind::NotAName},  // "isactive"
    {0x750F694A, COMPTYPE_WORD, 4, 0, nullptr, 0, false, NameKind::NotAName},  // turns the camera on
    {0xA3911CA7, COMPTYPE_WORD, 8, 0, nullptr, 0, false, NameKind::NotAName},  // turns it off
};

// The three flag rows share the word at offset 16, one bit each. The offsets have to match
// CameraAnimatorParams.
ComponentStructDescEntry aCameraAnimatorComponentStructDesc[10] = {
    {0x8DDAF3EE, COMPTYPE_WORD,   0,  0,                     nullptr, 0, false, NameKind::NotAName},  // "isactive"
    {0x8541406C, COMPTYPE_WORD,   4,  0,                     nullptr, 0, false, NameKind::Message},  // "startmessage"
    {0xF7BE9018, COMPTYPE_WORD,   8,  0,                     nullptr, 0, false, NameKind::Message},  // "stopmessage"
    {0x8C1D1043, COMPTYPE_WORD,   12, 0,                     nullptr, 0, false, NameKind::Message},  // done message
    {0xA050A7DC, COMPTYPE_FLAG,   16, CAMERAANIMATOR_PLAY,   nullptr, 0},
    {0x6E023A40, COMPTYPE_FLAG,   16, CAMERAANIMATOR_PLAYTO, nullptr, 0},
    {0xC4081B46, COMPTYPE_FLAG,   16, CAMERAANIMATOR_KEPT,   nullptr, 0},
    {0x6F949845, COMPTYPE_FLOAT1, 24, 0,                     nullptr, 0},  // "time"
    {0xD14D703E, COMPTYPE_WORD,   20, 0,                     nullptr, 0, false, NameKind::NotAName},  // set the start time first
    {0x84A5DA07, COMPTYPE_FLOAT1, 28, 0,                     nullptr, 0},  // start time
};
// clang-format on

VM::VMObject* CameraComponent_pClassTable = nullptr;

COMPONENT_FACTORY(CameraComponent)
COMPONENT_FACTORY(CameraAnimatorComponent)

namespace {

constexpr u32 kCamWords = sizeof(Cam) / 4;
constexpr u8 kNoteTrack = ANIMKEY_NOTE;
enum : u8 { kChannelPosition = 1, kChannelTarget = 2, kChannelOrientation = 4 };
constexpr int kMaxNamedTracks = 4;

// The baked camera record, word by word into the host's form.
bool ReadRomCamera(RomInstance* rom, Cam* out) {
  void* data = rom ? RomInstance_Camera(rom) : nullptr;
  if (!data) return false;
  // The entry's own two header words sit just before its data.
  const auto* entry = reinterpret_cast<const RomStreamEntry*>(static_cast<const u8*>(data) - 8);
  // A shorter entry would make the loop below read past its end, so it is refused and the caller
  // falls back to a look-at camera.
  if (RomStreamEntry_DataWords(entry) < kCamWords) {
    OSReport("CameraComponent: the camera entry of instance 0x%08x is too short\n", u32(rom->id));
    return false;
  }
  const auto* words = static_cast<const be_u32*>(data);
  u32 host[kCamWords];
  // Reading through be_u32 puts each word in host order. Floats are swapped as raw bits and only
  // become floats again in the memcpy, so no value is converted.
  for (u32 i = 0; i < kCamWords; ++i) host[i] = words[i];
  std::memcpy(out, host, sizeof(Cam));
  return true;
}

// Radians over the aspect that follows, in degrees; an aspect of 0 leaves
// the value in degrees rather than dividing by it.
f32 FovDegrees(f32 value, f32 aspect) {
  // For example, a value of 1.0 with an aspect of 2.0 gives 57.29578 / 2, about 28.65.
  const f32 degrees = value * kCameraDegreesPerRadian;
  return aspect != 0.0f ? degrees / aspect : degrees;
}

// Guards against a missing track as well as an empty one; with no keys, the last-key index
// keyCount - 1 in CameraCreate would wrap around.
bool HasKeys(const AnimTrack* t) { return t && t->keyCount.get() > 0; }

}  // namespace

void HaloTrails_Cut() {
  if (HaloMgr::mpMgr) HaloMgr::mpMgr->trailEnabled = 0;
}

CameraComponent::~CameraComponent() { CameraDelete(); }

bool CameraComponent::IsTarnikType(int typeId) {
  return u32(typeId) == TARNIK_TYPE || ScriptedComponentOf::IsTarnikType(typeId);
}

const ComponentScriptClass& CameraComponent::ScriptClass() {
  static const ComponentMethod kMethods[] = {{"setspeed", 2, DSetSpeed, nullptr, "n"}};
  static const ComponentScriptClass kClass = {"CameraComponent", "camera", &CameraComponent_pClassTable, kMethods,
                                              int(std::size(kMethods))};
  return kClass;
}
COMPONENT_SCRIPT_NATIVES(CameraComponent);

void CameraComponent::DSetSpeed(int, int retSlot) {
  if (CameraComponent* self = This(retSlot, "DSetSpeed")) self->SetSpeed(VM::GetNumber(1));
}

void CameraComponent::CameraCreate() {
  // A camera that is already on is left alone, so a repeated on message does not restart its
  // animation.
  if (cam_ || !container_) return;
  cam_ = CamGame_New(0, 0, 0);
  if (!cam_) return;
  RomInstance* rom = container_->GetRomInstance();
  if (ReadRomCamera(rom, &rom_)) {
    // Converted in rom_ before the copy, so the baked and the live camera both hold degrees.
    rom_.fov = FovDegrees(rom_.fov, rom_.aspect);
    const Q_t& q = rom_.orientation;
    // A quaternion with any non-zero part selects the orientation mode; an all-zero one leaves the
    // baked mode in force.
    if (q.x != 0.0f || q.y != 0.0f || q.z != 0.0f || q.w != 0.0f) rom_.mode = CAM_ORIENTATION;
    CamGame_Copy(cam_, &rom_);
  } else {
    // No camera entry: a look-at camera from where it was made.
    cam_->cam.mode = CAM_LOOKAT;
    rom_ = cam_->cam;
  }

  // The component can be turned on again after being off, so tracks from the earlier time are
  // dropped first.
  position_ = target_ = notes_ = nullptr;
  AnimTrack* found[kMaxNamedTracks] = {};
  const int n = DB_GetAnimTrackAll(container_->GetName(), kMaxNamedTracks, found);
  for (int i = 0; i < n; ++i) {
    AnimTrack* t = found[i];
    if (t->keyType == kNoteTrack) {
      notes_ = t;
      continue;
    }
    switch (t->reserved3) {  // the track's channel
      case kChannelPosition:
        position_ = t;
        break;
      case kChannelTarget:
        target_ = t;
        break;
      case kChannelOrientation:
        target_ = t;
        // An orientation track shares target_ with the look-at track, and this mode is how Sample
        // tells them apart. It has to be set after CamGame_Copy, which would otherwise overwrite
        // it.
        cam_->cam.mode = CAM_MODE_4;
        break;
      default:
        break;
    }
  }
  // A name that resolves to nothing leaves its value as baked.
  for (int i = 0; i < CAMERA_NAMED_TRACKS; ++i) named_[i] = rom_.spare[i] ? DB_GetAnimTrack(rom_.spare[i]) : nullptr;
  std::fill(std::begin(cursor_), std::end(cursor_), u16(0));

  bool any = false, loops = false;
  f32 first = 0.0f, last = 0.0f;
  // Widens the clock's range to cover the tracks that have keys: one running from 0 to 4 and
  // another from 2 to 10 give 0 to 10. A single looping track makes the whole clock loop.
  auto span = [&](const AnimTrack* t) {
    if (!HasKeys(t)) return;
    const f32 a = AnimTrack_KeyTime(t, 0), b = AnimTrack_KeyTime(t, t->keyCount.get() - 1u);
    first = any ? std::min(first, a) : a;
    last = any ? std::max(last, b) : b;
    any = true;
    if (t->flags & ANIMTRACK_POSTLOOP) loops = true;
  };
  span(position_);
  span(target_);
  span(notes_);
  for (const AnimTrack* t : named_) span(t);
  looping_ = loops ? 0 : 1;
  if (!any) {
    // Nothing to play: the instance's camera stands, and is done at once.
    TimeCtrl_Init(&clock_, 0.0f, 0.0f);
    // The finished flag makes AnimIsDone true at once, so an animator waiting on this camera is
    // not held up.
    clock_.flags = TIMECTRL_STOPPED | TIMECTRL_FINISHED;
  } else {
    TimeCtrl_Init(&clock_, first, last);
    TimeCtrl_Cmd(&clock_, TIMECTRL_PLAY, f32(looping_));
  }
  // With both flags clear, Place starts from the baked eye and target in rom_.
  eyeLocal_ = targetLocal_ = false;
  Place();
}

void CameraComponent::CameraDelete() {
  if (!cam_) return;
  CamGame_Delete(cam_);
  // Clearing the pointer makes a second delete harmless and lets CameraCreate run again.
  cam_ = nullptr;
}

void CameraComponent::TurnOn() {
  flags_ |= CAMERA_ON;
  CameraCreate();
}

void CameraComponent::TurnOff() {
  flags_ &= ~CAMERA_ON;
  CameraDelete();
}

void CameraComponent::Message(int msg) {
  if (u32(msg) == mParams.onMessage.get())
    TurnOn();
  else if (u32(msg) == mParams.offMessage.get())
    TurnOff();
}

void CameraComponent::Sample() {
  Cam& c = cam_->cam;
  f32 v[16];
  // The time is passed by address, so each track gets its own fresh copy of the clock's time. Each
  // also has its own cursor: 0 for position, 1 for target, 2 + i for the named tracks.
  f32 t = clock_.time;
  if (HasKeys(position_)) {
    AnimTrack_Interp(position_, &cursor_[0], &t, v);
    c.eye = {v[0], v[1], v[2]};
    eyeLocal_ = true;
  }
  t = clock_.time;
  if (HasKeys(target_)) {
    AnimTrack_Interp(target_, &cursor_[1], &t, v);
    if (c.mode == CAM_MODE_4) {
      c.orientation = {v[0], v[1], v[2], v[3]};
    } else {
      c.target = {v[0], v[1], v[2]};
      targetLocal_ = true;
    }
  }
  auto one = [&](int i, f32* out) {
    if (!HasKeys(named_[i])) return false;
    f32 at = clock_.time;
    AnimTrack_Interp(named_[i], &cursor_[2 + i], &at, out);
    return true;
  };
  if (one(CAMERA_TRACK_UP, v)) c.up = {v[0], v[1], v[2]};
  if (one(CAMERA_TRACK_NEAR, v)) c.near = v[0];
  if (one(CAMERA_TRACK_FAR, v)) c.far = v[0];
  // Uses the live camera's aspect, and converts the same way as the baked value so that both are
  // in degrees.
  if (one(CAMERA_TRACK_FOV, v)) c.fov = FovDegrees(v[0], c.aspect);
  // Without an active track the flag keeps its initial set state, so such a camera is active
  // whenever it is on.
  if (one(CAMERA_TRACK_ACTIVE, v)) {
    if (v[0] != 0.0f)
      flags_ |= CAMERA_ANIM_ACTIVE;
    else
      flags_ &= ~CAMERA_ANIM_ACTIVE;
  }
}

void CameraComponent::NoteCB(const KeyNote* note, void* user) {
  auto* self = static_cast<CameraComponent*>(user);
  // The note's first parameter holds the bits of a float: 0x3F000000 is 0.5 and is passed on as
  // the time multiplier. Zero and negative values other than exactly -1 are ignored.
  u32 bits = note->param[0];
  f32 value;
  std::memcpy(&value, &bits, 4);
  if (value > 0.0f || value == -1.0f) TimeScale::SetDeltaMultiplier(value);
  if (const u32 msg = note->message; msg && self->container_) self->container_->SendMsg(int(msg), 0);
}

void CameraComponent::Update(float dt) {
  if (!cam_ || !container_) return;
  // With the clock stopped and a container that cannot move, the last matrix still holds. A fresh
  // load forces one pass because the restored time has not been sampled yet.
  if ((clock_.flags & TIMECTRL_STOPPED) && !(flags_ & CAMERA_JUST_LOADED) && !container_->IsMovable()) return;
  flags_ &= ~CAMERA_JUST_LOADED;
  // Frozen time stops the world, not the camera work.
  if (TimeScale::IsTimeFrozen()) dt = TimeScale::GetUnscaledDelta();
  TimeCtrl_Update(&clock_, dt * speed_);
  Sample();

  const bool active = IsActive();
  // Only the change from inactive to active cuts the trails, not every active frame.
  if (active && !(flags_ & CAMERA_WAS_ACTIVE)) HaloTrails_Cut();
  if (active)
    flags_ |= CAMERA_WAS_ACTIVE;
  else
    flags_ &= ~CAMERA_WAS_ACTIVE;

  if (notes_)
    Notetrack_Interp(notes_, clock_.time, clock_.prevTime, clock_.length, nullptr, NoteCB, this,
                     (clock_.flags & TIMECTRL_REVERSE) ? 1 : 0);
  if (!cam_) return;  // a note's message may have turned the camera off
  Place();
  Mtx_t m;
  CamGame_Mtx(cam_, &m);
  container_->SetCompMtx(&m);
  // The camera's matrix is the container's for this frame: nothing rebuilds
  // it from the local one.
  container_->flags |= CONTAINER_WORLD_VALID;
}

void CameraComponent::Place() {
  if (!cam_ || !container_ || !container_->parent) return;
  const Mtx_t& parent = container_->parent->world;
  Cam& c = cam_->cam;
  // A value without a fresh track sample comes from rom_, not from the live camera, whose values
  // are already placed. With a parent shifted by 5 and a baked x of 1, the eye is 6 every frame;
  // starting from the live value would give 11 on the next.
  const V_t eye = eyeLocal_ ? c.eye : rom_.eye;
  const V_t target = targetLocal_ ? c.target : rom_.target;
  Mtx_MulV(&parent, &eye, &c.eye);
  Mtx_MulV(&parent, &target, &c.target);
  eyeLocal_ = targetLocal_ = false;
  if (c.mode == CAM_ORIENTATION) {
    // Turned as a child container's matrix is: its own, then the parent's.
    Mtx_t own, placed;
    Mtx_Q(&own, &rom_.orientation);
    ComponentContainer_MtxConcat(&own, &parent, &placed);
    Q_Mtx(&c.orientation, &placed);
  }
}

void* CameraComponent::PersistenceSave(void* p) {
  CameraRecord r;
  // The animated-active bit is not saved, since sampling the active track after a load sets it
  // again.
  r.on = flags_ & CAMERA_ON;
  TimeCtrl_Save(&clock_, &r.clock);
  return ComponentRecord_Save(p, r);
}

void* CameraComponent::PersistenceLoad(void* p) {
  CameraRecord r;
  p = ComponentRecord_Load(p, &r);
  if (r.on.get())
    TurnOn();
  else
    TurnOff();
  // Has to follow TurnOn, which may make the camera and start its clock afresh, losing the loaded
  // times.
  TimeCtrl_Load(&clock_, &r.clock);
  flags_ |= CAMERA_JUST_LOADED;
  return p;
}

void CameraComponent::PersistenceReset() {
  if (mParams.isActive.get())
    TurnOn();
  else
    TurnOff();
  // TurnOn leaves the clock of a camera that is already on untouched, so the times are rewound
  // here.
  clock_.time = clock_.prevTime = 0.0f;
}

// ---- Camera animator ----------------------------------------------------------------

void CameraAnimatorComponent::Init() {
  // Looks only in the animator's own container; with no camera there, its commands do nothing.
  camera_ = container_ ? static_cast<CameraComponent*>(container_->GetComponentByType(int(CameraComponent::TYPE_ID)))
                       : nullptr;
}

void CameraAnimatorComponent::TurnOn() {
  // Cleared so that this run can send its done message again.
  done_ = 0;
  if (!camera_) return;
  // The start time goes in before the command below, so playing begins from it. When both flags
  // are set, play wins over play-to.
  if (mParams.setStartTime.get()) camera_->AnimSet(mParams.startTime);
  const u32 flags = mParams.flags;
  if (flags & CAMERAANIMATOR_PLAY)
    camera_->AnimPlay(mParams.time);
  else if (flags & CAMERAANIMATOR_PLAYTO)
    camera_->AnimPlayTo(mParams.time);
  else
    camera_->AnimSet(mParams.time);
}

void CameraAnimatorComponent::TurnOff() {
  if (camera_) camera_->AnimStop();
}

void CameraAnimatorComponent::Message(int msg) {
  if (u32(msg) == mParams.startMessage.get())
    TurnOn();
  else if (u32(msg) == mParams.stopMessage.get())
    TurnOff();
}

void CameraAnimatorComponent::Update(float dt) {
  Component::Update(dt);
  // done_ starts at 1, so nothing is sent before the first TurnOn. Without a done message it stays
  // 0 after a run.
  if (!camera_ || done_ || !mParams.doneMessage.get() || !camera_->AnimIsDone()) return;
  // Set before sending: if the message leads back to TurnOn, the 0 written there survives and the
  // new run is reported too.
  done_ = 1;
  container_->SendMsg(int(mParams.doneMessage.get()), 0);
}

void* CameraAnimatorComponent::PersistenceSave(void* p) {
  CameraAnimatorRecord r;
  r.done = done_;
  return ComponentRecord_Save(p, r);
}

void* CameraAnimatorComponent::PersistenceLoad(void* p) {
  CameraAnimatorRecord r;
  p = ComponentRecord_Load(p, &r);
  // Only the done state belongs to the animator; the clock is restored from the camera's own
  // record.
  done_ = r.done.get() ? 1 : 0;
  return p;
}

void CameraAnimatorComponent::PersistenceReset() {
  if (mParams.isActive.get())
    TurnOn();
  else
    TurnOff();
}
