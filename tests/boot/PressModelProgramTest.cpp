// Every button in every state the game passes through, held against a model
// of what each press does. The model is the table below: a row for each
// state, a column for each button, each cell what the press does there. The
// game program plays a journey (new game, pause and quit; the credits; the
// home menu), with one press more at a frame of one state's window and, where
// the model says it opened something, the press that goes back; its log (run
// with --verbose) says each press it is handed, in the frame it is handed,
// among the game's states, the menus that run and end, the home menu, the
// launcher's shots and the boot movies. A walker reads the log line by line,
// knows the state each press meets from the lines before it, and holds what
// followed the press, up to the next one, against the model's cell: a press
// lost where the model acts, a press acting where it does not, a menu left
// standing, a shot nobody asked for or a script error fails, naming the
// press, its state and what was seen. Each journey's own presses are held
// against the model too.
//
// The windows' edges are the frames where one state becomes the next, so
// the whole set (BRASH_WHOLE=1) presses every button at each edge and at a
// few frames between; ordinary runs play a sample drawn by a seed the
// program says (tests/fixtures/CaseSample.h).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/fixtures/CaseSample.h"
#include "tests/fixtures/GameProgram.h"
#include "tests/fixtures/Sanitized.h"

namespace press_model_program_test {

namespace {

namespace fs = std::filesystem;

// ---- The model --------------------------------------------------------------------------------

// What a press does, one word a cell:
//   -       nothing: no shot, no menu, no change of state
//   ends    the strap warning fades out and the boot goes on (the first
//           press that may end it; one in the warning's first second is
//           not taken, nor one while it fades)
//   skip    the boot movie playing ends (between two movies nothing plays)
//   menu    the title menu opens
//   choose  the title menu's choice: 1 a new game, plus the credits (the
//           title fades out); B closes the menu; 2 goes on with the saved
//           game once there is one (with none it does nothing)
//   keep    the pause asked for on the loading screen opens on the
//           mission's first frame (the first up or minus asks; later ones
//           do nothing)
//   fire    the launcher fires
//   pause   the pause menu opens (up its own, minus the minus menu: the same
//           menu)
//   cursor  the pause menu's cursor moves (up to "Resume", down to "Quit")
//   take    the pause menu's choice: "Resume" plays on, "Quit" quits
//   resume  the pause menu closes and the game plays on
//   credits the credits end
//   home    the home menu opens, or once the game may be held (a second
//           HOME before then closes it as soon as it has shown; a third
//           keeps it)
//   close   the home menu closes; the press is the menu's alone
//   ask     A takes the home menu's focus: close, or reset's question with
//           the pointer on it
//   back    the home menu's question goes, the menu stays
//   back+   the question goes and the menu closes
enum Button { A, B, UP, DOWN, MINUS, PLUS, HOME, ONE, TWO, BUTTONS };
const char* const kButtonNames[BUTTONS] = {"a", "b", "up", "down", "minus", "plus", "home", "1", "2"};

struct Row {
  const char* state;
  const char* cell[BUTTONS];
};

// clang-format off
const Row kModel[] = {
//  state                   A         B         up        down      minus     plus      HOME      1         2
  {"strap warning",       {"ends",   "ends",   "ends",   "ends",   "ends",   "ends",   "home",   "ends",   "ends"}},
  {"boot movies",         {"-",      "-",      "-",      "-",      "-",      "-",      "home",   "-",      "-"}},
  {"boot movie",          {"-",      "skip",   "-",      "-",      "-",      "-",      "home",   "skip",   "-"}},
  {"world loading",       {"-",      "-",      "-",      "-",      "-",      "-",      "home",   "-",      "-"}},
  {"title",               {"-",      "-",      "-",      "-",      "-",      "-",      "home",   "menu",   "-"}},
  {"title menu",          {"-",      "choose", "-",      "-",      "-",      "choose", "home",   "choose", "choose"}},
  {"title fading out",    {"-",      "-",      "-",      "-",      "-",      "-",      "home",   "-",      "-"}},
  {"loading screen",      {"-",      "-",      "keep",   "-",      "keep",   "-",      "home",   "-",      "-"}},
  {"play",                {"fire",   "fire",   "pause",  "-",      "pause",  "-",      "home",   "-",      "-"}},
  {"pause menu",          {"take",   "resume", "cursor", "cursor", "resume", "-",      "home",   "-",      "-"}},
  {"quit fading out",     {"-",      "-",      "-",      "-",      "-",      "-",      "home",   "-",      "-"}},
  {"credits",             {"-",      "credits","-",      "-",      "-",      "-",      "home",   "credits","-"}},
  {"credits ending",      {"-",      "-",      "-",      "-",      "-",      "-",      "home",   "-",      "-"}},
  {"home menu",           {"ask",    "close",  "-",      "-",      "-",      "-",      "close",  "-",      "-"}},
  {"home menu's question",{"back",   "back",   "-",      "-",      "-",      "-",      "back+",  "-",      "-"}},
};
// clang-format on
// "play" stands for the mission from its first frame: the world's fade-in,
// play and the frames after a hit, while the hit's save writes.

const Row* RowOf(const std::string& state) {
  for (const Row& row : kModel)
    if (state == row.state) return &row;
  return nullptr;
}

// ---- The journeys and the windows -------------------------------------------------------------

// A press: its timeline frame, its button, and where the pointer stands
// while it is held (none: where the journey has it).
struct Press {
  int at;
  std::string button;
  int x = -1, y = -1;
};

// The left-hand target, where the pointer rests from the range's loading on.
constexpr int kTargetX = 387, kTargetY = 355;
// The home menu's reset button, in the timeline's pointer space.
constexpr int kResetX = 455, kResetY = 240;

struct Journey {
  const char* name;
  std::vector<Press> presses;
  int pointerFrom;  // the pointer rests on the target from this frame
  int frames;
};

// In timeline frames: the strap warning takes a press from 113 (its first
// second shows it alone), A at 130 ends it, the boot movies play to about
// 385, the title loads and stands from 680; 1 at 760 opens its menu and 1 at
// 790 starts a new game: the title fades out to 820, the range loads behind
// its loading screen to 908 and fades in from 909 to 944, A at 1070 scores.
// Up at 1240 pauses, down and A quit; the quit fades out to 1430, the title
// loads again and stands from 1620. The credits, chosen at 790, load to
// 1010; B ends them at 1200 and the title stands again from 1425. HOME on
// the range's loading screen opens the home menu on its first frame, 909.
const Journey kJourneys[] = {
    {"new game",
     {{130, "a"},
      {760, "1"},
      {790, "1"},
      {1070, "a"},
      {1240, "up"},
      {1270, "down"},
      {1300, "a"},
      {1760, "1"},
      {1790, "b"}},
     800,
     1850},
    {"minus menu",
     {{130, "a"}, {760, "1"}, {790, "1"}, {1070, "a"}, {1240, "minus"}, {1270, "down"}, {1300, "a"}},
     800,
     1500},
    {"credits", {{130, "a"}, {760, "1"}, {790, "plus"}, {1200, "b"}, {1700, "1"}, {1730, "b"}}, 1 << 30, 1800},
    {"home menu",
     {{130, "a"},
      {760, "1"},
      {790, "1"},
      {1070, "a"},
      {1100, "home"},
      {1130, "a", kResetX, kResetY},
      {1160, "home"},
      {1200, "a"}},
     800,
     1300},
    {"kept home menu", {{130, "a"}, {760, "1"}, {790, "1"}, {880, "home"}}, 800, 1100},
};
constexpr int kStrapTakesFrom = 113;

// Where a journey stands in one state: the frames of the window, its first
// and last, clear of the journey's own presses (a press is held three frames
// and needs one released before the next).
struct Window {
  const char* name;
  int journey;
  int first, last;
};

const Window kWindows[] = {
    {"the strap warning's first second", 0, 60, 105},
    {"the strap warning", 0, 115, 126},
    {"the boot movies", 0, 135, 385},
    {"the title loading", 0, 390, 675},
    {"the title", 0, 680, 745},
    {"the title menu", 0, 764, 780},
    {"the title fading out", 0, 794, 820},
    {"the loading screen", 0, 821, 908},
    {"the fade-in", 0, 909, 944},
    {"play", 0, 945, 1035},
    {"the frames after a hit", 0, 1075, 1205},
    {"the pause", 0, 1244, 1258},
    {"the pause on its quit", 0, 1274, 1290},
    {"the minus menu", 1, 1244, 1258},
    {"the quit fading out", 0, 1304, 1430},
    {"the title again", 0, 1620, 1740},
    {"the credits loading", 2, 795, 1010},
    {"the credits", 2, 1015, 1170},
    {"the home menu", 3, 1104, 1122},
    {"the home menu's question", 3, 1134, 1152},
    {"the first frames of a home menu kept from the loading screen", 4, 910, 924},
};

// The press that goes back where the model says one opened something, so
// that the journey goes on as it would have.
std::vector<Press> GoBack(const std::string& window, const std::string& button, int at) {
  const auto in = [&](std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(), [&](const char* n) { return window == n; });
  };
  if (window.find("home menu") != std::string::npos) {
    // The kept menu's journey has no press of its own to close it.
    const bool closes = button == "a" || button == "b" || button == "home";
    return closes || window.rfind("the home menu", 0) == 0 ? std::vector<Press>{}
                                                           : std::vector<Press>{{at + 5, "home"}};
  }
  if (button == "home") {
    if (window.rfind("the strap warning", 0) == 0) return {{at > 110 ? at + 80 : 200, "home"}};
    if (window == "the loading screen") return {{975, "home"}};
    return {{at + 5, "home"}};
  }
  if (in({"the title", "the title again"}) && button == "1") return {{at + 6, "b"}};
  if (window == "the title menu" && button == "b") return {{at + 5, "1"}};
  if (in({"play", "the fade-in", "the frames after a hit"}) && (button == "up" || button == "minus"))
    return {{std::max(at, 909) + 30, button == "up" ? "b" : "minus"}};
  if (window == "the loading screen" && (button == "up" || button == "minus")) return {{975, "b"}};
  if (in({"the pause", "the minus menu"}) && (button == "a" || button == "b" || button == "minus"))
    return {{at + 8, "up"}};
  if (window == "the pause on its quit" && button == "up") return {{at + 6, "down"}};
  return {};
}

// The window's edges and a few frames between.
std::vector<int> FramesOf(const Window& w) {
  std::vector<int> frames = {w.first, w.first + 1, w.last - 1, w.last};
  for (int i = 1; i <= 4; ++i) frames.push_back(w.first + (w.last - w.first) * i / 5);
  std::sort(frames.begin(), frames.end());
  frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
  return frames;
}

struct Case {
  const Window* window;
  int button;
  int at;
};

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (const Window& w : kWindows)
    for (int b = 0; b < BUTTONS; ++b)
      for (int at : FramesOf(w)) cases.push_back({&w, b, at});
  return cases;
}

