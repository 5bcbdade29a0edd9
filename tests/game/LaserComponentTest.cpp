// The laser over a physics world of keyframed spheres: its length and hit
// effect with nothing in reach, decals along a sweep, reflections between
// two mirrors, and switching it off.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/BigEndian.h"
#include "entity/ArchetypeMgr.h"
#include "game/types/LaserComponent.h"
#include "person/PersonSimMgr.h"
#include "render/DecalMgr.h"
#include "sdk/os/OSMemory.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/game/BallRig.h"
#include "tests/person/PersonRig.h"

namespace laser_test {

// The radius has to be a string literal, because it is joined to the literals on either side.
#define SPHERE(radius)                                                                      \
  R"(<component name="b" type="physicaldynamicshape"><bool name="isactive" value="true"/>)" \
  R"(<float name="radius" value=")" radius R"("/><float name="mass" value="1"/></component>)"

// "sparks" is the hit effect and carries a probe so that the tests can read what it is sent. In
// "mirror" the sphere is component 0 and the material table component 1, the order MirrorsReflect
// depends on. The "placeholder" item is the word it overwrites.
const char* kLaserXml =
    "<archetypes name=\"laser\">"
    R"(<archetype name="emitter"><component name="l" type="laser"><bool name="isactive" value="true"/>)"
    R"(<crc32 name="startmessage" value="lon"/><crc32 name="stopmessage" value="loff"/>)"
    R"(<crc32 name="decaltexture" value="scorch"/><float name="decalsize" value="0.5"/>)"
    R"(<float name="decaldist" value="1"/><crc32 name="particles" value="sparks"/>)"
    R"(<crc32 name="spottexture" value="glow"/><float name="minspotsize" value="0.1"/>)"
    R"(<float name="maxspotsize" value="1"/><float name="spotscaledist" value="10"/>)"
    R"(<float name="range" value="50"/></component></archetype>)"
    R"(<archetype name="sparks"><component name="p" type="messageprobe"/></archetype>)"
    R"(<archetype name="wall">)" SPHERE("100") "</archetype>"
    R"(<archetype name="mirror">)" SPHERE("2") R"(<component name="m" type="materialproperties">)"
    R"(<multilist name="materialproperties" numlists="4" numitems="1">)"
    R"(<mllist type="crc32"><mlitem value="placeholder"/></mllist>)"
    R"(<mllist type="crc32"><mlitem value="reflect"/></mllist>)"
    R"(<mllist type="float"><mlitem value="0"/></mllist>)"
    R"(<mllist type="crc32"><mlitem value="yes"/></mllist>)"
    "</multilist></component></archetype></archetypes>";

constexpr float kStep = 1.0f / 60;

// The reflective material has an identifier no word of ours names: it goes
// into the mirror's table once the archetypes are read.
void MirrorsReflect() {
  // Needs the archetypes to be loaded, since the result of Find is used unchecked, and runs before
  // a mirror is made.
  const ArchetypeComponent* table = ArchetypeMgr::Find(int(RigId("mirror")))->components[1];
  // The stored parameter address is a big-endian console address, so it is read in that order and
  // then turned into a host pointer.
  auto* block = static_cast<u8*>(OS_FromConsole(BE_Read<u32>(table->params)));
  // Item 0 of list 0 in a table of four lists. The index counts words, hence the factor of 4 for
  // the byte offset.
  BE_Write<u32>(block + 4 * ComponentMultilist_Word(0, 0, 4), LaserComponent::kReflectMaterial);
}
// What the laser sends its hit effect. The emitter itself is switched by "lon" and "loff".
const u32 kStart = RigId("start"), kStop = RigId("stop");

class LaserTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(BallRig_Up());
    OutputCapture quiet;
    PersonSimMgr::Create();
    DecalMgr::Create();
    ComponentRig_Archetypes(kLaserXml);
    MirrorsReflect();
  }
  // Containers are released while the decal, person and physics managers still exist, then those
  // go in reverse order of creation.
  void TearDown() override {
    for (ComponentContainer* c : made_) c->Release();
    made_.clear();
    DecalMgr::Destroy();
    PersonSimMgr::Destroy();
    BallRig_Down();
  }

  // Walls and mirrors keep identifier 0, the same one LastToHitEffect looks for. That causes no
  // mix-up because they carry no probe.
  ComponentContainer* Make(const char* archetype, float x, float y, float z, int id = 0) {
    ComponentContainer* c = ComponentRig_Make(archetype, id);
    if (!c) return nullptr;
    BallRig_Place(c, x, y, z);
    made_.push_back(c);
    return c;
  }
  // The emitter at the place, looking along +z.
  LaserComponent* Emitter(float x, float y, float z) {
    // Identifier 1 keeps the emitter apart from the hit effect, which is found under 0.
    ComponentContainer* c = Make("emitter", x, y, z, 1);
    return c ? static_cast<LaserComponent*>(c->GetComponentByType(int(LaserComponent::TYPE_ID))) : nullptr;
  }
  static int Decals() {
    int n = 0;
    // Decals are counted per slot, so the total is the sum over the slots.
    for (int s = 0; s < DECAL_SLOTS; ++s) n += DecalMgr::mpMgr->count[s];
    return n;
  }
  // The last message the hit effect received, or 0.
  static u32 LastToHitEffect() {
    u32 last = 0;
    for (const RigMessage& m : ComponentRig_Messages())
      if (m.container == 0) last = m.msg;
    return last;
  }

  std::vector<ComponentContainer*> made_;
};

