// The game program on copies of the sample disc with one script damaged: each
// script the game loads on its way to the range, damaged in one of the ways
// a disc can be (its text, its file, or a function the game needs), stops the
// program with the fault named and one line saying the disc cannot be played,
// and exit status 2, never a silent hold.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/Crc32.h"
#include "sdk/os/OS.h"
#include "tests/boot/DiscCopy.h"
#include "tests/fixtures/GameProgram.h"
#include "tests/fixtures/SourceTree.h"
#include "tests/fixtures/TempDisc.h"

namespace damaged_script_program_test {

namespace {

namespace fs = std::filesystem;

using disc_copy::DiscCopy;
using disc_copy::ReadFile;
using disc_copy::ReplaceIn;

// The ways a file of the disc gets damaged; each leaves text no compiler
// would take. The scripts' comments come first, and their functions end the
// file.
std::string FlipAByte(std::string text) {
  text[text.find("\nfunction") + 1] ^= char(0x80);
  return text;
}
std::string CutShort(std::string text) { return text.substr(0, text.rfind("\nend")); }
std::string Random(std::string text) {
  for (size_t i = 0; i < text.size(); ++i) text[i] = char((i * 2654435761u) >> 11);
  return text;
}
std::string Append(std::string text) { return text + "\n\x01\xfe garbage ("; }

struct Damage {
  const char* script;  // in global/scripts/
  const char* how;
  std::string (*make)(std::string text);
};
// The save game's, the status screens', the front end's, the frame's, the
// global functions' and the range mission's script, each loaded its own way.
const Damage kDamages[] = {
    {"sgiistat.ds", "a byte flipped", FlipAByte}, {"utiistat.ds", "appended to", Append},
    {"frontend.ds", "cut short", CutShort},       {"gld_wii.ds", "random", Random},
    {"globals.ds", "a byte flipped", FlipAByte},  {"range.ds", "cut short", CutShort},
};

class DamagedScriptProgram : public testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(GameProgram())) GTEST_SKIP() << "the game program is not built: " << GameProgram();
  }
};

TEST_F(DamagedScriptProgram, AScriptThatDoesNotCompileStopsTheGameAsABadDiscDoes) {
  for (const Damage& d : kDamages) {
    const std::string path = std::string("global/scripts/") + d.script;
    SCOPED_TRACE(path + ", " + d.how);
    DiscCopy copy;
    const std::string damaged = d.make(ReadFile(copy.File(path)));
    std::ofstream(copy.File(path), std::ios::binary | std::ios::trunc) << damaged;
    // The guard's timeline reaches the mission, whose script loads last.
    Program run = copy.Run();
    EXPECT_EQ(Wait(run, std::chrono::seconds(60)), OS_EXIT_BAD_DISC) << run.text;
    EXPECT_TRUE(std::regex_search(run.text, std::regex(path + ":[0-9]+: syntax error, unexpected "))) << run.text;
    const std::string stop = "Game: the disc cannot be played: script \"" + path + "\" did not load\n";
    EXPECT_NE(run.text.find(stop), std::string::npos) << run.text;
    EXPECT_EQ(run.text.find(stop), run.text.rfind("Game: the disc cannot be played")) << "one line";
  }
}

// Expects exit status 2 and the one line that stops the game, once.
void ExpectStopped(Program& run, const std::string& stop) {
  EXPECT_EQ(Wait(run, std::chrono::seconds(60)), OS_EXIT_BAD_DISC) << run.text;
  EXPECT_NE(run.text.find(stop), std::string::npos) << stop << "\n" << run.text;
  EXPECT_EQ(run.text.find("Game: the disc cannot be played"), run.text.rfind("Game: the disc cannot be played"))
      << "one line";
}

struct Unreadable {
  const char* script;  // in global/scripts/
  const char* how;
  const char* said;  // what names the file first
  void (*make)(const fs::path& file);
  bool unprivileged;  // permissions only hold for a user other than root
};
// Each script loaded its own way: the save game's and the status screens' by
// their owners, the front end's, the global functions' and the frame's with
// the static data, the range mission's with the mission.
const Unreadable kUnreadables[] = {
    {"sgiistat.ds", "missing", "cannot open", [](const fs::path& f) { fs::remove(f); }, false},
    {"utiistat.ds", "empty", "is empty", [](const fs::path& f) { fs::resize_file(f, 0); }, false},
    {"frontend.ds", "a folder", "cannot open",
     [](const fs::path& f) {
       fs::remove(f);
       fs::create_directory(f);
     },
     false},
    {"globals.ds", "64 MiB", "Error NO MEMORY", [](const fs::path& f) { fs::resize_file(f, std::uintmax_t(64) << 20); },
     false},
    {"gld_wii.ds", "larger than 4 GiB", "cannot open",
     [](const fs::path& f) { fs::resize_file(f, (std::uintmax_t(1) << 32) + 100); }, false},
    {"range.ds", "missing", "cannot open", [](const fs::path& f) { fs::remove(f); }, false},
    {"frontend.ds", "unreadable", "Permission denied", [](const fs::path& f) { chmod(f.c_str(), 0); }, true},
};

