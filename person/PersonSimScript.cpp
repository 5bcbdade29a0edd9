// The "person" script class: the methods scripts call on a body. Each native
// takes the body as argument 0 and reads the rest from the stack; misuse is
// reported through the script machine and the script goes on. A method whose
// body is gone (destroyed, or back in the pool) does nothing and answers nil.
#include <cmath>
#include <iterator>

#include "anim/AnimTableDesc.h"
#include "anim/character/Character.h"
#include "core/Crc32.h"
#include "core/NamesGiven.h"
#include "entity/ComponentContainer.h"
#include "entity/DescMgr.h"
#include "person/LocoMotion.h"
#include "person/PersonSim.h"
#include "person/PersonSimDesc.h"
#include "person/PersonSimMgr.h"
#include "person/PersonStates.h"
#include "render/LightState.h"
#include "render/Skin4.h"
#include "script/ScriptMgr.h"
#include "script/VMNativeArgs.h"

// Connects script calls to a body's fields and operations through one method table. A native looks
// its body up, reads its arguments through small readers that give nil for those not passed, and
// then writes fields, sets flags or hands the work to the character, the motion or the descriptor
// records. The result slot is written through helpers, so a native that returns early leaves
// either nil or what the slot held before, depending on which lookup it used. The pointer here is
// shared by GetTarnikClass, which passes it on to be filled, and DestroyTarnikClass, which unlocks
// the table and clears the pointer.
VM::VMObject* PersonSim_pClassTable = nullptr;

