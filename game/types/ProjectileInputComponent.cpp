#include "game/types/ProjectileInputComponent.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "components/ImpulseComponent.h"
#include "components/PhysicalDynamicComponent.h"
#include "components/PhysicalDynamicShapeComponent.h"
#include "core/DebugPrint.h"
#include "core/Geometry.h"
#include "core/Matrix.h"
#include "core/Saturate.h"
#include "core/Vector.h"
#include "game/InputChannel.h"
#include "game/types/FireAndForgetComponent.h"
#include "platform/ControllerMgr.h"
#include "platform/HavokPhysics.h"
#include "platform/Input.h"
#include "render/Elmvar.h"
#include "render/GL.h"
#include "render/GLTexture.h"
#include "render/RenderMgr.h"
#include "render/ShadowMapMgr.h"
#include "script/VM.h"
#include "sdk/gx/GX.h"
#include "sdk/physics/hkpRigidBody.h"
#include "sdk/wpad/WPAD.h"

// clang-format off
ComponentStructDescEntry aProjectileInputComponentStructDesc[12] = {
    {0xF861EF15, COMPTYPE_WORD,   0,  0, nullptr, 0, false, NameKind::NotAName},  // "isactivestartup"
    {0x8541406C, COMPTYPE_WORD,   4,  0, nullptr, 0, false, NameKind::Message},  // "startmessage"
    {0xF7BE9018, COMPTYPE_WORD,   8,  0, nullptr, 0, false, NameKind::Message},  // "stopmessage"
    {0x939B68A0, COMPTYPE_WORD,   12, 0, nullptr, 0, false, NameKind::Message},  // "firemessage"
    {0x977EE099, COMPTYPE_WORD,   16, 0, nullptr, 0, false, NameKind::Nothing},  // "inputchannel"
    {0x1FCA1FB6, COMPTYPE_ANGLE,  20, 0, nullptr, 0},  // "minvertangle"
    {0x8FB90F5C, COMPTYPE_ANGLE,  24, 0, nullptr, 0},  // "maxvertangle"
    {0x2C591E9C, COMPTYPE_ANGLE,  28, 0, nullptr, 0},  // "minhorizangle"
    {0x6C1666EA, COMPTYPE_ANGLE,  32, 0, nullptr, 0},  // "maxhorizangle"
    {0x44F835EF, COMPTYPE_FLOAT1, 36, 0, nullptr, 0},  // "minrefiretime"
    {0x5FAFBDB8, COMPTYPE_WORD,   40, 0, nullptr, 0, false, NameKind::NotAName},
    {0x665648E9, COMPTYPE_WORD,   44, 0, nullptr, 0, false, NameKind::NotAName},  // "color"
};
// clang-format on

COMPONENT_FACTORY(ProjectileInputComponent)

namespace {

constexpr int kMaxCounted = 10;
constexpr f32 kHeldRefire = -0.8f;  // of the refire time: held, it fires every 1.8 of them
constexpr f32 kSmoothRate = 8.0f;
constexpr f32 kHiddenDistance = 0.75f;
constexpr f32 kCullRadius = 20.0f;
constexpr f32 kReticleHalfSize = 0.55f;
constexpr u32 kDrawn = PROJECTILEINPUT_ACTIVE | PROJECTILEINPUT_RETICLE_ENABLED | PROJECTILEINPUT_LANDED;

const ComponentMethod kProjectileInputMethods[] = {
    {"setrefiretime", 2, ProjectileInputComponent::DSetRefireTime, "projectileinput_setrefiretime", "|a"},
    {"setreticleenabled", 2, ProjectileInputComponent::DSetReticleEnabled, "projectileinput_setreticleenabled", "|a"},
    {"setreticlecolor", 5, ProjectileInputComponent::DSetReticleColor, "projectileinput_setreticlecolor", "|aaaa"},
    {"setforcemtxupdate", 2, ProjectileInputComponent::DSetForceMtxUpdate, "projectileinput_forcetmtxupdate", "|a"},
};

// Whether a body other than the one landed on stands between the ball where
// it lands and from, further than kHiddenDistance from the ball.
bool ReticleCovered(const V_t& ball, const V_t& from, const hkpRigidBody* landedOn) {
  f32 fraction = 0.0f;
  hkpRigidBody* between = nullptr;
  if (!HavokPhysics::DoRayCast(&ball, &from, ProjectileInputComponent::kCursorFilter, &fraction, nullptr, &between) ||
      between == landedOn)
    return false;
  const V_t back = V_Sub(from, ball);
  return fraction * V_Mag(&back) > kHiddenDistance;
}

const hkpShape* BodyShape(ComponentContainer* c) {
  for (u32 type : {PhysicalDynamicShapeComponent::TYPE_ID, PhysicalDynamicComponent::TYPE_ID}) {
    auto* physical = static_cast<PhysicalBaseComponent*>(c->GetComponentByType(int(type)));
    const hkpRigidBody* body = physical ? physical->GetRigidBody() : nullptr;
    if (body) return body->getCollidable()->getShape();
  }
  return nullptr;
}

void Corner(f32 s, f32 t, f32 x, f32 y, f32 z) {
  glTexCoord2f(s, t);
  glVertex3f(x, y, z);
}

}  // namespace

