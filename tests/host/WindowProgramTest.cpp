// The game program in a window a person resizes and moves, played with the
// mouse and keys: on a display of the test's own (Xvfb) the window is resized
// and moved, and the mouse moved and pressed in it, as a person does
// (xdotool), or maximised and made full screen by a desktop (openbox, asked
// by wmctrl); what the presses did is read in the game's log (--verbose,
// --script-print), and what the window shows in its pixels (xwd).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/Crc32.h"
#include "sdk/os/OS.h"
#include "tests/fixtures/CaseSample.h"
#include "tests/fixtures/GameProgram.h"
#include "tests/fixtures/Sanitized.h"
#include "tests/fixtures/SourceTree.h"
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

// A window's pixels, 0xRRGGBB each, row by row.
struct Pixels {
  int w = 0, h = 0;
  std::vector<uint32_t> rgb;
  uint32_t At(int x, int y) const { return rgb[size_t(y) * size_t(w) + size_t(x)]; }
};

uint32_t Word(const std::string& bytes, size_t at, bool bigEndian) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) {
    const uint32_t b = uint8_t(bytes[at + (bigEndian ? i : 3 - i)]);
    v = v << 8 | b;
  }
  return v;
}

// 8 bits of a colour from its mask in a pixel.
uint32_t Channel(uint32_t pixel, uint32_t mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (!(mask >> shift & 1)) ++shift;
  return (pixel & mask) >> shift & 0xFF;
}

// xwd's dump of a window of 24 or 32 bits a pixel (a TrueColor display, as
// Xvfb's of depth 24 is): the header's words are big-endian, the pixels in
// the header's byte order.
std::string ReadXwd(const std::string& bytes, Pixels* out) {
  constexpr size_t kHeaderWords = 25;
  if (bytes.size() < kHeaderWords * 4) return "a dump of " + std::to_string(bytes.size()) + " bytes";
  uint32_t h[kHeaderWords];
  for (size_t i = 0; i < kHeaderWords; ++i) h[i] = Word(bytes, i * 4, true);
  const uint32_t headerSize = h[0], w = h[4], height = h[5], lsbFirst = h[7] == 0, bits = h[11], line = h[12];
  const uint32_t red = h[14], green = h[15], blue = h[16], colours = h[19];
  if (bits != 32 && bits != 24) return "a dump of " + std::to_string(bits) + " bits a pixel";
  const size_t first = size_t(headerSize) + size_t(colours) * 12;
  if (line < w * bits / 8 || first + size_t(line) * height > bytes.size()) return "a dump cut short";
  out->w = int(w);
  out->h = int(height);
  out->rgb.assign(size_t(w) * height, 0);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const size_t at = first + size_t(y) * line + size_t(x) * bits / 8;
      uint32_t pixel = 0;
      for (uint32_t i = 0; i < bits / 8; ++i) {
        const uint32_t b = uint8_t(bytes[at + (lsbFirst ? bits / 8 - 1 - i : i)]);
        pixel = pixel << 8 | b;
      }
      out->rgb[size_t(y) * w + x] = Channel(pixel, red) << 16 | Channel(pixel, green) << 8 | Channel(pixel, blue);
    }
  }
  return "";
}

struct Rect {
  int x, y, w, h;
};

// The largest rectangle of shape sw:sh that a w x h window holds, in its
// middle, rounded to the nearest pixel.
Rect PictureIn(int w, int h, int sw, int sh) {
  Rect r{0, 0, w, h};
  if (int64_t(w) * sh > int64_t(h) * sw)
    r.w = int((int64_t(h) * sw * 2 + sh) / (2 * sh));
  else
    r.h = int((int64_t(w) * sh * 2 + sw) / (2 * sw));
  r.x = (w - r.w) / 2;
  r.y = (h - r.h) / 2;
  return r;
}

// What is wrong in a window that shows a picture of shape sw:sh, or "":
// every pixel of the bars black, and the picture reaching each edge of its
// place (a pixel of rounding either way aside): at least 3/4 of the line a
// pixel within each edge is lit (no screen the test looks at is black at its
// edges).
std::string PictureFault(const Pixels& p, int sw, int sh) {
  const Rect r = PictureIn(p.w, p.h, sw, sh);
  int lit = 0, litX = 0, litY = 0;
  for (int y = 0; y < p.h; ++y) {
    for (int x = 0; x < p.w; ++x) {
      const bool picture = x >= r.x - 1 && x <= r.x + r.w && y >= r.y - 1 && y <= r.y + r.h;
      if (picture || p.At(x, y) == 0) continue;
      if (lit++ == 0) litX = x, litY = y;
    }
  }
  std::ostringstream said;
  said << "the picture " << r.w << "x" << r.h << " at " << r.x << "," << r.y << ": ";
  if (lit > 0) {
    said << lit << " pixels of the bars are lit, the first at " << litX << "," << litY;
    return said.str();
  }
  struct Edge {
    const char* name;
    int x, y, dx, dy, n;
  } const edges[] = {{"left", r.x + 1, r.y, 0, 1, r.h},
                     {"right", r.x + r.w - 2, r.y, 0, 1, r.h},
                     {"top", r.x, r.y + 1, 1, 0, r.w},
                     {"bottom", r.x, r.y + r.h - 2, 1, 0, r.w}};
  for (const Edge& e : edges) {
    int shown = 0;
    for (int i = 0; i < e.n; ++i) shown += p.At(e.x + e.dx * i, e.y + e.dy * i) != 0;
    if (shown * 4 < e.n * 3) {
      said << "its " << e.name << " edge is black (" << shown << " of " << e.n << " pixels lit)";
      return said.str();
    }
  }
  return "";
}

// A window's place on the display and its size, as "X,Y WxH".
Rect Parse(const std::string& geometry) {
  Rect r{0, 0, 0, 0};
  std::sscanf(geometry.c_str(), "%d,%d %dx%d", &r.x, &r.y, &r.w, &r.h);
  return r;
}

// Where the middle of a pixel of the 640x480 picture stands on the display,
// in a window placed so.
At OnDisplay(const Rect& window, At pixel) {
  const Rect r = PictureIn(window.w, window.h, 4, 3);
  return {window.x + r.x + (pixel.x * 2 + 1) * r.w / 1280, window.y + r.y + (pixel.y * 2 + 1) * r.h / 960};
}

