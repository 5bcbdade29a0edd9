// The "person" script class: the class table, and what the methods do to a
// body, as scripts call them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "anim/character/Character.h"
#include "person/LocoMotion.h"
#include "person/PersonSim.h"
#include "tests/fixtures/ScriptCalls.h"
#include "tests/person/PersonRig.h"

namespace person_script_test {

using scriptcalls::Bool;
using scriptcalls::Num;
using scriptcalls::Ud;

constexpr V_t kAt = {1.0f, 0.0f, 1.0f};
// Written into record "p", so a health change made through the script shows the record's share:
// from 0.5, a gain of 0.5 ends at 1.25 and not at 1.0. A quarter is exact in binary, which keeps
// the sums below free of rounding.
constexpr f32 kAdjustment = 0.25f;
// State numbers as mnState holds them. The tests compare against them after a call, and some write
// kDead into the body directly.
constexpr int kUserAnim = 8;
constexpr int kDead = 9;

// Serves both as the argument that clears a callback and as the answer of Call when the method is
// not in the class table.
VM::VarType Nil() {
  VM::VarType v;
  VM::SetNil(&v);
  return v;
}

// Scripts' own functions, for the callback setters.
void NoOp(int, int) {}

// Firm ground, so that the frame update runs the states it is shown with.
class GroundLoco : public LocoMotion {};

// Fixture around one live body of record "p". A test may destroy the body and create it again in
// the same PersonSim; self_ then has to be taken again, because it refers to the script table of
// the body as it was created.
class PersonScriptTest : public PersonRig {
 protected:
  // The base comes first, since the records, the character and the body all need the managers it
  // brings up. "p" is the record the body starts with; "q" waits for changedesc.
  void SetUp() override {
    PersonRig::SetUp();
    AddCharacters({"hero"});
    PersonSimDesc d = Person();
    d.adjustment = kAdjustment;
    AddPerson("p", d);
    PersonSimDesc other = Person();
    // Differs from the 0x10000000 that Person() sets, so the answer of faction tells which of the
    // two records the body is using.
    other.group = 0x20000000;
    AddPerson("q", other);
    body_ = new PersonSim();
    OutputCapture quiet;
    body_->Create(&kAt, 0.0f, Desc("p"), Char("hero"), 0, 0, 1, 0, 0, 0, 0, nullptr, nullptr, 0);
    delete body_->mpLocoMotion;
    body_->mpLocoMotion = new GroundLoco;
    // Health and maximum start equal at 1.0, the base of the sums in the health tests and of the
    // unchanged-health check in the misuse test.
    body_->mfHealth = body_->mfMaxHealth = 1.0f;
    self_ = scriptcalls::Object(VM::TYPE_TABLE, body_->GetTarnikTable());
  }
  // A test may leave the body destroyed already, hence the check of mbActive. The class table goes
  // after the body that uses it and before the base takes the script side down.
  void TearDown() override {
    if (body_->mbActive) body_->Destroy();
    delete body_;
    PersonSim::DestroyTarnikClass();
    PersonRig::TearDown();
  }

  // The method called on the body with args after it, as a script calls it;
  // its script error, or "", in error_.
  VM::VarType Call(const char* method, std::initializer_list<VM::VarType> args = {}) {
    // Looks the method up in the class table and calls its function directly, with no script in
    // between. CallFromScript is the way that goes through a compiled script.
    VM::VMObject* classTable = body_->GetTarnikClass();
    const VM::VarType* fn = VM::GetTableVar(classTable, RigId(method));
    EXPECT_TRUE(fn && VM::IsFunction(fn)) << method;
    // A gtest ASSERT cannot be used in a function that returns a value, so the failure is recorded
    // by the EXPECT above and the call is left out by hand.
    if (!fn || !VM::IsFunction(fn)) return Nil();
    // The result slot lies far above the arguments, so the two cannot overlap: setscale with a
    // value and a time fills slots 0 to 2 and leaves slot 100 alone.
    const int kResult = 100;
    int n = 0;
    // Slot 0 carries the body's table, as the colon call p:method() would pass it, and the
    // arguments follow from slot 1. n therefore counts self as well.
    VM::maFullStack[n++] = self_;
    for (const VM::VarType& a : args) VM::maFullStack[n++] = a;
    // A marker in the result slot. If the method writes no answer, the caller gets this userdata
    // back, which is how the tests tell "answered nil" from "answered nothing".
    VM::SetUserdata(&VM::maFullStack[kResult], 0xDEADBEEF);
    // The error text is read only if the counter moved during the call, so a message left by an
    // earlier call is not taken for this one's.
    const unsigned before = VM::mnErrors;
    {
      OutputCapture out;
      DScriptMgr::Call(VM::GetFunction(fn), n, kResult);
    }
    error_ = VM::mnErrors != before ? std::string(VM::macError) : std::string();
    return VM::maFullStack[kResult];
  }
  // The same call made from a script, through the call wrapper: the body is
  // the global "body", the arguments globals the script hands on.
  void CallFromScript(const char* method, const std::vector<VM::VarType>& args) {
    // Publishes the body under the global name that the generated call "body:method" looks up, so
    // it must be set before the form runs.
    VM::SetVarTable(RigId("body"), body_->GetTarnikTable());
    ASSERT_TRUE(scriptcalls::LoadForm(std::string("body:") + method, args)) << method;
    const unsigned before = VM::mnErrors;
    {
      OutputCapture quiet;
      DScriptMgr::Call(scriptcalls::kFormRun, 0, -1);
    }
    error_ = VM::mnErrors != before ? std::string(VM::macError) : std::string();
    // The form is dropped after each run because the misuse test loads a new one for every case.
    // The error text has been copied by then.
    scriptcalls::UnloadForm();
  }
  // The function is not locked here, unlike the one in PersonRig::Arm. Whoever stores it must lock
  // it if it is to outlive a garbage collection.
  VM::VarType Fn() {
    VM::VMObject* fn = VM::NewFunction(RigId("scriptprobe"), 0, NoOp, nullptr);
    EXPECT_NE(fn, nullptr);
    return scriptcalls::Object(VM::TYPE_FUNCTION, fn);
  }
  // Runs the body's whole Update for a thirtieth of a second, in contrast to the Frame of
  // PersonMovesRig, which calls the state function alone.
  void Frame() {
    OutputCapture quiet;
    body_->Update(1.0f / 30);
  }