VM::VMObject* ProjectileInputComponent_pClassTable = nullptr;

const ComponentScriptClass& ProjectileInputComponent::ScriptClass() {
  static const ComponentScriptClass c = {"ProjectileInputComponent", "projectileinput",
                                         &ProjectileInputComponent_pClassTable, kProjectileInputMethods,
                                         int(std::size(kProjectileInputMethods))};
  return c;
}
COMPONENT_SCRIPT_NATIVES(ProjectileInputComponent);

ProjectileInputComponent::~ProjectileInputComponent() {
  if (input_ && ControllerMgr::mpInstance) ControllerMgr::mpInstance->TurnWiiPointerOff(input_);
  input_ = nullptr;
}

V_t ProjectileInputComponent::Position() const {
  const Mtx_t& w = *container_->GetCompMtx();
  return {w.m[12], w.m[13], w.m[14]};
}

void ProjectileInputComponent::Init() {
  player_ = InputChannel_Player(mParams.inputChannel.get());
  input_ = InputChannel_Input(player_);
  if (container_) container_->EnableMovable();
  refireTimer_ = 0.0f;
  refireTime_ = mParams.minRefireTime.get();
  launchSpeed_ = -1.0f;
  hkpWorld* world = HavokPhysics::GetWorld();
  gravity_ = world ? std::fabs(world->getGravity()(1)) : 0.0f;
  targetH_ = targetV_ = smoothH_ = smoothV_ = 0.0f;
  count_ = 0;
  if (container_) {
    Component* found[kMaxCounted];
    count_ = container_->GetAllComponentsByType(int(TYPE_ID), found, kMaxCounted);
  }
  Mtx_Identity(&aim_);
  if (container_) {
    const V_t at = Position();
    aim_.m[12] = at.x, aim_.m[13] = at.y, aim_.m[14] = at.z;
  }
  if (mParams.isActiveStartup.get()) flags_ |= PROJECTILEINPUT_ACTIVE;
  flags_ &= ~u32(PROJECTILEINPUT_FORCE_MTX_UPDATE);
  reticle_ = {0.0f, 0.0f, 0.0f};
  const u32 c = mParams.color.get();
  colour_[0] = u8(c);
  colour_[1] = u8(c >> 8);
  colour_[2] = u8(c >> 16);
  colour_[3] = u8(c >> 24);
}

void ProjectileInputComponent::Message(int msg) {
  ControllerMgr* mgr = ControllerMgr::mpInstance;
  if (u32(msg) == mParams.startMessage.get()) {
    flags_ |= PROJECTILEINPUT_ACTIVE;
    if (input_ && mgr) mgr->TurnWiiPointerOn(input_);
  } else if (u32(msg) == mParams.stopMessage.get()) {
    flags_ &= ~u32(PROJECTILEINPUT_ACTIVE);
    if (input_ && mgr) mgr->TurnWiiPointerOff(input_);
  }
}

