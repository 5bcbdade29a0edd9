// Every byte of the range's world files changed, twice (+1 and XOR 0xFF), and
// the world loaded, made and drawn in process after each change: a load either
// stands whole (the same objects made, the same entries ready as the disc's
// world) or names the changed file; it never crashes, holds, or loses what the
// world needs without a word. The whole set runs under BRASH_WHOLE=1; CI plays
// a seeded sample.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "render/Mesh3dStr.h"
#include "tests/fixtures/CaseSample.h"
#include "tests/fixtures/RangeWorld.h"

namespace range_world_sweep_test {

namespace {

class RangeWorldSweep : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(RangeWorld_Up()); }
  void TearDown() override { RangeWorld_Down(); }
};

struct Change {
  const char* file;
  size_t at;
  bool invert;  // XOR 0xFF, else +1
};

std::vector<Change> EveryChange() {
  std::vector<Change> all;
  for (const char* file : kRangeWorldFiles)
    for (size_t at = 0; at < RangeWorld_File(file).size(); ++at)
      for (bool invert : {false, true}) all.push_back({file, at, invert});
  return all;
}

std::string Describe(const Change& c) {
  return std::string(c.file) + " byte " + std::to_string(c.at) + (c.invert ? " ^ 0xFF" : " + 1");
}

}  // namespace

TEST_F(RangeWorldSweep, TheDiscsWorldStandsWhole) {
  const RangeWorldRun run = RangeWorld_Load();
  EXPECT_EQ(run.held, nullptr);
  EXPECT_FALSE(run.cannotLoad) << run.said;
  EXPECT_EQ(run.made.size(), 8u) << run.said;
  EXPECT_GT(run.drawn, 0);
}