// A script of the disc that cannot be read is named by the loader that
// refused it, and stops the game as one that does not compile does.
TEST_F(DamagedScriptProgram, AScriptThatCannotBeReadStopsTheGameAsABadDisc) {
  NobodysView nobody;
  nobody.Reach(GameProgram());
  nobody.Reach(SourceTree() / "tests/boot/guard.timeline");
  const std::string unreachable = nobody.Why();
  for (const Unreadable& u : kUnreadables) {
    if (u.unprivileged && !unreachable.empty()) continue;
    const std::string path = std::string("global/scripts/") + u.script;
    SCOPED_TRACE(path + ", " + u.how);
    DiscCopy copy;
    u.make(copy.File(path));  // sparse: a file past 4 GiB takes no room
    Program run = copy.Run("guard.timeline", 1400, {}, u.unprivileged ? &nobody : nullptr);
    ExpectStopped(run, "Game: the disc cannot be played: script \"" + path + "\" did not load\n");
    EXPECT_NE(run.text.find(u.said), std::string::npos) << run.text;
    // Named once by its loader, then the stop; the disc layer's own line, if
    // any, gives the host's reason (a file past 4 GiB is left out of the
    // disc's listing, one that cannot be read says why, once).
    int naming = 0, disc = 0;
    std::istringstream lines(run.text);
    for (std::string line; std::getline(lines, line);)
      (line.rfind("DVD", 0) == 0 ? disc : naming) += line.find(path) != std::string::npos;
    EXPECT_LE(disc, 1) << run.text;
    EXPECT_EQ(naming, 2) << run.text;
  }
  if (!unreachable.empty())
    GTEST_SKIP() << "an unreadable script, which only a user other than root sees: " << unreachable;
}

// Text with the function renamed, as a disc that lacks it has.
std::string Renamed(const std::string& text, const std::string& function) {
  std::string out = text;
  const std::string head = "function " + function + "(";
  const size_t at = out.find(head);
  if (at != std::string::npos) out.insert(at + head.size() - 1, "_gone");
  return out;
}

// A disc whose scripts compile but lack a function the game cannot go on
// without (renamed, or the file cut short at a function's end) is refused once
// its scripts are in: one line names the function (as the disc's XML names it
// where only the mission's record holds it) and its script, exit 2.
TEST_F(DamagedScriptProgram, ADiscLackingAFunctionTheGameCannotGoOnWithoutIsRefused) {
  struct Lack {
    const char* script;
    const char* function;  // the one the line names
    bool cut;              // cut short just before it, rather than renamed
  };
  for (const Lack& l :
       {Lack{"sgiistat.ds", "savegame_tick_ackigagmiaeeaaaa", false},
        Lack{"globals.ds", "post_mission_meoakcgaagaeaaaa", false},
        Lack{"frontend.ds", "frontend_titlemenu_eagkogeaogeeaaaa", true}, Lack{"range.ds", "range_cleanup", false}}) {
    const std::string path = std::string("global/scripts/") + l.script;
    SCOPED_TRACE(path + ", " + l.function);
    DiscCopy copy;
    const std::string text = ReadFile(copy.File(path));
    const std::string changed =
        l.cut ? text.substr(0, text.find(std::string("\nfunction ") + l.function)) : Renamed(text, l.function);
    ASSERT_NE(changed, text);
    std::ofstream(copy.File(path), std::ios::binary | std::ios::trunc) << changed;
    Program run = copy.Run();
    ExpectStopped(run,
                  "Game: the disc cannot be played: script \"" + path + "\" has no function \"" + l.function + "\"\n");
    EXPECT_EQ(run.text.find("syntax error"), std::string::npos) << "it compiles: " << run.text;
  }
}

