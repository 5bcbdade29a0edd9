// The water surface: the grid with and without hidden lines, the surfaces
// refused, the fixed step with its stability skip, pushes and clamping, the
// normals and reflection map, the passes queued, the record, and a frame of
// a stirred pool.
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "components/WaterComponent.h"
#include "core/SysRand.h"
#include "entity/ArchetypeMgr.h"
#include "tests/components/MeshRig.h"

namespace {

// Makes water surfaces from one archetype and checks the grid, the fixed-step waves and the two
// drawing passes. Tests edit the archetype's parameter block through Params or Fixed and then make
// a pool, so the edit has to come before the Pool call. Time goes in through ComponentRig_Step,
// Tick or Update, and results come back as heights, normals, alphas, bin counts or a grabbed
// frame. The camera matrix and the GX switches are global, so tests that change them put them
// back.
const char* kXml = R"(<archetypes name="pools">
  <archetype name="pool"><component name="w" type="water"><int name="isactive" value="1"/>
    <float name="sizex" value="4"/><float name="sizez" value="2"/><float name="cellsize" value="1"/>
    <float name="wavespeed" value="1"/><float name="damping" value="1"/>
    <int name="leftfixed" value="1"/><int name="rightfixed" value="1"/><int name="topfixed" value="1"/>
    <int name="bottomfixed" value="1"/><float name="pushinterval" value="100"/><float name="pushstrength" value="0.5"/>
    <color name="watercolor" value="40 90 160 128"/></component></archetype>
</archetypes>)";

class WaterTest : public MeshRig {
 protected:
  WaterTest() : MeshRig(kXml) {}
  void SetUp() override {
    MeshRig::SetUp();
    // An 8 x 8 intensity texture, brighter towards its top rows.
    std::vector<u8> b(TEXROM_HEADER_SIZE + 256, 0);
    b[0] = 0x10, b[1] = 0x80;  // intensity, 8 bits a texel
    b[7] = 8, b[9] = 8;
    // The texels lie in blocks 8 wide and 4 high, 32 bytes a block. Texel x = 3, y = 5 is at 1 *
    // 32 + 1 * 8 + 3 = 43 past the header and holds 255 - 60 - 12 = 183. The darkest is 143, so
    // the byte does not wrap.
    for (u32 y = 0; y < 8; ++y)
      for (u32 x = 0; x < 8; ++x) b[TEXROM_HEADER_SIZE + (y / 4) * 32 + (y % 4) * 8 + x] = u8(255 - y * 12 - x * 4);
    files[STREAM_TYPE_TEXTURE][RigId("sky")] = b;
    StartStreams();
  }
  // Finds the pool archetype's own block, not a component's copy, so a write here counts for pools
  // made afterwards. Null when the archetype or the water component is not found.
  static WaterParams* Params() {
    Archetype* a = ArchetypeMgr::Find(int(RigId("pool")));
    for (u32 i = 0; a && i < a->numComponents; ++i)
      if (a->components[i]->type == WaterComponent::TYPE_ID)
        return reinterpret_cast<WaterParams*>(a->components[i]->params);
    return nullptr;
  }
  static void Fixed(bool left, bool right, bool top, bool bottom) {
    WaterParams* p = Params();
    p->leftFixed = left, p->rightFixed = right, p->topFixed = top, p->bottomFixed = bottom;
  }
  static WaterComponent* Pool() { return Make<WaterComponent>("pool"); }
  // A cell is two triangles, so six indices; n counts drawn cells row by row and leaves out the
  // hidden ones.
  static std::vector<u16> Cell(const WaterComponent* w, u32 n) {
    return std::vector<u16>(w->GetIndices() + 6 * n, w->GetIndices() + 6 * n + 6);
  }
  // Every vertex of the outermost ring is flat.
  static bool RimFlat(const WaterComponent* w) {
    for (u32 z = 0; z < w->GetRows(); ++z)
      for (u32 x = 0; x < w->GetColumns(); ++x)
        if ((x == 0 || z == 0 || x + 1 == w->GetColumns() || z + 1 == w->GetRows()) && w->Height(x, z) != 0.0f)
          return false;
    return true;
  }
};

