// What scripts do with the blend tree's leaf, masker and transition.
#include <cmath>

#include "anim/AnimTree.h"
#include "tests/anim/BakedAnimRig.h"

namespace {

// The setters return 1, so a caller can tell that the script ran on past the method call. Names
// inside the script reach the methods as script strings, while the functions with a second
// parameter take whatever value the test passes in.
const char* kScript =
    "function setanim(t, a) t:setanim(a) return 1 end\n"
    "function setwalk(t) t:setanim('walk') return 1 end\n"
    "function setnone(t) t:setanim('nosuchanim') return 1 end\n"
    "function pause(t, b) t:setpause(b) return 1 end\n"
    "function loop(t, b) t:setloop(b) return 1 end\n"
    "function speed(t, s) t:setspeed(s) return 1 end\n"
    "function settime(t, s) t:settime(s) return 1 end\n"
    "function gettime(t) return t:gettime() end\n"
    "function getduration(t) return t:getduration() end\n"
    "function setmask(m, k) m:setmask(k) return 1 end\n"
    "function setupper(m) m:setmask('upper') return 1 end\n"
    "function setnomask(m) m:setmask('nosuchmask') return 1 end\n"
    "function start(t, s) t:start(s) return 1 end\n";

VM::VarType Num(float f) {
  VM::VarType v;
  VM::SetNumber(&v, f);
  return v;
}
VM::VarType Bool(bool b) {
  VM::VarType v;
  VM::SetBool(&v, b ? 1 : 0);
  return v;
}
VM::VarType Nil() {
  VM::VarType v;
  VM::SetNil(&v);
  return v;
}
// Animation ids from AnimId are passed this way, which lets a test choose an animation without a
// string in the script.
VM::VarType Ud(u32 id) {
  VM::VarType v;
  VM::SetUserdata(&v, id);
  return v;
}

class AnimTreeScriptTest : public BakedAnimRig {
 protected:
  void SetUp() override {
    BakedAnimRig::SetUp();
    ASSERT_EQ(DScriptMgr::LoadScript(kScript, int(std::strlen(kScript)), "tree.ds"), 1);
    // The tests write poses, so they work on a copy and leave the database's bones as they were.
    pose_ = BoneArray_Clone(DB_GetBones(AnimId("hero")));
    ASSERT_NE(pose_, nullptr);
  }
  void TearDown() override {
    BoneArray_Delete(pose_);
    // Undone before the rig's own teardown, in the reverse order of SetUp.
    AnimTree_ReleaseScriptClasses();
    BakedAnimRig::TearDown();
  }
  BoneArray* pose_ = nullptr;
};

TEST_F(AnimTreeScriptTest, LeafMethodsSetItsAnimationAndPlay) {
  AnimTreeSkelAnim leaf(nullptr, nullptr);
  leaf.SetDestBones(pose_, nullptr, 0, nullptr);
  const VM::VarType t = Table(leaf.GetTarnikTable());

  Call("setanim", {t, Ud(AnimId("wave"))});
  EXPECT_EQ(errors_, "");
  EXPECT_EQ(leaf.anim, DB_GetSkelAnim(AnimId("wave")));
  VM::VarType got = Call("getduration", {t});
  EXPECT_EQ(VM::GetNumber(&got), 2.0f);
  // settime takes a phase: half of a 2-second animation plays from 1 s.
  Call("settime", {t, Num(0.5f)});
  got = Call("gettime", {t});
  EXPECT_EQ(VM::GetNumber(&got), 0.5f);
  ASSERT_EQ(leaf.CalcBones(nullptr, 0), 1);
  // Half a turn's sine and cosine would be 1 and 0; sqrt(0.5) is the sine of 45 degrees, half the
  // angle of a quarter turn.
  EXPECT_NEAR(f32(BoneArray_Bone(pose_, 2)->rot.z), std::sqrt(0.5f), 1e-3f) << "a quarter turn at 1 s";

  Call("pause", {t, Bool(false)});
  Call("loop", {t, Bool(true)});
  Call("speed", {t, Num(3.0f)});
  // Compared as a whole: unpausing must clear the stopped flag that a new leaf starts with, and
  // looping must add only its own.
  EXPECT_EQ(leaf.flags, u32(ANIMLEAF_LOOP));
  EXPECT_EQ(leaf.speed, 3.0f);
  // From phase 0.5 of a 2-second animation, half a second at speed 3 passes the end; at speed 1 it
  // would not. The end flag is set even though the leaf loops.
  leaf.Update(0.5f);
  Call("pause", {t, Bool(true)});
  EXPECT_EQ(leaf.flags, ANIMLEAF_LOOP | ANIMLEAF_STOPPED | ANIMLEAF_ENDED);

  Call("setwalk", {t});
  EXPECT_EQ(leaf.anim, DB_GetSkelAnim(AnimId("walk")));
  EXPECT_EQ(leaf.flags, ANIMLEAF_LOOP | ANIMLEAF_STOPPED) << "the end flag goes with the animation";
  Call("setnone", {t});
  EXPECT_EQ(errors_, "Error, couldn't find animation 'nosuchanim'") << "named as the script wrote it";
  // A failed lookup keeps the animation that was set before, unlike nil, which clears it.
  EXPECT_EQ(leaf.anim, DB_GetSkelAnim(AnimId("walk")));
  // Set by hand to a value other than zero, so that the reset by nil can be seen.
  leaf.phase = 0.7f;
  Call("setanim", {t, Nil()});
  EXPECT_EQ(leaf.anim, nullptr);
  EXPECT_EQ(leaf.phase, 0.0f);
  got = Call("getduration", {t});
  EXPECT_EQ(VM::GetNumber(&got), 0.0f);
}

// A value of another kind is said in the node's own words, and changes nothing.
TEST_F(AnimTreeScriptTest, WrongArgumentsReportTheSyntax) {
  AnimTreeSkelAnim leaf(nullptr, nullptr);
  AnimTreeMasker masker(&leaf, nullptr);
  AnimTreeTransition transition(&masker);
  const VM::VarType l = Table(leaf.GetTarnikTable()), m = Table(masker.GetTarnikTable()),
                    tr = Table(transition.GetTarnikTable());
  const struct {
    const char* function;
    VM::VarType self, arg;
    const char* error;
  } cases[] = {
      {"setanim", l, Num(1), "Error, syntax is treeanim:setanim('animation_name'/nil)"},
      {"pause", l, Num(1), "Error, syntax is treeanim:setpause(true/false)"},
      {"loop", l, Nil(), "Error, syntax is treeanim:setloop(true/false)"},
      {"speed", l, Bool(true), "Error, syntax is treeanim:setspeed(speed)"},
      {"settime", l, Ud(1), "Error, syntax is treeanim:settime(time)"},
      {"setmask", m, Num(2), "Error, syntax is masker:setmask('mask_name')"},
      {"start", tr, Nil(), "Error, syntax is transition:start(time)"},
  };
  // Every message is compared in full, so errors_ must hold only what the latest call reported.
  for (const auto& c : cases) {
    const VM::VarType r = Call(c.function, {c.self, c.arg});
    EXPECT_EQ(errors_, c.error) << c.function;
    EXPECT_EQ(r.type, VM::TYPE_NUMBER) << "the script goes on";
  }
  // None of the refused calls may leave a trace: the leaf still has the flags and the speed it was
  // created with.
  EXPECT_EQ(leaf.flags, u32(ANIMLEAF_STOPPED));
  EXPECT_EQ(leaf.speed, 1.0f);
  // Each class answers its own type and "animtree", no other class's.
  EXPECT_EQ(TarnikObject::GetThis(&m, int(ANIMTREESKELANIM_TYPE_ID)), nullptr);
  // A lookup by the base type finds the masker too, so code that accepts any node need not know
  // its class.
  EXPECT_EQ(TarnikObject::GetThis(&m, int(ANIMTREE_TYPE_ID)), &masker);
  EXPECT_EQ(TarnikObject::GetThis(&tr, int(ANIMTREETRANSITION_TYPE_ID)), &transition);
}

TEST_F(AnimTreeScriptTest, MaskerAndTransitionMethods) {
  AnimTreeSkelAnim a(nullptr, nullptr), b(nullptr, nullptr);
  AnimTreeMasker masker(&a, &b);
  AnimTreeTransition transition(&masker);
  // The transition gets two scratch poses along with the destination. The test made them and
  // deletes them itself at the end.
  BoneArray* scratch[] = {BoneArray_Clone(pose_), BoneArray_Clone(pose_)};
  transition.SetDestBones(pose_, scratch, 2, nullptr);
  const VM::VarType m = Table(masker.GetTarnikTable()), t = Table(transition.GetTarnikTable());

  Call("setupper", {m});
  EXPECT_EQ(errors_, "");
  ASSERT_NE(masker.weights, nullptr);
  // The mask's name becomes one weight per bone: the upper body's bone 2 counts fully and bone 0
  // not at all.
  EXPECT_EQ(masker.weights[2], 1.0f);
  EXPECT_EQ(masker.weights[0], 0.0f);
  Call("setnomask", {m});
  EXPECT_EQ(errors_, "Error, couldn't find mask named 'nosuchmask'") << "named as the script wrote it";
  // An unknown name leaves the earlier mask in place; only nil removes it, together with its
  // weights.
  EXPECT_NE(masker.mask, nullptr);
  Call("setmask", {m, Nil()});
  EXPECT_EQ(masker.mask, nullptr);
  EXPECT_EQ(masker.weights, nullptr);

  Call("start", {t, Num(0.25f)});
  EXPECT_EQ(transition.weight, 0.0f);
  // The rate is the inverse of the duration, 1 / 0.25 = 4 per second, so the weight climbs from 0
  // to 1 in the time the script asked for.
  EXPECT_EQ(transition.rate, 4.0f);
  for (BoneArray* p : scratch) BoneArray_Delete(p);
}

TEST_F(AnimTreeScriptTest, ScriptHoldingADestroyedNodeReadsNil) {
  // Allocated on the heap so that it can be destroyed while the script's table for it still
  // exists.
  auto* leaf = new AnimTreeSkelAnim(nullptr, nullptr);
  const VM::VarType t = Table(leaf->GetTarnikTable());
  delete leaf;
  const VM::VarType r = Call("gettime", {t});
  // The method call fails inside the script, so the result is nil and not a number left from the
  // dead node.
  EXPECT_EQ(r.type, VM::TYPE_NIL);
  EXPECT_NE(errors_.find("could not find Tarnik Object"), std::string::npos) << errors_;
}

}  // namespace