// The speed is read once; the body's radius while a projectile is prepared,
// as its body may come after it.
void ProjectileInputComponent::ReadProjectile() {
  auto* launcher =
      static_cast<FireAndForgetComponent*>(container_->GetComponentByType(int(FireAndForgetComponent::TYPE_ID)));
  ComponentContainer* projectile = launcher ? launcher->GetObjectInstance() : nullptr;
  if (!projectile) return;
  ImpulseComponent* impulse = launcher->GetProjectileImpulse();
  if (impulse && launchSpeed_ == -1.0f) launchSpeed_ = impulse->GetForce();
  // A capsule flies along its axis, about as the sphere of its radius; any
  // other body is swept as a point.
  if (const hkpShape* shape = BodyShape(projectile)) shotRadius_ = hkpShape_RoundRadius(shape);
}

void ProjectileInputComponent::Fire() {
  flags_ &= ~u32(PROJECTILEINPUT_SHOT_BUFFERED);
  refireTimer_ = refireTime_;
  DbgPrintf("ProjectileInput: fires\n");
  container_->SendMsg(int(mParams.fireMessage.get()), 0);
}

void ProjectileInputComponent::Update(float dt) {
  Component::Update(dt);
  if (!input_ || !container_) return;
  const bool active = (flags_ & PROJECTILEINPUT_ACTIVE) != 0;
  if (active) {
    lastDt_ = dt;
    if (ControllerMgr::mpInstance) ControllerMgr::mpInstance->TurnWiiPointerOn(input_);
    ReadProjectile();
    CalculateNewMatrix(aim_);
    refireTimer_ -= dt;
    const bool pressed = (input_->pressed & kFireButtons) != 0;
    if (refireTimer_ > 0.0f) {
      if (pressed) flags_ |= PROJECTILEINPUT_SHOT_BUFFERED;
    } else if (pressed || (flags_ & PROJECTILEINPUT_SHOT_BUFFERED)) {
      Fire();
    } else if ((input_->held & kFireButtons) && refireTimer_ < kHeldRefire * refireTime_) {
      Fire();
    }
  }
  // Of several inputs on one container only the active one (or one forced)
  // turns it; a single one keeps its last aim while inactive.
  if (count_ <= 1 || (flags_ & (PROJECTILEINPUT_ACTIVE | PROJECTILEINPUT_FORCE_MTX_UPDATE))) {
    const V_t at = Position();
    aim_.m[12] = at.x, aim_.m[13] = at.y, aim_.m[14] = at.z, aim_.m[15] = 1.0f;
    container_->SetCompMtx(&aim_);
  }
  if (active) CalculateCursorProjection();
}

void ProjectileInputComponent::CalculateNewMatrix(Mtx_t& out) {
  targetH_ = (std::clamp(input_->pointerX, -2.5f, 2.5f) + 2.5f) / 5.0f;
  if (WPADGetSensorBarPosition() == WPAD_SENSOR_BAR_TOP)
    targetV_ = (std::clamp(input_->pointerY, -2.0f, 1.0f) + 2.0f) / 3.0f;
  else
    targetV_ = (std::clamp(input_->pointerY, -1.0f, 2.0f) + 1.0f) / 3.0f;

  const Mtx_t& local = container_->local;
  const f32 fx = local.m[8], fy = local.m[9], fz = local.m[10];
  const f32 baseYaw = std::atan2(fx, fz);
  const f32 basePitch = std::atan2(fy, std::sqrt(fx * fx + fz * fz));

  const f32 k = std::min(kSmoothRate * lastDt_, 1.0f);
  smoothH_ += k * (targetH_ - smoothH_);
  smoothV_ += k * (targetV_ - smoothV_);

  const f32 minH = mParams.minHorizAngle.get(), maxH = mParams.maxHorizAngle.get();
  const f32 minV = mParams.minVertAngle.get(), maxV = mParams.maxVertAngle.get();
  const f32 yaw = baseYaw - (minH + smoothH_ * (maxH - minH));
  const f32 pitch = basePitch + (minV + (1.0f - smoothV_) * (maxV - minV));

  ProjectileInput_AimMatrix(&out, yaw, pitch);
}