// Each function the sample disc's scripts hand to the game, lacking, is named
// once with the native, script and line that hand it, and the whole game
// plays on: a menu handed no step ends, a menu's end goes on without the
// function it was to call. Only the answer a saved game's load waits for
// stops the run (the title menu's "continue" asks for it), as a bad disc.
TEST_F(DamagedScriptProgram, AHandedFunctionTheScriptsLackIsNamedWhereItIsHanded) {
  struct Handed {
    const char* script;  // in global/scripts/
    const char* function;
    const char* native;
    bool refused;
  };
  const Handed kHanded[] = {
      {"frontend.ds", "frontend_titlemenu_step", "overlay:pushfunction", false},
      {"globals.ds", "pause_step", "overlay:pushfunction", false},
      {"globals.ds", "pause_quit", "overlay:exitrunuser", false},
      {"globals.ds", "range_loaded", "missionmgr:loadgame", true},
      {"frontend.ds", "frontend_bootchecked", "overlay:dobootcheck", false},
      {"frontend.ds", "frontend_savesread", "savegame:setloadprofilescb", false},
      {"globals.ds", "minus_watch", "inputmgr:setinputcb", false},
      {"globals.ds", "minus_menu_aekcccmmkaaeaaaa", "overlay:runuser", false},
      {"guard.ds", "guard_patrol", "mov_creategoal", false},
      {"guard.ds", "guard_leg_a", "gen_scriptcall", false},
  };
  for (const Handed& h : kHanded) {
    const std::string path = std::string("global/scripts/") + h.script;
    SCOPED_TRACE(path + ", " + h.function);
    DiscCopy copy;
    const std::string text = ReadFile(copy.File(path));
    const std::string renamed = Renamed(text, h.function);
    ASSERT_NE(renamed, text);
    std::ofstream(copy.File(path), std::ios::binary | std::ios::trunc) << renamed;
    Program run = copy.Run("WholeGame.timeline", 2400);
    const int status = Wait(run, std::chrono::seconds(60));
    const std::regex said(path + ":[0-9]+: " + h.native + " is handed '" + h.function +
                          "', which no script of the disc defines\n");
    const auto lines =
        std::distance(std::sregex_iterator(run.text.begin(), run.text.end(), said), std::sregex_iterator());
    EXPECT_EQ(lines, 1) << run.text;
    const std::string stop =
        "Game: the disc cannot be played: script \"" + path + "\" has no function \"" + h.function + "\"\n";
    if (h.refused) {
      EXPECT_EQ(status, OS_EXIT_BAD_DISC) << run.text;
      EXPECT_NE(run.text.find(stop), std::string::npos) << run.text;
    } else {
      EXPECT_EQ(status, 0) << run.text;
      EXPECT_EQ(run.text.find("cannot be played"), std::string::npos) << run.text;
    }
  }
}

// The guard's post names the function its guard's creation calls only in the
// mission's archetype file: a disc whose scripts lack it is told so by that
// name, once, when the guard spawns, and the mission plays on.
TEST_F(DamagedScriptProgram, AFunctionOnlyTheDiscsDataNamesIsNamedAsTheDataNamesIt) {
  DiscCopy copy;
  const std::string text = ReadFile(copy.File("global/scripts/guard.ds"));
  const std::string renamed = Renamed(text, "guard_created");
  ASSERT_NE(renamed, text);
  std::ofstream(copy.File("global/scripts/guard.ds"), std::ios::binary | std::ios::trunc) << renamed;
  Program run = copy.Run("guard.timeline", 1400, {"--script-print"});
  EXPECT_EQ(Wait(run, std::chrono::seconds(60)), 0) << run.text;
  const std::string said =
      "an AI's creation calls the script function \"guard_created\" (\"global/scripts/guard.at\" line 14), which no "
      "script of the disc defines; the call does nothing\n";
  EXPECT_NE(run.text.find(said), std::string::npos) << run.text;
  EXPECT_EQ(run.text.find(said), run.text.rfind(said)) << "once";
  EXPECT_NE(run.text.find(": alert\n"), std::string::npos) << "the guard goes on: " << run.text;
}

// Moves the function's text from one script of the copy to the end of
// another; what went wrong, or "".
std::string MoveFunction(const DiscCopy& copy, const std::string& function, const char* from, const char* to) {
  const fs::path source = copy.File(std::string("global/scripts/") + from);
  std::string text = ReadFile(source);
  const size_t at = text.find("\nfunction " + function + "(");
  const size_t end = at == std::string::npos ? at : text.find("\nend\n", at);
  if (end == std::string::npos) return "no " + function + " in " + from;
  const std::string moved = text.substr(at, end + 5 - at);
  text.erase(at, end + 5 - at);
  std::ofstream(source, std::ios::binary | std::ios::trunc) << text;
  std::ofstream(copy.File(std::string("global/scripts/") + to), std::ios::binary | std::ios::app) << moved;
  return "";
}

