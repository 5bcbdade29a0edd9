// The sector and portal queries over loaded AI map cells.
#include <gtest/gtest.h>

#include <cmath>

#include "ai/map/MapArea.h"
#include "ai/map/MapCellMgr.h"
#include "tests/ai/AiMapBuilder.h"

namespace maparea_test {

using namespace aimap;

// Checks the sector and portal queries against two small baked cells whose layout lets each
// expected answer be worked out by hand. The fixture starts the cell manager on cell A and steps
// until its neighbour B is fixed up; the tests then pass points, rays and sector ids to the
// MapArea functions. An id joins the cell in its high half with an index in its low half, so kA
// alone is also sector 0 of A. The smoothing test needs no cells and builds its portal itself.
constexpr u32 kA = 0x10000, kB = 0x20000;

// Cell A: squares 0 and 1 joined at x = 4, jump link 2 between them, square 3
// whose one-way portal names 1 (1 does not list it back), and B's sector 0 as
// an external. B lies inside A's box.
class MapAreaQueries : public Stage {
 protected:
  // The jump link has no square but still takes index 2, which makes the square at x 10..12 index
  // 3. B is requested only as A's neighbour, so it takes a second step, and asserting on B covers
  // A as well.
  void SetUp() override {
    Stage::SetUp();
    AiMapBakeCell a = Cell(kA, {-5, -5, -5}, {20, 10, 10}, {kB});
    AiMapBakeSector jump;
    jump.type = MAPAREA_JUMP_LINK;
    jump.links = {0, 1};
    a.sectors = {Square(0, 0, 4, 4), Square(4, 0, 8, 4), jump, Square(10, 0, 12, 4)};
    a.portals = {Portal(0, 1, {4, 0, 0}, {4, 0, 4}), Portal(3, kA | 1, {10, 0, 0}, {10, 0, 4})};
    a.externals = {kB};
    AiMapBakeCell b = Cell(kB, {13, -5, -5}, {17, 10, 10}, {kA});
    b.sectors = {Square(14, 0, 16, 4)};
    Start({a, b});
    MapCellMgr::SetStartCellID(kA);
    Step(2);
    ASSERT_NE(MapCellMgr::GetCellArea(kB), nullptr);
  }
  static const MapAreaPortalNew* Gate() { return &MapCellMgr::GetCellArea(kA)->portals.get()[0]; }
};

// The slack of the last pass lies between two of the cases: 0.4 past the side at z = 4 still finds
// sector 0, 0.6 past it finds nothing.
TEST_F(MapAreaQueries, SectorFindSearchesHullsExternalsThenWithSlack) {
  const struct {
    V_t p;
    unsigned id;
  } cases[] = {
      {{2, 0, 2}, kA},
      {{6, 0, 2}, kA | 1},
      {{11, 0, 2}, kA | 3},
      {{2, -0.5f, 2}, kA},   // searched a unit above
      {{2, 0, 4.009f}, kA},  // within 0.01 of a side
      {{2, 0, 4.4f}, kA},    // 0.4 outside every hull: the last pass
      {{2, 0, 4.6f}, MAPAREA_NO_SECTOR},
      {{15, 0, 2}, kB},                  // the external sector
      {{-10, 0, 0}, MAPAREA_NO_SECTOR},  // outside every cell
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p.x << " " << c.p.y << " " << c.p.z);
    const MapAreaSectorNew* sector = nullptr;
    const MapAreaData* area = nullptr;
    EXPECT_EQ(MapArea_SectorFind(&c.p, &sector, &area, 0), c.id);
    // Holds for misses too: the sector must then equal what MapArea_FindSector gives for
    // MAPAREA_NO_SECTOR.
    EXPECT_EQ(sector, MapArea_FindSector(c.id));
    if (c.id != MAPAREA_NO_SECTOR) {
      EXPECT_EQ(area, MapCellMgr::GetCellArea(c.id));
    }
  }
}