// Four cells by two need 5 x 3 vertices. A free edge adds one hidden line beyond it, so four free
// edges give 7 x 5, while the indices stay at 4 * 2 * 6 = 48 because hidden lines are not drawn.
TEST_F(WaterTest, FixedEdgesBoundTheGridAndFreeOnesGetHiddenLines) {
  WaterComponent* all = Pool();
  ASSERT_NE(all, nullptr);
  ASSERT_TRUE(all->IsBuilt());
  EXPECT_EQ(all->GetColumns(), 5u);
  EXPECT_EQ(all->GetRows(), 3u);
  EXPECT_EQ(all->GetIndexCount(), 48u);
  EXPECT_EQ(Cell(all, 0), (std::vector<u16>{0, 5, 1, 1, 5, 6}));
  // The surface is centred on its origin: x runs from -2 to 2 and z from -1 to 1. Hidden lines lie
  // one cell further out, which is why the free pool below starts at -3 and -2.
  EXPECT_EQ(all->Position(0, 0).x, -2.0f);
  EXPECT_EQ(all->Position(4, 2).z, 1.0f);
  Fixed(false, false, false, false);
  WaterComponent* none = Pool();
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->GetColumns(), 7u);
  EXPECT_EQ(none->GetRows(), 5u);
  EXPECT_EQ(none->GetIndexCount(), 48u);
  // Row 1, column 1 of a grid 7 wide is vertex 1 * 7 + 1 = 8.
  EXPECT_EQ(Cell(none, 0), (std::vector<u16>{8, 15, 9, 9, 15, 16})) << "the first cell inside the hidden lines";
  // Cell 7 is the fourth of the second drawn row: vertex 2 * 7 + 4 = 18.
  EXPECT_EQ(Cell(none, 7), (std::vector<u16>{18, 25, 19, 19, 25, 26})) << "the last";
  EXPECT_EQ(none->Position(0, 0).x, -3.0f);
  EXPECT_EQ(none->Position(0, 0).z, -2.0f);
  // Only the left edge free: one hidden column, on the left.
  Fixed(false, true, true, true);
  WaterComponent* left = Pool();
  ASSERT_NE(left, nullptr);
  EXPECT_EQ(left->GetColumns(), 6u);
  // The grid is 6 wide and its column 0 is hidden, so the first cell starts at vertex 1 and the
  // one below it is 1 + 6 = 7.
  EXPECT_EQ(Cell(left, 0), (std::vector<u16>{1, 7, 2, 2, 7, 8}));
}

// A refused surface is still made as a component: it says so in the output, survives a step and
// queues and draws nothing.
TEST_F(WaterTest, SurfacesThatCannotMoveOrDrawAreRefused) {
  struct Case {
    const char* what;
    f32 sizeX, sizeZ, cell;
    bool fixed;
  };
  // Two columns with both edges fixed leave no vertex that could move. A side of 300 needs 301 *
  // 301 = 90,601 vertices, more than a 16-bit index can name. The size of 1e30 would overflow an
  // integer count.
  const Case cases[] = {
      {"no cell size", 4, 2, 0, true},
      {"a negative cell size", 4, 2, -1, true},
      {"two columns, both edges fixed", 1, 2, 1, true},
      {"no cell at all", 0.0005f, 2, 1, false},
      {"over 65,536 vertices", 300, 300, 1, true},
      {"a size beyond counting", 1e30f, 2, 1, true},
  };
  for (const Case& c : cases) {
    WaterParams* p = Params();
    p->sizeX = c.sizeX, p->sizeZ = c.sizeZ, p->cellSize = c.cell;
    Fixed(c.fixed, c.fixed, c.fixed, c.fixed);
    OutputCapture out;
    ComponentContainer* made = ComponentRig_Make("pool", 0);
    auto* w = made ? static_cast<WaterComponent*>(made->GetComponentByType(int(WaterComponent::TYPE_ID))) : nullptr;
    ASSERT_NE(w, nullptr) << c.what;
    EXPECT_FALSE(w->IsBuilt()) << c.what;
    EXPECT_NE(out.Take().find("WaterComponent"), std::string::npos) << c.what;
    ComponentRig_Step(0.1f);
    EXPECT_EQ(w->Render(1), 0) << c.what;
    EXPECT_EQ(w->Render(0), 0) << c.what;
  }
  // Three columns with both hidden lines are enough.
  WaterParams* p = Params();
  // Half a cell's length still gets a whole cell: two drawn columns and two hidden ones make 4.
  p->sizeX = 0.5f, p->sizeZ = 0.5f, p->cellSize = 1;
  Fixed(false, false, false, false);
  WaterComponent* w = Pool();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->IsBuilt());
  EXPECT_EQ(w->GetColumns(), 4u);
}