namespace {

constexpr u32 kBlendMaskType = 0xBCF06440;  // "characterblendmask"
constexpr f32 kRadToDeg = 57.295776f;
constexpr f32 kDefaultBlendTime = 5.0f;
// Divided by the script's blend time to give the rate PlayUserAnim takes, so a longer time means a
// lower rate: the default 5 gives 30 / 5 = 6, and a time of 10 gives 3.
constexpr f32 kBlendRateScale = 30.0f;
constexpr f32 kFreezeBlendRate = 5.0f;
constexpr f32 kMaskBlend = 5.0f;

// These texts go to VM::Error as the argument of a "%s" format, not as the format itself, so a
// percent sign in one of them is printed as it stands.
const char kErrSetHealth[] =
    "Error: Syntax is person:sethealth(float); the value should be in the range of 0.0 to 1.0 ***\n";
const char kErrHide[] = "Error: Syntax is person:hide(true/false) ***\n";
const char kErrPlayAnim[] =
    "Error: Syntax is person:playanim('anim_name', nloops=[0-x], isOverwrite=false, end_cb=nil) ***\n";
const char kErrBlendAnim[] = "Error: Syntax is person:blendanim('anim_name', blendtime = 5.0f) \n";
const char kErrMeleeHitCB[] = "Error, syntax is person:setmeleehitcallback(function)\n";
const char kErrMagicHitCB[] = "Error, syntax is person:setmagichitcallback(function)\n";
const char kErrFumesHitCB[] = "Error, syntax is person:setfumeshitcallback(function)\n";
const char kErrDeathCB[] = "Error, syntax is person:setdeathcallback(function)\n";
const char kErrSetNoDie[] = "Error, syntax is person:setnodie(true/false)\n";
const char kErrInZone[] = "Error, syntax is person:inzone('zone_name')\n";
const char kErrDontRender[] = "Error: Syntax is person:dontrender(true/false) ***\n";
const char kErrHairTexture[] = "Error: Syntax is person:sethairtexture(texture_index) \n";
const char kErrCharTexture[] = "Error: Syntax is person:setchartexture(texture_index) \n";
const char kErrTextureColor[] = "Error: Syntax is person:settexturecolor(dst, src, blendrange, ishair) \n";
const char kErrHealthChangedCB[] = "Error, syntax is person:sethealthchangedcallback(function)\n";

// The body of the running method; the result is nil until the method says
// otherwise.
PersonSim* Body(int retSlot, const char* method) {
  // Nil is written before the lookup, so a native can return at any point after this call and
  // still answer something defined. The caller must test the returned body for null.
  VM::ReturnNil(retSlot);
  auto* body = static_cast<PersonSim*>(TarnikObject::GetThis(int(PERSONSIM_TYPE_ID)));
  if (!body) TarnikObject::ReportMissing("PersonSim", method);
  return body;
}

// The body of a method that answers nothing: the caller's result keeps what
// it held. A body that is gone still answers nil.
PersonSim* BodyKeepingResult(int retSlot, const char* method) {
  // Looks the body up without touching the result slot. When that fails, Body repeats the lookup,
  // writes the nil and reports the missing object under the method's name.
  auto* body = static_cast<PersonSim*>(TarnikObject::GetThis(int(PERSONSIM_TYPE_ID)));
  return body ? body : Body(retSlot, method);
}

// Argument i, or nil when the script passed fewer.
const VM::VarType* Arg(int nargs, int i) {
  // Static, so the pointer handed out stays valid after the return. Since the body is argument 0,
  // a call with one script argument has nargs 2 and its last valid index is 1.
  static const VM::VarType kNil = {VM::TYPE_NIL, 0, 0};
  return i < nargs ? VM::GetStack(i) : &kNil;
}
f32 Number(int nargs, int i) { return VM::GetNumber(Arg(nargs, i)); }
// Reads the raw payload without a check of the kind. An argument not passed gives 0, which the
// callers treat as no name.
u32 Payload(int nargs, int i) { return Arg(nargs, i)->payload; }
bool Flag(int nargs, int i) { return VMNativeArgs_Flag(Arg(nargs, i)); }
// True both for a nil the script wrote and for an argument it left out; the two can't be told
// apart here.
bool IsNil(int nargs, int i) { return Arg(nargs, i)->type == VM::TYPE_NIL; }

// Truncation toward 0 that stays defined for any script number.
int ToInt(f32 f) {
  // NaN is the one value that differs from itself, and converting it to int is undefined, so it
  // becomes 0.
  if (!(f == f)) return 0;
  // As a float this constant rounds up to 2147483648, the first value an int can't hold. The
  // largest float below it, 2147483520, still falls through to the plain cast.
  if (f >= 2147483647.0f) return 0x7FFFFFFF;
  if (f <= -2147483648.0f) return int(0x80000000u);
  return int(f);
}

void SetFlagTo(PersonSim* body, u64 flag, bool on) {
  if (on)
    body->SetFlag(flag);
  else
    body->ClrFlag(flag);
}

// Argument 1 a function or nil; anything else is the method's error.
void SetCallback(VM::VMObject** slot, int nargs, const char* error) {
  // A call without the argument reads as nil here, so it clears the callback just as an explicit
  // nil does.
  const VM::VarType* arg = Arg(nargs, 1);
  if (VM::IsFunction(arg)) {
    // A function value for which GetFunction gives null leaves the slot as it was, without a
    // message.
    if (VM::VMObject* fn = VM::GetFunction(arg)) VM::HoldObject(slot, fn);
  } else if (arg->type == VM::TYPE_NIL) {
    VM::HoldObject(slot, nullptr);
  } else {
    // The slot isn't touched on this path, so a callback set earlier stays in force after a wrong
    // call.
    VM::Error("%s", error);
  }
}

// The argument as a script function, or null.
VM::VMObject* FunctionArg(int nargs, int i) {
  // Unlike SetCallback this gives no message: a missing argument and one of another kind both come
  // back as null, which the callers store as no callback.
  const VM::VarType* arg = Arg(nargs, i);
  return VM::IsFunction(arg) ? VM::GetFunction(arg) : nullptr;
}

// A character's pose held at the frozen time, updated at once.
void HoldPose(Character* c, f32 time, const Mtx_t* mtx, f32 dt) {
  // The hair may be absent, so a null character is skipped. The time and the frozen mark are
  // written before Update, so that this very update already works with them.
  if (!c) return;
  c->mfFrozenTime = time;
  c->mbFrozen = 1;
  c->Update(mtx, dt, 0.0f, 0);
}

bool IsKillDeathType(u32 type) {
  switch (type) {
    // DKill is left with 0 when the script gives no type, or gives one that isn't userdata, so a
    // plain kill passes this test.
    case 0:
    case PersonSim::ATTACK_MELEE:
    case PersonSim::ATTACK_MAGIC:
    case PersonSim::ATTACK_AOE:
    case PersonSim::ATTACK_FUME:
    case PersonSim::ATTACK_ZONE:
    case PersonSim::DEATH_PIT:
      return true;
    default:
      return false;
  }
}

// Registration order is part of the class: scripts and the reverse lookups
// of function names see the methods as listed. An argument without a text of
// its own for a wrong kind is used by its payload, so takes any kind; one
// with a text takes a call without it too, and says the text.
const DScriptMethod kMethods[] = {
    {"name", 1, PersonSim::DName, "person_name", ""},
    {"position", 1, PersonSim::DPosition, "person_position", ""},
    {"angle", 1, PersonSim::DAngle, "person_angle", ""},
    {"gethealth", 1, PersonSim::DGetHealth, "person_health", ""},
    {"sethealth", 2, PersonSim::DSetHealth, "person_gethealth", "|a"},
    {"getmaxhealth", 1, PersonSim::DGetMaxHealth, "person_getmaxhealth", ""},
    {"addmaxhealth", 2, PersonSim::DAddMaxHealth, "person_addmaxhealth", "a"},
    {"addhealth", 2, PersonSim::DAddHealth, "person_addhealth", "a"},
    {"hide", 2, PersonSim::DHide, "person_hide", "|a"},
    {"kill", -1, PersonSim::DKill, "person_kill", "|a"},
    {"faction", 1, PersonSim::DFaction, "person_faction", ""},
    {"playanim", -1, PersonSim::DPlayAnim, "person_playanim", "|aaaa"},
    {"maskanim", -1, PersonSim::DMaskAnim, "person_playanim", "aa|a"},
    {"blendanim", -1, PersonSim::DBlendAnim, "person_blendanim", "|aaa"},
    {"setmeleehitcallback", 2, PersonSim::DSetMeleeHitCallback, "person_setmeleehitcallback", "|a"},
    {"setmagichitcallback", 2, PersonSim::DSetMagicHitCallback, "person_setmagichitcallback", "|a"},
    {"setfumeshitcallback", 2, PersonSim::DSetFumesHitCallback, "person_setfumeshitcallback", "|a"},
    {"setdeathcallback", 2, PersonSim::DSetDeathCallback, "person_setdeathcallback", "|a"},
    {"setnodie", 2, PersonSim::DSetNoDie, "person_setnodie", "|a"},
    {"inzone", 2, PersonSim::DInZone, "person_inzone", "|a"},
    {"dontrender", 2, PersonSim::DDontRender, "person_dontrender", "|a"},
    {"freeze", 2, PersonSim::DFreeze, "person_freeze", "a"},
    {"freezepose", 3, PersonSim::DFreezePose, "person_freezepose", "aa"},
    {"jumptodest", -1, PersonSim::DJumpToDest, "person_jumptodest", "|a;ta|a"},
    {"isdead", 1, PersonSim::DIsDead, "person_isdead", ""},
    {"sethand", -1, PersonSim::DSetHand, "person_sethand", "|aaa"},
    {"setweapon", -1, PersonSim::DSetWeapon, "person_setweapon", "|aa"},
    {"getweapon", 1, PersonSim::DGetWeapon, "person_getweapon", ""},
    {"sethintcomponent", 3, PersonSim::DSetHintComponent, "person_sethintcomponent", "aa"},
    {"cancelhintcomponent", 1, PersonSim::DCancelHintComponent, "person_cancelhintcomponent", ""},
    {"sethairstyle", 2, PersonSim::DSetHairStyle, "person_sethairstyle", "a"},
    {"sethairtexture", 2, PersonSim::DSetHairTexture, "person_sethairtexture", "|a"},
    {"setheadgear", 2, PersonSim::DSetHeadGear, "person_setheadgear", "a"},
    {"removeheadgear", 1, PersonSim::DRemoveHeadGear, "person_removeheadgear", ""},
    {"attachobject", 3, PersonSim::DAttachObject, "person_attachobject", "aa"},
    {"detachobject", -1, PersonSim::DDetachObject, "person_detachobject", "a|a"},
    {"setchartexture", 2, PersonSim::DSetCharTexture, "person_setchartexture", "|a"},
    {"settexturecolor", 5, PersonSim::DSetTextureColor, "person_settexturecolor", "|aaaa"},
    {"setalpha", 2, PersonSim::DSetAlpha, "person_setalpha", "a"},
    {"changehairanimtable", 2, PersonSim::DChangeHairAnimTable, "person_changehairanimtable", "a"},
    {"sethealthchangedcallback", 2, PersonSim::DSetHealthChangedCallback, "person_sethealthchangedcallback", "|a"},
    {"changeanimtable", 2, PersonSim::DChangeAnimTable, "person_changeanimtable", "a"},
    {"setinvulnerable", 2, PersonSim::DSetInvulnerable, "person_setinvulnerable", "a"},
    {"setallowturninganims", 2, PersonSim::DSetAllowTurningAnims, "person_setallowturninganims", "a"},
    {"switchcharacter", 3, PersonSim::DSwitchCharacter, "person_switchcharacter", "aa"},
    {"getmovespeed", 1, PersonSim::DGetMoveSpeed, "person_getmovespeed", ""},
    {"setheadturning", 2, PersonSim::DSetHeadTurning, "person_setheadturning", "a"},
    {"setrenderindeathscene", 2, PersonSim::DSetRenderInDeathScene, "person_setrenderindeathscene", "a"},
    {"setscale", -1, PersonSim::DSetScale, "person_setscale", "a|a"},
    {"setanimationspeed", 2, PersonSim::DSetAnimationSpeed, "person_setanimationspeed", "a"},
    {"container", 1, PersonSim::DContainer, "person_container", ""},
    {"changedesc", 2, PersonSim::DChangeDesc, "person_changedesc", "a"},
    {"setmeshgrouprender", 3, PersonSim::DSetMeshGroupRender, "person_setmeshgrouprender", "aa"},
};
// A method added to or taken from the table stops the build until this count is changed with it.
static_assert(std::size(kMethods) == 53, "the person class has 53 methods");
DSCRIPT_NATIVES("person", kMethods);

}  // namespace