// The processor time a process has had, its threads' user and system time,
// in clock ticks (-1 once it has gone).
long CpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(in, text);
  // The fields after the name, which is in parentheses and may hold any:
  // state is the first, utime and stime the 12th and 13th.
  const size_t name = text.rfind(')');
  if (name == std::string::npos) return -1;
  std::istringstream fields(text.substr(name + 1));
  std::string field;
  long user = -1, system = -1;
  for (int i = 1; i <= 13 && fields >> field; ++i) {
    if (i == 12) user = std::atol(field.c_str());
    if (i == 13) system = std::atol(field.c_str());
  }
  return user < 0 || system < 0 ? -1 : user + system;
}

// Window sizes the picture is looked at in: its shapes, wider, taller, odd
// and small ones, the display's whole (1280x1024).
const At kSizes[] = {{640, 480}, {1280, 720}, {1000, 500}, {500, 700}, {320, 240},   {1024, 768},
                     {853, 480}, {1279, 401}, {641, 479},  {200, 600}, {1280, 1024}, {333, 111}};

// What each thread of the program `pid` is in, as the kernel says: its name,
// state, the kernel's wait and stack, and the call it is in.
std::string ThreadsOf(pid_t pid) {
  std::string said;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
    const auto read = [&](const char* name) {
      std::ifstream in(task.path() / name, std::ios::binary);
      return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    };
    std::string stat = read("stat");
    const size_t close = stat.rfind(')');
    said += "thread " + task.path().filename().string() + " " + read("comm").substr(0, read("comm").find('\n')) +
            " state " + (close == std::string::npos ? "?" : stat.substr(close + 2, 1)) + " in " + read("wchan") + "\n" +
            read("syscall") + read("stack");
  }
  return said;
}

