// The walls a reader records from its sector of a streamed map cell.
#include <gtest/gtest.h>

#include "ai/AiSpatialReader.h"
#include "tests/ai/AiMapBuilder.h"
#include "tests/ai/DiscReader.h"

namespace aireader_test {

using namespace aimap;

// Builds two rooms and a corridor, puts a round reader at chosen points and checks which wall
// normals it records. The wall tests go through Walls, which spoils the ring first, so whatever
// they find afterwards was written or reset by the update itself. A sector id is the cell id with
// the sector's number in its low bits, as in kCell | 2.
constexpr u32 kCell = 0x10000;

struct Disc : DiscReader {
  Disc(V_t p, float r) : DiscReader(SPATIALREADER_NPC, p, r) {}
};

// Room 0 over [0,4] x [0,4] with a doorway on x = 4 to room 1, and corridor
// 2, 1.5 wide.
class ReaderWalls : public Stage {
 protected:
  void Build(bool doorClosed) {
    AiMapBakeCell c = Cell(kCell, {-5, -5, -5}, {20, 10, 10});
    c.sectors = {Square(0, 0, 4, 4), Square(4, 0, 8, 4), Square(10, 0, 11.5f, 4)};
    c.portals = {Portal(0, 1, {4, 0, 0}, {4, 0, 4}, doorClosed)};
    Start({c});
    MapCellMgr::SetStartCellID(kCell);
    Step(2);
    ASSERT_NE(MapCellMgr::GetCellArea(kCell), nullptr);
  }
};

// Refreshes a reader whose ring was left at index 2 with unset normals.
const V_t kUnset{9, 9, 9};
int Walls(Disc& reader, u32 sector) {
  for (V_t& n : reader.maWallNormals) n = kUnset;
  reader.mnWallIndex = 2;
  return reader.UpdateMapAreaEdges(int(sector));
}

// The reach is radius + 0.5 = 1. At x = 10.75 both corridor walls are 0.75 away and count, while
// its ends, 2 away, do not. At z = 0.5 the end z = 0 makes a third wall, and the index goes from 2
// back to 0.
TEST_F(ReaderWalls, RecordsTheWallsWithinReach) {
  Build(false);
  const struct {
    u32 sector;
    V_t at;
    int result, index;
    const char* what;
  } cases[] = {
      {kCell, {3.7f, 0, 2}, 1, 0, "in an open doorway wider than 2 x (radius + 0.5)"},
      {kCell, {3.7f, 0, 3.7f}, 1, 2, "by the door's end: the door plane counts, and z = 4"},
      {kCell | 2, {10.75f, 0, 2}, 1, 2, "both corridor walls"},
      {kCell | 2, {10.75f, 0, 0.5f}, 1, 0, "three walls wrap the ring to 0"},
      {kCell, {4.6f, 0, 0.5f}, 0, 1, "0.6 outside: the walls found before it stay"},
      {MAPAREA_NO_SECTOR, {1, 0, 1}, 0, 0, "no sector"},
      {0x50000, {1, 0, 1}, 0, 0, "a cell not loaded"},
  };
  for (const auto& c : cases) {
    Disc reader(c.at, 0.5f);
    EXPECT_EQ(Walls(reader, c.sector), c.result) << c.what;
    EXPECT_EQ(reader.mnWallIndex, c.index) << c.what;
  }
  // Index 0 can also mean three recorded walls, so the slot itself is checked for still holding
  // kUnset.
  Disc door({3.7f, 0, 2}, 0.5f);
  Walls(door, kCell);
  EXPECT_EQ(door.maWallNormals[0].x, kUnset.x) << "the doorway stores nothing";
}

TEST_F(ReaderWalls, AClosedDoorwayIsAWallPointingIntoTheRoom) {
  Build(true);
  // The same spot as the open doorway case, which records nothing.
  Disc reader({3.7f, 0, 2}, 0.5f);
  EXPECT_EQ(Walls(reader, kCell), 1);
  ASSERT_EQ(reader.mnWallIndex, 1);
  EXPECT_EQ(reader.maWallNormals[0].x, -1.0f);
  EXPECT_EQ(reader.maWallNormals[0].z, 0.0f);
}

TEST_F(ReaderWalls, FlagsSetAndClearBits) {
  Disc reader({0, 0, 0}, 1);
  EXPECT_EQ(reader.mnFlags, SPATIALREADER_MOVES);
  EXPECT_EQ(reader.mnLod, -1);
  EXPECT_EQ(reader.mnCellX, -1);
  reader.SetFlags(SPATIALREADER_IN_GRID | SPATIALREADER_BLOCKER);
  reader.ClrFlags(SPATIALREADER_MOVES | SPATIALREADER_BLOCKER);
  EXPECT_EQ(reader.mnFlags, SPATIALREADER_IN_GRID);
}

}  // namespace aireader_test