VM::VMObject* PersonSim::GetTarnikClass() {
  return DScriptMgr::ClassTable(&PersonSim_pClassTable, "person", kMethods, int(std::size(kMethods)));
}

void PersonSim::DestroyTarnikClass() {
  // The unlock needs the machine's object store, so it is skipped once that is gone. The pointer
  // is cleared either way, which keeps a second call from unlocking the same table again.
  if (PersonSim_pClassTable && VM::maObjects) VM::UnlockObject(PersonSim_pClassTable);
  PersonSim_pClassTable = nullptr;
}

// ---- Identity, position and health --------------------------------------------

void PersonSim::DName(int, int retSlot) {
  if (PersonSim* body = Body(retSlot, "DName")) VM::ReturnUserdata(retSlot, body->mnName);
}

void PersonSim::DPosition(int, int retSlot) {
  if (PersonSim* body = Body(retSlot, "DPosition"))
    VM::ReturnTable(retSlot, DScriptMgr::PosAngle2Table(&body->mvPos, body->mfAngle));
}

void PersonSim::DAngle(int, int retSlot) {
  // The body keeps its angle in radians and the script gets degrees: 1.5708 comes out as about 90.
  if (PersonSim* body = Body(retSlot, "DAngle")) VM::ReturnNumber(retSlot, body->mfAngle * kRadToDeg);
}