// A function the title or the boot calls is looked for in the scripts loaded
// there: moved into a mission's script (the range's, the guard's, or one of a
// mission never played), which the title reads for its names alone, it is
// refused as a missing one, exit 2, after a line that says where it went.
TEST_F(DamagedScriptProgram, ATitleFunctionMovedIntoAMissionsScriptIsRefused) {
  const struct {
    const char* function;
    const char* from;  // in global/scripts/
    const char* to;
  } kMoves[] = {
      {"frontend_language_macacoiceeaeaaaa", "frontend.ds", "range.ds"},
      {"frontend_titlemenu_eagkogeaogeeaaaa", "frontend.ds", "guard.ds"},
      {"savegame_message_eamemkcmegaeaaaa", "sgiistat.ds", "spare.ds"},
      {"savegame_tick_ackigagmiaeeaaaa", "sgiistat.ds", "range.ds"},
  };
  for (const auto& m : kMoves) {
    SCOPED_TRACE(std::string(m.function) + " into " + m.to);
    DiscCopy copy;
    // A mission never played, with a script of its own.
    const fs::path missions = copy.File("global/scripts/wissions.ddf");
    std::string records = ReadFile(missions);
    records.insert(records.rfind("</descriptors>"),
                   "  <mission name=\"spare\">\n    <file name=\"global/scripts/spare.ds\"/>\n  </mission>\n");
    std::ofstream(missions, std::ios::binary | std::ios::trunc) << records;
    std::ofstream(copy.File("global/scripts/spare.ds"), std::ios::binary) << "-- a mission never played\n";
    ASSERT_EQ(MoveFunction(copy, m.function, m.from, m.to), "");
    Program run = copy.Run();
    ExpectStopped(run, std::string("Game: the disc cannot be played: script \"global/scripts/") + m.from +
                           "\" has no function \"" + m.function + "\"\n");
    const std::string where = std::string("DScriptMgr: '") + m.function + "' is defined by \"global/scripts/" + m.to +
                              "\", a script the game has not loaded where it calls it\n";
    EXPECT_NE(run.text.find(where), std::string::npos) << run.text;
    EXPECT_EQ(run.text.find("UTGame: state 22 -> 23"), std::string::npos) << "the title never comes: " << run.text;
  }
}

// A nil handed as the answer to a saved game's load through a script
// function's result is the answer left out, as any value that holds none: the
// load is made and the run plays on; the scripts' check has named what the
// result reads, which no script defines.
TEST_F(DamagedScriptProgram, TheLoadsAnswerHandedNilThroughAResultIsLeftOut) {
  DiscCopy copy;
  ASSERT_EQ(ReplaceIn(copy, "globals.ds", "missionmgr:loadgame(1, 0, range_loaded)",
                      "missionmgr:loadgame(1, 0, range_answer())"),
            "");
  std::ofstream(copy.File("global/scripts/globals.ds"), std::ios::binary | std::ios::app)
      << "\nfunction range_answer()\n  return range_loaded_gone\nend\n";
  Program run = copy.Run("WholeGame.timeline", 2400);
  EXPECT_EQ(Wait(run, std::chrono::seconds(60)), 0) << run.text;
  EXPECT_EQ(run.text.find("missionmgr:loadgame"), std::string::npos) << run.text;
  EXPECT_EQ(run.text.find("cannot be played"), std::string::npos) << run.text;
  EXPECT_TRUE(std::regex_search(
      run.text, std::regex("global/scripts/globals.ds:[0-9]+: reads 'range_loaded_gone', which no script of the disc "
                           "defines\n")))
      << run.text;
}

// The save dialogue's status script faulting where the game waits for the
// player's choice (the boot's check asks first), in the message that asks or
// in the tick that is to answer, stops the run as a bad disc, naming the
// script, the function and the line at fault: the boot waited for good on a
// black screen.
TEST_F(DamagedScriptProgram, TheSaveDialogueFaultingWhereItsChoiceIsAwaitedStopsTheRun) {
  const struct {
    const char* from;
    const char* to;
    const char* function;
  } kFaults[] = {
      {"  sgiistat_answer = 0\n", "  sgiistat_answer = sgiistat_nothing.x\n", "savegame_message_eamemkcmegaeaaaa"},
      {"    savegame:doaction(choice)\n", "    savegame.nothing:doaction(choice)\n", "savegame_tick_ackigagmiaeeaaaa"},
  };
  for (const auto& f : kFaults) {
    SCOPED_TRACE(f.to);
    DiscCopy copy;
    ASSERT_EQ(ReplaceIn(copy, "sgiistat.ds", f.from, f.to), "");
    const std::string line = std::to_string(LineOf(ReadFile(copy.File("global/scripts/sgiistat.ds")), f.to));
    Program run = copy.Run();
    ExpectStopped(run, "Game: the disc cannot be played: script \"global/scripts/sgiistat.ds\" faults in function \"" +
                           std::string(f.function) + "\" at line " + line +
                           ", where the game waits for its call of savegame:doaction\n");
    EXPECT_NE(run.text.find("global/scripts/sgiistat.ds:" + line + ": in function '" + f.function +
                            "': Attempt to index a value of type 'Nil'\n"),
              std::string::npos)
        << run.text;
  }
}

// A call of a saved game's load that leaves its answer out is one the game
// gives a meaning to: the load is made, and nothing is called back; so is one
// that hands nil in its place. The run plays on, nothing said of a function it
// lacks (the title's menu, which this disc makes wait for that answer, stays
// up).
TEST_F(DamagedScriptProgram, TheLoadsAnswerLeftOutIsNoFault) {
  for (const char* call : {"missionmgr:loadgame(1, 0)", "missionmgr:loadgame(1, 0, nil)"}) {
    SCOPED_TRACE(call);
    DiscCopy copy;
    ASSERT_EQ(ReplaceIn(copy, "globals.ds", "missionmgr:loadgame(1, 0, range_loaded)", call), "");
    Program run = copy.Run("WholeGame.timeline", 2400);
    EXPECT_EQ(Wait(run, std::chrono::seconds(60)), 0) << run.text;
    EXPECT_EQ(run.text.find("missionmgr:loadgame"), std::string::npos) << run.text;
    EXPECT_EQ(run.text.find("cannot be played"), std::string::npos) << run.text;
  }
}

