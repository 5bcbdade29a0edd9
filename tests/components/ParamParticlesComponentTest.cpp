// The parametric emitter: the life of one-shot and recycling emitters (who is
// visible when, stop and restart, the done message), where particles start,
// their colour over the life, the position list, what is saved, and emitters
// that can bear no particle.
#include <cmath>
#include <vector>

#include "components/ParamParticlesComponent.h"
#include "core/Matrix.h"
#include "core/SysRand.h"
#include "render/Elmvar.h"
#include "script/VM.h"
#include "tests/components/ComponentTestRig.h"
#include "tests/fixtures/ScriptCalls.h"

namespace param_particles_component_test {

namespace {

// Each emitter gets a probe, so that its done message can be counted, and the same start, stop and
// done messages. The extra text goes in last, after the common lifetime of 1 and speed of 2, so an
// archetype such as "looping" carries a second lifetime entry.
#define EMITTER(name, max, rate, extra)                                                       \
  "<archetype name=\"" name                                                                   \
  "\"><component name=\"p\" type=\"messageprobe\"/>"                                          \
  "<component name=\"e\" type=\"paramparticles\"><crc32 name=\"startmessage\" value=\"go\"/>" \
  "<crc32 name=\"stopmessage\" value=\"halt\"/><crc32 name=\"donemessage\" value=\"done\"/>"  \
  "<int name=\"max\" value=\"" max "\"/><float name=\"birthrate\" value=\"" rate              \
  "\"/>"                                                                                      \
  "<float name=\"lifetime\" value=\"1\"/><float name=\"speed\" value=\"2\"/>" extra "</component></archetype>"

// With max 10 and rate 10 a particle is born every 0.1 s and the last one at 0.9 s, which the
// expected masks below build on. "empty" and "barren" each have a zero where a particle needs a
// count or a rate, and "flood" has far more births than records.
const char* kXml = "<archetypes name=\"particles\">" EMITTER("oneshot", "10", "10", "") EMITTER(
    "looping", "10", "10", "<bool name=\"recycle\" value=\"true\"/><float name=\"lifetime\" value=\"3\"/>")
    EMITTER("active", "10", "10", "<bool name=\"recycle\" value=\"true\"/><bool name=\"isactive\" value=\"true\"/>")
        EMITTER("ring", "50", "100", "<vector name=\"area\" value=\"1 2 0\"/><bool name=\"boundary\" value=\"true\"/>")
            EMITTER("sprayed", "20", "100", "<vector name=\"spread\" value=\"1 1 1\"/>")
                EMITTER("tinted", "10", "10",
                        "<color name=\"color1\" value=\"255 0 0 255\"/>"
                        "<color name=\"color2\" value=\"0 255 0 128\"/><color name=\"color3\" value=\"0 0 255 0\"/>"
                        "<color name=\"color4\" value=\"10 20 30 40\"/>")
                    EMITTER("flat", "10", "10",
                            "<float name=\"size_w\" value=\"0.5\"/><float name=\"size_h\" value=\"0.25\"/>")
                        EMITTER("facing", "10", "10",
                                "<float name=\"size_w\" value=\"0.5\"/><float name=\"size_h\" value=\"0.25\"/>"
                                "<bool name=\"billboard\" value=\"true\"/>")
                            EMITTER("empty", "0", "10", "<bool name=\"recycle\" value=\"true\"/>")
                                EMITTER("barren", "10", "0", "<bool name=\"recycle\" value=\"true\"/>")
                                    EMITTER("flood", "1000", "1e9",
                                            "<bool name=\"recycle\" value=\"true\"/><vector name=\"area\" value=\"1 1 "
                                            "1\"/>") "</archetypes>";

const int kGo = int(RigId("go")), kHalt = int(RigId("halt"));
const u32 kDone = RigId("done");
// Half the 0.1 s between births, so odd steps end midway between two births, where rounding cannot
// change which particles are visible.
constexpr float kDt = 0.05f;

class ParamParticlesTest : public ComponentTypeTest {
 protected:
  ParamParticlesTest() : ComponentTypeTest(kXml) {}
  void SetUp() override {
    ComponentTypeTest::SetUp();
    // A fixed seed makes the random start places and velocities the same on each run.
    SysRand_Seed(7);
  }

