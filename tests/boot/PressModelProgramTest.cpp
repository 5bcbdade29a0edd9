// Every button in every state the game passes through, held against a model
// of what each press does. The model is the tables below: a row for each
// state, a column for each button, each cell what the press does there; for
// each two buttons pressed in one frame, which of the two the pair acts as in
// each state; and for each change of state the game passes through, what a
// button held across it (down before the change, up after it) does after it.
// The game program plays a journey (new game, pause and quit; the credits; the
// home menu and its question, over each state it opens over), with the case's
// press at a frame of one state's window and, where the model says it opened
// something, the press that goes back; its log (run with --verbose) says each
// press it is handed, in the frame it is handed, among the game's states, the
// menus that run and end, the home menu, the launcher's shots and the boot
// movies. A walker reads the log line by line, knows the state each press meets
// from the lines before it, and holds what followed the press, up to the next
// one, against the model's cell: a press lost where the model acts, a press
// acting where it does not, a menu left standing, a shot nobody asked for or a
// script error fails, naming the press, its state and what was seen. Each
// journey's own presses are held against the model too.
//
// The windows' edges are the frames where one state becomes the next, so
// the whole set (BRASH_WHOLE=1) presses every button, and every pair, at each
// edge and between; ordinary runs play a sample drawn by a seed the program
// says (tests/fixtures/CaseSample.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/boot/PressPrograms.h"
#include "tests/fixtures/CaseSample.h"