  PersonSim* body_ = nullptr;
  // First argument of every Call. It must be refreshed from GetTarnikTable after each Create.
  VM::VarType self_;
  // Overwritten by every Call and CallFromScript, so it has to be checked before the next call is
  // made. Empty means the call raised no script error.
  std::string error_;
};

// Checks the key and the function's own name separately, as they need not match: gethealth is
// filed with person_health, sethealth with person_gethealth, and maskanim shares person_playanim
// with playanim. Script error output and lookups depend on different halves of a pair, so a tidied
// name would fail here.
TEST_F(PersonScriptTest, TheClassTableHoldsEveryMethodUnderItsShortNameWithItsFunctionName) {
  // "short function" pairs; three function names repeat or swap on purpose.
  const char* kMethods =
      "name person_name position person_position angle person_angle gethealth person_health "
      "sethealth person_gethealth getmaxhealth person_getmaxhealth addmaxhealth person_addmaxhealth "
      "addhealth person_addhealth hide person_hide kill person_kill faction person_faction "
      "playanim person_playanim maskanim person_playanim blendanim person_blendanim "
      "setmeleehitcallback person_setmeleehitcallback setmagichitcallback person_setmagichitcallback "
      "setfumeshitcallback person_setfumeshitcallback setdeathcallback person_setdeathcallback "
      "setnodie person_setnodie inzone person_inzone dontrender person_dontrender freeze person_freeze "
      "freezepose person_freezepose jumptodest person_jumptodest isdead person_isdead sethand person_sethand "
      "setweapon person_setweapon getweapon person_getweapon sethintcomponent person_sethintcomponent "
      "cancelhintcomponent person_cancelhintcomponent sethairstyle person_sethairstyle "
      "sethairtexture person_sethairtexture setheadgear person_setheadgear removeheadgear person_removeheadgear "
      "attachobject person_attachobject detachobject person_detachobject setchartexture person_setchartexture "
      "settexturecolor person_settexturecolor setalpha person_setalpha "
      "changehairanimtable person_changehairanimtable sethealthchangedcallback person_sethealthchangedcallback "
      "changeanimtable person_changeanimtable setinvulnerable person_setinvulnerable "
      "setallowturninganims person_setallowturninganims switchcharacter person_switchcharacter "
      "getmovespeed person_getmovespeed setheadturning person_setheadturning "
      "setrenderindeathscene person_setrenderindeathscene setscale person_setscale "
      "setanimationspeed person_setanimationspeed container person_container changedesc person_changedesc "
      "setmeshgrouprender person_setmeshgrouprender";
  VM::VMObject* table = body_->GetTarnikClass();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table, PersonSim_pClassTable);
  EXPECT_EQ(body_->GetTarnikClass(), table) << "built once";