// The save game's functions, which the game calls from the boot on, moved
// from their script into another script of the title, which is loaded
// later: the game plays, and nothing says they are missing.
TEST_F(DamagedScriptProgram, TheSaveGamesFunctionsInAnotherTitleScriptPlayWithoutAWord) {
  DiscCopy copy;
  for (const char* function : {"savegame_tick_ackigagmiaeeaaaa", "savegame_message_eamemkcmegaeaaaa"})
    ASSERT_EQ(MoveFunction(copy, function, "sgiistat.ds", "frontend.ds"), "");
  Program run = copy.Run();
  EXPECT_EQ(Wait(run, std::chrono::seconds(60)), 0) << run.text;
  EXPECT_EQ(run.text.find("no script of the disc defines"), std::string::npos) << run.text;
  EXPECT_EQ(run.text.find("cannot be played"), std::string::npos) << run.text;
}

// A disc whose scripts hand the game a function that is not there when they
// are in, in a form the run settles, plays whole and is not told it lacks
// anything: a global a function sets before it is handed, a hand-over its
// function guards, a function only the mission's script defines (the pause
// menu's step and quit, moved into the range's script). A hand-over in code
// that never runs of functions no script defines is said, and the disc
// plays.
TEST_F(DamagedScriptProgram, AHandOverTheRunSettlesPlays) {
  struct Form {
    const char* what;
    std::string (*make)(DiscCopy& copy);
    std::string (*said)(const DiscCopy& copy);  // what the run says of it, "" for nothing
  };
  const auto nothing = [](const DiscCopy&) { return std::string(); };
  const Form kForms[] = {
      {"a global a function sets",
       [](DiscCopy& c) {
         return ReplaceIn(c, "frontend.ds", "  overlay:pushfunction(frontend_titlemenu_step)\n",
                          "  frontend_step = frontend_titlemenu_step\n  overlay:pushfunction(frontend_step)\n");
       },
       nothing},
      {"a guarded hand-over",
       [](DiscCopy& c) {
         return ReplaceIn(c, "globals.ds", "  overlay:pushfunction(pause_step)\n",
                          "  if pause_help_step then\n    overlay:pushfunction(pause_help_step)\n  end\n"
                          "  overlay:pushfunction(pause_step)\n");
       },
       nothing},
      {"functions only the mission's script defines",
       [](DiscCopy& c) {
         std::string globals = ReadFile(c.File("global/scripts/globals.ds")), moved;
         for (const char* function : {"pause_step", "pause_quit"}) {
           const size_t at = globals.find(std::string("\nfunction ") + function + "(");
           if (at == std::string::npos) return std::string("no ") + function;
           const size_t end = globals.find("\nend\n", at) + 5;
           moved += globals.substr(at, end - at);
           globals.erase(at, end - at);
         }
         std::ofstream(c.File("global/scripts/globals.ds"), std::ios::binary | std::ios::trunc) << globals;
         std::ofstream(c.File("global/scripts/range.ds"), std::ios::binary | std::ios::app) << moved;
         return std::string();
       },
       nothing},
      {"code that never runs",
       [](DiscCopy& c) {
         std::ofstream(c.File("global/scripts/globals.ds"), std::ios::binary | std::ios::app)
             << "\nfunction pause_unused()\n  overlay:exitrunuser(pause_nowhere)\n"
                "  missionmgr:loadgame(1, 0, loaded_nowhere)\nend\n";
         return std::string();
       },
       [](const DiscCopy& c) {
         const std::string globals = ReadFile(c.File("global/scripts/globals.ds"));
         return "global/scripts/globals.ds:" + std::to_string(LineOf(globals, "overlay:exitrunuser(pause_nowhere)")) +
                ": overlay:exitrunuser is handed 'pause_nowhere', which no script of the disc defines\n"
                "global/scripts/globals.ds:" +
                std::to_string(LineOf(globals, "missionmgr:loadgame(1, 0, loaded_nowhere)")) +
                ": missionmgr:loadgame is handed 'loaded_nowhere', which no script of the disc defines\n";
       }},
  };
  for (const Form& f : kForms) {
    SCOPED_TRACE(f.what);
    DiscCopy copy;
    ASSERT_EQ(f.make(copy), "");
    Program run = copy.Run("WholeGame.timeline", 2400, {"--verbose"});
    EXPECT_EQ(Wait(run, std::chrono::seconds(60)), 0) << run.text;
    EXPECT_EQ(run.text.find("cannot be played"), std::string::npos) << run.text;
    std::string said;
    std::istringstream lines(run.text);
    for (std::string line; std::getline(lines, line);)
      if (line.find("which no script of the disc defines") != std::string::npos ||
          line.find("which holds no function") != std::string::npos)
        said += line + "\n";
    EXPECT_EQ(said, f.said(copy));
    EXPECT_EQ(run.text.find("the table of globals it gives late lacks it"), std::string::npos)
        << "every global the engine gives once the range is up is in the game's table: " << run.text;
    // The range twice: the pause menu's quit leads back to the title, whose
    // "continue" plays on.
    const std::regex range("UTGame: state 6 -> 7");
    EXPECT_EQ(std::distance(std::sregex_iterator(run.text.begin(), run.text.end(), range), std::sregex_iterator()), 2)
        << run.text;
  }
}