namespace press_model_program_test {

namespace {

// ---- The model --------------------------------------------------------------------------------

// What a press does, one word a cell:
//   -       nothing: no shot, no menu, no change of state
//   ends    the strap warning fades out and the boot goes on (the first
//           press that may end it; one in the warning's first second is
//           not taken, nor one while it fades)
//   skip    the boot movie playing ends by its skip, said as the skip's
//           one-second fade ends it: the sample disc's movies last half a
//           second, so B and 1 fade their sound and they play to their end
//           (between two movies nothing plays)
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
// Left and right move the home menu's focus frame (or the question's), which
// the log does not say: "-" there; A pressed with either takes the button
// framed before their move.
enum Button { A, B, UP, DOWN, MINUS, PLUS, HOME, ONE, TWO, LEFT, RIGHT, BUTTONS };
const char* const kButtonNames[BUTTONS] = {"a", "b", "up", "down", "minus", "plus", "home", "1", "2", "left", "right"};

struct Row {
  const char* state;
  const char* cell[BUTTONS];
};

// clang-format off
const Row kModel[] = {
//  state                   A         B         up        down      minus     plus      HOME      1         2         left      right
  {"strap warning",       {"ends",   "ends",   "ends",   "ends",   "ends",   "ends",   "home",   "ends",   "ends",   "ends",   "ends"}},
  {"boot movies",         {"-",      "-",      "-",      "-",      "-",      "-",      "home",   "-",      "-",      "-",      "-"}},
  {"boot movie",          {"-",      "-",      "-",      "-",      "-",      "-",      "home",   "-",      "-",      "-",      "-"}},
  {"world loading",       {"-",      "-",      "-",      "-",      "-",      "-",      "home",   "-",      "-",      "-",      "-"}},
  {"title",               {"-",      "-",      "-",      "-",      "-",      "-",      "home",   "menu",   "-",      "-",      "-"}},
  {"title menu",          {"-",      "choose", "-",      "-",      "-",      "choose", "home",   "choose", "choose", "-",      "-"}},
  {"title fading out",    {"-",      "-",      "-",      "-",      "-",      "-",      "home",   "-",      "-",      "-",      "-"}},
  {"loading screen",      {"-",      "-",      "keep",   "-",      "keep",   "-",      "home",   "-",      "-",      "-",      "-"}},
  {"play",                {"fire",   "fire",   "pause",  "-",      "pause",  "-",      "home",   "-",      "-",      "-",      "-"}},
  {"pause menu",          {"take",   "resume", "cursor", "cursor", "resume", "-",      "home",   "-",      "-",      "-",      "-"}},
  {"quit fading out",     {"-",      "-",      "-",      "-",      "-",      "-",      "home",   "-",      "-",      "-",      "-"}},
  {"credits",             {"-",      "credits","-",      "-",      "-",      "-",      "home",   "credits","-",      "-",      "-"}},
  {"credits ending",      {"-",      "-",      "-",      "-",      "-",      "-",      "home",   "-",      "-",      "-",      "-"}},
  {"home menu",           {"ask",    "close",  "-",      "-",      "-",      "-",      "close",  "-",      "-",      "-",      "-"}},
  {"home menu's question",{"back",   "back",   "-",      "-",      "-",      "-",      "back+",  "-",      "-",      "-",      "-"}},
};
// clang-format on
// "play" stands for the mission from its first frame: the world's fade-in,
// play and the frames after a hit, while the hit's save writes.

const Row* RowOf(const std::string& state) {
  for (const Row& row : kModel)
    if (state == row.state) return &row;
  return nullptr;
}

constexpr size_t kStates = std::size(kModel);

// Two buttons pressed in one frame are one press, which acts as one of them
// alone (its cell above) or as none ("-"): HOME first, wherever it is; in
// play the pause's button before a shot's; in a menu a choice before a move
// of the cursor. Each cell names the button the pair acts as, in each state
// in the order of the rows above. In the title menu "2" with no saved game
// is no choice, and the pair acts as its other button.
struct PairRow {
  const char* first;
  const char* second;
  const char* cell[kStates];
};

// clang-format off
const PairRow kPairs[] = {
//          strap   movies  movie   loading title   menu    fading  screen  play    pause   quit    credits ending  home    question
  {"a",     "b",     {"a",    "-",    "-",    "-",    "-",    "b",    "-",    "-",    "a",    "a",    "-",    "b",    "-",    "b",    "b"}},
  {"a",     "up",    {"a",    "-",    "-",    "-",    "-",    "-",    "-",    "up",   "up",   "a",    "-",    "-",    "-",    "a",    "a"}},
  {"a",     "down",  {"a",    "-",    "-",    "-",    "-",    "-",    "-",    "-",    "a",    "a",    "-",    "-",    "-",    "a",    "a"}},
  {"a",     "minus", {"a",    "-",    "-",    "-",    "-",    "-",    "-",    "minus","minus","a",    "-",    "-",    "-",    "a",    "a"}},
  {"a",     "plus",  {"a",    "-",    "-",    "-",    "-",    "plus", "-",    "-",    "a",    "a",    "-",    "-",    "-",    "a",    "a"}},
  {"a",     "home",  {"home", "home", "home", "home", "home", "home", "home", "home", "home", "home", "home", "home", "home", "home", "home"}},
  {"a",     "1",     {"a",    "-",    "-",    "-",    "1",    "1",    "-",    "-",    "a",    "a",    "-",    "1",    "-",    "a",    "a"}},
  {"a",     "2",     {"a",    "-",    "-",    "-",    "-",    "2",    "-",    "-",    "a",    "a",    "-",    "-",    "-",    "a",    "a"}},
  {"b",     "up",    {"b",    "-",    "-",    "-",    "-",    "b",    "-",    "up",   "up",   "b",    "-",    "b",    "-",    "b",    "b"}},
  {"b",     "down",  {"b",    "-",    "-",    "-",    "-",    "b",    "-",    "-",    "b",    "b",    "-",    "b",    "-",    "b",    "b"}},
  {"b",     "minus", {"b",    "-",    "-",    "-",    "-",    "b",    "-",    "minus","minus","b",    "-",    "b",    "-",    "b",    "b"}},
  {"b",     "plus",  {"b",    "-",    "-",    "-",    "-",    "plus", "-",    "-",    "b",    "b",    "-",    "b",    "-",    "b",    "b"}},
  {"b",     "home",  {"home", "home", "home", "home", "home", "home", "home", "home", "home", "home", "home", "home", "home", "home", "home"}},
  {"b",     "1",     {"b",    "-",    "-",    "-",    "1",    "1",    "-",    "-",    "b",    "b",    "-",    "b",    "-",    "b",    "b"}},
  {"b",     "2",     {"b",    "-",    "-",    "-",    "-",    "2",    "-",    "-",    "b",    "b",    "-",    "b",    "-",    "b",    "b"}},
  {"up",    "down",  {"up",   "-",    "-",    "-",    "-",    "-",    "-",    "up",   "up",   "up",   "-",    "-",    "-",    "-",    "-"}},
  {"up",    "minus", {"up",   "-",    "-",    "-",    "-",    "-",    "-",    "up",   "minus","minus","-",    "-",    "-",    "-",    "-"}},
  {"up",    "plus",  {"up",   "-",    "-",    "-",    "-",    "plus", "-",    "up",   "up",   "up",   "-",    "-",    "-",    "-",    "-"}},
  {"up",    "home",  {"home", "home", "home", "home", "home", "home", "home", "home", "home", "home", "home", "home", "home", "home", "home"}},
  {"up",    "1",     {"up",   "-",    "-",    "-",    "1",    "1",    "-",    "up",   "up",   "up",   "-",    "1",    "-",    "-",    "-"}},
  {"up",    "2",     {"up",   "-",    "-",    "-",    "-",    "2",    "-",    "up",   "up",   "up",   "-",    "-",    "-",    "-",    "-"}},
  {"down",  "minus", {"down", "-",    "-",    "-",    "-",    "-",    "-",    "minus","minus","minus","-",    "-",    "-",    "-",    "-"}},
  {"down",  "plus",  {"down", "-",    "-",    "-",    "-",    "plus", "-",    "-",    "-",    "down", "-",    "-",    "-",    "-",    "-"}},
  {"down",  "home",  {"home", "home", "home", "home", "home", "home", "home", "home", "home", "home", "home", "home", "home", "home", "home"}},
  {"down",  "1",     {"down", "-",    "-",    "-",    "1",    "1",    "-",    "-",    "-",    "down", "-",    "1",    "-",    "-",    "-"}},
  {"down",  "2",     {"down", "-",    "-",    "-",    "-",    "2",    "-",    "-",    "-",    "down", "-",    "-",    "-",    "-",    "-"}},
  {"minus", "plus",  {"minus","-",    "-",    "-",    "-",    "plus", "-",    "minus","minus","minus","-",    "-",    "-",    "-",    "-"}},
  {"minus", "home",  {"home", "home", "home", "home", "home", "home", "home", "home", "home", "home", "home", "home", "home", "home", "home"}},
  {"minus", "1",     {"minus","-",    "-",    "-",    "1",    "1",    "-",    "minus","minus","minus","-",    "1",    "-",    "-",    "-"}},
  {"minus", "2",     {"minus","-",    "-",    "-",    "-",    "2",    "-",    "minus","minus","minus","-",    "-",    "-",    "-",    "-"}},
  {"plus",  "home",  {"home", "home", "home", "home", "home", "home", "home", "home", "home", "home", "home", "home", "home", "home", "home"}},
  {"plus",  "1",     {"plus", "-",    "-",    "-",    "1",    "1",    "-",    "-",    "-",    "-",    "-",    "1",    "-",    "-",    "-"}},
  {"plus",  "2",     {"plus", "-",    "-",    "-",    "-",    "2",    "-",    "-",    "-",    "-",    "-",    "-",    "-",    "-",    "-"}},
  {"home",  "1",     {"home", "home", "home", "home", "home", "home", "home", "home", "home", "home", "home", "home", "home", "home", "home"}},
  {"home",  "2",     {"home", "home", "home", "home", "home", "home", "home", "home", "home", "home", "home", "home", "home", "home", "home"}},
  {"1",     "2",     {"1",    "-",    "-",    "-",    "1",    "1",    "-",    "-",    "-",    "-",    "-",    "1",    "-",    "-",    "-"}},
  {"a",     "left",  {"a",    "-",    "-",    "-",    "-",    "-",    "-",    "-",    "a",    "a",    "-",    "-",    "-",    "a",    "a"}},
  {"a",     "right", {"a",    "-",    "-",    "-",    "-",    "-",    "-",    "-",    "a",    "a",    "-",    "-",    "-",    "a",    "a"}},
  {"b",     "left",  {"b",    "-",    "-",    "-",    "-",    "b",    "-",    "-",    "b",    "b",    "-",    "b",    "-",    "b",    "b"}},
  {"b",     "right", {"b",    "-",    "-",    "-",    "-",    "b",    "-",    "-",    "b",    "b",    "-",    "b",    "-",    "b",    "b"}},
  {"up",    "left",  {"up",   "-",    "-",    "-",    "-",    "-",    "-",    "up",   "up",   "up",   "-",    "-",    "-",    "-",    "-"}},
  {"up",    "right", {"up",   "-",    "-",    "-",    "-",    "-",    "-",    "up",   "up",   "up",   "-",    "-",    "-",    "-",    "-"}},
  {"down",  "left",  {"down", "-",    "-",    "-",    "-",    "-",    "-",    "-",    "-",    "down", "-",    "-",    "-",    "-",    "-"}},
  {"down",  "right", {"down", "-",    "-",    "-",    "-",    "-",    "-",    "-",    "-",    "down", "-",    "-",    "-",    "-",    "-"}},
  {"minus", "left",  {"minus","-",    "-",    "-",    "-",    "-",    "-",    "minus","minus","minus","-",    "-",    "-",    "-",    "-"}},
  {"minus", "right", {"minus","-",    "-",    "-",    "-",    "-",    "-",    "minus","minus","minus","-",    "-",    "-",    "-",    "-"}},
  {"plus",  "left",  {"plus", "-",    "-",    "-",    "-",    "plus", "-",    "-",    "-",    "-",    "-",    "-",    "-",    "-",    "-"}},
  {"plus",  "right", {"plus", "-",    "-",    "-",    "-",    "plus", "-",    "-",    "-",    "-",    "-",    "-",    "-",    "-",    "-"}},
  {"home",  "left",  {"home", "home", "home", "home", "home", "home", "home", "home", "home", "home", "home", "home", "home", "home", "home"}},
  {"home",  "right", {"home", "home", "home", "home", "home", "home", "home", "home", "home", "home", "home", "home", "home", "home", "home"}},
  {"1",     "left",  {"1",    "-",    "-",    "-",    "1",    "1",    "-",    "-",    "-",    "-",    "-",    "1",    "-",    "-",    "-"}},
  {"1",     "right", {"1",    "-",    "-",    "-",    "1",    "1",    "-",    "-",    "-",    "-",    "-",    "1",    "-",    "-",    "-"}},
  {"2",     "left",  {"2",    "-",    "-",    "-",    "-",    "2",    "-",    "-",    "-",    "-",    "-",    "-",    "-",    "-",    "-"}},
  {"2",     "right", {"2",    "-",    "-",    "-",    "-",    "2",    "-",    "-",    "-",    "-",    "-",    "-",    "-",    "-",    "-"}},
  {"left",  "right", {"left", "-",    "-",    "-",    "-",    "-",    "-",    "-",    "-",    "-",    "-",    "-",    "-",    "-",    "-"}},
};
// clang-format on

int ButtonOf(const std::string& name) {
  return int(std::find(kButtonNames, kButtonNames + BUTTONS, name) - kButtonNames);
}

// The pair's cell in the state, or null for a state or pair outside the model.
const char* PairCell(const std::string& state, const std::string& a, const std::string& b) {
  const Row* row = RowOf(state);
  if (!row) return nullptr;
  for (const PairRow& pair : kPairs)
    if ((a == pair.first && b == pair.second) || (a == pair.second && b == pair.first)) return pair.cell[row - kModel];
  return nullptr;
}

// ---- The journeys and the windows -------------------------------------------------------------

// A press: its timeline frame, its buttons (one, or two pressed together),
// where the pointer stands while it is held (none: where the journey has
// it), how many frames it is held, and for a hold across a change of state
// the model's word for what it does after the change.
struct Press {
  int at;
  std::string button;
  int x = -1, y = -1;
  int held = 3;
  std::string after = "";
};

// The left-hand target, where the pointer rests from the range's loading on.
constexpr int kTargetX = 387, kTargetY = 355;
// The home menu's reset button, in the timeline's pointer space.
constexpr int kResetX = 455, kResetY = 240;

struct Journey {
  std::string name;
  std::vector<Press> presses;
  int pointerFrom;  // the pointer rests on the target from this frame
  int frames;
};

// The home menu opened over a state: HOME at `at`, A on reset 30 frames
// later asks its question, HOME 30 frames after that closes it, and two B
// 100 and 130 frames after the opening (or from `lastAt`) close what a
// case's press left open (the home menu opened again, or kept for the
// mission's first frame; the menu under it) or act in the state under it.
Journey HomeOver(const char* state, std::vector<Press> before, int at, int pointerFrom, int frames, int lastAt = 0) {
  if (lastAt == 0) lastAt = at + 100;
  for (const Press& p : {Press{at, "home"}, Press{at + 30, "a", kResetX, kResetY}, Press{at + 60, "home"},
                         Press{lastAt, "b"}, Press{lastAt + 30, "b"}})
    before.push_back(p);
  return {std::string("home menu over ") + state, before, pointerFrom, frames};
}

// In timeline frames: the strap warning takes a press from 113 (its first
// second shows it alone), A at 130 ends it, the boot movies play to about
// 385, the title loads and stands from 680; 1 at 760 opens its menu and 1 at
// 790 starts a new game: the title fades out to 820, the range loads behind
// its loading screen to 908 and fades in from 909 to 944, A at 1070 scores.
// Up at 1240 pauses, down and A quit; the quit fades out to 1430, the title
// loads again and stands from 1620. The credits, chosen at 790, load to
// 1010; B ends them at 1200 and the title stands again from 1425. The home
// menu opens at 1110, once the launcher fires at once again (a shot pressed
// within half a second of the last waits for it). HOME on the range's
// loading screen opens the home menu on its first frame, 909.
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
      {1110, "home"},
      {1140, "a", kResetX, kResetY},
      {1170, "home"},
      {1210, "a"}},
     800,
     1310},
    {"kept home menu", {{130, "a"}, {760, "1"}, {790, "1"}, {880, "home"}}, 800, 1100},
    {"resume", {{130, "a"}, {760, "1"}, {790, "1"}, {1070, "a"}, {1240, "up"}, {1270, "b"}, {1300, "a"}}, 800, 1400},
    {"kept home menu closed", {{130, "a"}, {760, "1"}, {790, "1"}, {880, "home"}, {960, "home"}}, 800, 1100},
    HomeOver("the boot movies", {{130, "a"}}, 250, 1 << 30, 750),
    HomeOver("the title", {{130, "a"}}, 700, 800, 900),
    HomeOver("the title menu", {{130, "a"}, {760, "1"}}, 770, 800, 960),
    HomeOver("the title fading out", {{130, "a"}, {760, "1"}, {790, "1"}}, 800, 800, 1100, 960),
    HomeOver("the pause", {{130, "a"}, {760, "1"}, {790, "1"}, {1070, "a"}, {1240, "up"}}, 1250, 800, 1450),
    HomeOver("the quit fading out",
             {{130, "a"}, {760, "1"}, {790, "1"}, {1070, "a"}, {1240, "up"}, {1270, "down"}, {1300, "a"}}, 1320, 800,
             1700),
    HomeOver("the credits", {{130, "a"}, {760, "1"}, {790, "plus"}}, 1050, 1 << 30, 1260),
};
constexpr int kStrapTakesFrom = 113;