void PersonSim::DGetHealth(int, int retSlot) {
  if (PersonSim* body = Body(retSlot, "DGetHealth")) VM::ReturnNumber(retSlot, body->mfHealth);
}

void PersonSim::DSetHealth(int nargs, int retSlot) {
  PersonSim* body = Body(retSlot, "DSetHealth");
  if (!body) return;
  // The message names a range the game never enforced; values outside it stay.
  if (!VM::IsNumber(Arg(nargs, 1))) return VM::Error("%s", kErrSetHealth);
  // Writes the field directly, without the HealthTo call that DAddHealth and DKill make, and
  // without a limit at mfMaxHealth.
  body->mfHealth = Number(nargs, 1);
}

void PersonSim::DGetMaxHealth(int, int retSlot) {
  if (PersonSim* body = Body(retSlot, "DGetMaxHealth")) VM::ReturnNumber(retSlot, body->mfMaxHealth);
}

void PersonSim::DAddMaxHealth(int nargs, int retSlot) {
  // Changes the maximum alone; the current health stays where it is. A negative amount lowers the
  // maximum.
  if (PersonSim* body = Body(retSlot, "DAddMaxHealth")) body->mfMaxHealth += Number(nargs, 1);
}

void PersonSim::DAddHealth(int nargs, int retSlot) {
  PersonSim* body = Body(retSlot, "DAddHealth");
  if (!body) return;
  // The sum is capped at the maximum: 80 plus 50 with a maximum of 100 gives 100. The cap also
  // pulls down a health that DSetHealth put higher, so 150 plus 10 becomes 100 as well. A negative
  // amount takes health away, with no lower limit applied here.
  body->HealthTo(std::fmin(body->mfHealth + Number(nargs, 1), body->mfMaxHealth));
}

void PersonSim::DHide(int nargs, int retSlot) {
  PersonSim* body = Body(retSlot, "DHide");
  if (!body) return;
  // The argument must be a real boolean. True sends the container the stop message and false the
  // start message; a body without a container ignores the call.
  if (!VM::IsBool(Arg(nargs, 1))) return VM::Error("%s", kErrHide);
  if (body->mpBodyContainer)
    body->mpBodyContainer->SendMsg(int(VM::GetBool(Arg(nargs, 1)) ? PERSON_MSG_STOP : PERSON_MSG_START), 0);
}

void PersonSim::DKill(int nargs, int retSlot) {
  PersonSim* body = Body(retSlot, "DKill");
  if (!body) return;
  u32 type = 0;
  // The count includes the body, so 2 means one script argument. If that argument isn't userdata,
  // the last damage type keeps its earlier value while the local type stays 0.
  if (nargs == 2) {
    if (VM::IsUserdata(Arg(nargs, 1))) {
      type = Payload(nargs, 1);
      body->mnLastDamageType = type;
    }
  } else {
    body->mnLastDamageType = 0;
  }
  // Comes after the damage type is stored, so code that reacts to the health change can already
  // read what killed the body.
  body->HealthTo(0.0f);
  // Tested after HealthTo has been called, so at this point the flags hold back only the death
  // type, not the call that takes the health to 0.
  if (body->TstFlag(PSF_INVULNERABLE | PSF_IGNORE_DAMAGE | PSF_NO_DIE)) return;
  // A type the death state has no reaction for leaves the death to the
  // frame update, which takes the last damage type.
  if (IsKillDeathType(type)) body->mnDeathType = type;
}