TEST_F(WaterTest, TheStepIsFixedAndAnUnstableOneIsSkipped) {
  WaterComponent* w = Pool();
  ASSERT_NE(w, nullptr);
  // The step is 0.02 long, so 0.05 holds two; the push timer gets 0.04 and the last 0.01 waits in
  // the accumulator.
  ComponentRig_Step(0.05f);
  EXPECT_NEAR(w->GetPushTimer(), 0.04f, 1e-6f) << "two steps";
  EXPECT_NEAR(w->GetAccumulator(), 0.01f, 1e-6f);
  // Too fast for a spacing of 1: 0.02 > 1 / (40 sqrt 2).
  WaterParams* p = Params();
  p->waveSpeed = 40.0f;
  // Shorter than one step, so a step that did run would push the surface and show up in the
  // heights. The push timer must stay at 0 too: a skipped step advances nothing.
  p->pushInterval = 0.01f;
  WaterComponent* still = Pool();
  ASSERT_NE(still, nullptr);
  ComponentRig_Step(0.1f, 10);
  EXPECT_EQ(still->GetPushTimer(), 0.0f);
  for (u32 z = 0; z < still->GetRows(); ++z)
    for (u32 x = 0; x < still->GetColumns(); ++x) EXPECT_EQ(still->Height(x, z), 0.0f) << x << "," << z;
}

// A frame of any length steps a second's worth at most: one of infinite
// length ends, and so does one so long a step no longer lessens it.
TEST_F(WaterTest, AFrameStepsASecondAtMost) {
  WaterComponent* w = Pool();
  ASSERT_NE(w, nullptr);
  for (float frame : {5.0f, 1e30f, std::numeric_limits<float>::infinity()}) {
    SCOPED_TRACE(frame);
    w->Update(frame);
    // What is left of a long frame is dropped, not carried into the next one. The comparison would
    // also fail if taking steps off infinity had left a value that is not a number.
    EXPECT_LT(w->GetAccumulator(), WaterComponent::STEP);
  }
}

// The step stays stable here, as 0.02 is below 0.5 / (5 sqrt 2), about 0.07. A push strength of 3
// is well past the limit of 1, so the heights have to be clamped.
TEST_F(WaterTest, PushesStirTheInsideWithinBoundsAndTheRimStaysFlat) {
  WaterParams* p = Params();
  p->sizeX = 6, p->sizeZ = 6, p->cellSize = 0.5f, p->waveSpeed = 5;
  p->pushInterval = 0.03f, p->pushStrength = 3.0f;
  for (bool fixed : {true, false}) {
    Fixed(fixed, fixed, fixed, fixed);
    WaterComponent* w = Pool();
    ASSERT_NE(w, nullptr);
    bool moved = false;
    for (int frame = 0; frame < 90; ++frame) {
      ComponentRig_Step(1.0f / 30);
      for (u32 z = 0; z < w->GetRows(); ++z) {
        for (u32 x = 0; x < w->GetColumns(); ++x) {
          const f32 h = w->Height(x, z);
          ASSERT_TRUE(h >= -1.0f && h <= 1.0f) << h;
          ASSERT_EQ(w->Position(x, z).y, h);
          moved |= h != 0.0f;
          const V_t& n = w->Normal(x, z);
          ASSERT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1.0f, 1e-4f);
          ASSERT_GT(n.y, 0.0f);
        }
      }
      ASSERT_TRUE(RimFlat(w)) << "frame " << frame;
    }
    EXPECT_TRUE(moved);
    // The drawn edge moves only when it is not fixed.
    bool edgeMoved = false;
    // With free edges row 0 is the hidden line, which stays flat, and the drawn edge is row 1.
    // With fixed edges row 0 is itself the drawn edge.
    const u32 edge = fixed ? 0 : 1;
    for (u32 x = 0; x < w->GetColumns(); ++x) edgeMoved |= w->Height(x, edge) != 0.0f;
    EXPECT_EQ(edgeMoved, !fixed);
  }
}