// Where a journey stands in one state (as the model's rows name it): the
// frames of the window, its first and last, clear of the journey's own
// presses (a press is held three frames and needs one released before the
// next).
struct Window {
  const char* name;
  const char* state;
  int journey;
  int first, last;
};

const Window kWindows[] = {
    {"the strap warning's first second", "strap warning", 0, 60, 105},
    {"the strap warning", "strap warning", 0, 115, 126},
    {"the boot movies", "boot movies", 0, 135, 385},
    {"the title loading", "world loading", 0, 390, 675},
    {"the title", "title", 0, 680, 745},
    {"the title menu", "title menu", 0, 764, 780},
    {"the title fading out", "title fading out", 0, 794, 820},
    {"the loading screen", "loading screen", 0, 821, 908},
    {"the fade-in", "play", 0, 909, 944},
    {"play", "play", 0, 945, 1035},
    {"the frames after a hit", "play", 0, 1075, 1205},
    {"the pause", "pause menu", 0, 1244, 1258},
    {"the pause on its quit", "pause menu", 0, 1274, 1290},
    {"the minus menu", "pause menu", 1, 1244, 1258},
    {"the quit fading out", "quit fading out", 0, 1304, 1430},
    {"the title again", "title", 0, 1620, 1740},
    {"the credits loading", "world loading", 2, 795, 1010},
    {"the credits", "credits", 2, 1015, 1170},
    {"the home menu", "home menu", 3, 1114, 1132},
    {"the home menu's question", "home menu's question", 3, 1144, 1162},
    {"the first frames of a home menu kept from the loading screen", "home menu", 4, 910, 924},
    {"the home menu over the boot movies", "home menu", 7, 254, 272},
    {"the home menu's question over the boot movies", "home menu's question", 7, 284, 302},
    {"the home menu over the title", "home menu", 8, 704, 722},
    {"the home menu's question over the title", "home menu's question", 8, 734, 752},
    {"the home menu over the title menu", "home menu", 9, 774, 792},
    {"the home menu's question over the title menu", "home menu's question", 9, 804, 822},
    {"the home menu over the title fading out", "home menu", 10, 804, 822},
    {"the home menu's question over the title fading out", "home menu's question", 10, 834, 852},
    {"the home menu over the pause", "home menu", 11, 1254, 1272},
    {"the home menu's question over the pause", "home menu's question", 11, 1284, 1302},
    {"the home menu over the quit fading out", "home menu", 12, 1324, 1342},
    {"the home menu's question over the quit fading out", "home menu's question", 12, 1354, 1372},
    {"the home menu over the credits", "home menu", 13, 1054, 1072},
    {"the home menu's question over the credits", "home menu's question", 13, 1084, 1102},
};

