// The AI map baker: its XML source, the cell records it writes and the city's
// stream file the tool program makes of them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "ai/map/MapCell.h"
#include "core/Crc32.h"
#include "tests/fixtures/SourceTree.h"
#include "tests/fixtures/TempDisc.h"
#include "tests/tools/ToolRun.h"
#include "tools/kit/AiMapBake.h"

namespace aimap_bake_test {

namespace {

// A triangle wound one way and a square wound the other, a jump link and a
// persistent portal between them, another to a sector of a cell another
// source of the world holds (the stream tool resolves it).
const char kSource[] =
    "<?xml version=\"1.0\"?>\n"
    "<aimap>\n"
    "  <cell id=\"0x10000\" min=\"-1 -1 -1\" max=\"9 5 9\">\n"
    "    <neighbour id=\"0x20000\"/>\n"
    "    <external id=\"0x30001\"/>\n"
    "    <sector floor=\"0\" ceiling=\"3\">\n"
    "      <corner x=\"0\" z=\"0\"/><corner x=\"4\" z=\"0\"/><corner x=\"0\" z=\"4\"/>\n"
    "    </sector>\n"
    "    <sector type=\"walk\" floor=\"1\" ceiling=\"2\">\n"
    "      <corner x=\"4\" z=\"0\"/><corner x=\"4\" z=\"4\"/><corner x=\"8\" z=\"4\"/><corner x=\"8\" z=\"0\"/>\n"
    "    </sector>\n"
    "    <jump link=\"0 1\"/>\n"
    "    <portal a=\"0\" b=\"1\" from=\"4 0 0\" to=\"2 0 2\" closed=\"yes\" name=\"Gate\"/>\n"
    "    <portal a=\"1\" b=\"0x30000\" from=\"8 0 0\" to=\"8 0 4\"/>\n"
    "  </cell>\n"
    "  <cell id=\"0x20000\" min=\"8 -1 -1\" max=\"16 5 9\"/>\n"
    "</aimap>\n";

template <class T>
const T* At(const std::vector<u8>& b, size_t offset) {
  return reinterpret_cast<const T*>(b.data() + offset);
}

TEST(AiMapBake, CellsHoldTheirSectorsPortalsAndNames) {
  AiMapBakeDesc desc;
  std::string error;
  ASSERT_TRUE(AiMapBake_Parse(kSource, &desc, &error)) << error;
  ASSERT_EQ(desc.cells.size(), 2u);
  const std::vector<u8> blob = AiMapBake_Cell(desc.cells[0]);
  ASSERT_EQ(MapCell_Check(blob.data(), u32(blob.size()), nullptr), 1);
  const auto* h = At<MapCellData>(blob, 0);
  EXPECT_EQ(h->cellId.get(), 0x10000u);
  EXPECT_EQ(h->neighbourCount.get(), 1u);
  EXPECT_EQ(h->blockASize.get(), 0u);
  const size_t area = 0x40 + 4;
  const auto* a = At<MapAreaData>(blob, area);
  ASSERT_EQ(a->sectorCount.get(), 3u);
  EXPECT_EQ(a->externalCount.get(), 1u);
  EXPECT_EQ(a->portalCount.get(), 2u);
  ASSERT_EQ(a->persistentCount.get(), 1u);
  const size_t block = area + 52 + a->offsetTableSize.get();
  auto sector = [&](u32 i) { return At<MapAreaSectorNew>(blob, block + At<be_u32>(blob, area + 52)[i].get()); };

  // Every wall faces out whichever way the corners wind: the centre lies
  // behind each plane, the floor's below, the ceiling's above.
  for (u32 i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const MapAreaSectorNew* s = sector(i);
    const auto* planes = reinterpret_cast<const MapAreaPlane*>(s + 1);
    ASSERT_EQ(s->planeCount, i == 0 ? 5 : 6);
    const V_t c = s->centre.get();
    EXPECT_EQ(planes[0].get().normal.y, -1.0f);
    EXPECT_EQ(planes[1].get().normal.y, 1.0f);
    EXPECT_EQ(planes[1].get().d, i == 0 ? 3.0f : 2.0f);
    for (u32 k = 0; k < s->planeCount; ++k) {
      const Plane p = planes[k].get();
      EXPECT_LT(p.normal.x * c.x + p.normal.y * c.y + p.normal.z * c.z - p.d, 0.0f) << k;
    }
  }
  EXPECT_EQ(sector(0)->portalCount, 1);  // toward 1
  EXPECT_EQ(sector(1)->portalCount, 2);  // back to 0, and out to the next cell
  const auto* neighbours1 = reinterpret_cast<const be_u32*>(reinterpret_cast<const u8*>(sector(1) + 1) + 16 * 6);
  EXPECT_EQ(neighbours1[0].get(), 0x10000u);
  EXPECT_EQ(neighbours1[1].get(), 0x30000u);
  const MapAreaSectorNew* jump = sector(2);
  EXPECT_EQ(jump->type, 1);
  EXPECT_EQ(jump->planeCount, 2);
  EXPECT_FLOAT_EQ(jump->centre.get().z, (4.0f / 3 + 2) / 2);

  const size_t portals = block + a->sectorBlockSize.get() + 4;
  EXPECT_EQ(At<MapAreaPortalNew>(blob, portals)[0].closed.get(), 1u);
  const auto* persistent = At<MapAreaPersistentPortal>(blob, portals + 2 * 28);
  EXPECT_EQ(persistent->name.get(), Ostvale::Crc32("gate").GetValue());
  EXPECT_EQ(persistent->portal.get(), 0u);

  const std::vector<u8> bare = AiMapBake_Cell(desc.cells[1]);
  EXPECT_EQ(bare.size(), 0x40u);  // no sectors: no area
}

// A cell whose floats are not what the baker writes (a damaged file: a
// place past the map's reach or not finite, a plane's normal not of unit
// length) is refused by the game's check, with what is wrong.
TEST(AiMapBake, TheGamesCheckRefusesACellWhoseFloatsTheBakerNeverWrites) {
  AiMapBakeDesc desc;
  std::string error;
  ASSERT_TRUE(AiMapBake_Parse(kSource, &desc, &error)) << error;
  const std::vector<u8> blob = AiMapBake_Cell(desc.cells[0]);
  const size_t area = 0x40 + 4;
  const auto* a = At<MapAreaData>(blob, area);
  const size_t block = area + 52 + a->offsetTableSize.get();
  const size_t sector0 = block + At<be_u32>(blob, area + 52)[0].get();
  const size_t planes0 = sector0 + sizeof(MapAreaSectorNew);
  const size_t portals = block + a->sectorBlockSize.get() + 4 * a->externalCount.get();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    const char* what;
    size_t at;  // of the big-endian float changed
    float value;
    const char* why;
  } kCases[] = {
      {"the box's min x made infinite", offsetof(MapCellData, boxMin), -inf, "the cell's box"},
      {"the box's max z made 1.7e38", offsetof(MapCellData, boxMax) + 8, 1.7e38f, "the cell's box"},
      {"a sector's centre made NaN", sector0 + offsetof(MapAreaSectorNew, centre), std::nanf(""), "centre or radius"},
      {"a sector's radius made 1.7e38", sector0 + offsetof(MapAreaSectorNew, radius), 1.7e38f, "centre or radius"},
      {"a sector's radius made negative", sector0 + offsetof(MapAreaSectorNew, radius), -1.0f, "centre or radius"},
      {"the floor plane's distance made 1.7e38", planes0 + 12, 1.7e38f, "plane"},
      {"the floor plane's distance made infinite", planes0 + 12, inf, "plane"},
      {"the floor plane's normal made 2 long", planes0 + 4, -2.0f, "plane"},
      {"the floor plane's normal made 0", planes0 + 4, 0.0f, "plane"},
      {"a portal's end made infinite", portals + 28 + 12, inf, "portal's end"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<u8> bytes = blob;
    BE_Write<f32>(bytes.data() + c.at, c.value);
    const char* why = nullptr;
    EXPECT_EQ(MapCell_Check(bytes.data(), u32(bytes.size()), &why), 0);
    ASSERT_NE(why, nullptr);
    EXPECT_NE(std::string(why).find(c.why), std::string::npos) << why;
  }

  // The range's own cell, as range_a.wii packs it at byte 112: whole, and
  // refused with the first byte of its floor plane's distance (byte 428 of
  // range_a.wii) inverted, which makes it 1.7e38.
  std::string cell = ReadSourceFile("disc/cities/range/range_ai.cell");
  ASSERT_EQ(MapCell_Check(cell.data(), u32(cell.size()), nullptr), 1);
  cell[428 - 112] = char(cell[428 - 112] ^ 0xFF);
  const char* why = nullptr;
  EXPECT_EQ(MapCell_Check(cell.data(), u32(cell.size()), &why), 0);
  EXPECT_STREQ(why ? why : "", "a sector's plane is no unit normal and distance in reach");
}

TEST(AiMapBake, BadSourcesAreRefusedWithTheirLine) {
  const struct {
    const char* source;
    const char* says;
  } cases[] = {
      {"<cell id=\"0x12345\" min=\"0 0 0\" max=\"1 1 1\"/>", "multiple of 0x10000"},
      {"<cell id=\"0x10000\" max=\"1 1 1\"/>", "cell min is missing"},
      {"<cell id=\"0x10000\" min=\"0 0 0\" max=\"1 1 1\">\n<sector floor=\"0\" ceiling=\"1\">"
       "<corner x=\"0\" z=\"0\"/><corner x=\"1\" z=\"0\"/></sector></cell>",
       "3 to 253 corners"},
      {"<cell id=\"0x10000\" min=\"0 0 0\" max=\"1 1 1\">\n<sector floor=\"2\" ceiling=\"1\"></sector></cell>",
       "ceiling lies above"},
      {"<cell id=\"0x10000\" min=\"0 0 0\" max=\"1 1 1\">\n<jump link=\"4\"/></cell>", "reference 4 names no sector"},
      {"<cell id=\"0x10000\" min=\"0 0 0\" max=\"1 1 1\">\n<portal a=\"0x20000\" b=\"0\" from=\"0 0 0\" to=\"1 0 0\"/>"
       "</cell>",
       "names no sector"},
      {"<cell id=\"0x10000\" min=\"0 0 0\" max=\"1 1 1\">\n<door/></cell>", "unknown element"},
      {"<cell id=\"0x10000\" min=\"0 0 0\" max=\"1 1 1\">\n<neighbour id=\"B\"/></cell>",
       "neighbour id is \"B\", not a number"},
      {"<cell id=\"0x10000\" min=\"0 0 0\" max=\"1 1 1\">", "the source ends inside an element"},
      {"<cell id=\"0x10000\" min=\"0 0 0\" max=\"1 1 300000\"/>", "cell max lies past the map's reach"},
      {"<cell id=\"0x10000\" min=\"0 0 0\" max=\"1 1 1\">\n<sector floor=\"0\" ceiling=\"1\">"
       "<corner x=\"0\" z=\"0\"/><corner x=\"1e30\" z=\"0\"/><corner x=\"0\" z=\"1\"/></sector></cell>",
       "corner x lies past the map's reach"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    AiMapBakeDesc desc;
    std::string error;
    EXPECT_FALSE(AiMapBake_Parse(c.source, &desc, &error));
    EXPECT_EQ(error.rfind("line ", 0), 0u) << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

// A whole sector id names the sector of its cell: where the source holds
// that cell, the sector must be one of it, refused at the naming line for a
// portal's far side, a jump's link and an external alike. A cell the source
// does not hold is left to the world's check.
TEST(AiMapBake, AWholeSectorIdOfACellTheSourceHoldsNamesOneOfItsSectors) {
  const std::string sector =
      "<sector floor=\"0\" ceiling=\"1\"><corner x=\"0\" z=\"0\"/><corner x=\"1\" z=\"0\"/>"
      "<corner x=\"0\" z=\"1\"/></sector>\n";
  auto source = [&](const std::string& row) {
    return "<aimap>\n<cell id=\"0x10000\" min=\"0 0 0\" max=\"1 1 1\">\n" + sector + row +
           "\n</cell>\n<cell id=\"0x20000\" min=\"1 0 0\" max=\"2 1 1\">\n" + sector + sector + "</cell>\n</aimap>\n";
  };
  const std::string portal = "<portal a=\"0\" from=\"1 0 0\" to=\"1 0 1\" b=";
  const struct {
    std::string row;
    const char* says;  // empty: baked
  } cases[] = {
      {portal + "\"0x20001\"/>", ""},
      {portal + "\"0x10000\"/>", ""},
      {portal + "\"0x30007\"/>", ""},
      {"<jump link=\"0 0x20001\"/>", ""},
      {"<external id=\"0x20000\"/>", ""},
      {portal + "\"0x20002\"/>", "line 4: sector reference 0x20002 names no sector: the cell 0x20000 holds 2"},
      {portal + "\"0x10001\"/>", "line 4: sector reference 0x10001 names no sector: the cell 0x10000 holds 1"},
      {portal + "\"0x80020005\"/>", "line 4: sector reference 0x80020005 names no sector: the cell 0x20000 holds 2"},
      {"<jump link=\"0 0x20009\"/>", "line 4: sector reference 0x20009 names no sector: the cell 0x20000 holds 2"},
      {"<external id=\"0x2ffff\"/>", "line 4: sector reference 0x2ffff names no sector: the cell 0x20000 holds 2"},
      {"<external id=\"0x80000000\"/>", "line 4: sector reference 0x80000000 names no sector: no cell's id is 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    AiMapBakeDesc desc;
    std::string error;
    EXPECT_EQ(AiMapBake_Parse(source(c.row), &desc, &error), !*c.says) << error;
    EXPECT_EQ(error, c.says);
  }
}

TEST(AiMapBake, TheToolWritesTheCitysStreamFileAndSingleCells) {
  TempDisc dir;
  dir.Add("map.xml", kSource);
  const std::string d = dir.Path() + "/";
  AiMapBakeDesc desc;
  std::string error;
  ASSERT_TRUE(AiMapBake_Parse(kSource, &desc, &error));

  ToolResult r = RunTool("aimapbake", {d + "map.xml", d + "city"});
  ASSERT_EQ(r.code, 0) << r.text;
  EXPECT_EQ(ReadFileBytes(d + "city_a.wii"), AiMapBake_StreamFile(desc));
  r = RunTool("aimapbake", {"--cell", "0x10000", d + "map.xml", d + "cell.bin"});
  ASSERT_EQ(r.code, 0) << r.text;
  const std::vector<u8> cell = AiMapBake_Cell(desc.cells[0]);
  EXPECT_EQ(ReadFileBytes(d + "cell.bin"), std::string(cell.begin(), cell.end()));
}

}  // namespace

}  // namespace aimap_bake_test