TEST_F(LaserTest, ABeamReachingNothingIsFullLengthAndStopsItsHitEffect) {
  LaserComponent* l = Emitter(0, 5, 0);
  ASSERT_NE(l, nullptr);
  ASSERT_NE(l->GetHitEffect(), nullptr);
  // Checked before the first world step: the effect is made together with the laser and told to
  // stop right away.
  EXPECT_EQ(LastToHitEffect(), kStop) << "stopped once made";
  BallRig_World(kStep, 2);
  EXPECT_TRUE(l->IsOn());
  EXPECT_FALSE(l->IsHitting()) << "so no spot";
  EXPECT_FLOAT_EQ(l->GetLength(), 50.0f);
  EXPECT_EQ(Decals(), 0);
  EXPECT_EQ(LastToHitEffect(), kStop);
  EXPECT_EQ(l->GetReflected(), nullptr);
}

TEST_F(LaserTest, ASweepAcrossAWallLeavesADecalPerStepOfDecalDistAndOneOnEveryNewHit) {
  Make("wall", 0, 5, 110);  // nearly flat where the beam meets it, at z = 10
  // The wall's sphere reaches only 100 to either side, so from x = -150 the beam passes it and the
  // sweep begins without a hit.
  LaserComponent* l = Emitter(-150, 5, 0);
  ASSERT_NE(l, nullptr);
  ComponentContainer* c = l->GetContainer();
  BallRig_World(kStep, 2);
  ASSERT_FALSE(l->IsHitting());
  std::vector<int> decals;
  // The first hit at 0 leaves a decal. 0.4 and 0.8 are within 1 unit of it, 1.2 is not and leaves
  // the second, 1.6 and 2.0 are within 1 of that, and 2.4 leaves the third.
  for (float x : {0.0f, 0.4f, 0.8f, 1.2f, 1.6f, 2.0f, 2.4f}) {
    BallRig_Place(c, x, 5, 0);
    BallRig_World(kStep);
    ASSERT_TRUE(l->IsHitting()) << x;
    decals.push_back(Decals());
  }
  EXPECT_EQ(decals, (std::vector<int>{1, 1, 1, 2, 2, 2, 3})) << "at 0, then past 1 unit from the last";
  EXPECT_NEAR(l->GetLength(), 10.0f, 0.05f);
  EXPECT_EQ(LastToHitEffect(), kStart);
  const Mtx_t& at = l->GetHitEffect()->local;
  EXPECT_NEAR(at.m[14], 10.0f, 0.05f) << "the hit effect sits on the hit point";
  // The normal points back at the emitter, along -z, and the effect's z axis is laid along it.
  EXPECT_NEAR(at.m[10], -1.0f, 0.01f) << "facing along the normal";

  // Leaves the wall for one step, so that the return counts as a new hit. The distance to the last
  // decal is then zero, and distance alone would add none.
  BallRig_Place(c, -150, 5, 0);
  BallRig_World(kStep);
  EXPECT_EQ(LastToHitEffect(), kStop);
  BallRig_Place(c, 2.4f, 5, 0);
  BallRig_World(kStep);
  EXPECT_EQ(Decals(), 4) << "a new hit, on the last decal's very spot";
}

TEST_F(LaserTest, TwoFacingMirrorsGiveAtMostFourReflectedBeams) {
  // The mirrors have radius 2, so their facing surfaces are at z = 8 and z = -8. The first beam is
  // 8 long and each reflected one crosses the 16 between them.
  Make("mirror", 0, 5, 10);
  Make("mirror", 0, 5, -10);
  LaserComponent* l = Emitter(0, 5, 0);
  ASSERT_NE(l, nullptr);
  BallRig_World(kStep, 3);
  int depth = 0;
  // Each reflected beam is a laser of its own that holds the next one, so following the chain to
  // null counts the reflections.
  for (LaserComponent* r = l->GetReflected(); r; r = r->GetReflected()) {
    ++depth;
    EXPECT_EQ(r->GetDepth(), depth);
    EXPECT_NEAR(r->GetLength(), 16.0f, 0.05f) << "from one mirror to the other";
    // Odd depths run toward -z and even ones toward +z, since each mirror turns the beam round.
    EXPECT_NEAR(r->GetMatrix()->m[10], depth % 2 ? -1.0f : 1.0f, 1e-3f) << "turned back";
  }
  EXPECT_EQ(depth, LaserComponent::kMaxDepth);
  EXPECT_NEAR(l->GetLength(), 8.0f, 0.05f);

  // Entry 0 is the mirror at z = 10, the one the emitter's beam meets first. The entry is erased
  // as well, so that TearDown does not release it a second time.
  made_[0]->Release();  // the first mirror goes: nothing reflects the beam
  made_.erase(made_.begin());
  BallRig_World(kStep, 2);
  EXPECT_EQ(l->GetReflected(), nullptr);
}