  std::istringstream words(kMethods);
  std::string name, function;
  int count = 0;
  while (words >> name >> function) {
    SCOPED_TRACE(name);
    ++count;
    const VM::VarType* v = VM::GetTableVar(table, RigId(name.c_str()));
    ASSERT_TRUE(v && VM::IsFunction(v));
    EXPECT_EQ(VM::GetFunctionName(VM::GetFunction(v)), RigId(function.c_str()));
  }
  // Counts the pairs read from the list. Together with the same count taken from the table below,
  // it shows that no unlisted method was added; a new method needs a new pair and both numbers
  // raised.
  EXPECT_EQ(count, 53);
  int entries = 0;
  VM::TableCall(
      table, [](int, VM::VarType*, void* n) { ++*static_cast<int*>(n); }, &entries);
  EXPECT_EQ(entries, 53) << "nothing else in the table";

  // Destroying the class must also clear the global pointer, since TearDown calls
  // DestroyTarnikClass once more after this.
  PersonSim::DestroyTarnikClass();
  EXPECT_EQ(PersonSim_pClassTable, nullptr);
  EXPECT_TRUE(VM::CheckStore());
}

// Covers the step that Call skips: a compiled script finds the methods through the body's own
// table. The value returned is exactly 0.5, which also shows that sethealth stores its number
// without the record's adjustment.
TEST_F(PersonScriptTest, AScriptReachesTheMethodsThroughTheBodysTable) {
  const char* kScript = "function hp(p) p:sethealth(0.5) return p:gethealth() end\n";
  {
    OutputCapture quiet;
    ASSERT_EQ(DScriptMgr::LoadScript(kScript, int(std::strlen(kScript)), "person.ds"), 1);
  }
  std::string error;
  const VM::VarType got = scriptcalls::Call(RigId("hp"), {self_}, &error);
  EXPECT_EQ(error, "");
  ASSERT_TRUE(VM::IsNumber(&got));
  EXPECT_EQ(VM::GetNumber(&got), 0.5f);
}

TEST_F(PersonScriptTest, HealthIsReadAndSetWithoutARangeAndAddedUnderTheMaximum) {
  Call("sethealth", {Num(1.5f)});
  EXPECT_EQ(error_, "");
  EXPECT_EQ(body_->mfHealth, 1.5f) << "the message's range is not enforced";
  VM::VarType got = Call("gethealth");
  EXPECT_EQ(VM::GetNumber(&got), 1.5f);

  // Sets up the sums that follow: the maximum goes from 1.0 to 2.0 while the health stays at 0.5.
  // The next gain gives 0.5 + 0.5 + 0.25 = 1.25, still under the cap.
  body_->mfHealth = 0.5f;
  Call("addmaxhealth", {Num(1.0f)});
  EXPECT_EQ(body_->mfMaxHealth, 2.0f);
  got = Call("getmaxhealth");
  EXPECT_EQ(VM::GetNumber(&got), 2.0f);
  // A gain moves up by the adjustment, a loss down; the maximum caps a gain.
  Call("addhealth", {Num(0.5f)});
  EXPECT_FLOAT_EQ(body_->mfHealth, 1.0f + kAdjustment);
  // Starts above the maximum on purpose. 2.5 + 0.5 is capped to 2.0, which is less than the 2.5
  // before, so the change counts as a loss and the adjustment is taken off: 1.75.
  body_->mfHealth = 2.5f;
  Call("addhealth", {Num(0.5f)});
  EXPECT_FLOAT_EQ(body_->mfHealth, 2.0f - kAdjustment) << "capped at 2, below the health it had";
}