const Window* WindowNamed(const std::string& name) {
  for (const Window& w : kWindows)
    if (name == w.name) return &w;
  return nullptr;
}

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

// ---- The holds ----------------------------------------------------------------------------------

// A change of state a journey passes through, by itself or by a press of the
// journey's (`cause`, at `causeAt`). A button held across it goes down at
// `down`, in the state before (where its press does what its cell there
// says), and comes up at `up`, after the change; the journey's own press held
// so is the cause's press held from its frame to `up`. Each cell is what the
// held button does after the change, while it stays down and as it is let
// go: "-", nothing, as a press belongs to the state it began in.
struct Change {
  const char* name;
  int journey;
  const char* before;  // the window of the state before, for the press that goes back
  const char* cause;   // null for a change that comes by itself
  int causeAt, down, up;
  const char* cell[BUTTONS];
};

// A button held across the range's start stays down through the fade-in,
// into the frames where the launcher fires. A cell "." is not played: the button's own press before the change acts
// there (its cell in that state) and takes the journey's press of the
// change, which then never comes while it is held: HOME opens the home menu
// over the pause, which takes the B or A of its close; a second HOME before
// the kept home menu opens closes it as soon as it has shown.
// clang-format off
const Change kChanges[] = {
//  change                          journey before                        cause    at    down  up       A    B    up   down minus plus HOME 1    2    left right
  {"the strap warning's end",       0, "the strap warning",           "a",     130,  127,  145,  {"-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-"}},
  {"the boot movies' end",          0, "the boot movies",             nullptr, 0,    382,  398,  {"-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-"}},
  {"the title's coming",            0, "the title loading",           nullptr, 0,    672,  688,  {"-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-"}},
  {"the title menu's opening",      0, "the title",                   "1",     760,  757,  772,  {"-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-"}},
  {"the new game's choice",         0, "the title menu",              "1",     790,  787,  802,  {"-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-"}},
  {"the loading screen's coming",   0, "the title fading out",        nullptr, 0,    817,  829,  {"-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-"}},
  {"the range's start",             0, "the loading screen",          nullptr, 0,    905,  990,  {"-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-"}},
  {"the pause's opening",           0, "the frames after a hit",      "up",    1240, 1237, 1252, {"-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-"}},
  {"the minus menu's opening",      1, "the frames after a hit",      "minus", 1240, 1237, 1252, {"-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-"}},
  {"the pause's close",             5, "the pause",                   "b",     1270, 1267, 1282, {"-", "-", "-", "-", "-", "-", ".", "-", "-", "-", "-"}},
  {"the quit",                      0, "the pause on its quit",       "a",     1300, 1297, 1312, {"-", "-", "-", "-", "-", "-", ".", "-", "-", "-", "-"}},
  {"the title's coming again",      0, "the title loading",           nullptr, 0,    1612, 1628, {"-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-"}},
  {"the credits' choice",           2, "the title menu",              "plus",  790,  787,  802,  {"-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-"}},
  {"the credits' coming",           2, "the credits loading",         nullptr, 0,    1007, 1023, {"-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-"}},
  {"the credits' end",              2, "the credits",                 "b",     1200, 1197, 1212, {"-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-"}},
  {"the home menu's opening",       3, "the frames after a hit",      "home",  1110, 1107, 1122, {"-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-"}},
  {"the home menu's question",      3, "the home menu",               "a",     1140, 1137, 1152, {"-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-"}},
  {"the home menu's close",         3, "the home menu's question",    "home",  1170, 1167, 1182, {"-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-"}},
  {"the kept home menu's opening",  6, "the loading screen",          nullptr, 0,    905,  950,  {"-", "-", "-", "-", "-", "-", ".", "-", "-", "-", "-"}},
};
// clang-format on