  // Tests that keep several emitters alive at once pass a different id for each.
  ParamParticlesComponent* Make(const char* archetype, int id = 1) {
    OutputCapture quiet;
    return Of<ParamParticlesComponent>(ComponentRig_Make(archetype, id));
  }
  // Indices of the visible particles, as a bit mask.
  static u32 Visible(const ParamParticlesComponent* e) {
    // One bit per particle, so this serves emitters of at most 32 particles. The ring, with 50, is
    // counted through View directly.
    u32 mask = 0;
    ParticleView v;
    for (int i = 0; i < e->Count(); ++i)
      if (e->View(i, &v)) mask |= 1u << i;
    return mask;
  }
  static int VisibleCount(const ParamParticlesComponent* e) { return __builtin_popcount(Visible(e)); }
  // The mask of i with 0.1 i < t < 0.1 i + 1.
  static u32 Expected(float t) {
    // Particle i is born at 0.1 i and lives one second. At t = 0.55 particles 0 to 5 are visible,
    // mask 0x3F; at t = 1.25 the first three have ended and 3 to 9 remain, mask 0x3F8.
    u32 mask = 0;
    for (int i = 0; i < 10; ++i)
      if (0.1f * i < t && t < 0.1f * i + 1.0f) mask |= 1u << i;
    return mask;
  }
};

TEST_F(ParamParticlesTest, OneShotShowsEachParticleForItsLifeThenDiesWithTheDoneMessage) {
  ParamParticlesComponent* e = Make("oneshot");
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->IsDead());
  EXPECT_FALSE(e->IsOn());
  e->GetContainer()->SendMsg(kGo, 0);
  EXPECT_FALSE(e->IsDead());
  float t = 0.0f;
  int diedAt = -1;
  // The limit of 2.2 s ends the loop even if the emitter never dies; diedAt then stays -1 and
  // fails the time check below.
  for (int step = 1; step <= 44 && diedAt < 0; ++step) {
    ComponentRig_Step(kDt);
    t += kDt;
    // Midway between births, away from the edges of a life.
    if (step % 2 == 1) {
      EXPECT_EQ(Visible(e), Expected(t)) << "at " << t;
    }
    // The done message and the dead state have to appear in the same step: before the message the
    // emitter must not be dead, and with it it must be.
    if (Count(e->GetContainer(), kDone) > 0) {
      diedAt = step;
      EXPECT_TRUE(e->IsDead());
    } else {
      EXPECT_FALSE(e->IsDead()) << "at " << t;
    }
  }
  // One second of births (10 / 10) plus one second of life. The last particle, born at 0.9 s, is
  // gone by 1.9 s, so the emitter outlasts its last visible particle by about 0.1 s.
  EXPECT_NEAR(diedAt * kDt, 2.0f, kDt * 1.01f);
  // Further updates of a dead emitter must not send the message again.
  ComponentRig_Step(kDt, 5);
  EXPECT_EQ(Count(e->GetContainer(), kDone), 1);
  // A start while playing is ignored; a start once dead plays again.
  e->GetContainer()->SendMsg(kGo, 0);
  ComponentRig_Step(kDt);
  // Only particle 0 is visible at 0.05 s, so the second run begins from time zero.
  EXPECT_EQ(Visible(e), Expected(kDt));
}

TEST_F(ParamParticlesTest, RecyclingEmitterRunsStopsResumesAndRestarts) {
  ParamParticlesComponent* e = Make("looping");
  ASSERT_NE(e, nullptr);
  // 10 / 10 gives one second, so each record's life ends just when its turn to be born comes round
  // again, and all ten stay visible once the first round is over.
  EXPECT_FLOAT_EQ(e->ParticleLifetime(), 1.0f);  // max / birthrate, not "lifetime"
  e->Start();
  EXPECT_TRUE(e->IsOn());
  // 21 steps are 1.05 s, past the last first birth at 0.9 s and already past the first rebirth at
  // 1.0 s.
  ComponentRig_Step(kDt, 21);
  EXPECT_EQ(VisibleCount(e), 10);
  ComponentRig_Step(kDt, 20);
  EXPECT_EQ(VisibleCount(e), 10);
  EXPECT_FALSE(e->IsDead());

  // Stop: the born finish, none is born alive.
  e->GetContainer()->SendMsg(kHalt, 0);
  // IsOn tells whether the emitter is emitting, not whether particles are left: it drops at once
  // while the born ones are still visible.
  EXPECT_FALSE(e->IsOn());
  int last = VisibleCount(e);
  for (int i = 0; i < 30; ++i) {
    ComponentRig_Step(kDt);
    // The count may only fall; a rise would mean that a record was born again after the stop.
    EXPECT_LE(VisibleCount(e), last);
    last = VisibleCount(e);
  }
  // Still within the cycle of the stop: a start resumes emission at once.
  e->Start();
  EXPECT_TRUE(e->IsOn());
  // Two seconds are two full lives, enough for each record to be born again.
  ComponentRig_Step(kDt, 40);
  EXPECT_EQ(VisibleCount(e), 10);

  // Stopped for good: a start waits for the last particle, then restarts.
  e->Stop();
  ComponentRig_Step(kDt, 25);
  // Both checks pin down the state between stop and death. Were the emitter dead already, the
  // Start below would be a plain restart and the waiting would go untested.
  ASSERT_TRUE(e->State() & PSTATE_STOPPED);
  ASSERT_FALSE(e->IsDead());
  e->Start();
  // The request counts as on at once, although the new run begins only when the old particles are
  // gone.
  EXPECT_TRUE(e->IsOn());
  // Waits at most two seconds for the flag of a first cycle, which marks the real restart.
  for (int i = 0; i < 40 && !(e->State() & PSTATE_FIRST); ++i) ComponentRig_Step(kDt);
  EXPECT_TRUE(e->State() & PSTATE_FIRST) << "restarted once dead";
  ComponentRig_Step(kDt, 21);
  EXPECT_EQ(VisibleCount(e), 10);
}

TEST_F(ParamParticlesTest, StartOffsetsAndVelocities) {
  // No spread: one path for all, offset in time.
  ParamParticlesComponent* plain = Make("oneshot", 1);
  ASSERT_NE(plain, nullptr);
  plain->Start();
  // At 0.75 s particle 0 is 0.75 s old and particle 5 is 0.25 s old, so at speed 2 they stand at z
  // = 1.5 and 0.5 on the same path.
  ComponentRig_Step(kDt, 15);
  ParticleView a, b;
  ASSERT_TRUE(plain->View(0, &a) && plain->View(5, &b));
  EXPECT_NEAR(a.position.z, 2.0f * a.age, 1e-5f);
  EXPECT_NEAR(b.position.z, 2.0f * b.age, 1e-5f);
  EXPECT_EQ(a.position.x, 0.0f);

  // "boundary": on the ellipse of semi-axes 1 and 2.
  ParamParticlesComponent* ring = Make("ring", 2);
  ASSERT_NE(ring, nullptr);
  ring->Start();
  // In 0.4 s at 100 births a second about 40 of the 50 are born, hence the check for more than 30
  // below.
  ComponentRig_Step(0.4f);
  int seen = 0;
  ParticleView v;
  for (int i = 0; i < ring->Count(); ++i) {
    if (!ring->View(i, &v)) continue;
    ++seen;
    const float x = v.position.x, y = v.position.y;
    // The ring has no spread, so x and y keep their values from birth and still satisfy the
    // ellipse equation after the particles have moved along z.
    EXPECT_NEAR(x * x + y * y / 4.0f, 1.0f, 1e-4f) << i;
  }
  EXPECT_GT(seen, 30);

  // Spread: velocities differ, within the spread of the start velocity.
  ParamParticlesComponent* spray = Make("sprayed", 3);
  ASSERT_NE(spray, nullptr);
  spray->Start();
  ComponentRig_Step(0.1f);
  ASSERT_TRUE(spray->View(0, &a) && spray->View(3, &b));
  // "sprayed" has no area, so its particles start at the origin and position divided by age gives
  // back the start velocity.
  EXPECT_NE(a.position.x / a.age, b.position.x / b.age);
  // The speed of 2 along z may vary by the spread of 1 either way.
  EXPECT_LE(std::fabs(a.position.z / a.age - 2.0f), 1.0f + 1e-4f);
}

TEST_F(ParamParticlesTest, ColourRunsThroughTheFourColours) {
  ParamParticlesComponent* e = Make("tinted");
  ASSERT_NE(e, nullptr);
  struct Case {
    float t, r, g, b, a;
  };
  // Four colours make three equal stretches. 0.5 lies halfway between the second colour, at 1/3,
  // and the third, at 2/3: half green, half blue, and half of the alpha 128.
  const Case cases[] = {
      {0.0f, 1, 0, 0, 1},
      {0.5f, 0, 0.5f, 0.5f, 128.0f / 255 / 2},
      {1.0f, 10.0f / 255, 20.0f / 255, 30.0f / 255, 40.0f / 255},
  };
  for (const Case& c : cases) {
    const Colour4 got = e->ColourAt(c.t);
    EXPECT_NEAR(got.r, c.r, 1e-5f) << c.t;
    EXPECT_NEAR(got.g, c.g, 1e-5f) << c.t;
    EXPECT_NEAR(got.b, c.b, 1e-5f) << c.t;
    EXPECT_NEAR(got.a, c.a, 1e-5f) << c.t;
  }
}

// The largest distance of a quad's corners from the plane through its centre
// normal to row 2 of m.
float OffPlane(ParamParticlesComponent* e, const Mtx_t& m, int* quads) {
  // The callback captures nothing, so its running state travels through the user pointer. The
  // normal is the third row of the matrix, taken as unit length, which holds for the pure
  // rotations used here.
  struct Acc {
    V_t normal;
    float worst;
    int n;
  } acc = {{m.m[8], m.m[9], m.m[10]}, 0.0f, 0};
  e->Quads(
      [](const f32* c, const Colour4&, f32, void* user) {
        Acc* a = static_cast<Acc*>(user);
        ++a->n;
        V_t mid = {0, 0, 0};
        // The corners come as twelve floats, x, y and z four times. Measuring from their average
        // removes the quad's position and leaves only its orientation.
        for (int k = 0; k < 4; ++k) mid = {mid.x + c[3 * k] / 4, mid.y + c[3 * k + 1] / 4, mid.z + c[3 * k + 2] / 4};
        for (int k = 0; k < 4; ++k) {
          const V_t d = {c[3 * k] - mid.x, c[3 * k + 1] - mid.y, c[3 * k + 2] - mid.z};
          a->worst = std::fmax(a->worst, std::fabs(d.x * a->normal.x + d.y * a->normal.y + d.z * a->normal.z));
        }
      },
      &acc);
  *quads = acc.n;
  // Without any quads this is 0, which looks like a perfect fit, so a caller checking for a small
  // value has to check the quad count too.
  return acc.worst;
}

TEST_F(ParamParticlesTest, QuadsLieInTheContainerPlaneOrFaceTheCamera) {
  Mtx_t tilt, cam;
  Mtx_Euler(&tilt, 0.7f, 0.2f, 0.0f);
  Mtx_Euler(&cam, -0.3f, 1.1f, 0.4f);
  // The camera matrix is global, so it is kept here and put back at the end for the tests that
  // follow.
  const Mtx_t savedCam = Elmvar_CamToWorldMtx;
  Elmvar_CamToWorldMtx = cam;
  for (const char* name : {"flat", "facing"}) {
    // Both names begin with f, so the second letter tells them apart: "flat" gets id 1 and
    // "facing" id 2.
    ParamParticlesComponent* e = Make(name, name[0] == 'f' && name[1] == 'l' ? 1 : 2);
    ASSERT_NE(e, nullptr);
    e->GetContainer()->local = tilt;
    ComponentRig_Step(kDt);
    e->Start();
    ComponentRig_Step(kDt, 6);
    const Mtx_t& plane = name[1] == 'l' ? tilt : cam;
    int quads = 0;
    EXPECT_LT(OffPlane(e, plane, &quads), 1e-5f) << name;
    EXPECT_GT(quads, 3) << name;
    const Mtx_t& other = name[1] == 'l' ? cam : tilt;
    // The same quads must stand clearly off the other plane; otherwise the first check could pass
    // merely because the two planes were alike.
    EXPECT_GT(OffPlane(e, other, &quads), 0.05f) << name;
  }
  Elmvar_CamToWorldMtx = savedCam;
}

TEST_F(ParamParticlesTest, PositionListGivesOnePositionPerOccupiedBand) {
  ParamParticlesComponent* e = Make("oneshot");
  ASSERT_NE(e, nullptr);
  V_t out[40];
  EXPECT_EQ(e->GetParticlePositionList(out, 40), 0);  // dead
  e->Start();
  ComponentRig_Step(kDt, 11);  // t 0.55: particles 0 to 5 aged 0.55 down to 0.05
  EXPECT_EQ(e->GetParticlePositionList(out, 0), 0);
  EXPECT_EQ(e->GetParticlePositionList(out, -3), 0);
  // The limit of 10 leaves room for all six visible particles, while the limit of 1 below cuts the
  // list short.
  EXPECT_EQ(e->GetParticlePositionList(out, 10), 6);
  EXPECT_EQ(e->GetParticlePositionList(out, 1), 1);
  EXPECT_NEAR(out[0].z, 2.0f * 0.55f, 1e-4f);  // the first in index order
}

TEST_F(ParamParticlesTest, SavesWhetherARecyclingEmitterRuns) {
  ParamParticlesComponent* e = Make("active", 5);
  ASSERT_NE(e, nullptr);
  // "active" has isactive set, so a reset alone turns it on, without Start or a message.
  ComponentRig_Reset(e->GetContainer());
  EXPECT_TRUE(e->IsOn());
  const std::vector<u8> on = ComponentRig_Save(e->GetContainer());
  e->Stop();
  const std::vector<u8> off = ComponentRig_Save(e->GetContainer());
  EXPECT_NE(on, off);
  // 2.5 s is longer than the one second a particle lives, so the load has to bring back an emitter
  // that has run empty, not one still fading out.
  ComponentRig_Step(kDt, 50);
  ComponentRig_Load(e->GetContainer(), on);
  EXPECT_TRUE(e->IsOn());
  ComponentRig_Load(e->GetContainer(), off);
  EXPECT_FALSE(e->IsOn());
}

TEST_F(ParamParticlesTest, EmittersThatCannotBearStayDeadAndLongStepsEnd) {
  for (const char* name : {"empty", "barren"}) {
    ParamParticlesComponent* e = Make(name);
    ASSERT_NE(e, nullptr) << name;
    // Neither can work out a life as max / birthrate: "empty" gives 0 / 10 and "barren" would
    // divide by zero. Start must leave both dead and without records.
    e->Start();
    ComponentRig_Step(kDt, 3);
    EXPECT_TRUE(e->IsDead()) << name;
    EXPECT_EQ(e->Count(), 0) << name;
    V_t out[4];
    EXPECT_EQ(e->GetParticlePositionList(out, 4), 0) << name;
    // The next emitter is made under the same default id, so it gets a fresh rig, with the
    // archetypes read in again.
    ComponentRig_Down();
    ASSERT_TRUE(ComponentRig_Up());
    OutputCapture quiet;
    ComponentRig_Archetypes(kXml);
  }
  // A billion births per second over a long step visits each record at most twice.
  ParamParticlesComponent* e = Make("flood");
  ASSERT_NE(e, nullptr);
  e->Start();
  // 1000 s at 1e9 a second are 1e12 births for 1000 records, too many to walk one by one. The
  // short step after it, 1e-6 s, is exactly one life (1000 / 1e9).
  ComponentRig_Step(1000.0f);
  ComponentRig_Step(1e-6f);
  EXPECT_FALSE(e->IsDead());
}

}  // namespace

