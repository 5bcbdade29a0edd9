// A script author's slips in the names and words a script hands the game,
// and a mission that brings a sound bank of its own: a copy of the sample
// disc with one slip, played on the whole-game timeline with --verbose, says
// what the sample disc's run says and, once each, the slip as the script or
// the file wrote it, at the script's place, with what the game does instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/boot/DiscCopy.h"
#include "tests/fixtures/GameProgram.h"
#include "tests/fixtures/Sanitized.h"

namespace script_names_program_test {

namespace {

namespace fs = std::filesystem;

using disc_copy::DiscCopy;
using disc_copy::LinesBeyond;
using disc_copy::ReplaceIn;
using disc_copy::SortedLines;

// As far as the credits' start: the range played twice, its shots fired
// and the pause menu opened, so that a line said at each call, or each
// mission, would be said more than once.
constexpr int kFrames = 2400;

// A call added to the range's start-up, on its line 13 (the line count kept).
std::string AtStartup(const DiscCopy& copy, const std::string& call) {
  return ReplaceIn(copy, "range.ds", "  range_points = 0\n", "  range_points = 0 " + call + "\n");
}

const char kStartup[] = "global/scripts/range.ds:13: in function 'range_startup': ";

struct Slip {
  const char* what;
  std::string (*make)(const DiscCopy& copy);
  std::string says;  // the lines the run adds, sorted
};

// The count of a place's line said again as the range is played again.
std::string Again(const char* native, const char* times = "1 more time") {
  return std::string(
             "DScriptMgr: the line said at \"global/scripts/range.ds\" line 13, in function 'range_startup' (") +
         native + ") came " + times + "\n";
}

const Slip kSlips[] = {
    {"a sound misspelt",
     [](const DiscCopy& c) { return ReplaceIn(c, "range.ds", "soundmgr:play('launch')", "soundmgr:play('lanuch')"); },
     "global/scripts/range.ds:33: in function 'range_fired': SoundMgr: sound 'lanuch' is in no \"sounds\" "
     "descriptor; nothing plays in its place\n"},
    {"an archetype misspelt",
     [](const DiscCopy& c) { return AtStartup(c, "componentmgr:create('shto', {x = 0, y = 0, z = 0}, true)"); },
     Again("componentmgr:create") + kStartup +
         "ComponentContainerMgr::DCreate - Error, Couldn't create container: the archetype 'shto' is in no "
         "archetype file read (global/scripts/archetyp.at, global/scripts/guard.at)\n"},
    {"an event group misspelt",
     [](const DiscCopy& c) { return AtStartup(c, "soundmgr:handleeventgroup('glboal', true)"); },
     Again("soundmgr:handleeventgroup") + kStartup +
         "soundmgr:handleeventgroup() : event group 'glboal' is not in the bank's list; dropped\n"},
    {"a world's mission misspelt", [](const DiscCopy& c) { return AtStartup(c, "world:worldstart('rnage')"); },
     Again("world:worldstart") + kStartup + "*** UTGame::DWorldStart - Error, no world names mission 'rnage' ***\n"},
    // The range ends as it starts, into no mission: the disc's error screen.
    {"a mission finished into misspelt", [](const DiscCopy& c) { return AtStartup(c, "m:finish('rnage')"); },
     "UTGame: state 16 -> 4, sub-step 0\n"
     "UTGame: state 7 -> 15, sub-step 0\n"
     "UTGame::UpdateStateRun: world 0 is the last of 1; the next mission keeps it\n" +
         std::string(kStartup) +
         "mission:finish - no mission record 'rnage'; no mission is made after this one\n"
         "rom font: The Disc could not be read. Please refer to the Wii Operations Manual for details.\n"
         "the disc cannot be read: the game stops here until reset\n"},
    {"a transition's marker misspelt",
     [](const DiscCopy& c) { return AtStartup(c, "world:dotransition('rnage_start', nil)"); },
     Again("world:dotransition") + kStartup +
         "world:dotransition: the world's stream files (\"cities/range/range_r.wii\") hold no marker 'rnage_start' to "
         "start from; the game stays where it is\n"},
    {"a hotspot's component misspelt",
     [](const DiscCopy& c) { return AtStartup(c, "aidbentry_createhotspot('rnage_launcher')"); },
     Again("aidbentry_createhotspot") + kStartup +
         "AiWorldDbEntryScript::DCreateHotSpotEntry -> ERROR: Component ['rnage_launcher'] not found entry not "
         "created!\n"},
    {"an alignment misspelt",
     [](const DiscCopy& c) {
       return ReplaceIn(c, "globals.ds", "40, 'align_center', 'big'", "40, 'align_cetner', 'big'");
     },
     // The pause menu opens twice: the line's place is the table the call
     // stands in, and its count is said after each.
     "DScriptMgr: the line said at \"global/scripts/globals.ds\" line 59, in function 'pause_open' "
     "(overlay:addtextnew) came 1 more time\n"
     "DScriptMgr: the line said at \"global/scripts/globals.ds\" line 59, in function 'pause_open' "
     "(overlay:addtextnew) came 1 more time\n"
     "global/scripts/globals.ds:59: in function 'pause_open': overlay:addtextnew - alignment 'align_cetner' is none "
     "of 'align_center', 'align_left', 'align_right', 'align_center_top', 'align_left_top', 'align_right_top', "
     "'align_center_bottom', 'align_left_bottom', 'align_right_bottom', 'align_center_center', 'align_left_center' "
     "and 'align_right_center'; the text stands at the left.\n"},
    {"an anchor misspelt",
     [](const DiscCopy& c) {
       return AtStartup(c, "overlay:addtexture('menu_dim', 0, 0, 0.1, 0.1, 3, 0, false, 'strech')");
     },
     Again("overlay:addtexture") + kStartup +
         "overlay:addtexture - anchor 'strech' is none of 'none', 'top', 'bottom', 'left', 'right', 'keep_aspect', "
         "'stretch' and 'nohd'; the element is anchored as 'none'.\n"},
    {"two textures misspelt at one call",
     [](const DiscCopy& c) { return AtStartup(c, "overlay:loadfadingtexture('menu_pnael', 'menu_dmi')"); },
     Again("overlay:loadfadingtexture", "2 more times") + kStartup +
         "overlay:loadfadingtexture - texture 'menu_dmi' is on no disc file; it is never drawn.\n" + kStartup +
         "overlay:loadfadingtexture - texture 'menu_pnael' is on no disc file; it is never drawn.\n"},
    {"a mission's own event bank",
     [](const DiscCopy& c) {
       const std::string bank = ReplaceIn(c, "sndbnk.ddf", "<sfxbank file=\"kvo_fmod\" folder_wii=\"global/snd_wii\"/>",
                                          "<sfxbank file=\"kvo_fmod\" folder_wii=\"global/snd_wii\"/>\n"
                                          "    <sfxbank file=\"chime_fmod\" folder_wii=\"global/snd_wii\"/>");
       const std::string sound =
           ReplaceIn(c, "sounds.ddf", "    <group name=\"music\">",
                     "      <sound name=\"chime\" id=\"0\" swpgroupid=\"0\" prjid=\"chime_fmod\"/>\n"
                     "    <group name=\"music\">");
       return bank + sound + AtStartup(c, "soundmgr:play('chime')");
     },
     "SoundMgr: the \"sfxbanks\" entry \"chime_fmod\" (\"global/scripts/sndbnk.ddf\" line 17) is not held: the game "
     "holds one event bank, \"global/snd_wii/kvo_fmod.fev\", and reads no second; the sounds of project "
     "\"chime_fmod\" play nothing. A mission's events go in that bank, in an event group of their own that its "
     "\"sfxeventgroups\" lists\n" +
         std::string(kStartup) +
         "SoundEmitter: sound \"chime\" (\"global/scripts/sounds.ddf\" line 13) names project \"chime_fmod\", whose "
         "\"sfxbanks\" entry is not held: the game holds one event bank, \"global/snd_wii/kvo_fmod.fev\"; nothing "
         "plays in its place\n"},
};

class ScriptNamesProgram : public testing::Test {
 protected:
  void SetUp() override {
    if (kSanitizedBuild) GTEST_SKIP() << "the whole game runs in the main build only";
    if (!fs::exists(GameProgram())) GTEST_SKIP() << "the game program is not built: " << GameProgram();
  }
};

TEST_F(ScriptNamesProgram, ANameOrAWordTheGameDoesNotFindIsSaidOnceAsWrittenAtItsPlace) {
  std::vector<std::unique_ptr<DiscCopy>> copies;
  std::vector<Program> runs;
  copies.push_back(std::make_unique<DiscCopy>());
  runs.push_back(copies.back()->Run("WholeGame.timeline", kFrames, {"--verbose"}));
  for (const Slip& s : kSlips) {
    copies.push_back(std::make_unique<DiscCopy>());
    ASSERT_EQ(s.make(*copies.back()), "") << s.what;
    runs.push_back(copies.back()->Run("WholeGame.timeline", kFrames, {"--verbose"}));
  }
  DrainAll(runs, std::chrono::seconds(300));
  ASSERT_EQ(Wait(runs[0], std::chrono::seconds(60)), 0) << runs[0].text;
  const std::vector<std::string> sample = SortedLines(runs[0].text);
  for (size_t i = 0; i < std::size(kSlips); ++i) {
    SCOPED_TRACE(kSlips[i].what);
    Program& run = runs[i + 1];
    EXPECT_EQ(Wait(run, std::chrono::seconds(60)), 0) << run.text;
    EXPECT_EQ(LinesBeyond(run.text, sample), kSlips[i].says);
  }
}

}  // namespace

}  // namespace script_names_program_test