// ---- The cases ----------------------------------------------------------------------------------

// A single press or a pair at a frame of a window, or a button held across a
// change of state.
struct Case {
  const Window* window = nullptr;
  std::vector<int> buttons;  // one or two
  int at = 0;
  const Change* change = nullptr;
};

std::vector<Case> SingleCases() {
  std::vector<Case> cases;
  for (const Window& w : kWindows)
    for (int b = 0; b < BUTTONS; ++b)
      for (int at : FramesOf(w)) cases.push_back({&w, {b}, at});
  return cases;
}

// A pair at each window's edges and in its middle.
std::vector<Case> PairCases() {
  std::vector<Case> cases;
  for (const Window& w : kWindows)
    for (const PairRow& pair : kPairs)
      for (int at : {w.first, (w.first + w.last) / 2, w.last})
        cases.push_back({&w, {ButtonOf(pair.first), ButtonOf(pair.second)}, at});
  return cases;
}

std::vector<Case> HoldCases() {
  std::vector<Case> cases;
  for (const Change& c : kChanges)
    for (int b = 0; b < BUTTONS; ++b)
      if (std::string(c.cell[b]) != ".") cases.push_back({nullptr, {b}, c.down, &c});
  return cases;
}

std::string ButtonsOf(const Case& c) {
  std::string names;
  for (int b : c.buttons) names += (names.empty() ? "" : " ") + std::string(kButtonNames[b]);
  return names;
}