// The journey's presses and the case's, in order.
std::vector<Press> PressesOf(const Case& c) {
  std::vector<Press> presses = kJourneys[c.window->journey].presses;
  presses.push_back({c.at, kButtonNames[c.button]});
  for (const Press& back : GoBack(c.window->name, kButtonNames[c.button], c.at)) presses.push_back(back);
  std::stable_sort(presses.begin(), presses.end(), [](const Press& a, const Press& b) { return a.at < b.at; });
  return presses;
}

// Each press held three frames; the pointer on the target from the
// journey's frame on, or where the press puts it.
std::string TimelineOf(const Journey& j, const std::vector<Press>& presses) {
  const auto pointer = [&](int at) {
    return at >= j.pointerFrom ? " pointer " + std::to_string(kTargetX) + " " + std::to_string(kTargetY)
                               : std::string();
  };
  std::map<int, std::string> lines;
  if (j.pointerFrom < j.frames) lines[j.pointerFrom] = pointer(j.pointerFrom);
  for (const Press& p : presses) {
    lines[p.at] =
        " " + p.button + (p.x >= 0 ? " pointer " + std::to_string(p.x) + " " + std::to_string(p.y) : pointer(p.at));
    lines.emplace(p.at + 3, pointer(p.at + 3));
  }
  std::string text = "# Written by PressModelProgramTest.\n";
  for (const auto& [at, line] : lines) text += std::to_string(at) + line + "\n";
  return text;
}