void PersonSim::DFaction(int, int retSlot) {
  PersonSim* body = Body(retSlot, "DFaction");
  if (body && body->mpDesc) VM::ReturnUserdata(retSlot, body->mpDesc->group.get());
}

// ---- Animation ----------------------------------------------------------------

void PersonSim::DPlayAnim(int nargs, int retSlot) {
  PersonSim* body = Body(retSlot, "DPlayAnim");
  if (!body) return;
  // A bare playanim() has nargs 1. It doesn't stop the animation here but raises a cancel mark on
  // the body, and only while the body is in the user animation state without the blend flag;
  // otherwise the call is answered with the syntax message.
  if (!VM::IsUserdata(Arg(nargs, 1))) {
    // playanim() with nothing ends the script's own animation.
    if (nargs == 1 && body->mnState == kStateUserAnim && !body->TstFlag(PSF_BLEND_ANIM))
      body->mbUserAnimCancel = 1;
    else
      VM::Error("%s", kErrPlayAnim);
    return;
  }
  int loops = 1;
  int overwrite = 0;
  VM::VMObject* endCB = nullptr;
  // A wrong count is reported but doesn't end the call. With too many arguments none of the
  // branches below match, so the animation plays with the defaults: one loop, no overwrite and no
  // end callback.
  if (nargs < 2 || nargs > 5) VM::Error("%s", kErrPlayAnim);
  if (nargs == 5) endCB = FunctionArg(nargs, 4);
  if (nargs >= 3 && nargs <= 5) loops = ToInt(Number(nargs, 2));
  if (nargs == 4 || nargs == 5) overwrite = int(Flag(nargs, 3));
  // For playanim('x', 3, true) nargs is 4, so loops is 3, overwrite is 1 and the end callback
  // stays null.
  body->PlayUserAnim(int(Payload(nargs, 1)), 0, 0, loops, overwrite, 0.0f);
  // Stored after the animation has been requested. A null goes in too, so a callback given for an
  // earlier animation isn't left behind for this one.
  VM::HoldObject(&body->mpUserAnimEndCB, endCB);
}

void PersonSim::DMaskAnim(int nargs, int retSlot) {
  PersonSim* body = Body(retSlot, "DMaskAnim");
  if (!body || !body->mpCharacter) return;
  // The script gives the mask by its id. The type passed to the lookup keeps it to blend mask
  // records, which is what makes the cast valid.
  auto* mask = static_cast<const CharacterBlendMaskDesc*>(DescMgr::FindID(int(Payload(nargs, 2)), int(kBlendMaskType)));
  body->mpCharacter->PlayMaskOverrideAnim(int(Payload(nargs, 1)), mask, kMaskBlend, nullptr, nullptr,
                                          int(Flag(nargs, 3)), 1);
}

void PersonSim::DBlendAnim(int nargs, int retSlot) {
  PersonSim* body = Body(retSlot, "DBlendAnim");
  if (!body) return;
  if (!VM::IsUserdata(Arg(nargs, 1))) return VM::Error("%s", kErrBlendAnim);
  f32 blendTime = kDefaultBlendTime;
  if (nargs == 3 || nargs == 4) blendTime = Number(nargs, 2);
  // Only the four-argument form can supply a callback; the shorter forms clear the one held
  // before.
  VM::HoldObject(&body->mpBlendAnimEndCB, nargs == 4 ? FunctionArg(nargs, 3) : nullptr);
  if (nargs < 2 || nargs > 4) VM::Error("%s", kErrBlendAnim);
  // A blend animation replaces one that plays.
  body->PlayUserAnim(int(Payload(nargs, 1)), 0, 0, 0, 1, kBlendRateScale / blendTime);
  // While this flag is up, a bare playanim() doesn't cancel the animation, as DPlayAnim tests for
  // it.
  body->SetFlag(PSF_BLEND_ANIM);
}

void PersonSim::DFreeze(int nargs, int retSlot) {
  PersonSim* body = Body(retSlot, "DFreeze");
  if (!body) return;
  if (Flag(nargs, 1)) {
    body->SetFlag(PSF_POSE_LOCKED | PSF_FROZEN);
    if (body->mpLocoMotion) body->mpLocoMotion->Freeze();
  } else {
    body->ClrFlag(PSF_POSE_LOCKED | PSF_FROZEN);
    // HoldPose sets this mark for DFreezePose, so freeze(false) also takes back the hold which
    // that method put on the main character.
    if (body->mpCharacter) body->mpCharacter->mbFrozen = 0;
  }
}