namespace {

// Script calls take their arguments as VarType, so a table object has to be wrapped first.
VM::VarType TableOf(VM::VMObject* t) {
  VM::VarType v;
  VM::SetTable(&v, t);
  return v;
}

// Builds a vector as scripts pass it: a table with numbers under the identifiers of "x", "y" and
// "z".
VM::VMObject* XYZ(float x, float y, float z) {
  VM::VMObject* t = VM::NewTable(nullptr);
  const float values[3] = {x, y, z};
  const char* keys[3] = {"x", "y", "z"};
  for (int i = 0; i < 3; ++i) {
    const VM::VarType n = scriptcalls::Num(values[i]);
    VM::SetTableVar(t, RigId(keys[i]), &n);
  }
  return t;
}

TEST_F(ParamParticlesTest, ScriptGlobalsPlaceRetextureAndStartTheEmitter) {
  // The globals have to be registered before they can be called by identifier.
  ParamParticlesComponent::RegisterTarnikFunctions();
  ParamParticlesComponent* e = Make("looping");
  ASSERT_NE(e, nullptr);
  const VM::VarType self = TableOf(e->GetTarnikTable());
  std::string error;

  // A number is not accepted as a texture: the call reports its syntax and leaves the texture at
  // 0. The user data value in the next call is accepted.
  scriptcalls::Call(RigId("particles_settexture"), {self, scriptcalls::Num(5)}, &error);
  EXPECT_EQ(error, "ParamParticlesComponent::DSetTexture - Error, syntax is 'particles_settexture('texture')'\n");
  EXPECT_EQ(e->Texture(), 0u);
  scriptcalls::Call(RigId("particles_settexture"), {self, scriptcalls::Ud(0x1234)}, &error);
  EXPECT_EQ(e->Texture(), 0x1234u);

  scriptcalls::Call(RigId("particles_setlocalposnormal"), {self, scriptcalls::Num(1), scriptcalls::Num(2)}, &error);
  EXPECT_NE(error.find("particles_setlocalposnormal(pos, normal)"), std::string::npos);
  // A normal along y: the degenerate first axis falls back to (0, n.z, -n.y).
  scriptcalls::Call(RigId("particles_setlocalposnormal"), {self, TableOf(XYZ(1, 2, 3)), TableOf(XYZ(0, 1, 0))}, &error);
  // The string still held the text of the failed call before, so an empty one shows that a
  // successful call clears it.
  EXPECT_EQ(error, "");
  const Mtx_t& m = e->LocalMtx();
  // Row by row: the first axis (0, 0, -1) from the fallback, the second (-1, 0, 0) as normal cross
  // first axis, the normal itself as the third, then the position.
  const float want[16] = {0, 0, -1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 1, 2, 3, 1};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(m.m[i], want[i], 1e-6f) << i;
  // No update has run since the call, so the new position must take effect at once.
  EXPECT_NEAR(e->EmitterPos().y, 2.0f, 1e-6f);

  EXPECT_FALSE(e->IsOn());
  scriptcalls::Call(RigId("particles_start"), {self}, &error);
  EXPECT_TRUE(e->IsOn());
  scriptcalls::Call(RigId("particles_stop"), {self}, &error);
  EXPECT_FALSE(e->IsOn());
}

}  // namespace

}  // namespace param_particles_component_test