class WindowProgram : public testing::Test {
 protected:
  void SetUp() override {
    if (kSanitizedBuild) GTEST_SKIP() << "the game runs in the main build only: under the sanitizers it takes too long";
    if (!std::filesystem::exists(GameProgram())) GTEST_SKIP() << "the game program is not built: " << GameProgram();
    const std::filesystem::path xvfb = OnPath("Xvfb");
    xdotool_ = OnPath("xdotool");
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed (the package xvfb; scripts/setup installs it)";
    if (xdotool_.empty()) GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    xwd_ = OnPath("xwd");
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
    for (Program* run : {&game_, &desktop_, &server_}) {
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

  // What the window shows now, or why it cannot be read.
  std::string Look(Pixels* pixels) {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("window-" + std::to_string(getpid()) + ".xwd");
    Program run = StartProgram(xwd_, {"-silent", "-id", window_, "-out", file.string()});
    const int code = Wait(run, 60s);
    std::ifstream in(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::filesystem::remove(file);
    if (code != 0) return "xwd: " + run.text;
    return ReadXwd(bytes, pixels);
  }
  // What is wrong with the picture the window shows, once a frame has been
  // drawn at its size ("" as soon as one is, or the last fault seen in two
  // minutes: on busy cores the software drawing of a large window may take
  // seconds a frame).
  std::string PictureFaultShown(At size, int sw, int sh) {
    std::string fault;
    for (const auto until = Clock::now() + 120s; Clock::now() < until; std::this_thread::sleep_for(200ms)) {
      Pixels pixels;
      fault = Look(&pixels);
      if (fault.empty() && (pixels.w != size.x || pixels.h != size.y))
        fault = "the window is " + std::to_string(pixels.w) + "x" + std::to_string(pixels.h);
      if (fault.empty()) fault = PictureFault(pixels, sw, sh);
      if (fault.empty()) return "";
    }
    return fault;
  }

  // The picture in the shape sw:sh between black bars at window sizes drawn
  // by the seed (where xwd is there to read the window).
  void PictureAtSampledSizes(int sw, int sh) {
    if (xwd_.empty()) {
      std::printf("xwd is not installed (the package x11-apps): the window's pixels are not read\n");
      return;
    }
    // xwd reads what the display shows of the window: all of it from here.
    Xdo({"windowmove", "--sync", window_, "0", "0"});
    const std::string shape = std::to_string(sw) + ":" + std::to_string(sh);
    for (size_t i : CaseSample_Pick(std::size(kSizes), 4, shape)) {
      const At size = kSizes[i];
      SCOPED_TRACE(shape + " in " + std::to_string(size.x) + "x" + std::to_string(size.y));
      Xdo({"windowsize", "--sync", window_, std::to_string(size.x), std::to_string(size.y)});
      EXPECT_EQ(PictureFaultShown(size, sw, sh), "");
    }
  }

  // A desktop on the display (a window manager), with wmctrl to ask it to
  // maximise a window or make it full screen; else why not, to skip with.
  std::string StartADesktop() {
    const std::filesystem::path manager = OnPath("openbox");
    wmctrl_ = OnPath("wmctrl");
    if (manager.empty() || wmctrl_.empty()) return "openbox and wmctrl are not installed (scripts/setup installs them)";
    const std::filesystem::path settings = StillDesktopSettings();
    desktop_ = StartProgram(manager, settings.empty() ? std::vector<std::string>{}
                                                      : std::vector<std::string>{"--config-file", settings.string()});
    for (const auto until = Clock::now() + 60s; Clock::now() < until; std::this_thread::sleep_for(100ms)) {
      Program asked = StartProgram(wmctrl_, {"-m"});
      if (Wait(asked, 60s) != 0) continue;
      if (!settings.empty()) std::filesystem::remove(settings);  // read as the desktop started
      return "";
    }
    if (!settings.empty()) std::filesystem::remove(settings);
    return "the desktop does not start: " + desktop_.text;
  }
  // The desktop's own settings with its windows made icons and brought back
  // at once: its animation of them moves the window for a moment after the
  // desktop has said it done, and the mouse placed on the window then finds
  // the desktop under it. Empty where the desktop has no settings file here.
  static std::filesystem::path StillDesktopSettings() {
    std::ifstream in("/etc/xdg/openbox/rc.xml", std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::string animated = "<animateIconify>yes</animateIconify>";
    const size_t at = text.find(animated);
    if (at == std::string::npos) return {};
    text.replace(at, animated.size(), "<animateIconify>no</animateIconify>");
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("desktop-" + std::to_string(getpid()) + ".xml");
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    return file;
  }
  // Puts a state of the window's on or off ("add,fullscreen") through the desktop.
  void WindowState(const std::string& change) {
    Program run = StartProgram(wmctrl_, {"-i", "-r", window_, "-b", change});
    EXPECT_EQ(Wait(run, 60s), 0) << "wmctrl " << change << ": " << run.text;
  }
  // The window's geometry once it is `wanted`, or the last seen in 20 s.
  std::string GeometryOnce(const std::string& wanted) {
    std::string now = Geometry();
    for (const auto until = Clock::now() + 20s; now != wanted && Clock::now() < until; now = Geometry())
      std::this_thread::sleep_for(100ms);
    return now;
  }
  // The window's geometry once it is other than `was`.
  std::string GeometryOtherThan(const std::string& was) {
    std::string now = Geometry();
    for (const auto until = Clock::now() + 20s; now == was && Clock::now() < until; now = Geometry())
      std::this_thread::sleep_for(100ms);
    return now;
  }

  // Where the window stands and its size, as xdotool says them.
  std::string Geometry() {
    std::istringstream said(Xdo({"getwindowgeometry", window_}));
    std::string geometry;
    for (std::string line; std::getline(said, line);) {
      if (line.find("Position:") != std::string::npos)
        geometry += line.substr(line.find(':') + 2, line.find(" (") - line.find(':') - 2);
      if (line.find("Geometry:") != std::string::npos) geometry += " " + line.substr(line.find(':') + 2);
    }
    return geometry;
  }

  // The last of the log, for a failure's message.
  std::string Tail() {
    Drain(game_);
    return game_.text.substr(game_.text.size() > 3000 ? game_.text.size() - 3000 : 0);
  }

  // The window the program opens. The one it first opens may be made anew
  // when its renderer comes (a window of another kind for the renderer's
  // drawing): the one to drive is the one standing once the game runs its
  // first state. `from`: the log's place from which the program starts.
  void FindTheWindow(size_t from) {
    ASSERT_FALSE(NextLine("UTGame: state 0 -> ", &from, 120s).empty()) << "the game does not start\n"
                                                                       << ThreadsOf(game_.pid) << Tail();
    std::istringstream found(Xdo({"search", "--sync", "--limit", "1", "--name", "^Brashwing$"}));
    ASSERT_TRUE(std::getline(found, window_) && !window_.empty()) << "no window\n" << Tail();
  }

  // From the strap warning to the title: A (the mouse's left button) ends
  // the warning and each boot movie.
  void ToTheTitle(const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {"--window", "--verbose", "--script-print"};
    args.insert(args.end(), more.begin(), more.end());
    game_ = Start(args);
    FindTheWindow(0);
    if (HasFatalFailure()) return;
    MouseTo({320, 240});
    ASSERT_TRUE(Until(&WindowProgram::Click, "UTGame: state 33 -> 1,")) << "the strap warning stays\n" << Tail();
    ASSERT_TRUE(Until(&WindowProgram::Click, "UTGame: state 2 -> 19,")) << "the boot movies go on\n" << Tail();
    size_t from = 0;
    ASSERT_FALSE(NextLine("UTGame: state 22 -> 23,", &from, 120s).empty()) << "no title\n" << Tail();
  }

  // On from the title into the range, as a new game: 1 opens the title's
  // menu and takes its first choice.
  void IntoTheRange() {
    ToTheTitle();
    if (HasFatalFailure()) return;
    size_t from = 0;
    ASSERT_TRUE(Until(&WindowProgram::KeyOne, "UTGame: state 23 -> 25,")) << "no new game\n" << Tail();
    ASSERT_FALSE(NextLine("UTGame: state 6 -> 7,", &from, 120s).empty()) << "no range\n" << Tail();
  }

  // Waits for the reticle to follow the pointer: the aim eases toward it
  // over the frames of half a second. On busy cores the frames come further
  // apart (each a longer step, up to a tenth of a second) and fewer in that
  // half second: the wait lasts until the game has also had a quarter of a
  // second of the processor since, which it spends on frames.
  void FollowThePointer() {
    const long from = CpuTicks(game_.pid), quarter = sysconf(_SC_CLK_TCK) / 4;
    std::this_thread::sleep_for(500ms);
    for (const auto until = Clock::now() + 120s; Clock::now() < until; std::this_thread::sleep_for(20ms)) {
      const long now = CpuTicks(game_.pid);
      if (from < 0 || now < 0 || now - from >= quarter) return;
    }
  }

  // A with the mouse resting on `at`: the target hit, or what came instead.
  std::string Shoot(At at) {
    MouseTo(at);
    FollowThePointer();
    return Fired([this] { Click(); });
  }
  // What `press` hit, pressing A. A miss says nothing: it is called once the
  // hit has not come in two minutes, as on busy cores the game's time runs
  // slower than the clock's (a frame's step is a tenth of a second at most).
  std::string Fired(const std::function<void()>& press) {
    size_t from = LogEnd();
    press();
    if (NextLine("ProjectileInput: fires", &from, 120s).empty()) return "no shot";
    const std::string hit = NextLine("range_target: 0x", &from, 120s);
    if (hit.empty()) return "a miss";
    for (const char* target : kTargets) {
      char name[16];
      std::snprintf(name, sizeof name, "0x%08X", Ostvale::Crc32(target).GetValue());
      if (hit.find(name) != std::string::npos) return target;
    }
    return hit;
  }

  // HOME, then A (`press`) with the mouse resting on `at`: the home menu's
  // line for it (the question it asks, or its closing), the menu closed again
  // after.
  std::string HomeMenuPress(At at, const std::function<void()>& press = {}) {
    size_t from = LogEnd();
    Key("h");
    if (NextLine("HBMmgr: the menu opens", &from, 60s).empty()) return "no home menu";
    MouseTo(at);
    FollowThePointer();  // the focus frame too
    from = LogEnd();
    press ? press() : Click();
    const std::string said = NextLine("HBMmgr: the menu ", &from, 60s);
    if (said.rfind("HBMmgr: the menu asks question", 0) == 0) {
      Key("x");  // B: back to the menu
      NextLine("HBMmgr: the menu asks question -1", &from, 60s);
      Key("h");
      EXPECT_FALSE(NextLine("HBMmgr: the menu closes", &from, 60s).empty()) << Tail();
    }
    return said.empty() ? "nothing" : said;
  }

  Program server_, game_, desktop_;
  std::filesystem::path xdotool_, xwd_, wmctrl_;
  std::optional<ScopedEnv> display_, wayland_, driver_, audio_;
  std::string window_;
};

// Resized larger, smaller and wider than the picture's shape, the window keeps
// the pointer where the mouse is on the picture: A with the mouse on a target
// hits it, and on the home menu's reset button asks reset's question. The
// picture keeps the screen's 4:3 between black bars at sizes drawn by the seed.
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
  // The window resized and A pressed in one go, under a mouse at rest on the
  // home menu's left button, where the new size shows reset's: the press is
  // read against the picture the new size shows.
  Xdo({"windowsize", "--sync", window_, "1180", "480"});
  EXPECT_EQ(HomeMenuPress({455, 240},
                          [this] {
                            Xdo({"windowsize", window_, "640", "480", "click", "1"});
                          }),
            "HBMmgr: the menu asks question 2")
      << Tail();
  PictureAtSampledSizes(4, 3);
}

// Under --widescreen the window shows the picture 16:9, as large as the
// window holds it and in its middle, between black bars, at window sizes
// drawn by the seed.
TEST_F(WindowProgram, AWideScreensPictureIs16By9BetweenBlackBarsAtAnySize) {
  if (xwd_.empty()) GTEST_SKIP() << "xwd is not installed (the package x11-apps; scripts/setup installs it)";
  ToTheTitle({"--widescreen"});
  if (HasFatalFailure()) return;
  PictureAtSampledSizes(16, 9);
}

// The desktop moves the window under a mouse at rest: no motion comes, and
// Z (A's key) then fires where the mouse now is on the picture. Reset (F5)
// brings the window back where the player left it, at its size.
TEST_F(WindowProgram, APressLandsWhereTheMouseIsAfterTheWindowMovesUnderIt) {
  IntoTheRange();
  if (HasFatalFailure()) return;
  Xdo({"windowmove", "--sync", window_, "100", "100"});
  MouseTo({555, 357});
  FollowThePointer();
  EXPECT_EQ(Fired([this] { Key("z"); }), kTargets[0]) << Tail();
  // 180 to the right: the left target under the mouse, and back.
  const struct {
    const char* x;
    const char* target;
  } moves[] = {{"280", kTargets[1]}, {"100", kTargets[0]}};
  for (const auto& move : moves) {
    SCOPED_TRACE(std::string("moved to ") + move.x + ",100");
    Xdo({"windowmove", "--sync", window_, move.x, "100"});
    FollowThePointer();
    EXPECT_EQ(Fired([this] { Key("z"); }), move.target) << Tail();
  }

  Xdo({"windowsize", "--sync", window_, "800", "450"});
  Xdo({"windowmove", "--sync", window_, "150", "120"});
  const std::string left = Geometry();
  ASSERT_EQ(left, "150,120 800x450");
  size_t from = LogEnd();
  Key("F5");
  ASSERT_FALSE(NextLine("brashwing: reset: the program starts again", &from, 60s).empty()) << Tail();
  FindTheWindow(from);
  if (HasFatalFailure()) return;
  std::string now = Geometry();
  for (const auto until = Clock::now() + 20s; now != left && Clock::now() < until; now = Geometry())
    std::this_thread::sleep_for(200ms);
  EXPECT_EQ(now, left) << Tail();
}

// On a desktop: the desktop maximises and restores the window under a mouse
// at rest, and Z (A's key) fires where the mouse now is on the picture. Reset
// brings a maximised or full-screen window back so, and the desktop's restore
// then gives it the place and size it had before.
TEST_F(WindowProgram, TheWindowMaximisedOrFullScreenByTheDesktopKeepsThePointerAndItsStateOverAReset) {
  if (const std::string why = StartADesktop(); !why.empty()) GTEST_SKIP() << why;
  IntoTheRange();
  if (HasFatalFailure()) return;
  const char* const maximised = "maximized_vert,maximized_horz";
  // The window placed so that the mouse on the left target of the maximised
  // window stands on the right one of the restored window (640x480).
  Xdo({"windowsize", "--sync", window_, "640", "480"});
  Xdo({"windowmove", "--sync", window_, "0", "0"});
  const std::string first = GeometryOtherThan("");
  const Rect frame = Parse(first);  // where the desktop put it for 0,0
  WindowState(std::string("add,") + maximised);
  const At mouse = OnDisplay(Parse(GeometryOtherThan(first)), {375, 357});
  WindowState(std::string("remove,") + maximised);
  GeometryOnce(first);
  Xdo({"windowmove", "--sync", window_, std::to_string(mouse.x - 555 - frame.x),
       std::to_string(mouse.y - 357 - frame.y)});
  const std::string normal = GeometryOtherThan(first);
  Xdo({"mousemove", std::to_string(mouse.x), std::to_string(mouse.y)});
  FollowThePointer();
  EXPECT_EQ(Fired([this] { Key("z"); }), kTargets[0]) << Tail();
  const struct {
    const char* change;
    const char* target;
  } changes[] = {{"add,", kTargets[1]}, {"remove,", kTargets[0]}};
  for (const auto& c : changes) {
    SCOPED_TRACE(std::string(c.change) + maximised);
    const std::string was = Geometry();
    WindowState(c.change + std::string(maximised));
    GeometryOtherThan(was);
    FollowThePointer();
    EXPECT_EQ(Fired([this] { Key("z"); }), c.target) << Tail();
  }

  for (const char* state : {maximised, "fullscreen"}) {
    SCOPED_TRACE(state);
    WindowState(std::string("add,") + state);
    const std::string changed = GeometryOtherThan(normal);
    ASSERT_NE(changed, normal) << "the desktop does not change the window";
    size_t from = LogEnd();
    Key("F5");
    ASSERT_FALSE(NextLine("brashwing: reset: the program starts again", &from, 60s).empty()) << Tail();
    FindTheWindow(from);
    if (HasFatalFailure()) return;
    EXPECT_EQ(GeometryOnce(changed), changed) << Tail();
    WindowState(std::string("remove,") + state);
    EXPECT_EQ(GeometryOnce(normal), normal) << Tail();
  }
}

// Where the window stood is handed on to the program a reset starts alone: a
// note of it in the environment from elsewhere, even one naming the
// program's own process, opens the window at its first size in the display's
// middle.
TEST_F(WindowProgram, AWindowNoteNoResetLeftIsIgnored) {
  TempDisc nand;
  game_ = StartProgram("/bin/sh", {"-c", "BRASH_WINDOW=$$:150,120,800,450,normal exec \"$0\" \"$@\"",
                                   GameProgram().string(), "--window", "--verbose", "--nand", nand.Path()});
  FindTheWindow(0);
  if (HasFatalFailure()) return;
  EXPECT_EQ(Geometry(), "320,272 640x480") << Tail();
}

// A window moved off every display (as far as X places one) and reset
// (SIGUSR1: the keys go to a window under the mouse) opens in the display's
// middle at the size it had, not at its first size.
TEST_F(WindowProgram, AWindowOffEveryDisplayOpensAtItsSizeInTheMiddleAfterAReset) {
  game_ = Start({"--window", "--verbose"});
  FindTheWindow(0);
  if (HasFatalFailure()) return;
  Xdo({"windowsize", "--sync", window_, "800", "450"});
  Xdo({"windowmove", "--sync", window_, "-20000", "-20000"});
  ASSERT_EQ(Geometry(), "-20000,-20000 800x450");
  size_t from = LogEnd();
  kill(game_.pid, SIGUSR1);
  ASSERT_FALSE(NextLine("brashwing: reset: the program starts again", &from, 60s).empty()) << Tail();
  FindTheWindow(from);
  if (HasFatalFailure()) return;
  EXPECT_EQ(GeometryOnce("240,287 800x450"), "240,287 800x450") << Tail();
}

// A reset's window on a desktop, and the keys the player holds across it.
class WindowReset : public WindowProgram {
 protected:
  // The program in a window on a desktop, up to its first state: why not, to
  // skip with, or "".
  std::string StartOnADesktop() {
    if (std::string why = StartADesktop(); !why.empty()) return why;
    game_ = Start({"--window", "--verbose", "--script-print"});
    FindTheWindow(0);
    return "";
  }
  // How many times the log says `what` from `from` on.
  size_t Count(const std::string& what, size_t from) {
    Drain(game_);
    size_t n = 0;
    for (size_t at = game_.text.find(what, from); at != std::string::npos; at = game_.text.find(what, at + 1)) ++n;
    return n;
  }
  // The window's state as the desktop keeps it: "" or its full screen and
  // maximised states.
  std::string DesktopState() {
    Program run = StartProgram(xprop_, {"-id", window_, "_NET_WM_STATE"});
    EXPECT_EQ(Wait(run, 60s), 0) << run.text;
    std::string state;
    for (const char* s : {"_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_STATE_MAXIMIZED_VERT"})
      if (run.text.find(s) != std::string::npos) state += std::string(state.empty() ? "" : " ") + (s + 14);
    return state;
  }
  // F5, and the window of the program it starts.
  void Reset() {
    size_t from = LogEnd();
    Key("F5");
    ASSERT_FALSE(NextLine("brashwing: reset: the program starts again", &from, 60s).empty()) << Tail();
    FindTheWindow(from);
  }
  // The window takes no keys (the desktop keeps it as an icon), the key goes
  // down, and the window has the keyboard again: by the desktop's giving it
  // back, or by a reset (the console's signal for it), whose window the
  // desktop gives the keyboard to as it opens.
  void HoldWhileAway(const char* key, bool reset) {
    ASSERT_TRUE(KeyboardIs(true)) << "the window never had the keyboard";
    const std::string stood = Geometry();
    Xdo({"windowminimize", "--sync", window_});
    // The window is an icon a moment before the display gives the keyboard
    // to another: a key down before would be the window's.
    ASSERT_TRUE(KeyboardIs(false)) << "the window keeps the keyboard as an icon";
    Xdo({"keydown", key});
    if (reset) {
      size_t from = LogEnd();
      kill(game_.pid, SIGUSR1);
      ASSERT_FALSE(NextLine("brashwing: reset: the program starts again", &from, 60s).empty()) << Tail();
      FindTheWindow(from);
      if (HasFatalFailure()) return;
    } else {
      Xdo({"windowactivate", "--sync", window_});
      // Back where it stood before the mouse is placed on it.
      ASSERT_EQ(GeometryOnce(stood), stood) << Tail();
    }
    ASSERT_TRUE(KeyboardIs(true)) << "the desktop gives the window no keyboard";
  }

  // Does `act` again and again until the log says `what` after `from` (or
  // 120 s have passed): Until, for a log that may say it of an earlier start.
  bool UntilAfter(void (WindowReset::*act)(), const std::string& what, size_t from) {
    for (const auto until = Clock::now() + 120s; Clock::now() < until;) {
      (this->*act)();
      size_t at = from;
      if (!NextLine(what, &at, 400ms).empty()) return true;
    }
    return false;
  }
  // On from the strap warning to the title, where HOME opens the menu: A
  // (the mouse's left button) ends the warning and the boot movies.
  void OnToTheTitle() {
    size_t from = LogEnd();
    ASSERT_TRUE(UntilAfter(&WindowReset::Click, "UTGame: state 33 -> 1,", from)) << "the strap warning stays\n"
                                                                                 << Tail();
    ASSERT_TRUE(UntilAfter(&WindowReset::Click, "UTGame: state 2 -> 19,", from)) << "the boot movies go on\n" << Tail();
    ASSERT_FALSE(NextLine("UTGame: state 22 -> 23,", &from, 120s).empty()) << "no title\n" << Tail();
  }
  // On from the strap warning into the range, as a new game: 1 opens the
  // title's menu and takes its first choice.
  void OnIntoTheRange() {
    OnToTheTitle();
    if (HasFatalFailure()) return;
    size_t from = LogEnd();
    ASSERT_TRUE(UntilAfter(&WindowReset::KeyOne, "UTGame: state 23 -> 25,", from)) << "no new game\n" << Tail();
    ASSERT_FALSE(NextLine("UTGame: state 6 -> 7,", &from, 120s).empty()) << "no range\n" << Tail();
  }
  // Presses `key` until the log says `what` from *from on (a press the game
  // takes says it within a second), as a player presses again a button the
  // game missed; *from is moved past it.
  bool PressUntil(const char* key, const std::string& what, size_t* from) {
    for (int i = 0; i < 6; ++i) {
      Key(key);
      if (!NextLine(what, from, 5s).empty()) return true;
    }
    return false;
  }
  // Whether the display gives the keys to the window (as `has` says) once
  // the desktop has done what it was asked, or 20 s have passed. The
  // display's own focus is asked, not the desktop's word on which window is
  // active, nor the application's window xdotool finds from the focus.
  bool KeyboardIs(bool has) {
    for (const auto until = Clock::now() + 20s;; std::this_thread::sleep_for(50ms)) {
      Program run = StartProgram(xdotool_, {"getwindowfocus", "-f"});
      Wait(run, 60s);  // no window at all has the keyboard: an error of xdotool's
      std::istringstream said(run.text);
      std::string focus;
      if ((std::getline(said, focus) && focus == window_) == has) return true;
      if (Clock::now() >= until) return false;
    }
  }

  // Where the mouse stands on the display.
  std::string Mouse() {
    std::istringstream said(Xdo({"getmouselocation", "--shell"}));
    std::string x, y;
    for (std::string line; std::getline(said, line);) {
      if (line.rfind("X=", 0) == 0) x = line.substr(2);
      if (line.rfind("Y=", 0) == 0) y = line.substr(2);
    }
    return x + "," + y;
  }
  // The game stopped while `act` runs, as in a frame the game spends long
  // in: what the display sends meanwhile waits for it, and comes in one go.
  void WhileStopped(const std::function<void()>& act) {
    ASSERT_EQ(kill(game_.pid, SIGSTOP), 0);
    for (const auto until = Clock::now() + 20s; State(game_.pid) != 'T'; std::this_thread::sleep_for(10ms))
      ASSERT_LT(Clock::now(), until) << "the game does not stop";
    act();
    kill(game_.pid, SIGCONT);
  }
  // A process's state letter in /proc ('T': stopped by a signal).
  static char State(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(in, text);
    const size_t name = text.rfind(')');
    return name == std::string::npos || name + 2 >= text.size() ? '?' : text[name + 2];
  }

  void SetUp() override {
    WindowProgram::SetUp();
    xprop_ = OnPath("xprop");
  }

  std::filesystem::path xprop_;
};

// F5 held down resets once, however long it is held and whatever repeats
// the display makes of it: the program the reset starts finds the key down
// and takes it only once let go and pressed again. So for every key the
// console gives a meaning (reset, power, the drive's faults, HOME), gone down
// while the window had not the keyboard, before a reset's window opens or
// before the desktop gives the window the keyboard back.
TEST_F(WindowReset, AConsoleKeyDownBeforeTheWindowHasTheKeyboardDoesNothingUntilLetGo) {
  if (const std::string why = StartOnADesktop(); !why.empty()) GTEST_SKIP() << why;
  if (HasFatalFailure()) return;
  const char* const reset = "brashwing: reset: the program starts again";
  ASSERT_TRUE(KeyboardIs(true)) << "the desktop gives the window no keyboard";
  size_t from = LogEnd();
  Xdo({"keydown", "F5"});
  std::this_thread::sleep_for(12s);
  EXPECT_EQ(Count(reset, from), 1u) << Tail();
  EXPECT_FALSE(NextLine("UTGame: state 0 -> 33,", &from, 60s).empty()) << "no strap warning\n" << Tail();
  Xdo({"keyup", "F5"});
  from = LogEnd();
  Key("F5");
  EXPECT_FALSE(NextLine(reset, &from, 60s).empty()) << "F5 let go and pressed again\n" << Tail();
  FindTheWindow(from);
  if (HasFatalFailure()) return;

  // What each key does, as the log says it, and whether the game is to be
  // on to its title first, where HOME opens the menu at once.
  const struct {
    const char* key;
    const char* does;
    bool toTheTitle;
  } keys[] = {{"h", "HBMmgr: the menu opens", true},
              {"F8", "rom font: Please insert", false},
              {"F5", reset, false},
              {"F6", "brashwing: power: the console switches off", false}};
  for (bool byReset : {false, true}) {
    for (const auto& k : keys) {
      SCOPED_TRACE(std::string(k.key) +
                   (byReset ? " down as a reset's window opens" : " down as the window has the keyboard back"));
      if (ProcessEnded(game_.pid, 0s)) {
        Wait(game_, 60s);
        game_ = Start({"--window", "--verbose", "--script-print"});
        FindTheWindow(0);
        if (HasFatalFailure()) return;
      }
      HoldWhileAway(k.key, byReset);
      if (HasFatalFailure()) return;
      from = LogEnd();
      if (k.toTheTitle) {
        MouseTo({320, 240});
        OnToTheTitle();
        if (HasFatalFailure()) return;
      }
      // The display repeats a key held for half a second, 25 times a second.
      std::this_thread::sleep_for(3s);
      EXPECT_EQ(Count(k.does, from), 0u) << Tail();
      Xdo({"keyup", k.key});
      from = LogEnd();
      EXPECT_TRUE(PressUntil(k.key, k.does, &from)) << "let go and pressed again\n" << Tail();
      if (std::string(k.key) == "F5") FindTheWindow(from);
      // The menu takes no press while it opens: h again until it closes, so
      // that the next key meets the game and not the menu.
      if (std::string(k.key) == "h") {
        EXPECT_TRUE(PressUntil("h", "HBMmgr: the menu closes", &from)) << "the menu never closed\n" << Tail();
      }
      if (HasFatalFailure()) return;
    }
  }
}

// Each reset brings the window back as it stands at that reset, whatever an
// earlier reset brought back: after a reset that brought it back full
// screen, the desktop takes it out of full screen and moves it, maximises
// it, restores it; full screen over a maximised window comes back so, and
// out of full screen the maximised window again; and A fires where the mouse
// is on the picture of a window taken out of full screen by the desktop,
// moved under a mouse at rest.
TEST_F(WindowReset, EachResetBringsTheWindowBackAsItStandsThen) {
  if (const std::string why = StartOnADesktop(); !why.empty()) GTEST_SKIP() << why;
  if (HasFatalFailure()) return;
  if (xprop_.empty()) GTEST_SKIP() << "xprop is not installed (the package x11-utils)";
  const char* const maximised = "maximized_vert,maximized_horz";
  const struct {
    const char* what;
    std::vector<std::string> changes;  // wmctrl's, or "move": the window moved to 300,200
    bool shoot;                        // on into the range, where A fires where the mouse is on the picture
    const char* sameAs = nullptr;      // a step whose window this one's changes give back
  } steps[] = {
      {"full screen", {"add,fullscreen"}, false},
      {"out of full screen and moved", {"remove,fullscreen", "move"}, true},
      {"maximised", {std::string("add,") + maximised}, false},
      {"restored", {std::string("remove,") + maximised}, false},
      {"full screen again", {"add,fullscreen"}, false},
      {"out of full screen, maximised", {"remove,fullscreen", std::string("add,") + maximised}, false},
      {"restored and moved", {std::string("remove,") + maximised, "move"}, false},
      {"maximised, then full screen over it", {std::string("add,") + maximised, "add,fullscreen"}, false},
      {"out of full screen, maximised as before it", {"remove,fullscreen"}, false, "maximised"},
  };
  std::map<std::string, std::string> stood;  // each step's window before its reset
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    for (const std::string& change : step.changes) {
      const std::string was = Geometry();
      if (change == "move")
        Xdo({"windowmove", "--sync", window_, "300", "200"});
      else
        WindowState(change);
      GeometryOtherThan(was);
      // The game notes the window as it stands once a frame: a next change
      // waits for it, as a player's come frames apart (a maximise and a full
      // screen over it taken in one slow frame leave the maximise unseen).
      if (&change != &step.changes.back()) FollowThePointer();
    }
    if (step.sameAs) {
      EXPECT_EQ(GeometryOnce(stood[step.sameAs]), stood[step.sameAs]) << Tail();
    }
    if (step.shoot) {
      MouseTo({320, 240});
      OnIntoTheRange();
      if (HasFatalFailure()) return;
      // The desktop moves the window 180 to the right under a mouse at rest
      // on the right target: the left one is under it then.
      Xdo({"windowmove", "--sync", window_, "100", "100"});
      MouseTo({555, 357});
      FollowThePointer();
      EXPECT_EQ(Fired([this] { Key("z"); }), kTargets[0]) << Tail();
      Xdo({"windowmove", "--sync", window_, "280", "100"});
      FollowThePointer();
      EXPECT_EQ(Fired([this] { Key("z"); }), kTargets[1]) << Tail();
    }
    // The program's frames read the desktop's last word on the window.
    FollowThePointer();
    const std::string geometry = Geometry(), state = DesktopState();
    stood[step.what] = geometry;
    Reset();
    if (HasFatalFailure()) return;
    EXPECT_EQ(GeometryOnce(geometry), geometry) << Tail();
    std::string now = DesktopState();
    for (const auto until = Clock::now() + 20s; now != state && Clock::now() < until; now = DesktopState())
      std::this_thread::sleep_for(100ms);
    EXPECT_EQ(now, state) << Tail();
  }
}

// The program never moves the player's mouse: over each reset of a window
// full screen (the desktop's, a reset's, by F5 or the home menu's reset) and
// the desktop's taking it out of full screen, the mouse stands where the
// player left it, and the game's pointer follows it: A on the picture's spot
// under it asks the home menu's question there.
TEST_F(WindowReset, TheMouseStandsWhereThePlayerLeftItOverResetsAndFullScreen) {
  if (const std::string why = StartOnADesktop(); !why.empty()) GTEST_SKIP() << why;
  if (HasFatalFailure()) return;
  // Placed so that the mouse below stays on the window as the desktop takes
  // it out of full screen: SDL put back only a mouse on its window.
  Xdo({"windowmove", "--sync", window_, "500", "150"});
  const std::string normal = GeometryOtherThan("");
  WindowState("add,fullscreen");
  const std::string full = GeometryOtherThan(normal);
  ASSERT_NE(full, normal) << "the desktop does not make the window full screen";
  // On the home menu's reset button of the picture the full screen shows.
  const At rest = OnDisplay(Parse(full), {455, 240});
  const std::string left = std::to_string(rest.x) + "," + std::to_string(rest.y);
  Xdo({"mousemove", std::to_string(rest.x), std::to_string(rest.y)});
  ASSERT_EQ(Mouse(), left);
  const struct {
    const char* what;
    std::function<void()> act;
  } steps[] = {
      {"F5 of a full screen the desktop made", [this] { Reset(); }},
      {"F5 of a full screen a reset made", [this] { Reset(); }},
      {"the home menu's reset of a full screen a reset made",
       [this] {
         OnToTheTitle();
         if (HasFatalFailure()) return;
         size_t from = LogEnd();
         Key("h");
         ASSERT_FALSE(NextLine("HBMmgr: the menu opens", &from, 60s).empty()) << Tail();
         FollowThePointer();
         Key("z");
         EXPECT_FALSE(NextLine("HBMmgr: the menu asks question 2", &from, 60s).empty())
             << "the pointer is not on the reset button under the mouse\n"
             << Tail();
         Key("Left");  // to yes
         Key("z");
         ASSERT_FALSE(NextLine("brashwing: reset: the program starts again", &from, 60s).empty()) << Tail();
         FindTheWindow(from);
       }},
      {"the desktop taking a reset's full screen out of it",
       [this, &full] {
         WindowState("remove,fullscreen");
         GeometryOtherThan(full);
         FollowThePointer();
       }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    if (HasFatalFailure()) return;
    FollowThePointer();
    EXPECT_EQ(Mouse(), left) << Tail();
    // Where the player left it, for the next step.
    Xdo({"mousemove", std::to_string(rest.x), std::to_string(rest.y)});
  }
  EXPECT_EQ(Geometry(), normal) << "the desktop's restore\n" << Tail();
}

// Taps faster than the game's frames are each a press: with the game stopped
// (a frame that lasts as long as the test holds it), three taps of Z, or of
// the mouse's button, on the home menu's reset button ask reset's question,
// take it back and ask it again, and HOME twice opens the menu and closes it.
TEST_F(WindowReset, EveryTapInALongFrameIsAPress) {
  if (const std::string why = StartOnADesktop(); !why.empty()) GTEST_SKIP() << why;
  if (HasFatalFailure()) return;
  MouseTo({320, 240});
  OnToTheTitle();
  if (HasFatalFailure()) return;
  size_t from = LogEnd();
  Key("h");
  ASSERT_FALSE(NextLine("HBMmgr: the menu opens", &from, 60s).empty()) << Tail();
  MouseTo({455, 240});
  FollowThePointer();
  const char* const asks = "HBMmgr: the menu asks question ";
  const struct {
    const char* what;
    std::vector<std::string> args;  // xdotool's
    std::vector<std::string> questions;
  } taps[] = {
      {"Z", {"key", "--delay", "30", "z", "z", "z"}, {"2", "-1", "2"}},
      {"the mouse's left button", {"click", "--repeat", "3", "--delay", "30", "1"}, {"-1", "2", "-1"}},
  };
  for (const auto& t : taps) {
    SCOPED_TRACE(t.what);
    from = LogEnd();
    WhileStopped([&] { Xdo(t.args); });
    if (HasFatalFailure()) return;
    std::vector<std::string> asked;
    for (size_t i = 0; i < t.questions.size(); ++i) {
      const std::string line = NextLine(asks, &from, 30s);
      asked.push_back(line.empty() ? "none" : line.substr(std::string(asks).size()));
    }
    EXPECT_EQ(asked, t.questions) << Tail();
  }
  from = LogEnd();
  Key("h");
  ASSERT_FALSE(NextLine("HBMmgr: the menu closes", &from, 60s).empty()) << Tail();
  from = LogEnd();
  WhileStopped([this] { Xdo({"key", "--delay", "30", "h", "h"}); });
  if (HasFatalFailure()) return;
  EXPECT_FALSE(NextLine("HBMmgr: the menu opens", &from, 30s).empty()) << Tail();
  EXPECT_FALSE(NextLine("HBMmgr: the menu closes", &from, 30s).empty()) << "the menu stays open\n" << Tail();
}

// Taps of different buttons, and the mouse moved among them, in one long
// frame (the game stopped while they come) are each a press in the order
// pressed, aimed where the mouse stood at it: in the range, Z on the left
// target with the mouse then on to the right hits the left one; Z then up
// fires, then pauses; in the pause, down then Z quits to the title.
TEST_F(WindowReset, TapsOfDifferentButtonsInALongFrameComeInTheOrderPressedWhereTheMouseStood) {
  if (const std::string why = StartOnADesktop(); !why.empty()) GTEST_SKIP() << why;
  if (HasFatalFailure()) return;
  MouseTo({320, 240});
  OnIntoTheRange();
  if (HasFatalFailure()) return;
  MouseTo({375, 357});
  FollowThePointer();
  EXPECT_EQ(Fired([this] {
              WhileStopped([this] {
                Key("z");
                MouseTo({555, 357});
              });
            }),
            kTargets[1])
      << Tail();
  FollowThePointer();
  size_t from = LogEnd();
  WhileStopped([this] {
    Key("z");
    Key("Up");
  });
  EXPECT_FALSE(NextLine("ProjectileInput: fires", &from, 60s).empty()) << "no shot\n" << Tail();
  ASSERT_FALSE(NextLine("UTGame: state 7 -> 10,", &from, 60s).empty()) << "no pause\n" << Tail();
  FollowThePointer();  // the pause's menu up
  from = LogEnd();
  WhileStopped([this] {
    Key("Down");
    Key("z");
  });
  EXPECT_FALSE(NextLine("UTGame: state 10 -> 15,", &from, 60s).empty()) << "no quit\n" << Tail();
}

// Presses of F5 in a row, each a moment after the window shows (0.3 to 4 s,
// drawn by the seed), the game following the whole-game timeline in real
// time, 15 presses a program: every reset says so and brings the window
// back. A soak, not run by default: BRASH_RESET_SOAK=N makes N presses (a
// minute for about 12 on idle cores), best beside a load; a window not back
// within a minute fails with what each of the program's threads is in.
TEST_F(WindowReset, PressesInARowEachBringTheWindowBack) {
  const char* asked = std::getenv("BRASH_RESET_SOAK");
  const int presses = asked ? std::atoi(asked) : 0;
  if (presses <= 0) GTEST_SKIP() << "a soak: BRASH_RESET_SOAK=N presses F5 N times";
  if (const std::string why = StartADesktop(); !why.empty()) GTEST_SKIP() << why;
  const std::string timeline = (SourceTree() / "tests/boot/WholeGame.timeline").string();
  // The window shown now, or "" once `limit` has passed without one.
  const auto shown = [this](Clock::duration limit) {
    for (const auto until = Clock::now() + limit; Clock::now() < until; std::this_thread::sleep_for(50ms)) {
      Program run = StartProgram(xdotool_, {"search", "--onlyvisible", "--name", "^Brashwing$"});
      std::istringstream found(Wait(run, 60s) == 0 ? run.text : "");
      std::string window;
      if (std::getline(found, window) && !window.empty()) return window;
      if (ProcessEnded(game_.pid, 0s)) break;
    }
    return std::string();
  };
  std::mt19937 draw(CaseSample_Seed());  // the program says its seed: BRASH_SAMPLE_SEED plays it again
  for (int done = 0; done < presses;) {
    game_ = Start({"--window", "--input-timeline", timeline});
    for (int k = 0; k < 15 && done < presses; ++k, ++done) {
      SCOPED_TRACE("press " + std::to_string(done + 1) + ", the program's " + std::to_string(k + 1));
      window_ = shown(60s);
      ASSERT_FALSE(window_.empty()) << "no window\n" << ThreadsOf(game_.pid) << Tail();
      std::this_thread::sleep_for(300ms + std::chrono::milliseconds(draw() % 3700));
      Xdo({"windowactivate", "--sync", window_});
      size_t from = LogEnd();
      Key("F5");
      ASSERT_FALSE(NextLine("brashwing: reset: the program starts again", &from, 60s).empty())
          << "no reset\n"
          << ThreadsOf(game_.pid) << Tail();
    }
    ASSERT_FALSE(shown(60s).empty()) << "no window\n" << ThreadsOf(game_.pid) << Tail();
    kill(game_.pid, SIGTERM);
    EXPECT_EQ(Wait(game_, 60s), OS_EXIT_SHUTDOWN) << Tail();
  }
}

}  // namespace

}  // namespace window_program_test