TEST_F(WaterTest, TheReflectionIsFaintFromAboveAndOpaqueAtGrazingAngles) {
  WaterParams* p = Params();
  p->reflectTexture = RigId("sky");
  WaterComponent* w = Pool();
  ASSERT_NE(w, nullptr);
  Mtx_Identity(&Elmvar_CamToWorldMtx);
  // Vertex (2, 1) is the middle of the 5 x 3 grid and lies at the origin. Seen from straight
  // above, its reflection reads the centre of the map, 0.5 and 0.5.
  Elmvar_CamToWorldMtx.m[13] = 10.0f;  // straight above the centre vertex
  // Shorter than a wave step, so the surface stays flat while the reflection is still worked out
  // for the new camera.
  ComponentRig_Step(0.01f);
  EXPECT_EQ(w->Alpha(2, 1), 51) << "0.2 of 255";
  EXPECT_NEAR(w->TexCoord(2, 1, 0), 0.5f, 1e-6f);
  EXPECT_NEAR(w->TexCoord(2, 1, 1), 0.5f, 1e-6f);
  EXPECT_GT(w->TexCoord(4, 1, 0), 0.5f) << "seen from the left, the reflection leans right";
  // A thousand away and a thousandth up is almost level with the surface, where the reflection is
  // all but opaque.
  Elmvar_CamToWorldMtx.m[12] = 1000.0f;
  Elmvar_CamToWorldMtx.m[13] = 0.001f;
  ComponentRig_Step(0.01f);
  EXPECT_GE(w->Alpha(2, 1), 254);
  Mtx_Identity(&Elmvar_CamToWorldMtx);
}

TEST_F(WaterTest, ThePassesQueuedFollowTheColourAndTheTexture) {
  WaterComponent* plain = Pool();
  ASSERT_NE(plain, nullptr);
  Tick();
  EXPECT_EQ(plain->Render(1), 1);
  EXPECT_EQ(Bin(9)->count, 1);
  EXPECT_EQ(Bin(10)->count, 0) << "no reflection texture";
  DrawBins();
  WaterParams* p = Params();
  p->waterColor.a = 0.0f;
  WaterComponent* clear = Pool();
  ASSERT_NE(clear, nullptr);
  Tick();
  EXPECT_EQ(clear->Render(1), 1);
  EXPECT_EQ(Bin(9)->count, 0) << "alpha 0 queues no colour pass";
  EXPECT_EQ(Bin(10)->count, 0) << "and without a reflection texture nothing is drawn";
  p->reflectTexture = RigId("sky");
  WaterComponent* mirror = Pool();
  ASSERT_NE(mirror, nullptr);
  // Several ticks, so the reflection texture has time to stream in before the passes are queued.
  Tick(1.0f / 60, 4);
  mirror->Render(1);
  EXPECT_EQ(Bin(9)->count, 0);
  EXPECT_EQ(Bin(10)->count, 1);
  DrawBins();
}