void ProjectileInput_AimMatrix(Mtx_t* out, f32 yaw, f32 pitch) {
  const V_t flat = {std::sin(yaw), 0.0f, std::cos(yaw)};
  V_t d;
  V_SetLength(&d, &flat, std::cos(pitch));
  d.y = std::sin(pitch);
  V_Norm(&d);
  const V_t up = {0.0f, 1.0f, 0.0f};
  V_t side, up2;
  V_Cross(&side, &up, &d);
  V_Norm(&side);
  V_Cross(&up2, &d, &side);
  V_Norm(&up2);
  Mtx_Identity(out);
  const V_t rows[3] = {side, up2, d};
  for (int r = 0; r < 3; ++r) {
    out->m[r * 4 + 0] = rows[r].x;
    out->m[r * 4 + 1] = rows[r].y;
    out->m[r * 4 + 2] = rows[r].z;
  }
}

// The shot's path as the physics moves it: each step adds the step's gravity
// to the velocity and then moves in a line by it, so the shot passes lower
// than the smooth arc, by half a step's fall for each step flown. The ball is
// swept along it, so the reticle stands where the ball first touches
// something, an edge it clips included.
void ProjectileInputComponent::CalculateCursorProjection() {
  const Mtx_t& w = *container_->GetCompMtx();
  const V_t forward = {w.m[8], w.m[9], w.m[10]};
  // An unknown speed (-1) flies as 1.
  const f32 speed = std::fabs(launchSpeed_);
  flags_ &= ~u32(PROJECTILEINPUT_HIDDEN);
  // Straight up or down, or at no speed, a shot lands nowhere ahead.
  if (std::fabs(forward.y) >= 1.0f || speed == 0.0f || !std::isfinite(speed)) {
    flags_ &= ~u32(PROJECTILEINPUT_LANDED);
    return;
  }
  constexpr f32 kStep = 1.0f / HavokPhysics::kStepsPerSecond;
  const V_t p0 = Position();
  V_t velocity = V_Scale(forward, speed);
  V_t previous = p0;
  for (int i = 0; i < kMostSteps; ++i) {
    velocity.y -= gravity_ * kStep;
    const V_t next = V_Sum(previous, V_Scale(velocity, kStep));
    const V_t flat = {next.x - p0.x, 0.0f, next.z - p0.z};
    if (V_Dot(&flat, &flat) > kRange * kRange) break;
    if (Lands(previous, next)) return;
    previous = next;
  }
  flags_ &= ~u32(PROJECTILEINPUT_LANDED);
}

// One step of the path: where the ball would first touch a body on it, the
// reticle, hidden when a body stands between the ball there and the launcher
// or the view's eye.
bool ProjectileInputComponent::Lands(const V_t& from, const V_t& to) {
  f32 fraction = 0.0f;
  V_t normal = {0.0f, 0.0f, 0.0f};
  hkpRigidBody* hit = nullptr;
  if (!HavokPhysics::DoSphereCast(&from, &to, shotRadius_, kCursorFilter, &fraction, &normal, &hit)) return false;
  const V_t ball = V_Sum(from, V_Scale(V_Sub(to, from), fraction));
  reticle_ = V_Sub(ball, V_Scale(normal, shotRadius_));
  // The view's eye may stand off the launcher's line: a landing point
  // behind a board the launcher sees past is hidden all the same, or the
  // reticle would be drawn on the board it does not land on.
  if (ReticleCovered(ball, Position(), hit) || ReticleCovered(ball, Elmvar_CamEye, hit))
    flags_ |= PROJECTILEINPUT_HIDDEN;
  flags_ |= PROJECTILEINPUT_LANDED;
  return true;
}

int ProjectileInputComponent::Render(int pass) {
  if ((flags_ & kDrawn) != kDrawn || !container_) return 0;
  if (pass == 0) {
    Draw();
    return 1;
  }
  const V_t at = Position();
  const Sphere s = {at, kCullRadius};
  if (!Frustum_x_Sphere(&Elmvar_ScreenFrustum, &s)) return 0;
  RenderObj_AddCB(kBin, 1, DrawThunk, this, &at);
  return 1;
}

