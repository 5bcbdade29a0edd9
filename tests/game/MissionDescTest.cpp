// The "mission" descriptor: where the lists' rows land, the defaults, and
// the binary form against the XML form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "core/Crc32.h"
#include "core/ReverseCrc32Mgr.h"
#include "game/MissionDesc.h"
#include "tests/anim/DescRig.h"
#include "tests/fixtures/ImageBuilder.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/SourceTree.h"
#include "tests/fixtures/Stage.h"
#include "tests/fixtures/TempDisc.h"

namespace mission_desc_test {

namespace {

u32 Id(const char* text) { return Ostvale::Crc32(text).GetValue(); }

class MissionDescTest : public DescRig {
 protected:
  void SetUp() override {
    DescRig::SetUp();
    MissionDesc_Register();
  }
  static void Add(const std::string& records) {
    const std::string text = "<descriptors>" + records + "</descriptors>";
    OutputCapture quiet;
    DescMgr::AddXML(text.data(), int(text.size()), 0);
  }
};

const char kMission[] = R"(<mission name="one">
  <settings citypath="City/Path" cityfile="town" ishub="yes"/>
  <shadow a="0.5"/>
  <main preload="pre" premovie="Intro"/>
  <file name="a.ds"/><file name="b.ds"/>
  <lockobject name="l1"/><lockobject name="l2"/><lockobject name="l3"/>
  <checkpoint marker="mk" savename="first"/>
</mission>)";

TEST_F(MissionDescTest, XmlRowsLandAtTheirOffsetsAndTheBinaryFormMatches) {
  Add(kMission);
  const MissionDesc* d = MissionDesc_Find(Id("one"));
  ASSERT_NE(d, nullptr);
  const u8* bytes = reinterpret_cast<const u8*>(d);
  EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 0x244), "b.ds");
  EXPECT_EQ(BE_Read<u32>(bytes + 0xB6C), Id("first"));
  EXPECT_EQ(BE_Read<u32>(bytes + 0xB5C), Id("mk"));
  EXPECT_EQ(MissionDesc_NumFiles(d), 2);
  EXPECT_EQ(MissionDesc_NumLockObjects(d), 3);
  EXPECT_EQ(MissionDesc_NumCheckpoints(d), 1);
  EXPECT_EQ(u32(d->lockobject[2]), Id("l3"));
  EXPECT_STREQ(d->citypath, "City/Path");  // paths keep their case
  EXPECT_STREQ(d->premovie, "Intro");
  EXPECT_EQ(u32(d->ishub), 1u);
  EXPECT_EQ(u32(d->preload), Id("pre"));
  EXPECT_FLOAT_EQ(d->shadow[3], 0.5f);

  // The same bytes through a binary file give the same record.
  MissionDesc copy;
  std::memcpy(&copy, d, sizeof copy);
  ImageBuilder file;
  file.U32(DescMgr::BINARY_MAGIC).U32(Id("two")).U32(MISSIONDESC_TYPE_ID).U32(0).U32(0).U32(0);
  file.U32(sizeof copy).Bytes(&copy, sizeof copy);
  DescMgr::LoadFile(reinterpret_cast<const char*>(file.Data()), int(file.Size()));
  const MissionDesc* binary = MissionDesc_Find(Id("two"));
  ASSERT_NE(binary, nullptr);
  EXPECT_EQ(std::memcmp(binary, &copy, sizeof copy), 0);
}

TEST_F(MissionDescTest, AnEmptyRecordHoldsTheDefaults) {
  Add(R"(<mission name="bare"/>)");
  const MissionDesc* d = MissionDesc_Find(Id("bare"));
  ASSERT_NE(d, nullptr);
  MissionDesc expected;
  std::memset(&expected, 0, sizeof expected);
  expected.ambient[0] = 0.372549f;
  expected.ambient[1] = 0.392157f;
  expected.ambient[2] = 0.431373f;
  expected.shadow[3] = 0.375f;
  expected.PlayerDesc = 0x98197A65;
  EXPECT_EQ(std::memcmp(d, &expected, sizeof expected), 0);
  MissionDesc defaults;
  MissionDesc_Defaults(&defaults);
  EXPECT_EQ(std::memcmp(&defaults, &expected, sizeof expected), 0);
}

TEST_F(MissionDescTest, CountsAndTextsFromABinaryRecordAreBounded) {
  MissionDesc raw;
  std::memset(&raw, 'x', sizeof raw);
  raw.numFiles = 999;
  raw.numLockObjects = 0xFFFFFFFF;
  raw.numCheckpoints = 33;
  EXPECT_EQ(MissionDesc_NumFiles(&raw), 16);
  EXPECT_EQ(MissionDesc_NumLockObjects(&raw), 100);
  EXPECT_EQ(MissionDesc_NumCheckpoints(&raw), 32);
  OutputCapture out;
  EXPECT_STREQ(MissionDesc_Text(raw.citypath), "");
  EXPECT_NE(out.Take().find("no end"), std::string::npos);
}