// ---- The walker -------------------------------------------------------------------------------

// What the log says happened, as the model's cells name it.
struct Walker {
  std::vector<Press> presses;  // the timeline's, in order
  size_t next = 0;
  int state = 0;
  bool menu = false, titleFading = false, movie = false, homeUp = false, question = false;
  bool saved = false, pauseAsked = false, homeWaiting = false, strapEnding = false, creditsEnding = false;
  int cursor = 0;  // the pause menu's: 0 "Resume", 1 "Quit"
  // What a press owes that may come after its next press (the strap's fade,
  // a kept pause, a kept home menu), with the press that owes it.
  std::vector<std::pair<std::string, std::string>> owed;
  std::string press;  // the press being held against the model
  std::vector<std::string> expected, seen;
  std::vector<std::string> faults;

  std::string StateName() const {
    if (homeUp) return question ? "home menu's question" : "home menu";
    switch (state) {
      case 33:
        return "strap warning";
      case 1:
      case 2:
        return movie ? "boot movie" : "boot movies";
      case 19:
      case 20:
      case 21:
      case 22:
      case 28:
      case 29:
      case 30:
        return "world loading";
      case 23:
        return titleFading ? "title fading out" : menu ? "title menu" : "title";
      case 25:
      case 26:
      case 4:
      case 5:
      case 6:
        return "loading screen";
      case 7:
        return "play";
      case 10:
        return "pause menu";
      case 15:
      case 16:
        return "quit fading out";
      case 31:
        return creditsEnding ? "credits ending" : "credits";
    }
    return "state " + std::to_string(state);
  }