int JourneyOf(const Case& c) { return c.change ? c.change->journey : c.window->journey; }

// The press that goes back from what a press of `names` did, for a pair that
// of the button it acts as in the window's state.
std::vector<Press> GoBackFrom(const std::string& window, const std::string& state, const Case& c, int at) {
  if (c.buttons.size() == 1) return GoBack(window, kButtonNames[c.buttons[0]], at);
  // A pair that acts as none goes back as its first button, which does nothing either.
  const std::string a = kButtonNames[c.buttons[0]], b = kButtonNames[c.buttons[1]];
  const char* acts = PairCell(state, a, b);
  if (!acts) return {};
  return GoBack(window, std::string(acts) == "-" ? a : acts, at);
}

// The journey's presses and the case's, in order. A hold's press that goes
// back waits until the hold is let go, and for the journey's presses.
std::vector<Press> PressesOf(const Case& c) {
  std::vector<Press> presses = kJourneys[JourneyOf(c)].presses;
  if (!c.change) {
    presses.push_back({c.at, ButtonsOf(c)});
    for (const Press& back : GoBackFrom(c.window->name, c.window->state, c, c.at)) presses.push_back(back);
  } else {
    const Change& h = *c.change;
    const std::string button = kButtonNames[c.buttons[0]];
    const std::string after = h.cell[c.buttons[0]];
    if (h.cause && button == h.cause) {
      for (Press& p : presses)
        if (p.at == h.causeAt) p.held = h.up - h.causeAt, p.after = after;
    } else {
      presses.push_back({h.down, button, -1, -1, h.up - h.down, after});
      for (Press back : GoBack(h.before, button, h.down)) {
        back.at = std::max(back.at, h.up + 2);
        for (const Press& p : presses)
          if (back.at <= p.at + p.held && p.at <= back.at + back.held) back.at = p.at + p.held + 1;
        presses.push_back(back);
      }
    }
  }
  std::stable_sort(presses.begin(), presses.end(), [](const Press& a, const Press& b) { return a.at < b.at; });
  return presses;
}

// Each press held its frames; the pointer on the target from the journey's
// frame on, or where a press held then puts it. A line a frame where what
// is held changes.
std::string TimelineOf(const Journey& j, const std::vector<Press>& presses) {
  std::set<int> frames;
  if (j.pointerFrom < j.frames) frames.insert(j.pointerFrom);
  for (const Press& p : presses) frames.insert({p.at, p.at + p.held});
  std::string text;
  for (int f : frames) {
    std::string held, pointer;
    for (const Press& p : presses) {
      if (f < p.at || f >= p.at + p.held) continue;
      held += " " + p.button;
      if (p.x >= 0) pointer = " pointer " + std::to_string(p.x) + " " + std::to_string(p.y);
    }
    if (pointer.empty() && f >= j.pointerFrom)
      pointer = " pointer " + std::to_string(kTargetX) + " " + std::to_string(kTargetY);
    text += std::to_string(f) + held + pointer + "\n";
  }
  return text;
}

// ---- The walker -------------------------------------------------------------------------------