void ProjectileInputComponent::DrawThunk(void* self) { static_cast<ProjectileInputComponent*>(self)->Draw(); }

void ProjectileInputComponent::Draw() {
  if (IsInsideShadowMapRenderPass()) return;
  f32 alphaRef = 0.0f;
  glGetFloatv(GL_ALPHA_TEST_REF, &alphaRef);
  glEnable(GL_POLYGON_OFFSET_FILL);
  glPolygonOffset(-10.0f, 1.0f);
  // A reticle the launcher cannot see is left to the depth test, so that
  // walls hide it.
  if (flags_ & PROJECTILEINPUT_HIDDEN)
    glEnable(GL_DEPTH_TEST);
  else
    glDisable(GL_DEPTH_TEST);
  glEnable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
  glEnable(GL_ALPHA_TEST);
  glAlphaFunc(GX_GREATER, 0.1f);
  glColor4f(f32(colour_[0]) / 255.0f, f32(colour_[1]) / 255.0f, f32(colour_[2]) / 255.0f, f32(colour_[3]) / 255.0f);
  glEnable(GL_TEXTURE_2D);
  GL_TextureGiven(kReticleTexture, "the launcher's reticle", "global/global.wii");
  glBindTexture(GL_TEXTURE_2D, kReticleTexture);
  const V_t& r = reticle_;
  glBegin(GL_TRIANGLE_STRIP);
  Corner(0.0f, 1.0f, r.x, r.y + kReticleHalfSize, r.z - kReticleHalfSize);
  Corner(0.0f, 0.0f, r.x, r.y - kReticleHalfSize, r.z - kReticleHalfSize);
  Corner(1.0f, 1.0f, r.x, r.y + kReticleHalfSize, r.z + kReticleHalfSize);
  Corner(1.0f, 0.0f, r.x, r.y - kReticleHalfSize, r.z + kReticleHalfSize);
  glEnd();
  glEnable(GL_DEPTH_TEST);
  glDisable(GL_TEXTURE_2D);
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
  glDisable(GL_POLYGON_OFFSET_FILL);
  glDisable(GL_BLEND);
  glDisable(GL_ALPHA_TEST);
  glAlphaFunc(GX_GREATER, alphaRef);
}

// ---- Script methods --------------------------------------------------------------

void ProjectileInputComponent::DSetRefireTime(int, int retSlot) {
  ProjectileInputComponent* self = This(retSlot, "setrefiretime");
  if (!self) return;
  if (!VM::IsNumber(1)) {
    VM::Error("Error, syntax is ProjectileInputComponent:setrefiretime(0.3)");
    return;
  }
  self->refireTime_ = VM::GetNumber(1);
}

void ProjectileInputComponent::DSetReticleEnabled(int, int retSlot) {
  ProjectileInputComponent* self = This(retSlot, "setreticleenabled");
  if (!self) return;
  if (!VM::IsBool(1)) {
    VM::Error("Error, syntax is ProjectileInputComponent:setreticleenabled(true)");
    return;
  }
  if (VM::GetBool(1))
    self->flags_ |= PROJECTILEINPUT_RETICLE_ENABLED;
  else
    self->flags_ &= ~u32(PROJECTILEINPUT_RETICLE_ENABLED);
}

void ProjectileInputComponent::DSetReticleColor(int, int retSlot) {
  ProjectileInputComponent* self = This(retSlot, "setreticlecolor");
  if (!self) return;
  for (int i = 1; i <= 4; ++i)
    if (!VM::IsNumber(i)) return;
  for (int i = 0; i < 4; ++i) self->colour_[i] = Sat_TruncU8(VM::GetNumber(i + 1) * 255.0f);
}

void ProjectileInputComponent::DSetForceMtxUpdate(int, int retSlot) {
  ProjectileInputComponent* self = This(retSlot, "setforcemtxupdate");
  if (!self || !VM::IsNumber(1)) return;
  if (VM::GetNumber(1) != 0.0f)
    self->flags_ |= PROJECTILEINPUT_FORCE_MTX_UPDATE;
  else
    self->flags_ &= ~u32(PROJECTILEINPUT_FORCE_MTX_UPDATE);
}