  void Event(const std::string& e) {
    const auto owing = std::find_if(owed.begin(), owed.end(), [&](const auto& o) { return o.first == e; });
    if (owing != owed.end()) {
      owed.erase(owing);
      return;
    }
    if (press.empty()) {
      faults.push_back(e + " before any press");
      return;
    }
    seen.push_back(e);
  }

  void EndPress() {
    if (press.empty()) return;
    std::sort(expected.begin(), expected.end());
    std::sort(seen.begin(), seen.end());
    if (expected != seen) {
      std::string want, got;
      for (const auto& e : expected) want += " [" + e + "]";
      for (const auto& e : seen) got += " [" + e + "]";
      std::string owing;
      for (const auto& [e, by] : owed) owing += "; [" + e + "] is still owed to " + by;
      faults.push_back(press + ": the model has" + (want.empty() ? " nothing" : want) + ", the game did" +
                       (got.empty() ? " nothing" : got) + owing);
    }
    press.clear();
    expected.clear();
    seen.clear();
  }

  void Owe(std::initializer_list<const char*> events) {
    for (const char* e : events) owed.emplace_back(e, press);
  }

  // The model's cell for a press of one button in the state now.
  void Expect(const std::string& button, const Press& given) {
    const std::string stateName = StateName();
    const Row* row = RowOf(stateName);
    const int b = int(std::find(kButtonNames, kButtonNames + BUTTONS, button) - kButtonNames);
    if (!row || b == BUTTONS) return;  // a state or button outside the model: nothing held
    const std::string cell = row->cell[b];
    auto now = [&](std::initializer_list<const char*> events) {
      expected.insert(expected.end(), events.begin(), events.end());
    };
    if (cell == "ends") {
      if (given.at >= kStrapTakesFrom && !strapEnding) Owe({"strap ends"}), strapEnding = true;
    } else if (cell == "skip") {
      now({"movie skipped"});
    } else if (cell == "menu") {
      now({"menu runs"});
    } else if (cell == "choose") {
      if (button != "2" || saved) now({"menu ends"});
      if (button != "b" && (button != "2" || saved)) titleFading = true;
    } else if (cell == "keep") {
      if (!pauseAsked) Owe({"pause", "menu runs"}), pauseAsked = true;
    } else if (cell == "fire") {
      now({"fires"});
    } else if (cell == "pause") {
      now({"pause", "menu runs"});
    } else if (cell == "cursor") {
      cursor = button == "down" ? 1 : 0;
    } else if (cell == "take") {
      now({"menu ends", cursor == 0 ? "play on" : "quit"});
    } else if (cell == "resume") {
      now({"menu ends", "play on"});
    } else if (cell == "credits") {
      now({"credits end"});
    } else if (cell == "home") {
      // One kept press opens the menu once it may; each further one before
      // then is the open menu's: the second closes it, the third keeps it.
      if (!homeWaiting) {
        Owe({"home opens"}), homeWaiting = true;
      } else {
        const auto closing =
            std::find_if(owed.begin(), owed.end(), [](const auto& o) { return o.first == "home closes"; });
        if (closing != owed.end())
          owed.erase(closing);
        else
          Owe({"home closes"});
      }
    } else if (cell == "close") {
      now({"home closes"});
    } else if (cell == "ask") {
      now({given.x == kResetX && given.y == kResetY ? "home asks" : "home closes"});
    } else if (cell == "back") {
      now({"home back"});
    } else if (cell == "back+") {
      now({"home closes"});
    }
  }