// Separates the two halves of a kill: the health drops in every case, while the move to the dead
// state waits for Update and depends on the attack type and the flags.
TEST_F(PersonScriptTest, KillSetsHealthToZeroAndOnlyANamedDeathTypeKillsAtTheNextUpdate) {
  struct Case {
    const char* what;
    std::vector<VM::VarType> args;
    // Flags set on the fresh body before the kill; dies is the state expected after one Update.
    u64 flags;
    bool dies;
  } cases[] = {
      {"melee", {Ud(PersonSim::ATTACK_MELEE)}, 0, true},
      {"no type", {}, 0, false},
      {"a type outside the list", {Ud(PersonSim::ATTACK_RANGE)}, 0, false},
      {"setnodie", {Ud(PersonSim::ATTACK_MELEE)}, PSF_NO_DIE, false},
      {"invulnerable", {Ud(PersonSim::ATTACK_MELEE)}, PSF_INVULNERABLE, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a newly created body, so that neither a death nor a flag from the case before
    // can decide the result.
    body_->Destroy();
    {
      OutputCapture quiet;
      body_->Create(&kAt, 0.0f, Desc("p"), Char("hero"), 0, 0, 1, 0, 0, 0, 0, nullptr, nullptr, 0);
    }
    delete body_->mpLocoMotion;
    body_->mpLocoMotion = new GroundLoco;
    self_ = scriptcalls::Object(VM::TYPE_TABLE, body_->GetTarnikTable());
    body_->mfHealth = 1.0f;
    body_->SetFlag(c.flags);

    // Call takes an initializer list, which cannot be built from a vector at run time, so the case
    // without an argument needs a branch of its own.
    if (c.args.empty())
      Call("kill");
    else
      Call("kill", {c.args[0]});
    EXPECT_EQ(error_, "");
    // Zero counts as a loss from 1.0, so the adjustment comes off as well and the health ends at
    // -0.25. This holds for the cases that survive too, which shows that low health alone does not
    // bring death.
    EXPECT_FLOAT_EQ(body_->mfHealth, -kAdjustment);
    EXPECT_NE(body_->mnState, kDead) << "not before the update";
    Frame();
    EXPECT_EQ(body_->mnState == kDead, c.dies);
  }
}

// Follows one body through a chain of calls, each step relying on the animation the step before
// left playing, so the order matters.
TEST_F(PersonScriptTest, PlayAnimStartsRestartsOrEndsTheUserAnimation) {
  const u32 a = RigId("a"), b = RigId("b");
  Call("playanim", {Ud(a)});
  EXPECT_EQ(error_, "");
  ASSERT_EQ(body_->mnState, kUserAnim);
  EXPECT_EQ(body_->mnUserAnim, s32(a));
  // With no count given the animation plays once. blendanim differs: it leaves the count at 0.
  EXPECT_EQ(body_->mnUserAnimLoops, 1);

  // Playing already: a request without overwrite is ignored, with it restarts.
  Call("playanim", {Ud(b), Num(2.0f), Bool(false)});
  EXPECT_EQ(body_->mnUserAnim, s32(a));
  Call("playanim", {Ud(b), Num(2.7f), Bool(true)});
  EXPECT_EQ(body_->mnUserAnim, s32(b));
  EXPECT_EQ(body_->mnUserAnimLoops, 2) << "loops truncated";

  // The end callback is kept (locked) also when the state does not change.
  const VM::VarType cb = Fn();
  Call("playanim", {Ud(a), Num(1.0f), Bool(false), cb});
  EXPECT_EQ(body_->mpUserAnimEndCB, VM::GetFunction(&cb));
  EXPECT_EQ(body_->mnUserAnim, s32(b));

  // Without arguments the meaning depends on the state: in the user animation it asks for the end,
  // elsewhere it is a syntax error, as the idle case further down shows.
  Call("playanim");
  EXPECT_EQ(error_, "");
  EXPECT_EQ(body_->mbUserAnimCancel, 1u) << "playanim() ends the user animation";

  // Cleared by hand so that the last check can tell whether the rejected call set it again.
  body_->mbUserAnimCancel = 0;
  body_->ChangeState(PERSON_STATE_IDLE);
  Call("playanim");
  EXPECT_EQ(error_, "Error: Syntax is person:playanim('anim_name', nloops=[0-x], isOverwrite=false, end_cb=nil) ***\n");
  EXPECT_EQ(body_->mbUserAnimCancel, 0u);
  EXPECT_TRUE(VM::CheckStore());
}

TEST_F(PersonScriptTest, BlendAnimMarksTheBlendAlsoWhereTheStateCannotChange) {
  // Written directly instead of through ChangeState, to put the body in the air without running a
  // transition. The call must then leave the state alone and still set the flag.
  body_->mnState = PERSON_STATE_AIR;
  Call("blendanim", {Ud(RigId("a"))});
  EXPECT_EQ(error_, "");
  EXPECT_EQ(body_->mnState, PERSON_STATE_AIR);
  EXPECT_TRUE(body_->TstFlag(PSF_BLEND_ANIM));

  // The flag is still set from the first call. Without clearing it, the check after the second
  // call would prove nothing.
  body_->ClrFlag(PSF_BLEND_ANIM);
  body_->mnState = PERSON_STATE_IDLE;
  Call("blendanim", {Ud(RigId("b")), Num(2.0f)});
  EXPECT_EQ(body_->mnState, kUserAnim);
  EXPECT_EQ(body_->mnUserAnimLoops, 0) << "endless";
  // The blend time of 2 given above arrives as a rate of 15, so the argument is converted and not
  // stored as it stands.
  EXPECT_FLOAT_EQ(body_->mfUserAnimBlendRate, 15.0f);
  EXPECT_TRUE(body_->TstFlag(PSF_BLEND_ANIM));
  // A blend animation is not cancelled by playanim().
  Call("playanim");
  EXPECT_EQ(body_->mbUserAnimCancel, 0u);
}

TEST_F(PersonScriptTest, IsDeadFromTheFirstFrameOfTheDeadStateAndTheAngleInDegrees) {
  VM::VarType got = Call("isdead");
  EXPECT_TRUE(VM::IsBool(&got));
  EXPECT_EQ(VM::GetBool(&got), 0);
  // The state is forced and the death phase held at 0, its start, to show that isdead goes by the
  // state and does not wait for the phase to advance.
  body_->mnState = kDead;
  body_->mnDeathPhase = 0;
  got = Call("isdead");
  EXPECT_EQ(VM::GetBool(&got), 1) << "while the death animation has not ended";

  // The body keeps its angle in radians and the script gets degrees: pi becomes 180, within a
  // small tolerance because pi is itself rounded.
  body_->mfAngle = 3.14159265f;
  got = Call("angle");
  EXPECT_NEAR(VM::GetNumber(&got), 180.0f, 1e-4f);
  got = Call("position");
  ASSERT_TRUE(VM::IsTable(&got));
  EXPECT_EQ(VM::GetNumber(VM::GetTableVar(VM::GetTable(&got), RigId("x"))), kAt.x);
}

// Every case goes through CallFromScript, so the argument checks are met the way a script meets
// them, through the call wrapper and with the true argument count.
TEST_F(PersonScriptTest, MisuseReportsTheMethodsOwnTextAndChangesNothing) {
  struct Case {
    const char* method;
    std::vector<VM::VarType> args;
    // Compared whole, so the differences between the messages matter: some begin "Error:" and
    // others "Error,", and some end without the asterisks.
    const char* text;
  } cases[] = {
      {"sethealth",
       {Bool(true)},
       "Error: Syntax is person:sethealth(float); the value should be in the range of 0.0 to 1.0 ***\n"},
      {"hide", {Num(1.0f)}, "Error: Syntax is person:hide(true/false) ***\n"},
      {"playanim",
       {Num(1.0f)},
       "Error: Syntax is person:playanim('anim_name', nloops=[0-x], isOverwrite=false, end_cb=nil) ***\n"},
      {"blendanim", {Num(1.0f)}, "Error: Syntax is person:blendanim('anim_name', blendtime = 5.0f) \n"},
      {"setmeleehitcallback", {Num(1.0f)}, "Error, syntax is person:setmeleehitcallback(function)\n"},
      {"setmagichitcallback", {Num(1.0f)}, "Error, syntax is person:setmagichitcallback(function)\n"},
      {"setfumeshitcallback", {Num(1.0f)}, "Error, syntax is person:setfumeshitcallback(function)\n"},
      {"setdeathcallback", {Num(1.0f)}, "Error, syntax is person:setdeathcallback(function)\n"},
      {"setnodie", {Num(1.0f)}, "Error, syntax is person:setnodie(true/false)\n"},
      {"inzone", {Num(1.0f)}, "Error, syntax is person:inzone('zone_name')\n"},
      {"dontrender", {Num(1.0f)}, "Error: Syntax is person:dontrender(true/false) ***\n"},
      {"sethairtexture", {Bool(true)}, "Error: Syntax is person:sethairtexture(texture_index) \n"},
      {"setchartexture", {Bool(true)}, "Error: Syntax is person:setchartexture(texture_index) \n"},
      {"settexturecolor",
       {Num(1.0f), Ud(2), Ud(3), Num(0.0f)},
       "Error: Syntax is person:settexturecolor(dst, src, blendrange, ishair) \n"},
      {"sethealthchangedcallback", {Num(1.0f)}, "Error, syntax is person:sethealthchangedcallback(function)\n"},
      // Handed nothing, each says its own text too.
      {"sethealth",
       {},
       "Error: Syntax is person:sethealth(float); the value should be in the range of 0.0 to 1.0 ***\n"},
      {"hide", {}, "Error: Syntax is person:hide(true/false) ***\n"},
      {"blendanim", {}, "Error: Syntax is person:blendanim('anim_name', blendtime = 5.0f) \n"},
      {"setnodie", {}, "Error, syntax is person:setnodie(true/false)\n"},
      {"inzone", {}, "Error, syntax is person:inzone('zone_name')\n"},
      {"dontrender", {}, "Error: Syntax is person:dontrender(true/false) ***\n"},
      {"sethairtexture", {}, "Error: Syntax is person:sethairtexture(texture_index) \n"},
      {"setchartexture", {}, "Error: Syntax is person:setchartexture(texture_index) \n"},
      {"settexturecolor", {}, "Error: Syntax is person:settexturecolor(dst, src, blendrange, ishair) \n"},
      {"sethand",
       {},
       "Error: Expected 2 or 3 parameters! Syntax is person:sethand(left/right_hand, weapon_name, offset) ***\n"},
      {"setweapon",
       {},
       "Error: Expected 1 or 2 parameters! Syntax is person:setweapon(left_hand/right_hand/left_foot/right_foot, "
       "weapon_name) ***\n"},
  };
  // Taken once before the loop and compared once after it. A failure there says that some case
  // changed the body, not which one.
  const u64 flags = body_->mFlags;
  const int state = body_->mnState;
  for (const Case& c : cases) {
    // The argument count is part of the trace because several methods appear twice: "hide1" is the
    // wrong type, "hide0" the empty call.
    SCOPED_TRACE(c.method + std::to_string(c.args.size()));
    CallFromScript(c.method, c.args);
    EXPECT_EQ(error_, c.text);
  }
  EXPECT_EQ(body_->mFlags, flags);
  EXPECT_EQ(body_->mnState, state);
  EXPECT_EQ(body_->mfHealth, 1.0f);
  EXPECT_EQ(body_->mpMeleeHitCB, nullptr);

  // A zone of another kind answers nothing: the result keeps what it held.
  const VM::VarType kept = Call("inzone", {Num(1.0f)});
  EXPECT_EQ(kept.type, VM::TYPE_USERDATA);
  EXPECT_EQ(kept.payload, 0xDEADBEEFu);
}

TEST_F(PersonScriptTest, CallbackSettersHoldTheFunctionLockedUntilNilOrDestroy) {
  const VM::VarType fn = Fn();
  VM::VMObject* object = VM::GetFunction(&fn);
  // The setter has to lock the function itself, since apart from the body only this test's local
  // value refers to it.
  Call("setdeathcallback", {fn});
  EXPECT_EQ(body_->mpDeathCB, object);
  VM::CollectGarbage();
  EXPECT_EQ(VM::GetFunction(&fn), object) << "locked: the collection keeps it";
  Call("setdeathcallback", {Nil()});
  EXPECT_EQ(body_->mpDeathCB, nullptr);

  // The body is destroyed with its callback still set and right after a health change. Destroy
  // must let go of the function, and the store must still be consistent after the flush and a
  // collection.
  Call("sethealthchangedcallback", {fn});
  Call("addhealth", {Num(-0.5f)});
  body_->Destroy();
  EXPECT_EQ(body_->mpHealthChangedCB, nullptr);
  DScriptMgr::Flush();
  VM::CollectGarbage();
  EXPECT_TRUE(VM::CheckStore());
}

// A switch a method keeps is on unless it is nil, false or 0: a number by its
// value (-0 too is 0), and a nil whose slot still holds an earlier word off.
TEST_F(PersonScriptTest, SwitchesAreOffForNilFalseAndZeroAndOnForAnyOtherValue) {
  // The payload is the bit pattern of 1.0f under a nil type. A switch that tested the payload
  // without looking at the type would take this nil for on.
  const VM::VarType staleNil = {VM::TYPE_NIL, 0, 0x3F800000u};
  const struct {
    const char* method;
    u64 flag;
  } switches[] = {
      {"setinvulnerable", PSF_INVULNERABLE},
      {"setallowturninganims", PSF_ALLOW_TURNING_ANIMS},
      {"setheadturning", PSF_HEAD_TURNING},
      {"setrenderindeathscene", PSF_RENDER_IN_DEATH_SCENE},
      {"freeze", PSF_FROZEN},
  };
  const struct {
    const char* shown;
    VM::VarType value;
    // The expected switch position. -0.0 has its sign bit set, so testing a number's bits against
    // zero would wrongly give on; it has to be compared as a float.
    bool on;
  } values[] = {
      {"1", Num(1.0f), true},        {"2", Num(2.0f), true},        {"-0.5", Num(-0.5f), true},
      {"'x'", Ud(RigId("x")), true}, {"true", Bool(true), true},    {"0", Num(0.0f), false},
      {"-0", Num(-0.0f), false},     {"false", Bool(false), false}, {"nil", staleNil, false},
  };
  for (const auto& sw : switches) {
    for (const auto& v : values) {
      SCOPED_TRACE(std::string(sw.method) + "(" + v.shown + ")");
      // Puts the switch in the opposite position first, so a setter that ignores its argument
      // cannot pass by luck.
      Call(sw.method, {Bool(!v.on)});
      Call(sw.method, {v.value});
      EXPECT_EQ(body_->TstFlag(sw.flag), v.on);
    }
  }
  Call("freeze", {Bool(false)});
}

TEST_F(PersonScriptTest, FlagsScaleAndRecordsFollowTheirMethods) {
  Call("setnodie", {Bool(true)});
  Call("setinvulnerable", {Bool(true)});
  Call("setheadturning", {Bool(false)});
  EXPECT_TRUE(body_->TstFlag(PSF_NO_DIE));
  EXPECT_TRUE(body_->TstFlag(PSF_INVULNERABLE));
  EXPECT_FALSE(body_->TstFlag(PSF_HEAD_TURNING));
  Call("freeze", {Bool(true)});
  EXPECT_TRUE(body_->TstFlag(PSF_FROZEN | PSF_POSE_LOCKED));
  Call("freeze", {Bool(false)});
  // freeze drives two flags, so both have to be off again; each is tested on its own here.
  EXPECT_FALSE(body_->TstFlag(PSF_FROZEN) || body_->TstFlag(PSF_POSE_LOCKED));

  // A fade over a time; no time, or none left, takes the scale at once.
  Character* c = body_->mpCharacter;
  ASSERT_NE(c, nullptr);
  // From scale 1 to 2 in half a second gives a rate of (2 - 1) / 0.5 = 2. The current scale stays
  // at 1 because no update runs in between.
  Call("setscale", {Num(2.0f), Num(0.5f)});
  EXPECT_EQ(c->mfScale, 1.0f);
  EXPECT_EQ(c->mfTargetScale, 2.0f);
  EXPECT_FLOAT_EQ(c->mfScaleRate, 2.0f);
  // Removes the rate of the fade above before the immediate changes are tried. A time of 0 put
  // through the same division would give an infinite rate, which the isfinite check would catch.
  c->mfScaleRate = 0.0f;
  for (f32 time : {0.0f, -1.0f}) {
    Call("setscale", {Num(3.0f), Num(time)});
    EXPECT_EQ(c->mfScale, 3.0f);
    EXPECT_TRUE(std::isfinite(c->mfScaleRate));
    // Back to 1 so that the second time, -1, has to move the scale itself instead of finding it at
    // 3 already.
    c->mfScale = 1.0f;
  }
  Call("setscale", {Num(0.5f)});
  EXPECT_EQ(c->mfScale, 0.5f);

  // Only a "person" record replaces the descriptor.
  const PersonSimDesc* own = body_->mpDesc;
  // "hero" exists, but as a character. The name alone is therefore not enough; the record's type
  // has to match as well.
  Call("changedesc", {Ud(RigId("hero"))});
  EXPECT_EQ(body_->mpDesc, own) << "a character record is not a person";
  Call("changedesc", {Ud(RigId("nosuchrecord"))});
  EXPECT_EQ(body_->mpDesc, own);
  // Shared by both messages below. The longer one runs to a little over 100 characters, so it
  // fits; a longer text would be cut off and the exact comparison would fail.
  char said[128];
  std::snprintf(said, sizeof said, "person:changedesc - no person descriptor 0x%08X; the body keeps its own.\n",
                RigId("nosuchrecord"));
  EXPECT_NE(error_.find(said), std::string::npos) << "a name not found is said: " << error_;
  Call("changedesc", {Ud(RigId("q"))});
  EXPECT_EQ(body_->mpDesc, Desc("q"));
  error_.clear();
  Call("changeanimtable", {Ud(RigId("nosuchtable"))});
  std::snprintf(said, sizeof said,
                "person:changeanimtable - no animation table 0x%08X is in a descriptor file read; the body moves by "
                "none\n",
                RigId("nosuchtable"));
  EXPECT_EQ(error_, said) << "a table not found is said";
  VM::VarType got = Call("faction");
  // The group of "q", so the new record is already in effect for what scripts read, not just
  // stored in mpDesc.
  EXPECT_EQ(VM::GetUserdata(&got), 0x20000000u);

  got = Call("container");
  ASSERT_NE(body_->mpBodyContainer, nullptr);
  EXPECT_EQ(VM::GetTable(&got), body_->mpBodyContainer->GetTarnikTable());
  // A 3-4-5 triangle: the speed is the length of the velocity, sqrt(9 + 16) = 5, exact in floating
  // point.
  body_->mvVelocity = {3.0f, 0.0f, 4.0f};
  got = Call("getmovespeed");
  EXPECT_EQ(VM::GetNumber(&got), 5.0f);
}

// The methods that answer nothing leave the caller's result as it was; the
// rest answer nil.
TEST_F(PersonScriptTest, MethodsThatAnswerNothingLeaveTheResultAsItWas) {
  struct Case {
    const char* method;
    VM::VarType arg;
    // True where the method writes nil over the marker Call left in the result slot, false where
    // the marker must survive.
    bool answers;
  } cases[] = {
      {"setalpha", Num(0.5f), false},
      {"changehairanimtable", Nil(), false},
      {"changeanimtable", Ud(0), false},
      {"setinvulnerable", Bool(false), false},
      {"setallowturninganims", Bool(true), false},
      {"setheadturning", Bool(true), false},
      {"changedesc", Ud(RigId("p")), false},
      {"setmeshgrouprender", Ud(1), false},
      {"setnodie", Bool(false), true},
      {"setrenderindeathscene", Bool(false), true},
  };
  for (const Case& c : cases) {
    // setmeshgrouprender is given a second argument, which the one-argument table has no room for.
    // The std::string makes this a comparison of text instead of pointers.
    const VM::VarType got =
        c.method == std::string("setmeshgrouprender") ? Call(c.method, {c.arg, Ud(2)}) : Call(c.method, {c.arg});
    EXPECT_EQ(got.type, c.answers ? VM::TYPE_NIL : VM::TYPE_USERDATA) << c.method;
    EXPECT_EQ(error_, "") << c.method;
  }
  const VM::VarType got = Call("switchcharacter", {Ud(RigId("hero")), Nil()});
  EXPECT_EQ(got.type, VM::TYPE_USERDATA);
  EXPECT_EQ(got.payload, 0xDEADBEEFu);
}

// Uses the "plainbody" archetype because its message probe records what the container is sent; the
// "personbody" of the other tests has a trigger and a heat component instead.
TEST_F(PersonScriptTest, BodyRequestsReachTheContainerTheStatesAndThePose) {
  PersonSimDesc plain = Person();
  plain.archetype = RigId("plainbody");
  AddPerson("plain", plain);
  body_->Destroy();
  {
    OutputCapture quiet;
    // The locomotion Create makes can stay this time, as this test runs no Update.
    body_->Create(&kAt, 0.0f, Desc("plain"), Char("hero"), 0, 0, 1, 0, 0, 0, 0, nullptr, nullptr, 0);
  }
  self_ = scriptcalls::Object(VM::TYPE_TABLE, body_->GetTarnikTable());
  ASSERT_NE(body_->mpBodyContainer, nullptr);

  // Drops whatever was recorded before this point, so that the two entries checked are those of
  // the two hide calls: hiding stops the container, showing starts it again.
  ComponentRig_Messages().clear();
  Call("hide", {Bool(true)});
  Call("hide", {Bool(false)});
  ASSERT_EQ(ComponentRig_Messages().size(), 2u);
  EXPECT_EQ(ComponentRig_Messages()[0].msg, u32(PERSON_MSG_STOP));
  EXPECT_EQ(ComponentRig_Messages()[1].msg, u32(PERSON_MSG_START));

  Call("dontrender", {Bool(true)});
  EXPECT_TRUE(body_->GetDontRenderFlag());
  VM::VarType got = Call("inzone", {Ud(RigId("water"))});
  EXPECT_TRUE(VM::IsBool(&got)) << "false without a zone list";
  EXPECT_EQ(VM::GetBool(&got), 0);

  // A destination jump wants the table and the height; fewer does nothing.
  const V_t dest = {5.0f, 1.0f, -2.0f};
  const VM::VarType where = scriptcalls::Object(VM::TYPE_TABLE, DScriptMgr::PosAngle2Table(&dest, 0.0f));
  Call("jumptodest", {where});
  EXPECT_EQ(body_->mnState, PERSON_STATE_IDLE);
  Call("jumptodest", {where, Num(2.0f)});
  EXPECT_EQ(body_->mnState, PERSON_STATE_JUMP);
  EXPECT_EQ(body_->mbJumpToDest, 1u);
  EXPECT_EQ(body_->mvJumpDest.x, 5.0f);
  EXPECT_EQ(body_->mvJumpDest.z, -2.0f);
  EXPECT_EQ(body_->mfJumpHeight, 2.0f);

  // Leaves the jump first, so that freezepose starts its user animation from idle.
  body_->ChangeState(PERSON_STATE_IDLE);
  Call("freezepose", {Ud(RigId("a")), Num(0.5f)});
  EXPECT_EQ(error_, "");
  EXPECT_EQ(body_->mnState, kUserAnim);
  EXPECT_EQ(body_->mnUserAnimLoops, 1);
  EXPECT_EQ(body_->mfUserAnimBlendRate, 5.0f);
  EXPECT_TRUE(body_->TstFlag(PSF_POSE_LOCKED) && body_->TstFlag(PSF_FROZEN) && body_->TstFlag(PSF_SETUP_POSE));
  // The fraction is kept on the body and also handed to the character, which is why the same 0.5
  // is checked in both places.
  EXPECT_EQ(body_->mfFreezeFraction, 0.5f);
  EXPECT_EQ(body_->mpCharacter->mbFrozen, 1);
  EXPECT_EQ(body_->mpCharacter->mfFrozenTime, 0.5f);
}

// The PersonSim object and the script table in self_ outlast Destroy here, as a script may still
// hold the table of a body that is gone.
TEST_F(PersonScriptTest, AMethodOnADestroyedBodyDoesNothingAndAnswersNil) {
  body_->Destroy();
  for (const char* method : {"gethealth", "name", "isdead", "container"}) {
    SCOPED_TRACE(method);
    const VM::VarType got = Call(method);
    // Nil has to be written as an answer: had the method just returned, the userdata marker from
    // Call would still be in the slot.
    EXPECT_EQ(got.type, VM::TYPE_NIL);
  }
  Call("sethealth", {Num(0.25f)});
  EXPECT_NE(body_->mfHealth, 0.25f);
}

}  // namespace person_script_test