// The grid has 256 * 256 = 65,536 vertices, the most allowed, and 390,150 indices. GXBegin takes a
// 16-bit vertex count, so one call cannot hold them; the test adds up the counts in the call log
// and expects the whole sum from more than one call.
TEST_F(WaterTest, ALargeSurfaceDrawsEveryCellInSeveralCalls) {
  WaterParams* p = Params();
  p->sizeX = 255, p->sizeZ = 255, p->cellSize = 1;  // 65,536 vertices
  WaterComponent* w = Pool();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(w->IsBuilt());
  ASSERT_EQ(w->GetIndexCount(), 255u * 255 * 6);
  // Only the logged calls matter here, so no pixels are produced. Both switches are global and are
  // turned off again below.
  GX_SetNoPixels(TRUE);
  GX_SetCallLog(TRUE);
  w->Render(0);
  u32 drawn = 0, calls = 0;
  for (u32 i = 0; i < GX_GetCallLogCount(); ++i) {
    const GXCallLogEntry* e = GX_GetCallLogEntry(i);
    if (std::strcmp(e->name, "GXBegin") == 0) drawn += e->args[2], ++calls;
  }
  GX_SetCallLog(FALSE);
  GX_SetNoPixels(FALSE);
  EXPECT_EQ(drawn, w->GetIndexCount());
  EXPECT_GT(calls, 1u);
}

// The record is a single big-endian word. The reset returns to the data's isactive of 1 and not to
// the loaded 0.
TEST_F(WaterTest, TheRecordKeepsTheActiveWord) {
  WaterComponent* w = Make<WaterComponent>("pool", 61);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->IsActive());
  const std::vector<u8> saved = ComponentRig_Save(w->GetContainer());
  EXPECT_EQ(saved, (std::vector<u8>{0, 0, 0, 1}));
  ComponentRig_Load(w->GetContainer(), {0, 0, 0, 0});
  EXPECT_FALSE(w->IsActive());
  ComponentRig_Reset(w->GetContainer());
  EXPECT_TRUE(w->IsActive());
}

TEST_F(WaterTest, AStirredPoolWithItsReflection) {
  WaterParams* p = Params();
  p->sizeX = 6, p->sizeZ = 4, p->cellSize = 0.2f, p->waveSpeed = 3, p->damping = 0.99f;
  p->pushInterval = 0.1f, p->pushStrength = 0.6f;
  p->reflectTexture = RigId("sky");
  p->waterColor.set(Colour4{0.3f, 0.6f, 1.0f, 0.8f});
  // Two fixed and two free edges, so the frame covers both kinds of border.
  Fixed(true, false, false, true);
  // Pushes draw on the random numbers; without a fixed seed the waves, and so the golden frame,
  // would differ between runs.
  SysRand_Seed(7);
  WaterComponent* w = Pool();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(w->IsBuilt());
  // Tilted towards the camera, which looks down -z from 10 away.
  Mtx_t m;
  Mtx_EulerX(&m, 0.9f);
  w->GetContainer()->local = m;
  w->GetContainer()->Beam(&m);
  Mtx_Identity(&Elmvar_CamToWorldMtx);
  Elmvar_CamToWorldMtx.m[14] = 10.0f;
  // One and a half seconds with a push about every 0.1 gives the pool some fifteen pushes before
  // it is drawn.
  Tick(1.0f / 30, 45);
  EXPECT_EQ(w->Render(1), 1);
  ASSERT_EQ(Bin(9)->count, 1);
  ASSERT_EQ(Bin(10)->count, 1);
  glMatrixMode(GL_PROJECTION);
  glOrtho(-4, 4, -3, 3, -50, 50);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  RenderMgr_Render();
  const GXFrame f = Grab();
  // Plain checks next to the golden one: the middle of the frame is covered by water and the
  // corner is not.
  EXPECT_FALSE(f.IsBlack(320, 240));
  EXPECT_TRUE(f.IsBlack(5, 5));
  ExpectGolden(f, 0xd2ce036c35071b69ull, "water");
  Mtx_Identity(&Elmvar_CamToWorldMtx);
}

}  // namespace
