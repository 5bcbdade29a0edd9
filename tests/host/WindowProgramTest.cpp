// The game program in a window a person resizes, played with the mouse and
// keys: on a display of the test's own (Xvfb) the window is resized, and the
// mouse moved and pressed in it, as a person does (xdotool); what the presses
// did is read in the game's log (--verbose, --script-print).
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/Crc32.h"
#include "tests/fixtures/GameProgram.h"
#include "tests/fixtures/Sanitized.h"
#include "tests/host/ScopedEnv.h"

namespace window_program_test {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A place in the window, in its pixels.
struct At {
  int x, y;
};

// A window's size and where in it the mouse finds what it presses: the
// picture keeps its shape in the window's middle, with bars beside it in a
// wider window.
struct Shape {
  const char* what;
  int w, h;
  At rightTarget, leftTarget, reset;
};

// The middles of the targets' faces at (555, 357) and (375, 357) of the
// 640x480 picture, and the home menu's reset button at (455, 240).
const Shape kShapes[] = {
    {"larger", 960, 720, {833, 536}, {563, 536}, {683, 360}},
    {"smaller", 480, 360, {416, 268}, {281, 268}, {341, 180}},
    {"wider: the picture 667 wide from 166", 1000, 500, {744, 372}, {557, 372}, {640, 250}},
};

constexpr const char* kTargets[] = {"range_target_a", "range_target_b"};  // right, left

class WindowProgram : public testing::Test {
 protected:
  void SetUp() override {
    if (kSanitizedBuild) GTEST_SKIP() << "the game runs in the main build only: under the sanitizers it takes too long";
    if (!std::filesystem::exists(GameProgram())) GTEST_SKIP() << "the game program is not built: " << GameProgram();
    const std::filesystem::path xvfb = OnPath("Xvfb");
    xdotool_ = OnPath("xdotool");
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed (the package xvfb; scripts/setup installs it)";
    if (xdotool_.empty()) GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    // The server picks a free display and writes its number on a line of its
    // own once it takes connections.
    server_ = StartProgram(xvfb, {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
    std::string display;
    for (const auto until = Clock::now() + 60s; display.empty() && Clock::now() < until;) {
      std::this_thread::sleep_for(50ms);
      Drain(server_);
      std::istringstream lines(server_.text);
      for (std::string line; display.empty() && std::getline(lines, line) && !lines.eof();)
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) display = ":" + line;
      if (ProcessEnded(server_.pid, 0s)) break;
    }
    if (display.empty()) GTEST_SKIP() << "Xvfb gives no display here: " << server_.text;
    display_.emplace("DISPLAY", display.c_str());
    wayland_.emplace("WAYLAND_DISPLAY", nullptr);
    driver_.emplace("SDL_VIDEODRIVER", nullptr);
    // A sound server's client would leave its folders in the temporary one.
    audio_.emplace("SDL_AUDIODRIVER", "dummy");
  }

  void TearDown() override {
    // Power, then the server, which removes its socket and lock as it ends.
    for (Program* run : {&game_, &server_}) {
      if (run->pid <= 0) continue;
      if (!run->reaped) kill(run->pid, SIGTERM);
      Wait(*run, 60s);
    }
  }

  // xdotool on the test's display: what it printed.
  std::string Xdo(const std::vector<std::string>& args) {
    Program run = StartProgram(xdotool_, args);
    const int code = Wait(run, 60s);
    EXPECT_EQ(code, 0) << "xdotool " << args.front() << ": " << run.text;
    return run.text;
  }
  void MouseTo(At at) { Xdo({"mousemove", "--window", window_, std::to_string(at.x), std::to_string(at.y)}); }
  void Click() { Xdo({"click", "1"}); }
  void Key(const char* key) { Xdo({"key", key}); }

  size_t LogEnd() {
    Drain(game_);
    return game_.text.size();
  }
  // The first line of the log from *from on that holds `what`, *from moved
  // past it; empty once `limit` has passed without one.
  std::string NextLine(const std::string& what, size_t* from, Clock::duration limit) {
    for (const auto until = Clock::now() + limit;; std::this_thread::sleep_for(20ms)) {
      Drain(game_);
      const size_t at = game_.text.find(what, *from);
      const size_t end = at == std::string::npos ? at : game_.text.find('\n', at);
      if (end != std::string::npos) {
        const size_t start = game_.text.rfind('\n', at);
        const size_t begin = start == std::string::npos ? 0 : start + 1;
        *from = end + 1;
        return game_.text.substr(begin, end - begin);
      }
      if (Clock::now() >= until || ProcessEnded(game_.pid, 0s)) return "";
    }
  }
  // Does `act` again and again, as a person presses a button until the game
  // takes it, until the log has said `what` (a line a run says once).
  bool Until(void (WindowProgram::*act)(), const std::string& what) {
    for (const auto until = Clock::now() + 120s; Clock::now() < until;) {
      (this->*act)();
      size_t from = 0;
      if (!NextLine(what, &from, 400ms).empty()) return true;
    }
    return false;
  }
  void KeyOne() { Key("1"); }

  // The last of the log, for a failure's message.
  std::string Tail() {
    Drain(game_);
    return game_.text.substr(game_.text.size() > 3000 ? game_.text.size() - 3000 : 0);
  }

  // From the strap warning into the range, as a new game: A (the mouse's
  // left button) ends the warning and each boot movie, 1 opens the title's
  // menu and takes its first choice.
  void IntoTheRange() {
    game_ = Start({"--window", "--verbose", "--script-print"});
    // The window the program first opens may be made anew when its renderer
    // comes (a window of another kind for the renderer's drawing): the one to
    // drive is the one standing once the game runs its first state.
    size_t up = 0;
    ASSERT_FALSE(NextLine("UTGame: state 0 -> ", &up, 120s).empty()) << "the game does not start\n" << Tail();
    std::istringstream found(Xdo({"search", "--sync", "--limit", "1", "--name", "^Brashwing$"}));
    ASSERT_TRUE(std::getline(found, window_) && !window_.empty()) << "no window\n" << Tail();
    MouseTo({320, 240});
    ASSERT_TRUE(Until(&WindowProgram::Click, "UTGame: state 33 -> 1,")) << "the strap warning stays\n" << Tail();
    ASSERT_TRUE(Until(&WindowProgram::Click, "UTGame: state 2 -> 19,")) << "the boot movies go on\n" << Tail();
    size_t from = 0;
    ASSERT_FALSE(NextLine("UTGame: state 22 -> 23,", &from, 120s).empty()) << "no title\n" << Tail();
    ASSERT_TRUE(Until(&WindowProgram::KeyOne, "UTGame: state 23 -> 25,")) << "no new game\n" << Tail();
    ASSERT_FALSE(NextLine("UTGame: state 6 -> 7,", &from, 120s).empty()) << "no range\n" << Tail();
  }

  // A with the mouse resting on `at`: the target hit, or what came instead.
  std::string Shoot(At at) {
    MouseTo(at);
    std::this_thread::sleep_for(500ms);  // the reticle follows the pointer
    size_t from = LogEnd();
    Click();
    if (NextLine("ProjectileInput: fires", &from, 60s).empty()) return "no shot";
    const std::string hit = NextLine("range_target: 0x", &from, 15s);
    if (hit.empty()) return "a miss";
    for (const char* target : kTargets) {
      char name[16];
      std::snprintf(name, sizeof name, "0x%08X", Ostvale::Crc32(target).GetValue());
      if (hit.find(name) != std::string::npos) return target;
    }
    return hit;
  }

  // HOME, then A with the mouse resting on `at`: the home menu's line for
  // it (the question it asks, or its closing), the menu closed again after.
  std::string HomeMenuPress(At at) {
    size_t from = LogEnd();
    Key("h");
    if (NextLine("HBMmgr: the menu opens", &from, 60s).empty()) return "no home menu";
    MouseTo(at);
    std::this_thread::sleep_for(500ms);  // the focus frame follows the pointer
    from = LogEnd();
    Click();
    const std::string said = NextLine("HBMmgr: the menu ", &from, 60s);
    if (said.rfind("HBMmgr: the menu asks question", 0) == 0) {
      Key("x");  // B: back to the menu
      NextLine("HBMmgr: the menu asks question -1", &from, 60s);
      Key("h");
      EXPECT_FALSE(NextLine("HBMmgr: the menu closes", &from, 60s).empty()) << Tail();
    }
    return said.empty() ? "nothing" : said;
  }

  Program server_, game_;
  std::filesystem::path xdotool_;
  std::optional<ScopedEnv> display_, wayland_, driver_, audio_;
  std::string window_;
};

// Resized larger, smaller and wider than the picture's shape, the window keeps
// the pointer where the mouse is on the picture: A with the mouse on a target
// hits it, and on the home menu's reset button asks reset's question.
TEST_F(WindowProgram, ThePressLandsWhereTheMouseIsOnThePictureInAResizedWindow) {
  IntoTheRange();
  if (HasFatalFailure()) return;
  for (const Shape& s : kShapes) {
    SCOPED_TRACE(std::string(s.what) + ", " + std::to_string(s.w) + "x" + std::to_string(s.h));
    Xdo({"windowsize", "--sync", window_, std::to_string(s.w), std::to_string(s.h)});
    EXPECT_EQ(Shoot(s.rightTarget), kTargets[0]) << Tail();
    EXPECT_EQ(Shoot(s.leftTarget), kTargets[1]) << Tail();
    // Reset's question is the menu's second.
    EXPECT_EQ(HomeMenuPress(s.reset), "HBMmgr: the menu asks question 2") << Tail();
  }
}

}  // namespace

}  // namespace window_program_test