  void Line(const std::string& line) {
    int from = 0, to = 0, asked = 0;
    char buttons[96] = {};
    if (std::sscanf(line.c_str(), "UTGame: state %d -> %d,", &from, &to) == 2) {
      state = to;
      if (to != 23) titleFading = false;
      if (from == 7 && to == 10) Event("pause");
      if (from == 10 && to == 7) Event("play on");
      if (from == 10 && to == 15) Event("quit");
      if (from == 33 && to == 1) Event("strap ends");
      if (from == 31) creditsEnding = false;
      if (to == 7 || to == 23) menu = false;
    } else if (line.rfind("Overlay: a user function runs", 0) == 0) {
      // The loading screen's and the mission start's run and end by
      // themselves; the menus run in the title, in play and in the pause.
      if (state == 7 || state == 10 || state == 23) {
        Event("menu runs");
        menu = true;
        cursor = 0;
        if (state != 23) pauseAsked = false;
      }
    } else if (line == "Overlay: the user function ends") {
      if ((state == 7 || state == 10 || state == 23) && menu) Event("menu ends"), menu = false;
    } else if (line == "HBMmgr: the menu opens") {
      homeUp = true, question = false, homeWaiting = false;
      Event("home opens");
    } else if (line.rfind("HBMmgr: the menu closes", 0) == 0) {
      homeUp = false;
      Event("home closes");
    } else if (std::sscanf(line.c_str(), "HBMmgr: the menu asks question %d", &asked) == 1) {
      question = asked > 0;
      Event(question ? "home asks" : "home back");
    } else if (line == "ProjectileInput: fires") {
      Event("fires");
    } else if (line.rfind("Movie: ", 0) == 0 && line.find(" is skipped") != std::string::npos) {
      Event("movie skipped");
    } else if (line.rfind("UTGame: the boot movie ", 0) == 0) {
      movie = line.size() > 7 && line.compare(line.size() - 7, 7, " starts") == 0;
    } else if (line == "UTGame: the credits end") {
      Event("credits end");
      creditsEnding = true;
    } else if (line == "UTGame: the credits have run to their end") {
      creditsEnding = true;
    } else if (line.find(" ms: range_hit:") != std::string::npos) {
      saved = true;
    } else if (line.find("Attempt to ") != std::string::npos || line.find("Error") != std::string::npos) {
      faults.push_back("a script error: " + line);
    } else if (std::sscanf(line.c_str(), "ControllerMgr: remote 1 pressed %95[^\n]", buttons) == 1) {
      EndPress();
      Press given;
      if (next < presses.size()) {
        given = presses[next++];
        if (given.button != buttons)
          faults.push_back(std::string("the game was handed ") + buttons + " where the timeline pressed " +
                           given.button + " at " + std::to_string(given.at));
      } else {
        faults.push_back(std::string("the game was handed ") + buttons + " after the timeline's last press");
      }
      press = std::string(buttons) + " at " + std::to_string(given.at) + " in the " + StateName();
      std::istringstream each(buttons);
      for (std::string b; each >> b;) Expect(b, given);
    }
  }

  void End() {
    EndPress();
    if (next < presses.size())
      faults.push_back("the game was not handed the press of " + presses[next].button + " at " +
                       std::to_string(presses[next].at));
    for (const auto& [e, by] : owed) faults.push_back("[" + e + "] is still owed at the end to " + by);
    if (homeUp || menu) faults.push_back("the " + StateName() + " stands at the end");
  }
};

std::vector<std::string> FaultsOf(const std::string& log, const std::vector<Press>& presses) {
  Walker w;
  w.presses = presses;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) w.Line(line);
  w.End();
  return w.faults;
}

// ---- The runs ---------------------------------------------------------------------------------