// A mission's scripts are the files the database hands its script handler:
// those whose name holds ".ds" anywhere, in lower case as written.
TEST_F(MissionDescTest, ScriptsAreTheFilesWhoseNameHoldsDs) {
  MissionDesc d;
  MissionDesc_Defaults(&d);
  const struct {
    const char* name;
    bool script;
  } kCases[] = {
      {"global/scripts/range.ds", true},  {"global/scripts/range.dsx", true},
      {"global/my.ds/range", true},       {"global/scripts/Range.DS", false},
      {"global/scripts/range.Ds", false}, {"global/scripts/guard.at", false},
      {"global/scripts/ds", false},       {"x.ddf", false},
  };
  static_assert(std::size(kCases) <= std::size(d.file));
  for (size_t i = 0; i < std::size(kCases); ++i)
    std::snprintf(d.file[i].name, sizeof d.file[i].name, "%s", kCases[i].name);
  for (size_t i = 0; i < std::size(kCases); ++i)
    EXPECT_EQ(MissionDesc_Script(&d, int(i)) != nullptr, kCases[i].script) << kCases[i].name;
}

// The file a function of the record is to be in, for the line that says one
// the scripts lack: every file of the record is looked at, and one that names
// the mission's script without its ".ds" (a data file the disc lacks, which
// it holds as a script) is it, wherever it stands; else one the disc lacks
// whose name ends as a script's but for its dot; else the first script.
TEST_F(MissionDescTest, TheFileNamedForAMissingFunctionIsTheScriptTheRecordNamesWrong) {
  TempDisc disc;
  for (const char* file : {"global/scripts/range.ds", "global/scripts/guard.ds", "global/person/hero.wii"})
    disc.Add(file, "x");
  ASSERT_TRUE(Stage_Up(STAGE_DISC, {.disc = &disc}));
  const struct {
    std::vector<const char*> files;
    const char* named;
  } kCases[] = {
      {{"global/scripts/range.ds", "global/person/hero", "global/scripts/guard.ds"}, "global/scripts/range.ds"},
      {{"global/scripts/range", "global/person/hero", "global/scripts/guard.ds"}, "global/scripts/range"},
      {{"global/scripts/guard.ds", "global/person/hero", "global/scripts/range"}, "global/scripts/range"},
      {{"global/scripts/rnge", "global/scripts/guard.ds"}, "global/scripts/guard.ds"},
      {{"global/scripts/guard.ds", "global/scripts/range_ds"}, "global/scripts/range_ds"},
      {{"global/scripts/range.DS", "global/scripts/guard.ds"}, "global/scripts/range.DS"},
      {{"global/scripts/guard.ds", "global/scripts/range-ds", "global/scripts/range"}, "global/scripts/range"},
      {{"global/scripts/guard.ds", "global/scripts/rangeds"}, "global/scripts/guard.ds"},
      {{"global/person/hero_ds", "global/person/hero"}, "global/person/hero_ds"},
      {{"global/person/hro", "global/person/hero"}, nullptr},
  };
  for (const auto& c : kCases) {
    MissionDesc d;
    MissionDesc_Defaults(&d);
    d.numFiles = u32(c.files.size());
    for (size_t i = 0; i < c.files.size(); ++i) std::snprintf(d.file[i].name, sizeof d.file[i].name, "%s", c.files[i]);
    const char* named = MissionDesc_FunctionsFile(&d);
    EXPECT_STREQ(named ? named : "(none)", c.named ? c.named : "(none)") << c.files[0] << ", " << c.files[1];
  }
  Stage_Down(STAGE_DISC, STAGE_DISC);
}

// guard: the range mission of the sample disc loads the guard's post and goals
// with its own files.
TEST_F(MissionDescTest, TheDiscsRangeMissionLoadsTheGuardsFiles) {
  const std::string text = ReadSourceFile("disc/global/scripts/wissions.ddf");
  {
    OutputCapture quiet;
    DescMgr::AddXML(text.data(), int(text.size()), 0);
  }
  const MissionDesc* d = MissionDesc_Find(Id("range"));
  ASSERT_NE(d, nullptr);
  std::vector<std::string> files;
  for (int i = 0; i < MissionDesc_NumFiles(d); ++i) files.emplace_back(MissionDesc_Text(d->file[i].name));
  for (const char* wanted : {"global/scripts/range.ds", "global/scripts/guard.at", "global/scripts/guard.ds"})
    EXPECT_NE(std::find(files.begin(), files.end(), wanted), files.end()) << wanted;
  EXPECT_EQ(MissionDesc_NumCheckpoints(d), 1);
}

// The names a record gives are kept under their identifiers as the file
// wrote them, for the message that names one the game does not find.
TEST_F(MissionDescTest, TheNamesARecordGivesAreKeptAsItsFileWroteThem) {
  Add(R"(<mission name="kept"><settings globalsaveid="kept_save"/>
    <main startup="Kept_Start" update="kept_update" premoviesubtitle="kept_subtitle"/></mission>)");
  ASSERT_NE(MissionDesc_Find(Id("kept")), nullptr);
  const Ostvale::ReverseCrc32Mgr* names = Ostvale::ReverseCrc32MgrSingleton::Instance();
  EXPECT_STREQ(names->Find(Ostvale::Crc32("kept_start")), "Kept_Start");
  for (const char* given : {"kept_update", "kept_save", "kept_subtitle"})
    EXPECT_STREQ(names->Find(Ostvale::Crc32(given)), given);
  EXPECT_EQ(names->Find(Ostvale::Crc32("kept")), nullptr) << "a record's own name is found when looked up";
}

}  // namespace

}  // namespace mission_desc_test