void PersonSim::DFreezePose(int nargs, int retSlot) {
  PersonSim* body = Body(retSlot, "DFreezePose");
  if (!body) return;
  const int anim = int(Payload(nargs, 1));
  body->SetFlag(PSF_POSE_LOCKED | PSF_FROZEN);
  // This one number becomes the frozen time of both the body and the hair further down, so the two
  // are held at the same point.
  body->mfFreezeFraction = Number(nargs, 2);
  if (body->mpLocoMotion) body->mpLocoMotion->Freeze();
  if (body->mpCharacter)
    body->mpCharacter->PlayAnim(anim, 0, nullptr, 0.0f, FreezeAnimCB, body, 5.0f, 0, AnimSelectedCB, body, 0, 3);
  body->PlayUserAnim(anim, 0, 0, 1, 0, kFreezeBlendRate);
  body->SetFlag(PSF_SETUP_POSE);
  if (body->mpLightState) body->mpLightState->Update(&body->mRenderMtx, 1.0f);
  // The holds come after the animation has been started, because HoldPose updates the character at
  // once and should pose it in the new animation rather than the previous one.
  HoldPose(body->mpCharacter, body->mfFreezeFraction, &body->mRenderMtx, body->mfDeltaTime);
  HoldPose(body->mpHairCharacter, body->mfFreezeFraction, &body->mHairMtx, body->mfDeltaTime);
}

void PersonSim::DJumpToDest(int nargs, int retSlot) {
  PersonSim* body = Body(retSlot, "DJumpToDest");
  // Expects a destination table and a number after the body, with one more argument allowed. A
  // call of another length, or without a table, returns with nil and no message.
  if (!body || (nargs != 3 && nargs != 4)) return;
  const VM::VarType* arg = Arg(nargs, 1);
  VM::VMObject* table = VM::IsTable(arg) ? VM::GetTable(arg) : nullptr;
  if (!table) return;
  V_t dest;
  // The null says that the angle isn't wanted; only the position is taken from the table.
  DScriptMgr::Table2PosAngle(table, &dest, nullptr);
  body->DoJumpToDest(&dest, Number(nargs, 2), 0);
}

void PersonSim::DIsDead(int, int retSlot) {
  // Goes by the state and not by the health, so a body at 0 health that hasn't entered the dead
  // state yet still answers false.
  if (PersonSim* body = Body(retSlot, "DIsDead")) TarnikObject_ReturnBool(retSlot, body->mnState == kStateDead);
}

namespace {

// A table no descriptor file read holds leaves the body with none: said at
// the call, by the name the script wrote.
void SayNoBodyAnimTable(const char* native, u32 table) {
  // Id 0 stands for no table and is passed over in silence. This only reports; both callers go on
  // to make the change whatever the lookup found.
  if (table != 0 && !DescMgr::FindID(int(table), int(Ostvale::Crc32("animtable").GetValue())))
    VM::Error("%s - no animation table %s is in a descriptor file read; the body moves by none\n", native,
              NamesGiven_Show(table).text);
}

}  // namespace

void PersonSim::DChangeHairAnimTable(int nargs, int retSlot) {
  PersonSim* body = BodyKeepingResult(retSlot, "DChangeHairAnimTable");
  if (!body || !body->mpHairCharacter) return;
  int table = int(Payload(nargs, 1));
  // Nil, or no argument, goes back to the table named by the hair's own descriptor, or to 0 when
  // there is no such descriptor.
  if (IsNil(nargs, 1)) table = body->mpHairDesc ? int(body->mpHairDesc->hairAnimDesc.get()) : 0;
  SayNoBodyAnimTable("person:changehairanimtable", u32(table));
  body->mpHairCharacter->ChangeAnimTable(table);
}

void PersonSim::DChangeAnimTable(int nargs, int retSlot) {
  PersonSim* body = BodyKeepingResult(retSlot, "DChangeAnimTable");
  if (!body) return;
  SayNoBodyAnimTable("person:changeanimtable", Payload(nargs, 1));
  body->ChangeAnimTable(int(Payload(nargs, 1)));
}

void PersonSim::DSetAnimationSpeed(int nargs, int retSlot) {
  PersonSim* body = Body(retSlot, "DSetAnimationSpeed");
  if (!body) return;
  // Kept on the body first, so the value is stored even when there is no character to take it now.
  body->mfAnimSpeed = Number(nargs, 1);
  if (body->mpCharacter) body->mpCharacter->SetAnimSpeed(body->mfAnimSpeed);
}

// ---- Callbacks and flags ------------------------------------------------------

void PersonSim::DSetMeleeHitCallback(int nargs, int retSlot) {
  if (PersonSim* body = Body(retSlot, "DSetMeleeHitCallback")) SetCallback(&body->mpMeleeHitCB, nargs, kErrMeleeHitCB);
}

void PersonSim::DSetMagicHitCallback(int nargs, int retSlot) {
  if (PersonSim* body = Body(retSlot, "DSetMagicHitCallback")) SetCallback(&body->mpMagicHitCB, nargs, kErrMagicHitCB);
}