class PressModelProgram : public testing::Test {
 protected:
  void SetUp() override {
    if (kSanitizedBuild) GTEST_SKIP() << "the game runs in the main build only: under the sanitizers it takes too long";
    if (!fs::exists(GameProgram())) GTEST_SKIP() << "the game program is not built: " << GameProgram();
    dir_ = fs::temp_directory_path() / ("brash-press-model-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Plays each case on a flash folder of its own, a few side by side, and
  // returns the faults of each.
  std::vector<std::vector<std::string>> PlayAll(const std::vector<Case>& cases) {
    std::vector<std::vector<std::string>> faults(cases.size());
    constexpr size_t kSideBySide = 4;
    for (size_t first = 0; first < cases.size(); first += kSideBySide) {
      const size_t end = std::min(cases.size(), first + kSideBySide);
      std::vector<Program> runs;
      for (size_t i = first; i < end; ++i) {
        const Journey& j = kJourneys[cases[i].window->journey];
        const fs::path timeline = dir_ / (std::to_string(i) + ".timeline"), nand = dir_ / std::to_string(i);
        fs::create_directories(nand);
        std::ofstream(timeline) << TimelineOf(j, PressesOf(cases[i]));
        runs.push_back(Start({"--headless", "--fixed-step", "--frames", std::to_string(j.frames), "--verbose",
                              "--script-print", "--input-timeline", timeline.string(), "--nand", nand.string()}));
      }
      DrainAll(runs, std::chrono::minutes(2));
      for (size_t i = first; i < end; ++i) {
        Program& run = runs[i - first];
        const int code = Wait(run, std::chrono::seconds(30));
        faults[i] = FaultsOf(run.text, PressesOf(cases[i]));
        if (code != 0) faults[i].push_back("the game ended with " + std::to_string(code));
        if (!faults[i].empty()) faults[i].push_back("the log:\n" + run.text);
        fs::remove_all(dir_ / std::to_string(i));
      }
    }
    return faults;
  }

  fs::path dir_;
};

std::string NameOf(const Case& c) {
  return std::string(kButtonNames[c.button]) + " at " + std::to_string(c.at) + " in " + c.window->name;
}

// Every cell of the model names an effect the walker knows, and every case's
// presses lie clear of each other: a press over another (held three frames,
// one released before the next) would make the two one.
TEST(PressModel, TheTableAndTheWindowsHoldTogether) {
  const std::vector<std::string> effects = {"-",    "ends",  "skip",   "menu", "choose", "keep",
                                            "fire", "pause", "cursor", "take", "resume", "credits",
                                            "home", "close", "ask",    "back", "back+"};
  for (const Row& row : kModel)
    for (const char* cell : row.cell)
      EXPECT_NE(std::find(effects.begin(), effects.end(), cell), effects.end()) << row.state << ": " << cell;
  for (const Case& c : AllCases()) {
    const std::vector<Press> presses = PressesOf(c);
    for (size_t i = 1; i < presses.size(); ++i)
      EXPECT_GT(presses[i].at, presses[i - 1].at + 3)
          << NameOf(c) << " presses at " << presses[i - 1].at << " and " << presses[i].at;
  }
}

// The walker fails a press the game lost, one it took where the model has
// nothing, a menu left up and a script error, on logs written here.
TEST(PressModel, TheWalkerFindsEachKindOfFault) {
  const std::vector<Press> presses = {{1000, "up"}, {1030, "b"}, {1060, "down"}};
  const std::string play = "UTGame: state 6 -> 7, sub-step 0\n";
  const std::string up = "ControllerMgr: remote 1 pressed up\n", b = "ControllerMgr: remote 1 pressed b\n",
                    down = "ControllerMgr: remote 1 pressed down\n";
  const std::string opens = "Overlay: a user function runs, player 1\nUTGame: state 7 -> 10, sub-step 0\n",
                    closes = "Overlay: the user function ends\nUTGame: state 10 -> 7, sub-step 0\n";
  EXPECT_TRUE(FaultsOf(play + up + opens + b + closes + down, presses).empty());
  const struct {
    const char* fault;
    std::string log;
  } faults[] = {
      {"up lost", play + up + b + "ProjectileInput: fires\n" + down},
      {"down fired", play + up + opens + b + closes + down + "ProjectileInput: fires\n"},
      {"B lost, the menu left up", play + up + opens + b + down},
      {"a script error", play + up + opens + "Attempt to index a value of type 'Nil'\n" + b + closes + down},
      {"a press the timeline did not make", play + up + opens + b + closes + down + up},
  };
  for (const auto& f : faults) EXPECT_FALSE(FaultsOf(f.log, presses).empty()) << f.fault;
}

// Every button in every state's window, against the model.
TEST_F(PressModelProgram, EveryPressInEveryStateDoesWhatTheModelSays) {
  const std::vector<Case> all = AllCases();
  std::vector<Case> cases;
  for (size_t i : CaseSample_Pick(all.size(), 24, "presses")) cases.push_back(all[i]);
  const std::vector<std::vector<std::string>> faults = PlayAll(cases);
  for (size_t i = 0; i < cases.size(); ++i) {
    if (faults[i].empty()) continue;
    std::string said;
    for (const auto& f : faults[i]) said += "\n  " + f;
    ADD_FAILURE() << NameOf(cases[i]) << ":" << said;
  }
}

}  // namespace

}  // namespace press_model_program_test