// A choice on the title menu that loads the saved game hands its answer to
// the script function range_loadgame, which keeps it and calls it only when
// it is there: a disc lacking that answer (renamed, or frontend.ds cut short
// before it, which still compiles) holds the menu once the choice is made,
// and no native ever sees the function missing. The title's check names it,
// with the script and line that hand it over, before the choice.
TEST_F(DamagedScriptProgram, ATitleWaitForAFunctionNoScriptDefinesIsNamed) {
  // The saved game the title's menu loads.
  DiscCopy saved;
  Program prime = saved.Run("BestScoresNewGame.timeline", 1500);
  ASSERT_EQ(Wait(prime, std::chrono::seconds(60)), 0) << prime.text;
  const std::string frontend = ReadFile(saved.File("global/scripts/frontend.ds"));
  // The script up to the function, which it leaves out with all after it.
  auto cutBefore = [&frontend](const std::string& function) {
    return frontend.substr(0, frontend.find("\nfunction " + function + "(") + 1);
  };
  auto handed = [&frontend](const std::string& function) {
    return "global/scripts/frontend.ds:" + std::to_string(LineOf(frontend, "range_loadgame(" + function + ")")) +
           ": range_loadgame is handed '" + function + "', which no script of the disc defines\n";
  };
  const std::string kContinue = handed("frontend_continue_loaded"), kNewGame = handed("frontend_newgame_loaded");
  const struct {
    const char* what;
    std::string text;
    const char* timeline;  // the menu's choice
    std::string said;
    const char* held;  // the state change the choice would have led to
  } kCases[] = {
      {"continue's answer renamed", Renamed(frontend, "frontend_continue_loaded"), "WholeGameLoad.timeline", kContinue,
       "UTGame: state 23 -> 26"},
      {"cut before continue's answer", cutBefore("frontend_continue_loaded"), "WholeGameLoad.timeline", kContinue,
       "UTGame: state 23 -> 26"},
      {"cut before a new game's answer", cutBefore("frontend_newgame_loaded"), "BestScoresNewGame.timeline",
       kContinue + kNewGame, "UTGame: state 23 -> 25"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    DiscCopy copy;
    std::ofstream(copy.File("global/scripts/frontend.ds"), std::ios::binary | std::ios::trunc) << c.text;
    fs::copy(saved.nand.Path(), copy.nand.Path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    Program run = copy.Run(c.timeline, 1400, {"--verbose"});
    EXPECT_EQ(Wait(run, std::chrono::seconds(60)), 0) << run.text;
    std::string said;
    std::istringstream lines(run.text);
    for (std::string line; std::getline(lines, line);)
      if (line.find("which no script of the disc defines") != std::string::npos) said += line + "\n";
    EXPECT_EQ(said, c.said) << run.text;
    EXPECT_EQ(run.text.find(c.held), std::string::npos) << "the menu holds: " << run.text;
    EXPECT_NE(run.text.find("UTGame: state 22 -> 23"), std::string::npos) << "the title is up: " << run.text;
  }
}

// The functions only a mission calls (its start, its pause menu, its end) may
// stand in the mission's own scripts: a disc that moves them from the global
// functions' script into the range's is not refused at the title, plays the
// mission, and the pause menu's quit ends it back on the title, the end's
// function called before the range's script goes with the mission.
TEST_F(DamagedScriptProgram, FunctionsOnlyAMissionCallsMayStandInTheMissionsScripts) {
  DiscCopy copy;
  std::string globals = ReadFile(copy.File("global/scripts/globals.ds"));
  std::string moved;
  for (const char* function :
       {"mission_start_iiockigaimaaaaaa", "pause_menu_iaeomgkiaeeeaaaa", "post_mission_meoakcgaagaeaaaa"}) {
    const size_t at = globals.find(std::string("\nfunction ") + function + "(");
    ASSERT_NE(at, std::string::npos) << function;
    const size_t end = globals.find("\nend\n", at) + 5;
    moved += globals.substr(at, end - at);
    globals.erase(at, end - at);
  }
  std::ofstream(copy.File("global/scripts/globals.ds"), std::ios::binary | std::ios::trunc) << globals;
  std::ofstream(copy.File("global/scripts/range.ds"), std::ios::binary | std::ios::app) << moved;
  // The whole game's timeline quits the range from the pause menu at frame
  // 1660; the title is up again by frame 2100.
  Program run = copy.Run("WholeGame.timeline", 2100, {"--verbose"});
  EXPECT_EQ(Wait(run, std::chrono::seconds(60)), 0) << run.text;
  EXPECT_EQ(run.text.find("cannot be played"), std::string::npos) << run.text;
  EXPECT_EQ(run.text.find("holds no function"), std::string::npos) << run.text;
  const size_t runs = run.text.find("UTGame: state 6 -> 7");
  EXPECT_NE(runs, std::string::npos) << "the mission runs: " << run.text;
  const size_t ends = run.text.find("UTGame: state 16 -> 19", runs);
  EXPECT_NE(ends, std::string::npos) << "the mission ends: " << run.text;
  EXPECT_NE(run.text.find("UTGame: state 22 -> 23", ends), std::string::npos) << "the title is up again: " << run.text;
}

// Each wait of the game on a script's answer, on a disc whose script never
// gives it: past the wait's bound in game time (the fixed step's frames, not
// the machine's seconds) one line names the function, its script and the
// call awaited, and the game goes on as the line says: the mission runs
// without its loading screen let go, the end goes on without its continue,
// the save dialogue's question waits on for the player. A tick that faults
// in one frame and answers in the next plays on, said once.
TEST_F(DamagedScriptProgram, AWaitOnAScriptsAnswerIsBoundedAndNamed) {
  const std::string waited = "Game: the game has waited ";
  const struct {
    const char* what;
    const char* script;
    const char* from;
    const char* to;
    const char* timeline;
    int frames;
    const char* line;  // after "Game: the game has waited "; null: none is said
    const char* then;  // a state change after the line (the verbose log's), or what stays unseen
    bool thenSeen;
  } kWaits[] = {
      {"the start locks the loading screen again", "globals.ds", "    m:lockloadingscreen(false)\n",
       "    m:lockloadingscreen(true)\n", "guard.timeline", 3000,
       "30 s for function \"mission_start_iiockigaimaaaaaa\" of script \"global/scripts/globals.ds\" to call "
       "mission:lockloadingscreen(false); the loading screen lets go without it\n",
       "UTGame: state 6 -> 7,", true},
      {"the end never asks for the continue", "globals.ds", "  overlay:requestcontinue(true)\n",
       "  local kept = true\n", "WholeGame.timeline", 3700,
       "30 s for function \"post_mission_meoakcgaagaeaaaa\" of script \"global/scripts/globals.ds\" to call "
       "overlay:requestcontinue(true); the end of the mission goes on without it\n",
       "UTGame: state 16 -> 19,", true},
      {"the save tick never answers", "sgiistat.ds", "    savegame:doaction(choice)\n", "    sgiistat_kept = choice\n",
       "WholeGame.timeline", 900,
       "10 s for function \"savegame_tick_ackigagmiaeeaaaa\" of script \"global/scripts/sgiistat.ds\" to call "
       "savegame:doaction; it waits on, as a question may wait for the player\n",
       "UTGame: state 1 -> 2,", false},
      {"the save tick faults once, then answers", "sgiistat.ds", "    local choice = sgiistat_answer\n",
       "    if not sgiistat_faulted then\n      sgiistat_faulted = sgiistat_nothing.x or true\n      return\n"
       "    end\n    local choice = sgiistat_answer\n",
       "WholeGame.timeline", 900, nullptr, "UTGame: state 1 -> 2,", true},
  };
  for (const auto& w : kWaits) {
    SCOPED_TRACE(w.what);
    DiscCopy copy;
    ASSERT_EQ(ReplaceIn(copy, w.script, w.from, w.to), "");
    Program run = copy.Run(w.timeline, w.frames, {"--verbose"});
    EXPECT_EQ(Wait(run, std::chrono::seconds(60)), 0) << "the game goes on to its frame budget: " << run.text;
    EXPECT_EQ(run.text.find("cannot be played"), std::string::npos) << run.text;
    const size_t said = run.text.find(waited);
    if (!w.line) {
      EXPECT_EQ(said, std::string::npos) << run.text;
      EXPECT_NE(run.text.find("in function 'savegame_tick_ackigagmiaeeaaaa': Attempt to index"), std::string::npos)
          << "its fault is said: " << run.text;
    } else if (said == std::string::npos) {
      ADD_FAILURE() << "no line: " << run.text;
      continue;
    } else {
      EXPECT_EQ(run.text.substr(said + waited.size(), std::strlen(w.line)), w.line);
      EXPECT_EQ(said, run.text.rfind(waited)) << "once";
    }
    const size_t then = run.text.find(w.then, said == std::string::npos ? 0 : said);
    EXPECT_EQ(then != std::string::npos, w.thenSeen) << w.then << "\n" << run.text;
  }
}

// What a script's calls make the engine say, each cause every frame or by
// the thousand: said once at its place (the place that made a timer, for
// the timer's calls) with the native by its name, the rest counted in one
// line when it stops or at the end of the run, so each run says a few lines.
TEST_F(DamagedScriptProgram, EngineLinesAScriptCausesAreSaidOnceAtTheirPlaceAndCounted) {
  const std::string kHelpers =
      "function range_nothing() end\n"
      "function range_two() createtimer(range_two, 0, 1) createtimer(range_two, 0, 1) end\n";
  const struct {
    const char* what;
    const char* everyFrame;  // the body of a function a timer calls every frame; null for none
    const char* atStart;     // what the mission's start-up does besides
    const char* said;        // the line said once, after its place
    const char* counted;     // the count's line, or null
  } kCauses[] = {
      {"a timer made every frame", "createtimer(range_nothing, 0, 0)", "",
       "DScriptMgr::DelayedCall - Error, 100 calls are queued already, call of 'range_nothing' dropped",
       " calls were dropped, 100 being queued already\n"},
      {"10000 timers made at once", nullptr, "for i = 1, 10000 do createtimer(range_nothing, 0, 1) end",
       "DScriptMgr::DelayedCall - Error, 100 calls are queued already, call of 'range_nothing' dropped",
       " calls were dropped, 100 being queued already\n"},
      {"a timer that makes two of itself", nullptr, "createtimer(range_two, 0, 1)",
       "DScriptMgr::DelayedCall - Error, 100 calls are queued already, call of 'range_two' dropped",
       " calls were dropped, 100 being queued already\n"},
      {"a counter whose text key names no string", nullptr,
       "overlay:addcountersimple(0, 'cnt', 10, 10, 10, 10, 'no_such_text', 0, 0, 'align_left')",
       "*** CounterElement::DIncrement - Error, invalid string. ***", nullptr},
      {"a missing event group every frame", "soundmgr:handleeventgroup('no_such_group', true)", "",
       "soundmgr:handleeventgroup() : event group 'no_such_group' is not in the bank's list",
       "(soundmgr:handleeventgroup) came "},
      {"a missing movie every frame", "overlay:playmovie(\"fmv/no_such_movie\", nil, 0)", "",
       "BinkOpen: ", "(overlay:playmovie) came "},
      {"a language every frame", "overlay:setlanguage(1)", "", "Database_QFile: the queue is full",
       "(overlay:setlanguage) came "},
      {"a text texture never set every frame", "textmgr:settexttexture(0, 0, 0, 0, 'nothing', 'a', 'b', 'c')", "",
       "textmgr:settexttexture: slot 0 was not set", "(textmgr:settexttexture) came "},
      {"joins that fill the heap",
       "local s = \"0123456789abcdef\" for i = 1, 13 do s = s .. s end "
       "for i = 1, 400 do local t = s .. s .. i end",
       "", "Error NO MEMORY: Heap core1 Heap size=262145,", "in function 'range_flood' came "},
  };
  // The copies play side by side. The range runs from frame 900 or so on.
  std::vector<std::unique_ptr<DiscCopy>> copies;
  std::vector<Program> runs;
  for (const auto& c : kCauses) {
    copies.push_back(std::make_unique<DiscCopy>());
    std::string start = c.atStart;
    std::string functions = kHelpers;
    if (c.everyFrame) {
      functions += std::string("function range_flood()\n  ") + c.everyFrame + "\nend\n";
      start += "\n  createtimer(range_flood, 0, 0)";
    }
    ASSERT_EQ(ReplaceIn(*copies.back(), "range.ds", "function range_startup(m)\n",
                        functions + "function range_startup(m)\n  " + start + "\n"),
              "");
    runs.push_back(copies.back()->Run("WholeGame.timeline", 1100));
  }
  DrainAll(runs, std::chrono::seconds(120));
  for (size_t i = 0; i < runs.size(); ++i) {
    const auto& c = kCauses[i];
    Program& run = runs[i];
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Wait(run, std::chrono::seconds(60)), 0) << run.text;
    const std::regex place("global/scripts/range\\.ds:[0-9]+: in function '[a-z_]+': [^\\n]*");
    const size_t said = run.text.find(c.said);
    ASSERT_NE(said, std::string::npos) << run.text;
    EXPECT_EQ(said, run.text.rfind(c.said)) << "once: " << run.text;
    const size_t lineStart = run.text.rfind('\n', said) + 1;
    EXPECT_TRUE(std::regex_match(run.text.substr(lineStart, run.text.find('\n', said) - lineStart), place))
        << "at its place: " << run.text.substr(lineStart, 200);
    if (c.counted) {
      EXPECT_NE(run.text.find(c.counted), std::string::npos) << run.text;
    }
    EXPECT_LT(std::count(run.text.begin(), run.text.end(), '\n'), 40) << run.text;
  }
}

}  // namespace

}  // namespace damaged_script_program_test
