// The tinted mesh: its start colour, the script's colour, a fade in that
// activates, which draws are tinted, and a frame of a tinted square beside a
// plain one held at half alpha.
#include <array>

#include "components/MeshColorComponent.h"
#include "script/VM.h"
#include "tests/components/MeshRig.h"
#include "tests/fixtures/ScriptCalls.h"

namespace mesh_color_component_test {

namespace {

// Checks a mesh's tint by reading pixels back from drawn squares. The fixture registers two
// squares and starts the streams, and each test waits for its mesh to load before rendering.
// Render puts the mesh in a bin chosen by its bin word and fade, and drawing the bins and copying
// the frame yields the colours. Tint, bin and fade come from the archetypes, apart from one test
// that changes the colour through the script table.
#define TINT(name, extra)                                                                                              \
  "<archetype name=\"" name                                                                                            \
  "\"><component name=\"t\" type=\"meshcolor\">"                                                                       \
  "<int name=\"isactive\" value=\"1\"/><crc32 name=\"meshname\" value=\"sq\"/><color name=\"startcolor\" value=\"255 " \
  "0 255 0\"/>" extra "</component></archetype>"

// In "dormant" the extra text repeats isactive after the macro's own value of 1, and the later 0
// is the one that holds, as the fade test checks.
const char* kXml = "<archetypes name=\"tints\">"  //
    TINT("tint", "")                              //
    TINT("ground", "<crc32 name=\"renderbin\" value=\"ground\"/>")
        TINT("dormant", "<int name=\"isactive\" value=\"0\"/><crc32 name=\"fadeinstartmessage\" value=\"fadein\"/><float name=\"fadeintimer\" value=\"1\"/>"
                        "<float name=\"fadeoutalpha\" value=\"0.25\"/>")
    "<archetype name=\"held\"><component name=\"m\" type=\"mesh\"><int name=\"isactive\" value=\"1\"/>"
    "<crc32 name=\"meshname\" value=\"leftsq\"/><crc32 name=\"fadestartmessage\" value=\"fade\"/>"
    "<float name=\"fadetimer\" value=\"1\"/><float name=\"fadealpha\" value=\"0.5\"/></component></archetype>"
    "</archetypes>";

class MeshColorTest : public MeshRig {
 protected:
  MeshColorTest() : MeshRig(kXml) {}
  void SetUp() override {
    // The squares must be registered before the streams start, since the meshes load from them.
    MeshRig::SetUp();
    Add({RigId("sq"), 300, 100, 50});
    Add({RigId("leftsq"), 100, 100, 50});
    StartStreams();
  }
  void TearDown() override {
    // The script class goes first, while the rig is still up.
    MeshColorComponent::DestroyTarnikClass();
    MeshRig::TearDown();
  }
  // The colour at the centre of the tinted square, drawn through the bins.
  std::array<u8, 3> Drawn(MeshComponentBase* m) {
    m->Render(1);
    DrawBins();
    const GXFrame f = Grab();
    // The square starts at (300, 100) and is 50 wide, so its centre is (325, 125); rows count from
    // the top, hence 480 - 125.
    const u8* p = f.At(325, 480 - 125);
    return {p[0], p[1], p[2]};
  }
};

TEST_F(MeshColorTest, TheStartColourTintsEveryDrawOfTheDefaultBinAndTheScriptChangesIt) {
  MeshColorComponent* t = Loaded<MeshColorComponent>("tint");
  ASSERT_NE(t, nullptr);
  const f32* c = t->GetCurrentColor();
  // The archetype's 255 0 255 arrives as floats from 0 to 1.
  EXPECT_EQ(c[0], 1.0f);
  EXPECT_EQ(c[1], 0.0f);
  EXPECT_EQ(c[2], 1.0f);
  const std::array<u8, 3> magenta = Drawn(t);
  ASSERT_EQ(Bin(5)->count, 0);  // drawn and emptied
  EXPECT_GT(magenta[0], 100);
  EXPECT_EQ(magenta[1], 0);
  // Equal red and blue show that the untinted square is grey, which the comparison with green
  // below relies on.
  EXPECT_EQ(magenta[0], magenta[2]);

  VM::VMObject* table = t->GetTarnikTable();
  ASSERT_NE(table, nullptr);
  const VM::VarType* fn = scriptcalls::Method(table, RigId("setcolor"));
  ASSERT_NE(fn, nullptr);
  VM::VarType self;
  VM::SetTable(&self, table);
  // The method takes its own table as first argument, before the three colour values.
  scriptcalls::CallFunction(fn, {self, scriptcalls::Num(0.0f), scriptcalls::Num(1.0f), scriptcalls::Num(0.0f)});
  const std::array<u8, 3> green = Drawn(t);
  EXPECT_EQ(green[0], 0);
  // The same grey passes through another channel at full strength, so it must match the earlier
  // red exactly.
  EXPECT_EQ(green[1], magenta[0]);
  EXPECT_EQ(green[2], 0);
}

TEST_F(MeshColorTest, ABinWordWithoutALightStateDrawsUntinted) {
  MeshColorComponent* t = Loaded<MeshColorComponent>("ground");
  ASSERT_NE(t, nullptr);
  t->Render(1);
  // Sent to bin 3 as a plain mesh entry, the square goes without the component's colour.
  ASSERT_EQ(Bin(3)->count, 1);
  EXPECT_EQ(Bin(3)->list[0]->kind, RENDEROBJ_MESH);
  DrawBins();
  const GXFrame f = Grab();
  const u8* p = f.At(325, 480 - 125);
  EXPECT_GT(p[1], 100);  // not multiplied by the magenta
  // Magenta would have left green at 0; equal channels mean no tint was applied.
  EXPECT_EQ(p[0], p[1]);
}

TEST_F(MeshColorTest, AFadeInStartActivatesAndFadesInFromTheFadeOutAlpha) {
  MeshColorComponent* t = Loaded<MeshColorComponent>("dormant");
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(t->IsDead());  // "isactive" 0
  t->GetContainer()->SendMsg(int(RigId("fadein")), 0);
  EXPECT_FALSE(t->IsDead());
  EXPECT_EQ(t->GetFadeState(), MESH_FADE_IN);
  // The fade in starts at the archetype's fadeoutalpha, although no fade out has run.
  EXPECT_FLOAT_EQ(t->FadeAlpha(), 0.25f);
  Tick(0.5f);
  // Half of the 1 s fade covers half the way from 0.25 to 1: 0.25 + 0.75 / 2 = 0.625.
  EXPECT_FLOAT_EQ(t->FadeAlpha(), 0.625f);
  t->Render(1);
  ASSERT_EQ(Bin(9)->count, 1);
  DrawBins();
}

TEST_F(MeshColorTest, AHalfAlphaMeshBesideATintedOne) {
  MeshComponent* held = Loaded<MeshComponent>("held");
  MeshColorComponent* tint = Loaded<MeshColorComponent>("tint");
  ASSERT_TRUE(held && tint);
  held->GetContainer()->SendMsg(int(RigId("fade")), 0);
  // One step of the whole fadetimer, which brings the alpha to 0.5, where it holds.
  Tick(1.0f);
  ASSERT_EQ(held->GetFadeState(), MESH_FADE_HELD);
  held->Render(1);
  tint->Render(1);
  DrawBins();
  const GXFrame f = Grab();
  // Over black, half alpha halves the grey, while the tint leaves red at full strength. Doubling
  // the first should give the second; it doubles the rounding error too, hence the margin of 4.
  EXPECT_NEAR(f.At(125, 480 - 125)[1] * 2, f.At(325, 480 - 125)[0], 4);
  ExpectGolden(f, 0x0b14d69eea280187ull, "mesh_half_and_tinted");
}

}  // namespace

}  // namespace mesh_color_component_test
