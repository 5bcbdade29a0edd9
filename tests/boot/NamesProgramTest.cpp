// A name a disc file or a script gives that the game looks up at run time
// and does not find, as a disc author misspells one: the whole game played on
// a copy of the sample disc with the slip says it once, as the file wrote it,
// with its file and what stands in its place, and plays on as before.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/boot/DiscCopy.h"
#include "tests/fixtures/GameProgram.h"
#include "tests/fixtures/Sanitized.h"

namespace names_program_test {

namespace {

namespace fs = std::filesystem;
using disc_copy::DiscCopy;
using disc_copy::ReplaceIn;

// One row of the table below, and one run of the game: the test puts `to` in place of `from` in a
// fresh disc copy and looks for `line` in what the program prints. No row's edit adds or drops a
// newline, so the line numbers in the expected messages are those of the sample's own scripts, and
// moving an entry there means changing them here.
struct Slip {
  const char* file;  // of global/scripts/
  const char* from;
  const char* to;
  // Holds {m}, {i} or {at} where Expand puts a longer text. The closing newline pins the message's
  // end, but its start is free: the rows that begin with "calls the script function" match behind
  // whatever caller the program names first.
  const char* line;  // said once, whole
};

// Begins with a space because {m} stands right after "holds" in the rows, with nothing between.
const char kMeshes[] = " (the world's meshes are read from \"cities/range/range_m.wii\")";
const char kInstances[] = " (the world's instances are read from \"cities/range/range_r.wii\")";
// The four range.ds rows share this position, so if that call moves in the script, only this text
// needs to follow it.
const char kAt[] = "global/scripts/range.ds:14: in function 'range_startup': ";

// A misspelling that also has a capital, such as "Sky_Dya" or "Plyaer", shows that the name is
// reported with the file's own case and not folded. The name reported can also be one the game
// derives: the slip "hreo" in char.ddf is expected as "hreo_lod0", a string that stands nowhere in
// the edited attribute.
const Slip kSlips[] = {
    {"universe.ddf", "skydome=\"sky_day\"", "skydome=\"Sky_Dya\"",
     "Skydome: the world's sky dome names the mesh \"Sky_Dya\" (\"global/scripts/universe.ddf\" line 12), which none "
     "of the stream files holds{m}; the world has no sky\n"},
    {"universe.ddf", "camera=\"title_cam\"", "camera=\"title_cma\"",
     "UTGame: the title's camera names the instance \"title_cma\" (\"global/scripts/universe.ddf\" line 12), which "
     "none of the stream files holds{i}; its cutscene is not run and the view stays as it is\n"},
    {"char.ddf", "mesh=\"hero\"", "mesh=\"hreo\"",
     "PersonSimMgr: the character \"hero\" names the mesh \"hreo_lod0\" (\"global/scripts/char.ddf\" line 21), which "
     "none of the stream files holds{m}; it never loads, and no body wearing it is made\n"},
    {"char.ddf", "<skin name=\"hero_skin\"", "<skin name=\"hero_skni\"",
     "PersonSimMgr: the character \"hero\" names the texture \"hero_skni\" (\"global/scripts/char.ddf\" line 22), "
     "which none of the stream files holds (the world's textures are read from \"cities/range/range_t.wii\"); it "
     "never loads, and no body wearing it is made\n"},
    {"char.ddf", "archetype=\"hero_body\"", "archetype=\"hero_bdy\"",
     "PersonSim::Create - Error, no body container of archetype \"hero_bdy\" (\"global/scripts/char.ddf\" line 17): "
     "the body has none\n"},
    {"wissions.ddf", "checkpoint marker=\"range_start\"", "checkpoint marker=\"range_strat\"",
     "UTGame: none of the stream files of the world \"cities/range/range\" holds its start marker \"range_strat\" "
     "(\"global/scripts/wissions.ddf\" line 14) (its instances' file: \"cities/range/range_r.wii\"); it cannot "
     "load\n"},
    {"char.ddf", "anim=\"hero_idle\"", "anim=\"hero_idel\"",
     "SkelAnimCache: animation \"hero_idel\" (\"global/scripts/char.ddf\" line 25) asked for by "
     "\"global/person/hero.wii\" is neither loaded nor on the disc\n"},
    {"archetyp.at", "value=\"range_shot\"", "value=\"range_sht\"",
     "FireAndForgetComponent: instance 0x35C89AB6 of \"cities/range/range_s.wii\", its shot, names the instance "
     "\"range_sht\" (\"global/scripts/archetyp.at\" line 73), which none of the stream files holds{i}; nothing is "
     "fired\n"},
    {"guard.at", "name=\"aiclass\" value=\"guard\"", "name=\"aiclass\" value=\"gaurd\"",
     "AiCreateComponent: instance 0x5FDB3605 of \"cities/range/range_s.wii\" names the aiclass \"gaurd\" "
     "(\"global/scripts/guard.at\" line 10), which no descriptor file holds; the class defaults stand in\n"},
    {"guard.at", "value=\"hero_person\"", "value=\"hero_preson\"",
     "PersonSimMgr::GetPersonSim - Error, no person descriptor \"hero_preson\" (\"global/scripts/guard.at\" line "
     "11): no body is made\n"},
    {"range.ds", "marker = 'hero_start'", "marker = 'hero_strat'",
     "{at}AiSpatialMgr: an AI's creation at a marker names the instance 'hero_strat', which none of the stream files "
     "holds{i}; the AI waits for it and is never made\n"},
    {"range.ds", "aiclass = 'hero_idle'", "aiclass = 'hero_idel'",
     "{at}Mission::DAiCreateTable -> ERROR: Problems with AiClassDesc ['hero_idel'] when trying to create "
     "['hero_start']: no descriptor file holds it; the class defaults stand in\n"},
    {"range.ds", "person = 'hero_person'", "person = 'hero_preson'",
     "{at}PersonSimMgr::GetPersonSim - Error, no person descriptor 'hero_preson': no body is made\n"},
    {"range.ds", "character = 'hero'", "character = 'hreo'",
     "{at}PersonSimMgr::AddCharacterToDataPool - Error, no character descriptor 'hreo': no body is made\n"},
    {"effects.ddf", "text=\"txt_title_prompt\"", "text=\"txt_title_prmopt\"",
     "Overlay: the overlay descriptor's \"continueprompt\" names the string \"txt_title_prmopt\" "
     "(\"global/scripts/effects.ddf\" line 20), which no string file the game read holds; nothing is shown in "
     "its place\n"},
    {"effects.ddf", "texture=\"load_icon\"", "texture=\"laod_icon\"",
     "GL: the overlay descriptor's \"loadicon\"'s texture \"laod_icon\" (\"global/scripts/effects.ddf\" line 9) is "
     "not in \"global/global.wii\"; the default checkerboard stands in its place\n"},
    {"effects.ddf", "top=\"title_top\"", "top=\"title_tpo\"",
     "UTGame: the title's top texture \"title_tpo\" (\"global/scripts/effects.ddf\" line 10) is not in "
     "\"global/gtex_s.wii\"; the title goes without it\n"},
    {"archetyp.at", "name=\"collisionlayer\" value=\"layer_projectile\"",
     "name=\"collisionlayer\" value=\"layer_projetcile\"",
     "HavokPhysics: a body's \"collisionlayer\" names the collision layer \"layer_projetcile\" "
     "(\"global/scripts/archetyp.at\" line 102), which is none of the game's collision layers; the body is put on "
     "layer 0 (\"layer_none\") in its place\n"},
    {"archetyp.at", "<item value=\"player\"/>", "<item value=\"plyaer\"/>",
     "TriggerComponent: a trigger's \"objectlist\" names the kind of object \"plyaer\" "
     "(\"global/scripts/archetyp.at\" line 127), which is none of the kinds a trigger tells apart; it is left out of "
     "the list\n"},
    {"archetyp.at", "value=\"range_fired\"", "value=\"range_fird\"",
     "TarnikCallerComponent calls the script function \"range_fird\" (\"global/scripts/archetyp.at\" line 81), "
     "which no script of the disc defines; the call does nothing\n"},
    {"archetyp.at", "<mlitem value=\"range_hit\"/>", "<mlitem value=\"range_hti\"/>",
     "a target's hit calls the script function \"range_hti\" (\"global/scripts/archetyp.at\" line 167), which no "
     "script of the disc defines; the call does nothing\n"},
    {"ai_descs.ddf", "faction=\"player\"", "faction=\"Plyaer\"",
     "DescMgr: \"global/scripts/ai_descs.ddf\" line 8: <enemies faction=...> names the faction \"Plyaer\", which "
     "is none the game knows; it is left out\n"},
    {"ai_descs.ddf", "objects=\"explosion\"", "objects=\"explosoin\"",
     "DescMgr: \"global/scripts/ai_descs.ddf\" line 8: <enemies objects=...> names the object class "
     "\"explosoin\", which is none the game knows; it is left out\n"},
    {"ai_descs.ddf", "function=\"guard_goals\"", "function=\"guard_gaols\"",
     "calls the script function \"guard_gaols\" (\"global/scripts/ai_descs.ddf\" line 9), which no script of the "
     "disc defines; the call does nothing\n"},
    {"ai_descs.ddf", "init=\"guard_init\"", "init=\"guard_inti\"",
     "calls the script function \"guard_inti\" (\"global/scripts/ai_descs.ddf\" line 9), which no script of the "
     "disc defines; the call does nothing\n"},
};

// Works on its own copy of the row's text, so the table stays as written. A row ending "holds{i};
// nothing is fired" becomes "holds (the world's instances are read from
// "cities/range/range_r.wii"); nothing is fired".
std::string Expand(std::string line) {
  // std::pair deduces const char* for both members, which gives the three pairs the one type a
  // braced list needs although the arrays differ in length. Each search starts again from the
  // front of the line, so a text must never contain its own key, or the loop would not end.
  for (const auto& [key, text] : {std::pair{"{m}", kMeshes}, std::pair{"{i}", kInstances}, std::pair{"{at}", kAt}})
    for (size_t at = line.find(key); at != std::string::npos; at = line.find(key))
      line.replace(at, std::string(key).size(), text);
  return line;
}

// Counts plain substring matches, 0 when there are none. The search moves on by one character, so
// matches may overlap in general; a line whose only newline is its last character cannot overlap
// itself, and there the count is the number of times it was printed.
size_t Count(const std::string& text, const std::string& line) {
  size_t n = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
  return n;
}

class NamesProgram : public testing::Test {
 protected:
  // A skip here also keeps the test's body from running, so the bodies can take the game program
  // for granted.
  void SetUp() override {
    if (kSanitizedBuild) GTEST_SKIP() << "the whole game runs in the main build only";
    if (!fs::exists(GameProgram())) GTEST_SKIP() << "the game program is not built: " << GameProgram();
  }
};

// The whole game path plays the range mission twice, so a line said at each
// lookup, or each mission, would be said more than once.
TEST_F(NamesProgram, AMisspeltNameIsSaidOnceAsItsFileWroteIt) {
  // Declared before the runs, so it is destroyed after them: a copy's files outlast the Program
  // that was started on them. The pointers let the vector grow without moving a DiscCopy.
  std::vector<std::unique_ptr<DiscCopy>> copies;
  // Filled in the table's order, which is what lets the loop below pair runs[i] with kSlips[i].
  std::vector<Program> runs;
  for (const Slip& s : kSlips) {
    copies.push_back(std::make_unique<DiscCopy>());
    // An empty string means the edit was made. Without that check a row whose `from` no longer
    // matches its script would fail much later, as a message that never came.
    ASSERT_EQ(ReplaceIn(*copies.back(), s.file, s.from, s.to), "");
    runs.push_back(copies.back()->Run("WholeGame.timeline", 2400));
  }
  // Handed all the runs at once, after the last has been started; only then are they waited for
  // one by one.
  DrainAll(runs, std::chrono::seconds(300));
  for (size_t i = 0; i < runs.size(); ++i) {
    // All rows share one test, so this is what names the failing one.
    SCOPED_TRACE(std::string(kSlips[i].file) + ": " + kSlips[i].to);
    // A misspelt name must not end the game with an error. EXPECT, unlike ASSERT, lets the
    // remaining rows be checked after one fails.
    EXPECT_EQ(Wait(runs[i], std::chrono::seconds(60)), 0) << runs[i].text;
    const std::string line = Expand(kSlips[i].line);
    EXPECT_EQ(Count(runs[i].text, line), 1u) << line << "---\n" << runs[i].text;
  }
}

// A descriptor file damaged past reading loses the mission the world names:
// that is said, by the name the world gave, and the disc's error screen comes
// up with no file asked for in the world's place.
TEST_F(NamesProgram, AMissionLostToADamagedFileAsksForNoWorldFile) {
  DiscCopy copy;
  const fs::path file = copy.File("global/scripts/wissions.ddf");
  {
    // Opening for both in and out keeps the file's contents; out alone would empty it. One byte is
    // overwritten and the length stays the same. The offset counts from the start of wissions.ddf,
    // so an edit to that script changes what it hits. The block closes the stream, which writes
    // the byte out before the game starts.
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(374);
    f.put('\0');
  }
  Program run = copy.Run("WholeGame.timeline", 1200);
  // Exit code 0 is expected here too: the stop on the error screen is not a failure of the
  // program.
  ASSERT_EQ(Wait(run, std::chrono::seconds(120)), 0) << run.text;
  // The position quoted is in universe.ddf, where the name "range" is given, and not in the
  // damaged file.
  EXPECT_EQ(Count(run.text,
                  "MissionMgr::CreateMission - Error, no mission record \"range\" "
                  "(\"global/scripts/universe.ddf\" line 7); no mission made\n"),
            1u)
      << run.text;
  EXPECT_EQ(Count(run.text, "the disc cannot be read: the game stops here until reset\n"), 1u) << run.text;
  EXPECT_EQ(run.text.find("lies outside the disc"), std::string::npos) << run.text;
  // A world path such as "cities/range/range_m.wii" would begin with a slash if its leading part
  // were empty. The search covers the whole output, so a message that quotes an absolute path
  // fails here as well.
  EXPECT_EQ(run.text.find("\"/"), std::string::npos) << run.text;
}

}  // namespace

}  // namespace names_program_test