// The buttons a press names, in any order.
std::set<std::string> NamesOf(const std::string& press) {
  std::set<std::string> names;
  std::istringstream each(press);
  for (std::string b; each >> b;) names.insert(b);
  return names;
}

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
    const Row* row = RowOf(StateName());
    const int b = ButtonOf(button);
    if (!row || b == BUTTONS) return;  // a state or button outside the model: nothing held
    ExpectCell(row->cell[b], button, given);
  }

  // A pair acts as the button its cell names, or as none.
  void ExpectPair(const std::string& a, const std::string& b, const Press& given) {
    const char* acts = PairCell(StateName(), a, b);
    if (!acts || std::string(acts) == "-") return;
    std::string button = acts;
    if (button == "2" && StateName() == "title menu" && !saved) button = button == a ? b : a;
    Expect(button, given);
  }

  // What a cell's word owes, for a press of the button.
  void ExpectCell(const std::string& cell, const std::string& button, const Press& given) {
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
    } else if (line.find("Attempt to ") != std::string::npos || line.find("Error") != std::string::npos ||
               line.find(": in function '") != std::string::npos) {
      // A fault said at a script's place names its function, whatever its
      // words (a native's refusal of its call has neither of the others).
      faults.push_back("a script error: " + line);
    } else if (std::sscanf(line.c_str(), "ControllerMgr: remote 1 pressed %95[^\n]", buttons) == 1) {
      EndPress();
      Press given;
      // A press past the timeline's last has no time of its own to be named by.
      std::string when = " past the timeline's end";
      if (next < presses.size()) {
        given = presses[next++];
        when = " at " + std::to_string(given.at);
        if (NamesOf(given.button) != NamesOf(buttons))
          faults.push_back(std::string("the game was handed ") + buttons + " where the timeline pressed " +
                           given.button + when);
      } else {
        faults.push_back(std::string("the game was handed ") + buttons + " after the timeline's last press");
      }
      press = std::string(buttons) + when + " in the " + StateName();
      // A chord of three or more is outside the model: nothing is held.
      const std::set<std::string> names = NamesOf(buttons);
      if (names.size() == 1) Expect(*names.begin(), given);
      if (names.size() == 2) ExpectPair(*names.begin(), *names.rbegin(), given);
      // A hold's word for what follows the change is "-" or a single's.
      if (!given.after.empty() && given.after != "-") ExpectCell(given.after, *names.begin(), given);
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

std::string NameOf(const Case& c) {
  if (c.change) return ButtonsOf(c) + " held across " + c.change->name;
  return ButtonsOf(c) + " at " + std::to_string(c.at) + " in " + c.window->name;
}

class PressModelProgram : public press_programs::PressPrograms {
 protected:
  // Plays each case and holds its log against the model; each case that
  // failed is named with its faults and its log.
  void PlayAgainstTheModel(const std::vector<Case>& cases) {
    std::vector<press_programs::PressPlay> plays;
    for (const Case& c : cases) {
      const Journey& j = kJourneys[JourneyOf(c)];
      plays.push_back({NameOf(c), TimelineOf(j, PressesOf(c)), j.frames});
    }
    const std::vector<press_programs::PressPlayed> played = PlayAll(plays);
    for (size_t i = 0; i < cases.size(); ++i) {
      std::vector<std::string> faults = FaultsOf(played[i].log, PressesOf(cases[i]));
      if (played[i].code != 0) faults.push_back("the game ended with " + std::to_string(played[i].code));
      if (faults.empty()) continue;
      std::string said;
      for (const auto& f : faults) said += "\n  " + f;
      ADD_FAILURE() << plays[i].name << ":" << said << "\nthe log:\n" << played[i].log;
    }
  }
  static std::vector<Case> Sample(const std::vector<Case>& all, size_t sampled, const char* set) {
    std::vector<Case> cases;
    for (size_t i : CaseSample_Pick(all.size(), sampled, set)) cases.push_back(all[i]);
    return cases;
  }
};

// Every cell of the model names an effect the walker knows and every window
// a state of the model; a pair acts as one of its two buttons, one whose own
// press acts there, and as none only where neither does; a hold is left out
// only where its press acts before the change, and a change a press causes
// is one of its journey's presses (else its hold would be the journey's
// alone); every case's presses lie clear of each other but a hold's, which
// spans the journey's press of its change: a press over another (held three
// frames, one released before the next) would make the two one.
TEST(PressModel, TheTablesAndTheWindowsHoldTogether) {
  const std::vector<std::string> effects = {"-",    "ends",  "skip",   "menu", "choose", "keep",
                                            "fire", "pause", "cursor", "take", "resume", "credits",
                                            "home", "close", "ask",    "back", "back+"};
  for (const Row& row : kModel)
    for (const char* cell : row.cell)
      EXPECT_NE(std::find(effects.begin(), effects.end(), cell), effects.end()) << row.state << ": " << cell;
  for (const Window& w : kWindows) EXPECT_NE(RowOf(w.state), nullptr) << w.name << ": " << w.state;
  EXPECT_EQ(std::size(kPairs), size_t(BUTTONS * (BUTTONS - 1) / 2));
  std::set<std::pair<int, int>> seen;
  for (const PairRow& pair : kPairs) {
    const int a = ButtonOf(pair.first), b = ButtonOf(pair.second);
    ASSERT_TRUE(a < b && b < BUTTONS) << pair.first << "+" << pair.second;
    EXPECT_TRUE(seen.insert({a, b}).second) << pair.first << "+" << pair.second << " twice";
    for (size_t s = 0; s < kStates; ++s) {
      const std::string cell = pair.cell[s], single[2] = {kModel[s].cell[a], kModel[s].cell[b]};
      const bool acts = single[0] != "-" || single[1] != "-";
      if (cell == "-")
        EXPECT_FALSE(acts) << kModel[s].state << ": " << pair.first << "+" << pair.second << " does nothing";
      else
        EXPECT_TRUE((cell == pair.first && single[0] != "-") || (cell == pair.second && single[1] != "-"))
            << kModel[s].state << ": " << pair.first << "+" << pair.second << " acts as " << cell;
    }
  }
  for (const Change& c : kChanges) {
    const Window* window = WindowNamed(c.before);
    ASSERT_NE(window, nullptr) << c.name << ": no window " << c.before;
    const Row* before = RowOf(window->state);
    ASSERT_NE(before, nullptr) << c.name;
    const std::vector<Press>& journey = kJourneys[c.journey].presses;
    if (c.cause) {
      EXPECT_TRUE(std::any_of(journey.begin(), journey.end(),
                              [&](const Press& p) { return p.at == c.causeAt && p.button == c.cause; }))
          << c.name << ": journey " << kJourneys[c.journey].name << " has no " << c.cause << " at " << c.causeAt;
    }
    for (int b = 0; b < BUTTONS; ++b) {
      const std::string cell = c.cell[b];
      if (cell == ".")
        EXPECT_STRNE(before->cell[b], "-") << c.name << ": " << kButtonNames[b] << " does nothing before it";
      else
        EXPECT_NE(std::find(effects.begin(), effects.end(), cell), effects.end()) << c.name << ": " << cell;
    }
  }
  std::vector<Case> all = SingleCases();
  for (const std::vector<Case>& more : {PairCases(), HoldCases()}) all.insert(all.end(), more.begin(), more.end());
  for (const Case& c : all) {
    const std::vector<Press> presses = PressesOf(c);
    for (size_t i = 1; i < presses.size(); ++i) {
      const Press &before = presses[i - 1], &p = presses[i];
      if (!(c.change && (before.held > 3 || p.held > 3))) {
        EXPECT_GT(p.at, before.at + before.held) << NameOf(c) << " presses at " << before.at << " and " << p.at;
      }
      if (!c.change) continue;
      // A hold spans other presses, but never one of its own button.
      for (size_t k = 0; k < i; ++k)
        EXPECT_FALSE(p.at <= presses[k].at + presses[k].held && NamesOf(presses[k].button) == NamesOf(p.button))
            << NameOf(c) << ": " << p.button << " pressed at " << p.at << " while held from " << presses[k].at;
    }
  }
}

// The walker fails a press the game lost, one it took where the model has
// nothing, a menu left up, a script error, and a pair that did both its
// buttons' work or the wrong one's, on logs written here.
TEST(PressModel, TheWalkerFindsEachKindOfFault) {
  const std::vector<Press> presses = {{1000, "up"}, {1030, "b"}, {1060, "down"}};
  const std::string play = "UTGame: state 6 -> 7, sub-step 0\n";
  const std::string up = "ControllerMgr: remote 1 pressed up\n", b = "ControllerMgr: remote 1 pressed b\n",
                    down = "ControllerMgr: remote 1 pressed down\n";
  const std::string opens = "Overlay: a user function runs, player 1\nUTGame: state 7 -> 10, sub-step 0\n",
                    closes = "Overlay: the user function ends\nUTGame: state 10 -> 7, sub-step 0\n",
                    fires = "ProjectileInput: fires\n";
  EXPECT_TRUE(FaultsOf(play + up + opens + b + closes + down, presses).empty());
  const std::vector<Press> pair = {{1000, "a up"}, {1030, "b"}};
  const std::string aUp = "ControllerMgr: remote 1 pressed a up\n";
  EXPECT_TRUE(FaultsOf(play + aUp + opens + b + closes, pair).empty());
  const struct {
    const char* fault;
    std::string log;
    const std::vector<Press>& presses;
  } faults[] = {
      {"up lost", play + up + b + fires + down, presses},
      {"down fired", play + up + opens + b + closes + down + fires, presses},
      {"B lost, the menu left up", play + up + opens + b + down, presses},
      {"a script error", play + up + opens + "Attempt to index a value of type 'Nil'\n" + b + closes + down, presses},
      {"a native's refusal said at its place",
       play + up + opens + "global/scripts/globals.ds:60: in function 'pause_open': overlay:pushfunction - refused\n" +
           b + closes + down,
       presses},
      {"a press the timeline did not make", play + up + opens + b + closes + down + up, presses},
      {"a pair that fired and paused", play + aUp + fires + opens + b + closes, pair},
      {"a pair that fired alone", play + aUp + fires + b + fires, pair},
  };
  for (const auto& f : faults) EXPECT_FALSE(FaultsOf(f.log, f.presses).empty()) << f.fault;
  // A press past the timeline's end is named by where it fell, not by a time.
  const std::vector<std::string> extra = FaultsOf(play + up + opens + b + closes + down + b, presses);
  EXPECT_NE(std::find(extra.begin(), extra.end(), "the game was handed b after the timeline's last press"),
            extra.end());
  EXPECT_NE(
      std::find_if(extra.begin(), extra.end(),
                   [](const std::string& f) { return f.rfind("b past the timeline's end in the play: ", 0) == 0; }),
      extra.end())
      << testing::PrintToString(extra);
}

// Every button in every state's window, against the model.
TEST_F(PressModelProgram, EveryPressInEveryStateDoesWhatTheModelSays) {
  PlayAgainstTheModel(Sample(SingleCases(), 24, "presses"));
}

// Every two buttons pressed together in every state's window, against the
// model's pairs.
TEST_F(PressModelProgram, EveryPairInEveryStateDoesWhatTheModelSays) {
  PlayAgainstTheModel(Sample(PairCases(), 8, "pairs"));
}

// Every button held across every change of state the journeys pass through,
// against the model's holds.
TEST_F(PressModelProgram, EveryButtonHeldAcrossEveryChangeDoesWhatTheModelSays) {
  PlayAgainstTheModel(Sample(HoldCases(), 4, "holds"));
}

}  // namespace

}  // namespace press_model_program_test