void PersonSim::DSetFumesHitCallback(int nargs, int retSlot) {
  if (PersonSim* body = Body(retSlot, "DSetFumesHitCallback")) SetCallback(&body->mpFumesHitCB, nargs, kErrFumesHitCB);
}

void PersonSim::DSetDeathCallback(int nargs, int retSlot) {
  if (PersonSim* body = Body(retSlot, "DSetDeathCallback")) SetCallback(&body->mpDeathCB, nargs, kErrDeathCB);
}

void PersonSim::DSetHealthChangedCallback(int nargs, int retSlot) {
  if (PersonSim* body = Body(retSlot, "DSetHealthChangedCallback"))
    SetCallback(&body->mpHealthChangedCB, nargs, kErrHealthChangedCB);
}

void PersonSim::DSetNoDie(int nargs, int retSlot) {
  PersonSim* body = Body(retSlot, "DSetNoDie");
  if (!body) return;
  if (!VM::IsBool(Arg(nargs, 1))) return VM::Error("%s", kErrSetNoDie);
  // This flag is one of the three DKill tests before it sets a death type.
  SetFlagTo(body, PSF_NO_DIE, VM::GetBool(Arg(nargs, 1)) != 0);
}

// A zone that is no userdata is said and answers nothing.
void PersonSim::DInZone(int nargs, int retSlot) {
  PersonSim* body = BodyKeepingResult(retSlot, "DInZone");
  if (!body) return;
  if (!VM::IsUserdata(Arg(nargs, 1))) return VM::Error("%s", kErrInZone);
  TarnikObject_ReturnBool(retSlot, body->IsInZone(int(Payload(nargs, 1))) != 0);
}

void PersonSim::DDontRender(int nargs, int retSlot) {
  PersonSim* body = Body(retSlot, "DDontRender");
  if (!body) return;
  if (!VM::IsBool(Arg(nargs, 1))) return VM::Error("%s", kErrDontRender);
  // Goes through SetDontRender instead of setting the flag itself, because that method also
  // switches the drawing of the weapon in slot 1, the head gear and the attached objects.
  body->SetDontRender(VM::GetBool(Arg(nargs, 1)));
}

void PersonSim::DSetInvulnerable(int nargs, int retSlot) {
  // Read through Flag, so a value that isn't a boolean isn't refused here as it is in DSetNoDie.
  if (PersonSim* body = BodyKeepingResult(retSlot, "DSetInvulnerable"))
    SetFlagTo(body, PSF_INVULNERABLE, Flag(nargs, 1));
}

void PersonSim::DSetAllowTurningAnims(int nargs, int retSlot) {
  if (PersonSim* body = BodyKeepingResult(retSlot, "DSetAllowTurningAnims"))
    SetFlagTo(body, PSF_ALLOW_TURNING_ANIMS, Flag(nargs, 1));
}

void PersonSim::DSetHeadTurning(int nargs, int retSlot) {
  if (PersonSim* body = BodyKeepingResult(retSlot, "DSetHeadTurning"))
    SetFlagTo(body, PSF_HEAD_TURNING, Flag(nargs, 1));
}

void PersonSim::DSetRenderInDeathScene(int nargs, int retSlot) {
  // Render reads this flag when it queues the body and adds the death scene bit to both the normal
  // entry and the mirror entry.
  if (PersonSim* body = Body(retSlot, "DSetRenderInDeathScene"))
    SetFlagTo(body, PSF_RENDER_IN_DEATH_SCENE, Flag(nargs, 1));
}

// ---- Looks ----------------------------------------------------------------------

void PersonSim::DSetHairTexture(int nargs, int retSlot) {
  PersonSim* body = Body(retSlot, "DSetHairTexture");
  if (!body) return;
  // A wrong kind is reported, yet the call goes on with whatever number the argument yields.
  // DSetCharTexture works the same way on the body's own character.
  if (!VM::IsNumber(Arg(nargs, 1))) VM::Error("%s", kErrHairTexture);
  if (body->mpHairCharacter) body->mpHairCharacter->ChangeTextureIndex(ToInt(Number(nargs, 1)));
}

void PersonSim::DSetCharTexture(int nargs, int retSlot) {
  PersonSim* body = Body(retSlot, "DSetCharTexture");
  if (!body) return;
  if (!VM::IsNumber(Arg(nargs, 1))) VM::Error("%s", kErrCharTexture);
  if (body->mpCharacter) body->mpCharacter->ChangeTextureIndex(ToInt(Number(nargs, 1)));
}