TEST_F(MapAreaQueries, AJumpLinkAndAnUnknownIndexHoldNothing) {
  // Filled with nines so that a query which writes to the plane before failing would show.
  Plane g = {{9, 9, 9}, 9};
  EXPECT_EQ(MapArea_GetGndPlane(&g, kA | 2), 0);
  EXPECT_EQ(MapArea_GetGndPlane(&g, kA | 9), 0);
  EXPECT_EQ(g.d, 9);
  const MapAreaSectorNew* jump = MapArea_FindSector(kA | 2);
  ASSERT_NE(jump, nullptr);
  const V_t centre = jump->centre.get();
  EXPECT_EQ(MapArea_IsIsec(jump, &centre), 0);
  EXPECT_EQ(MapArea_GetGndPlane(&g, jump), &g);
  EXPECT_EQ(g.d, 9);

  // The unknown index fails the test, but a search by position follows and replaces the id with
  // sector 0, which holds the point.
  const V_t in0 = {2, 0, 2};
  unsigned id = kA | 9;
  EXPECT_EQ(MapArea_SectorTest(&in0, &id), 0);
  EXPECT_EQ(id, kA);
  EXPECT_EQ(MapArea_Clear2Position(kA | 9, &in0), 0);
  EXPECT_EQ(MapArea_PositionOnSectorSide(kA | 9, &in0, &centre), 0.0f);
  EXPECT_EQ(MapArea_FindSector(0x50000), nullptr);
}

TEST_F(MapAreaQueries, TheGroundPlaneIsTheFloorTurnedUp) {
  Plane g;
  ASSERT_EQ(MapArea_GetGndPlane(&g, kA | 1), 1);
  EXPECT_EQ(g.normal.y, 1.0f);
  EXPECT_EQ(g.d, 0.0f);
  // The height of 7 is discarded: the point is set 0.1 above the plane at y = 0.
  V_t p = {5, 7, 1};
  MapArea_AdjustPoint2GndPlane(&p, &g);
  EXPECT_FLOAT_EQ(p.y, 0.1f);

  // A result of 0 need not mean that the point is lost. The second point has left sector 0, and
  // the id is moved on to sector 1, which holds it.
  unsigned id = kA;
  const V_t in0 = {2, 0.5f, 2}, in1 = {6, 0.5f, 2};
  EXPECT_EQ(MapArea_SectorTest(&in0, &id), 1);
  EXPECT_EQ(MapArea_SectorTest(&in1, &id), 0);
  EXPECT_EQ(id, kA | 1);
}

// The point beside is 0.8 past z = 4, beyond the slack, so the nearest centre decides: sector 3 at
// about 2.8 on the ground, against 5.7 for sector 1. The result is 0 both there and for the point
// outside every cell; only the id tells them apart.
TEST_F(MapAreaQueries, SectorCloseByFindsTheHolderOrTheNearestCentre) {
  unsigned id = 0;
  const MapAreaSectorNew* sector = nullptr;
  const V_t inside = {2, 0.5f, 2}, beside = {11, 0.5f, 4.8f}, off = {-10, 0, 0};
  EXPECT_EQ(MapArea_SectorCloseBy(&inside, &id, &sector, nullptr), 1);
  EXPECT_EQ(id, kA);
  EXPECT_EQ(MapArea_SectorCloseBy(&beside, &id, &sector, nullptr), 0);
  EXPECT_EQ(id, kA | 3);
  EXPECT_EQ(sector, MapArea_FindSector(kA | 3));
  EXPECT_EQ(MapArea_SectorCloseBy(&off, &id, &sector, nullptr), 0);
  EXPECT_EQ(id, MAPAREA_NO_SECTOR);
}