TEST_F(LaserTest, SwitchedOffTheHitEffectStopsTheNextFrameAndTheRecordReadsZero) {
  Make("wall", 0, 5, 110);
  LaserComponent* l = Emitter(0, 5, 0);
  ASSERT_NE(l, nullptr);
  BallRig_World(kStep, 2);
  ASSERT_EQ(LastToHitEffect(), kStart);
  EXPECT_EQ(ComponentRig_Save(l->GetContainer()), std::vector<u8>({0, 0, 0, 1}));
  // Sent while the beam is on the wall, so the hit effect is running and has to be stopped by the
  // next step.
  l->GetContainer()->SendMsg(int(RigId("loff")), 0);
  BallRig_World(kStep);
  EXPECT_EQ(LastToHitEffect(), kStop);
  EXPECT_FALSE(l->IsHitting());
  EXPECT_EQ(ComponentRig_Save(l->GetContainer()), std::vector<u8>({0, 0, 0, 0}));
  // Any value but 0 is read as on: 2 works although a save writes 1.
  ComponentRig_Load(l->GetContainer(), {0, 0, 0, 2});
  EXPECT_TRUE(l->IsOn());
  ComponentRig_Reset(l->GetContainer());
  EXPECT_TRUE(l->IsOn()) << "\"isactive\"";
}

// A person between the beam and a mirror.
class LaserPersonTest : public PersonRig {
 protected:
  // The person and character are registered before the person manager is created. The physics
  // world is created here directly, because this fixture is built on PersonRig and not on
  // BallRig_Up.
  void SetUp() override {
    PersonRig::SetUp();
    PersonSimDesc tall = Person();
    tall.proxyLength = 1.0f;
    AddPerson("tall", tall);
    AddCharacters({"char0"});
    OutputCapture quiet;
    HavokPhysics::Init();
    HavokPhysics::Create(5000.0f, -9.8f);
    PersonSimMgr::Create();
    ASSERT_NE(PersonSimMgr::mpMgr, nullptr);
    ComponentRig_Archetypes(kLaserXml);
    MirrorsReflect();
  }
  // The containers go first and the physics last, after the person rig has been taken down.
  void TearDown() override {
    for (ComponentContainer* c : made_) c->Release();
    made_.clear();
    PersonRig::TearDown();
    HavokPhysics::Destroy();
    HavokPhysics::Quit();
  }
  // Everything stands at x = 0 and height 1, so the beam along z meets the mirror and the person
  // head on.
  ComponentContainer* Make(const char* archetype, float z, int id) {
    ComponentContainer* c = ComponentRig_Make(archetype, id);
    if (c) BallRig_Place(c, 0, 1, z);
    if (c) made_.push_back(c);
    return c;
  }
  std::vector<ComponentContainer*> made_;
};

TEST_F(LaserPersonTest, APersonStopsTheBeamAndNeverReflectsIt) {
  Make("mirror", 10, 0);
  ComponentContainer* emitter = Make("emitter", 0, 1);
  ASSERT_NE(emitter, nullptr);
  auto* l = static_cast<LaserComponent*>(emitter->GetComponentByType(int(LaserComponent::TYPE_ID)));
  BallRig_World(kStep, 2);
  // Without this check the missing reflection at the end would prove nothing about the person.
  ASSERT_NE(l->GetReflected(), nullptr) << "the mirror alone reflects";

  PersonSimMgr::PersonSimCreateParams p;
  p.Init(0, int(RigId("tall")), int(RigId("char0")), 0, 0, 1, 0, 0, 0, nullptr, nullptr);
  // Between the emitter at z = 0 and the mirror's near surface at z = 8, so the beam reaches the
  // person first.
  const V_t at = {0, 0, 5};
  PersonSim* body = PersonSimMgr::mpMgr->GetPersonSimNonPhysical(&at, 0.0f, p);
  ASSERT_NE(body, nullptr);
  BallRig_World(kStep, 2);
  EXPECT_TRUE(l->IsHitting());
  EXPECT_NEAR(l->GetLength(), 5.0f, 0.05f) << "where the person stands";
  // The reflected beam that existed before the person appeared must be gone, not merely left
  // unchanged.
  EXPECT_EQ(l->GetReflected(), nullptr);
}

}  // namespace laser_test

#undef SPHERE