void PersonSim::DSetTextureColor(int nargs, int retSlot) {
  PersonSim* body = Body(retSlot, "DSetTextureColor");
  if (!body) return;
  if (!VM::IsUserdata(Arg(nargs, 1)) || !VM::IsUserdata(Arg(nargs, 2)) || !VM::IsUserdata(Arg(nargs, 3)) ||
      !VM::IsNumber(Arg(nargs, 4)))
    VM::Error("%s", kErrTextureColor);
  Character* target = body->mpCharacter;
  // Any number other than 0 aims the blend at the hair. If the body has no hair character, the
  // target is then null and nothing is blended; the body isn't used in its place.
  if (Number(nargs, 4) != 0.0f) {
    // RenderCB raises the same flag once it has drawn the new hair beside the old, to let the
    // update drop the old one. Here it goes up without waiting for a draw.
    body->SetFlag(PSF_HAIR_SWAP_PENDING);
    target = body->mpHairCharacter;
  }
  if (target) target->BlendTexture(Payload(nargs, 1), Payload(nargs, 2), Payload(nargs, 3));
}

void PersonSim::DSetAlpha(int nargs, int retSlot) {
  PersonSim* body = BodyKeepingResult(retSlot, "DSetAlpha");
  // Calls the character directly and not PersonSim::SetAlpha, which passes the alpha to the hair
  // as well.
  if (body && body->mpCharacter) body->mpCharacter->SetAlpha(Number(nargs, 1));
}

void PersonSim::DSetScale(int nargs, int retSlot) {
  PersonSim* body = Body(retSlot, "DSetScale");
  if (!body || !body->mpCharacter || nargs < 2) return;
  Character* c = body->mpCharacter;
  const f32 scale = Number(nargs, 1);
  // Left out, this argument reads as nil, so the test below looks at the count first. Its negated
  // comparison also catches NaN, and with 0 and negative times turned away the division further
  // down has a positive divisor.
  const f32 time = Number(nargs, 2);
  // No time to fade over: the scale is taken at once.
  if (nargs == 2 || !(time > 0.0f)) {
    c->mfScale = scale;
    return;
  }
  c->mfTargetScale = scale;
  // The change per unit of time, negative when shrinking: going from 1 to 2 over 4 gives 0.25, and
  // from 2 to 1 over 4 gives -0.25.
  c->mfScaleRate = (scale - c->mfScale) / time;
}

void PersonSim::DSetMeshGroupRender(int nargs, int retSlot) {
  // The group is picked by its texture id, and the switch goes to the skin mesh the character has
  // now. Without one the call has no effect, and nothing is kept for a mesh that arrives later.
  PersonSim* body = BodyKeepingResult(retSlot, "DSetMeshGroupRender");
  if (body && body->mpCharacter && body->mpCharacter->mpSkinMesh)
    body->mpCharacter->mpSkinMesh->SetRenderingGroupWithTexture(Payload(nargs, 1), int(Flag(nargs, 2)));
}

// ---- Body and records -------------------------------------------------------------

void PersonSim::DSwitchCharacter(int nargs, int retSlot) {
  PersonSim* body = BodyKeepingResult(retSlot, "DSwitchCharacter");
  if (!body) return;
  // Held before the change is asked for, so it is already in place if loading finishes during the
  // calls below. An argument that isn't a function clears the callback of an earlier switch.
  VM::HoldObject(&body->mpLoadedCB, FunctionArg(nargs, 2));
  if (!PersonSimMgr::mpMgr) return;
  // A null record means there is nothing to set at this point, and the body keeps its present
  // character.
  if (const CharacterDesc* record = PersonSimMgr::mpMgr->ChangeCharacter(body, int(Payload(nargs, 1))))
    body->SetCharacter(record, 0);
}

void PersonSim::DGetMoveSpeed(int, int retSlot) {
  PersonSim* body = Body(retSlot, "DGetMoveSpeed");
  if (!body) return;
  const V_t& v = body->mvVelocity;
  // The length of the whole velocity, vertical part included: (3, 0, 4) gives 5.
  VM::ReturnNumber(retSlot, std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z));
}

void PersonSim::DContainer(int, int retSlot) {
  PersonSim* body = Body(retSlot, "DContainer");
  // A body without a container leaves the nil that Body wrote.
  if (body && body->mpBodyContainer) VM::ReturnTable(retSlot, body->mpBodyContainer->GetTarnikTable());
}

void PersonSim::DChangeDesc(int nargs, int retSlot) {
  PersonSim* body = BodyKeepingResult(retSlot, "DChangeDesc");
  if (!body) return;
  // Only a "person" record: one of another type is smaller and laid out
  // otherwise. Not found, the body keeps its own.
  const u32 id = Payload(nargs, 1);
  // Looked up by type as well as id, which is what allows the cast. An id of 0, as from a call
  // without the argument, changes nothing and gives no message; the error below is for a name that
  // was given but not found.
  auto* desc = static_cast<const PersonSimDesc*>(DescMgr::FindID(int(id), int(PERSONSIMDESC_TYPE_ID)));
  if (desc)
    body->ChangeDesc(desc);
  else if (id)
    VM::Error("person:changedesc - no person descriptor %s; the body keeps its own.\n", NamesGiven_Show(id).text);
}