// Damage a disc author or a bad read leaves, each said with the file it is in
// (and the record it is in), never taken as it stands: a field only the
// running game fills, an identifier that names what no file holds, a record
// its reader refuses. Each is refused, not only said: the world does not
// load, or (where the reader gives up only the damaged record) the world
// stands without it. The world after each, loaded from the disc's files,
// stands whole again: what the damaged one left behind holds nothing back.
TEST_F(RangeWorldSweep, DamageIsNamedWithItsFileAndTheNextWorldStandsWhole) {
  const RangeWorldRun disc = RangeWorld_Load();
  ASSERT_TRUE(!disc.held && !disc.cannotLoad) << disc.said;
  // What refuses the damage: the world's check, or the mesh streams, which
  // give up the damaged mesh alone (every object made, one mesh fewer ready).
  enum Refusal { WORLD, MESH };
  const struct {
    Change change;
    const char* what;
    std::vector<std::string> said;
    Refusal refusal = WORLD;
  } kCases[] = {
      {{"range.wii", 224, false},
       "a grid instance's object word",
       {"GridDefinition: instance 0x35C89AB6 holds an object, a use count or a render stamp, which only the running "
        "game fills\n",
        "Database: \"cities/range/range.wii\" is not a valid dataset\n"}},
      {{"range.wii", 223, false},
       "a grid instance's render stamp",
       {"GridDefinition: instance 0x35C89AB6 holds an object", "\"cities/range/range.wii\" is not a valid dataset"}},
      {{"range.wii", 233, false},
       "a grid instance's use count",
       {"GridDefinition: instance 0x1BC3788E holds an object", "\"cities/range/range.wii\" is not a valid dataset"}},
      {{"range.wii", 216, false},
       "a grid instance's identifier",
       {"CityGridInstance: the grid of \"cities/range/range.wii\" names the instance 0x36C89AB6, which none of the "
        "stream files holds (the world's instances are read from \"cities/range/range_r.wii\")\n"}},
      {{"range.wii", 240, true},
       "another grid instance's identifier",
       {"the grid of \"cities/range/range.wii\" names the instance 0x7DCA2934"}},
      {{"range_c.wii", 367, false},
       "an instance the cell loads",
       {"CellStr: cell 0xD9E7F6DB of \"cities/range/range_c.wii\" names the instance 0x82CA2935, which none of the "
        "stream files holds"}},
      {{"range_c.wii", 189, true},
       "the start cell's give-up list",
       {"CellStr: cell 0xD9E7F6DB of \"cities/range/range_c.wii\" refused\n"}},
      {{"range_c.wii", 219, false},
       "the cell's extra objects",
       {"CityGridCellIterator: cell 0xD9E7F6DB of \"cities/range/range_c.wii\" lists instance 1280 past the grid's "
        "9\n"}},
      {{"range_c.wii", 465, false},
       "the title camera's place in the extra objects, now the range camera twice",
       {"CityGridCellIterator: cell 0xD9E7F6DB of \"cities/range/range_c.wii\" lists an instance twice\n"}},
      {{"range_c.wii", 467, false},
       "the range camera's place in the extra objects, now the shot's",
       {"CityGridCellIterator: cell 0xD9E7F6DB of \"cities/range/range_c.wii\" lists instance 0xB967F982, whose record "
        "it does not load\n"}},
      {{"range_r.wii", 1471, false},
       "the start marker's cell entry, now a child",
       {"RomInstanceStr: instance 0x5F88E3F8 of \"cities/range/range_r.wii\" names the instance 0x00000000, which none "
        "of the stream files holds"}},
      {{"range_i.wii", 95, false},
       "the targets' collision shape",
       {"names the collision shape \"range_target_face\" (\"archetypes\" line 153), which none of the stream files "
        "holds (the world's collision shapes are read from \"cities/range/range_i.wii\")\n"}},
      {{"range_s.wii", 9566, false},
       "the floor's place in the cell block's instance table, now the launcher's record",
       {"RomInstanceStr: instance 0xE1523E57 of \"cities/range/range_s.wii\" refused: its record is instance "
        "0x35C89AB6's\n"}},
      {{"range_s.wii", 2451, false},
       "a geometry's format",
       {"Mesh3dDataStr: geometry 0x1D9AECDF of \"cities/range/range_s.wii\" refused\n"}},
      {{"range_s.wii", 4339, false},
       "a vertex a display list draws",
       {"Mesh3dData refused: its display list names a vertex past its arrays\n",
        "of \"cities/range/range_s.wii\" refused\n"}},
      {{"range_s.wii", 1232, false},
       "a texture's size",
       {"TexRomStr: texture 0x80297431 of \"cities/range/range_s.wii\" refused\n"}},
      {{"range_s.wii", 108, true},
       "the floor's mesh entry",
       {"MeshComponent: instance 0xE1523E57 of \"cities/range/range_s.wii\" names no mesh, nor does its archetype's "
        "mesh component; it draws nothing\n"},
       MESH},
      {{"range_s.wii", 120, false},
       "the floor's mesh",
       {"MeshComponent: instance 0xE1523E57 of \"cities/range/range_s.wii\" names the mesh 0xE2523E57, which none of "
        "the stream files holds (the world's meshes are read from \"cities/range/range_m.wii\")\n"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(Describe(c.change) + ": " + c.what);
    std::string bytes = RangeWorld_File(c.change.file);
    const size_t at = c.change.at;
    bytes[at] = char(c.change.invert ? bytes[at] ^ 0xFF : bytes[at] + 1);
    const RangeWorldRun run = RangeWorld_Load(c.change.file, bytes);
    EXPECT_EQ(run.held, nullptr);
    for (const std::string& line : c.said) EXPECT_NE(run.said.find(line), std::string::npos) << line << run.said;
    if (c.refusal == WORLD) {
      EXPECT_TRUE(run.cannotLoad && run.made.empty()) << "the world loaded\n" << run.said;
    } else {
      EXPECT_FALSE(run.cannotLoad) << run.said;
      EXPECT_EQ(run.made, disc.made);
      ASSERT_EQ(run.ready.size(), disc.ready.size());
      EXPECT_EQ(run.ready[STREAM_TYPE_MESH] + 1, disc.ready[STREAM_TYPE_MESH]) << "the damaged mesh is not made";
    }
    const RangeWorldRun next = RangeWorld_Load();
    EXPECT_TRUE(!next.held && !next.cannotLoad && next.made == disc.made && next.ready == disc.ready) << next.said;
  }
}

TEST_F(RangeWorldSweep, EveryByteChangedLoadsWholeOrNamesItsFile) {
  const RangeWorldRun disc = RangeWorld_Load();
  ASSERT_TRUE(!disc.held && !disc.cannotLoad) << disc.said;
  const std::vector<Change> all = EveryChange();
  const auto start = std::chrono::steady_clock::now();
  size_t whole = 0, named = 0, faults = 0;
  for (size_t i : CaseSample_Pick(all.size(), 48, "range world bytes")) {
    const Change& c = all[i];
    std::string bytes = RangeWorld_File(c.file);
    bytes[c.at] = char(c.invert ? bytes[c.at] ^ 0xFF : bytes[c.at] + 1);
    std::fprintf(stderr, "case: %s\n", Describe(c).c_str());
    const RangeWorldRun run = RangeWorld_Load(c.file, bytes);
    const bool stands = !run.held && !run.cannotLoad && run.made == disc.made && run.ready == disc.ready;
    const bool said = run.said.find("\"cities/range/" + std::string(c.file) + "\"") != std::string::npos;
    whole += stands;
    named += !stands && said;
    if (run.held || (!stands && !said)) {
      ++faults;
      ADD_FAILURE() << Describe(c) << (run.held ? ": held by " + std::string(run.held) : ": neither whole nor named")
                    << "\n"
                    << run.said;
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr, "range world sweep: %zu whole, %zu named, %zu faults in %.1f s\n", whole, named, faults,
               seconds);
}

}  // namespace range_world_sweep_test