// The entry is a fraction of the ray's length: 2 of 20 units give 0.1, and from x = 19 to x = 12
// is 7 of 20, or 0.35. That second ray passes B's square first, at x = 16, yet A's sector 3 is
// reported. Without an entry t is set to 1e9.
TEST_F(MapAreaQueries, ARayReportsTheNearerEntry) {
  const struct {
    Ray ray;
    int result;
    unsigned id;
    f32 t;
  } cases[] = {
      {{{-2, 1, 2}, {1, 0, 0}, 20}, 2, kA, 0.1f},        // enters 0, then 1
      {{{19, 1, 2}, {-1, 0, 0}, 20}, 2, kA | 3, 0.35f},  // enters 3 before 1 and 0
      {{{6, 1, 2}, {1, 0, 0}, 20}, 1, kA | 1, 1e9f},     // starts in 1
      {{{-2, 1, 2}, {0, 0, 1}, 2}, 0, MAPAREA_NO_SECTOR, 1e9f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    unsigned id = 0;
    f32 t = 0;
    EXPECT_EQ(MapArea_SectorCloseBy(&c.ray, &id, &t), c.result);
    EXPECT_EQ(id, c.id);
    EXPECT_FLOAT_EQ(t, c.t);
  }
}

// The way to x = 6 is 4 long and meets the wall at x = 4, half way. Stepping back 0.5 leaves 1.5 /
// 4 = 0.375, which is x = 3.5. An end inside the sector gives 0.
TEST_F(MapAreaQueries, PositionOnSectorSideBacksOffFromTheWall) {
  const V_t from = {2, 0, 2}, inside = {3, 0, 3}, beyond = {6, 0, 2};
  EXPECT_EQ(MapArea_PositionOnSectorSide(kA, &from, &inside), 0.0f);
  EXPECT_FLOAT_EQ(MapArea_PositionOnSectorSide(kA, &from, &beyond), (4 * 0.5f - 0.5f) / 4);
}

TEST_F(MapAreaQueries, Clear2PositionNeedsNeighboursListingEachOther) {
  const struct {
    unsigned from;
    V_t to;
    int clear;
  } cases[] = {
      {kA, {2, 0, 2}, 1},      {kA, {6, 0, 2}, 1},    {kA | 3, {6, 0, 2}, 0},  // 3 lists 1; 1 does not list 3
      {kA | 1, {11, 0, 2}, 0}, {kA, {2, 0, 4.6f}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    EXPECT_EQ(MapArea_Clear2Position(c.from, &c.to), c.clear);
  }
}

// The vector points away from the given point, so from x = 2 it is +x. The way to past runs
// parallel to the portal and never crosses it.
TEST_F(MapAreaQueries, PortalsFaceAwayAndBoundDirections) {
  const V_t a = {2, 0, 2}, through = {6, 0, 2}, past = {2, 0, 6};
  EXPECT_EQ(MapArea_PortalTestPoint(Gate(), &a, &through), 1);
  EXPECT_EQ(MapArea_PortalTestPoint(Gate(), &a, &past), 0);
  V_t n;
  MapArea_GetPortalVector(&n, Gate(), &a);
  EXPECT_FLOAT_EQ(n.x, 1.0f);
  EXPECT_FLOAT_EQ(n.z, 0.0f);
  // The lookup returns a const record, while both switches write to the loaded cell itself.
  MapAreaPortalNew* gate = const_cast<MapAreaPortalNew*>(Gate());
  EXPECT_EQ(MapArea_PortalDeactivate(gate), 1);
  EXPECT_EQ(gate->closed.get(), 1u);
  EXPECT_EQ(MapArea_PortalActivate(gate), 1);
  EXPECT_EQ(gate->closed.get(), 0u);
}

// The straight line meets the portal midway between from and next, since they lie at z = -1 and 1.
// That x is held to 0.5 from either end: 3.9 and 3.8 give 3.85, held to 3.5. A portal 0.6 wide has
// no room for both margins, so its middle, 0.3, is used.
TEST(MapAreaSmoothPath, TheCrossingKeepsClearOfThePortalEnds) {
  const struct {
    f32 width, from, next, at;
  } cases[] = {
      {0.6f, 0.1f, -5, 0.3f}, {0.6f, 0.1f, 5, 0.3f}, {0.6f, 0.1f, 0.2f, 0.3f}, {4, 0.2f, 0.4f, 0.5f},
      {4, 1, 3, 2},           {4, 3.9f, 3.8f, 3.5f}, {4, -2, 2, 0.5f},         {4, 5, 2, 3.5f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " " << c.from << " " << c.next);
    MapAreaPortalNew portal;
    portal.p0.set({0, 0, 0});
    portal.p1.set({c.width, 0, 0});
    portal.closed = 0u;
    const V_t from = {c.from, 0, -1}, next = {c.next, 0, 1};
    V_t out;
    MapArea_SmoothPath(&out, &portal, &from, &next);
    EXPECT_NEAR(out.x, c.at, 1e-5f);
    EXPECT_EQ(out.z, 0.0f);
  }
}

}  // namespace maparea_test
