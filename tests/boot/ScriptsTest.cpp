// The scripts a newcomer and CI start: scripts/run in a small checkout of its
// own, whose build is a stand-in that leaves a program saying where it lies,
// and scripts/shuffled-tests over a build folder of stand-in test programs.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "tests/fixtures/GameProgram.h"
#include "tests/fixtures/Quoted.h"
#include "tests/fixtures/SourceTree.h"
#include "tests/fixtures/TempDisc.h"

namespace scripts_test {

namespace {

namespace fs = std::filesystem;

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0, end; at < text.size(); at = end + 1) {
    end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
  }
  return lines;
}

void AddProgram(TempDisc& folder, const std::string& path, const std::string& text) {
  folder.Add(path, text);
  fs::permissions(folder.Path() + "/" + path, fs::perms::owner_all);
}

// A script of the tree in a copy, under the folder "at" of it, with the
// helpers the tree's scripts source.
void AddScript(TempDisc& folder, const std::string& at, const std::string& script) {
  AddProgram(folder, at + script, ReadSourceFile(script));
  for (const char* lib : {"scripts/lib/stopping.bash", "scripts/lib/stopping.py"})
    folder.Add(at + lib, ReadSourceFile(lib));
}

// Runs a command under env with the environment changes given ("-u NAME",
// "NAME=value"), its stdout and stderr as one text.
Program RunWith(const std::vector<std::string>& env, const std::vector<std::string>& command, int code = 0) {
  std::vector<std::string> args = env;
  args.insert(args.end(), command.begin(), command.end());
  Program run = StartProgram("/usr/bin/env", args);
  EXPECT_EQ(Wait(run, std::chrono::seconds(60)), code) << run.text;
  return run;
}

// env's words that keep this program's own GTEST_ variables (CI's sanitizer
// stage exports GTEST_SHUFFLE and its seed) from a child whose output a test
// reads: the child gets the ones the test gives it, and no others.
std::vector<std::string> WithoutOwnGtestVariables() {
  std::vector<std::string> unset;
  for (char** e = environ; *e; ++e)
    if (const char* eq = std::strchr(*e, '='); eq && std::strncmp(*e, "GTEST_", 6) == 0)
      unset.insert(unset.end(), {"-u", std::string(*e, size_t(eq - *e))});
  return unset;
}

// What a file holds; nothing where it cannot be read.
std::string TextOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file under a folder, with its size and time of change.
std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& f : fs::recursive_directory_iterator(folder)) {
    std::string line = f.path().string();
    if (f.is_regular_file())
      line +=
          " " + std::to_string(f.file_size()) + " " + std::to_string(f.last_write_time().time_since_epoch().count());
    files.push_back(line);
  }
  std::sort(files.begin(), files.end());
  return files;
}

// A checkout holding scripts/run and a build that says what it was asked to
// build and where, and leaves a game program there that says where it lies.
class RunScript : public testing::Test {
 protected:
  void SetUp() override {
    AddScript(tree_, "", "scripts/run");
    AddProgram(tree_, "scripts/build",
               "#!/bin/sh\n"
               "dir=\"${BRASH_BUILD_DIR:-$(dirname \"$0\")/../build}\"\n"
               "echo \"build: $* in $dir\"\n"
               "mkdir -p \"$dir\"\n"
               "printf '#!/bin/sh\\necho \"ran $(readlink -f \"$0\")\" \"$@\"\\n' >\"$dir/brashwing\"\n"
               "chmod +x \"$dir/brashwing\"\n");
  }

  TempDisc tree_, elsewhere_;
};

// The program that runs is the one just built, wherever it was built, and not
// the checkout's (the first case leaves one there); with no display and
// nothing to end the run, what the run does comes first, before the build's
// output.
TEST_F(RunScript, RunsTheProgramItBuiltAndSaysFirstWhatAHeadlessRunDoes) {
  const std::string other = elsewhere_.Path() + "/build";
  struct Case {
    const char* what;
    std::vector<std::string> env, args;
    std::string program;  // where the program that ran lies
    bool notice;          // the headless run's words come first
  };
  const Case cases[] = {
      {"the checkout's build", {"-u", "BRASH_BUILD_DIR"}, {}, tree_.Path() + "/build/brashwing", true},
      {"another build folder", {"BRASH_BUILD_DIR=" + other}, {}, other + "/brashwing", true},
      {"a run that ends by itself", {"BRASH_BUILD_DIR=" + other}, {"--frames", "5"}, other + "/brashwing", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> env = {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY"};
    env.insert(env.end(), c.env.begin(), c.env.end());
    std::vector<std::string> command = {tree_.Path() + "/scripts/run"};
    command.insert(command.end(), c.args.begin(), c.args.end());
    const Program run = RunWith(env, command);
    const std::vector<std::string> lines = LinesOf(run.text);
    ASSERT_GE(lines.size(), 3u) << run.text;
    std::string args;
    for (const std::string& a : c.args) args += " " + a;
    EXPECT_EQ(lines.back(), "ran " + fs::weakly_canonical(c.program).string() + args) << run.text;
    EXPECT_EQ(lines[lines.size() - 2].rfind("build: brashwing in ", 0), 0u) << run.text;
    EXPECT_EQ(lines[0].rfind(c.notice ? "scripts/run: there is no display" : "scripts/run: building", 0), 0u)
        << run.text;
  }
}

// --help says what the script does at once, with no build, then the program's
// options where it is built, or that they come with its first build.
TEST_F(RunScript, HelpSaysWhatItDoesAtOnceThenTheProgramsOptionsWhereItIsBuilt) {
  const std::string other = elsewhere_.Path() + "/build";
  AddProgram(elsewhere_, "build/brashwing", "#!/bin/sh\necho \"options: $*\"\n");
  const struct {
    const char* what;
    std::string build, last;
  } kCases[] = {
      {"not built yet", tree_.Path() + "/build",
       "The program's options come with its first build: once scripts/run has built it, scripts/run --help lists "
       "them."},
      {"built", other, "options: --help"},
  };
  for (const auto& c : kCases) {
    for (const char* help : {"--help", "-h"}) {
      SCOPED_TRACE(std::string(c.what) + " " + help);
      const Program run = RunWith({"BRASH_BUILD_DIR=" + c.build}, {tree_.Path() + "/scripts/run", "--frames", help});
      const std::vector<std::string> lines = LinesOf(run.text);
      ASSERT_GE(lines.size(), 3u) << run.text;
      EXPECT_EQ(lines[0].rfind("scripts/run [OPTION...]: builds the game program alone", 0), 0u) << run.text;
      EXPECT_EQ(lines.back(), c.last) << run.text;
      EXPECT_EQ(run.text.find("build: brashwing"), std::string::npos) << run.text;
    }
  }
  EXPECT_FALSE(fs::exists(tree_.Path() + "/build")) << "a build folder was made";
}

// A checkout "co" holding the scripts that find their checkout, each as it
// stands in the tree where a case runs it and a stand-in that says where it
// ran otherwise (scripts/build, which runs none, also leaves a game program
// that does the same), a source that is not formatted and one that stands in
// its least form; cmake and ctest, first on the PATH, say what they were
// asked. Beside it a home holding folders of the checkout's names, where a cd
// that looked through CDPATH would land.
class CheckoutScripts : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"co/scripts/x", "co/bench/x", "co/.ci/x"}) home_.Add(folder, "");
    tree_.Add("co/.clang-format", ReadSourceFile(".clang-format"));
    tree_.Add("co/core/Plain.cpp", "int   Plain( );\n");
    tree_.Add("co/game/Mission.cpp", "void Mission_Run() { LEAST_FORM(\"Mission_Run\"); }\n");
    tree_.Add("co/game/UTGame.h", ReadSourceFile("game/UTGame.h"));  // bench/frame_stalls.py reads it as it loads
    AddProgram(tree_, "bin/cmake", "#!/bin/sh\necho \"cmake $*\"\n");
    AddProgram(tree_, "bin/ctest", "#!/bin/sh\n");
    RunWith({"-C", Co()}, {"sh", "-c", "git init -q && git add game"});
  }
  // The checkout's scripts, the one named as it stands in the tree.
  void Place(const std::string& script) {
    const std::string said = "#!/bin/sh\necho \"ran $(readlink -f \"$0\") $*\"\n";
    for (const char* s :
         {"scripts/setup", "scripts/format", "scripts/test", "scripts/shuffled-tests", "scripts/memcheck",
          "scripts/least-forms", "scripts/bake-disc", "bench/one_round.sh", ".ci/run", "bench/frame_stalls.py"})
      AddProgram(tree_, std::string("co/") + s, said);
    AddProgram(tree_, "co/scripts/build",
               said +
                   "dir=\"${BRASH_BUILD_DIR:-$(dirname \"$0\")/../build}\"\n"
                   "mkdir -p \"$dir\"\n"
                   "printf '#!/bin/sh\\necho \"ran $(readlink -f \"$0\")\"\\n' >\"$dir/brashwing\"\n"
                   "chmod +x \"$dir/brashwing\"\n");
    AddScript(tree_, "co/", script);
  }
  std::string Co() const { return fs::canonical(tree_.Path()).string() + "/co"; }

  TempDisc tree_, home_;
};

// Whatever CDPATH holds (the folder bash's cd prints, or a folder of the same
// name that cd would find first), from the checkout's parent by a relative
// path or from another folder by its whole path, through a link to the script
// or to the checkout, and whatever the caller's shell hands it (a file bash
// reads first, options, a GLOBIGNORE, functions), started as a program or
// by `bash SCRIPT` or `sh SCRIPT` (a shell script), each script finds its own
// checkout, by its real path, and does what it does in a clean shell. A
// script is held to every way but when its first line names Python, whatever
// else that line says: a Python script is started by a shell too. Every
// script of the tree is held here; bench/script_vs_lua.sh, which would
// install Lua before it reads the checkout, and the ones that would need a
// build or root's packages are asked for --help, whose lines come after the
// first lines that start a shell script so.
TEST_F(CheckoutScripts, EveryScriptFindsItsCheckoutWhateverPathCdpathOrShellStartsIt) {
  const struct {
    const char* script;
    std::vector<std::string> args;
    int code;
    std::string said;  // a line of its output; CO stands for the checkout
  } kScripts[] = {
      // Before scripts/run, whose build makes CO/build.
      {"scripts/folder-circles", {}, 0, "no circle between folders"},
      {"scripts/shuffled-tests", {}, 2, "shuffled tests: no build folder CO/build (scripts/test builds one)"},
      {"scripts/memcheck", {}, 2, "memcheck: no build folder CO/build (scripts/test builds one)"},
      {"scripts/run", {"--frames", "1"}, 0, "ran CO/build/brashwing"},
      {"scripts/test", {}, 0, "scripts/test: building in CO/build"},
      {"scripts/build", {"probe"}, 0, "cmake --build CO/build -j 1 --target probe"},
      {"scripts/format", {"--check"}, 1, "format: core/Plain.cpp is not formatted (run scripts/format core/Plain.cpp)"},
      {"scripts/least-forms", {}, 0, "Mission_Run\tgame/Mission.cpp:1"},
      {"scripts/bake-disc", {}, 1, "bake-disc: no CO/build/tools/aimapbake (build the tools first)"},
      {"bench/one_round.sh", {}, 1, "no benchmarks in CO/build/bench"},
      {".ci/run", {}, 0, "ran CO/bench/one_round.sh "},
      {"scripts/floor-calls", {}, 2, "usage: floor-calls [--allow FROM:TO]... LIB..."},
      {"scripts/setup", {"--help"}, 0, "scripts/setup [--game]: installs the Debian packages that the build, the"},
      {"bench/script_vs_lua.sh",
       {"--help"},
       0,
       "bench/script_vs_lua.sh [seconds] [rounds]: the script language against"},
      {"tests/fuzz/run_fuzz.sh",
       {"--help"},
       0,
       "inputs past them from a scratch copy of the corpus so the checked-in seeds"},
      {"bench/boot_rounds.py",
       {"--help"},
       0,
       "Start-up and idle frames of two builds of the game program, side by side."},
      {"bench/frame_stalls.py",
       {"--help"},
       0,
       "The longest wall-clock frames of the sample disc's whole path, played in real time."},
  };
  // Every script of the tree's folders of scripts is one of them.
  for (const char* folder : {"scripts", "bench", ".ci", "tests/fuzz"}) {
    for (const auto& f : fs::recursive_directory_iterator(SourceTree() / folder)) {
      if (!f.is_regular_file() || TextOf(f.path()).rfind("#!", 0) != 0) continue;
      const std::string script = fs::relative(f.path(), SourceTree()).string();
      EXPECT_TRUE(
          std::any_of(std::begin(kScripts), std::end(kScripts), [&](const auto& s) { return script == s.script; }))
          << script << " is not held to the ways a script is started";
    }
  }
  const std::string home = home_.Path(), parent = fs::path(Co()).parent_path().string();
  // A caller's start-up file that would stop a script at its first failing
  // command or unset variable, and turn its commands into others.
  home_.Add("bashenv",
            "set -euo pipefail\nshopt -s expand_aliases nullglob failglob\n"
            "alias cd='cd /' echo='echo aliased' dirname='echo /'\nGLOBIGNORE='*'\n");
  // One that leaves the caller's folder before a relative path is read.
  home_.Add("leaves", "cd /\n");
  fs::create_symlink(Co(), home + "/wing");
  const std::string shell = ".:" + home;  // the CDPATH of the caller's shell in the rows below
  const struct {
    const char* what;
    std::string from, path, cdpath;  // path: the checkout's, from the folder "from"; LINK: a link to the script
    std::vector<std::string> env = {};
    const char* by = nullptr;  // started as `by SCRIPT` (bash, sh), which reads no first line
  } kWays[] = {
      {"from its parent, CDPATH=.:HOME", parent, "co", ".:" + home},
      {"from its parent, CDPATH=HOME", parent, "co", home},
      {"from another folder, by its whole path", home, Co(), ".:" + home},
      {"by a link to it in another folder", parent, "LINK", shell},
      {"by a link to the checkout", parent, home + "/wing", shell},
      {"BASH_ENV", parent, "co", shell, {"BASH_ENV=" + home + "/bashenv"}},
      {"BASH_ENV that leaves the folder, by a relative path", parent, "co", shell, {"BASH_ENV=" + home + "/leaves"}},
      {"SHELLOPTS", parent, "co", shell, {"SHELLOPTS=errexit:nounset:noglob:noclobber:pipefail"}},
      {"BASHOPTS", parent, "co", shell, {"BASHOPTS=nullglob:failglob:expand_aliases"}},
      {"POSIXLY_CORRECT", parent, "co", shell, {"POSIXLY_CORRECT=1"}},
      {"GLOBIGNORE", parent, "co", shell, {"GLOBIGNORE=*"}},
      {"exported functions",
       parent,
       "co",
       shell,
       {"BASH_FUNC_dirname%%=() { echo /; }", "BASH_FUNC_git%%=() { return 1; }", "BASH_FUNC_cd%%=() { :; }"}},
      {"by bash itself", parent, "co", shell, {}, "bash"},
      {"by bash itself, BASH_ENV", parent, "co", shell, {"BASH_ENV=" + home + "/bashenv"}, "bash"},
      {"by bash itself, SHELLOPTS",
       parent,
       "co",
       shell,
       {"SHELLOPTS=errexit:nounset:noglob:noclobber:pipefail"},
       "bash"},
      {"by bash itself, exported functions",
       parent,
       "co",
       shell,
       {"BASH_FUNC_dirname%%=() { echo /; }", "BASH_FUNC_git%%=() { return 1; }", "BASH_FUNC_cd%%=() { :; }"},
       "bash"},
      // dash, Debian's sh, has no pipefail.
      {"by sh", parent, "co", shell, {}, "sh"},
      {"by sh, BASH_ENV that leaves the folder", parent, "co", shell, {"BASH_ENV=" + home + "/leaves"}, "sh"},
  };
  for (const auto& s : kScripts) {
    Place(s.script);
    std::string flat = s.script;
    std::replace(flat.begin(), flat.end(), '/', '-');
    fs::create_directories(home + "/bin");
    fs::create_symlink(Co() + "/" + s.script, home + "/bin/" + flat);
    std::string said = "\n" + s.said + "\n";
    for (size_t at; (at = said.find("CO")) != std::string::npos;) said.replace(at, 2, Co());
    const std::string source = ReadSourceFile(s.script);
    const bool python = source.substr(0, source.find('\n')).find("python") != std::string::npos;
    for (const auto& w : kWays) {
      // What a shell hands on reaches no Python script, only a python3 on
      // the PATH that is itself a shell script (pyenv's).
      if (python && !w.env.empty()) continue;
      SCOPED_TRACE(std::string(s.script) + " " + w.what);
      std::vector<std::string> command = {w.path == "LINK" ? home + "/bin/" + flat : w.path + "/" + s.script};
      if (w.by) command.insert(command.begin(), w.by);
      command.insert(command.end(), s.args.begin(), s.args.end());
      std::vector<std::string> env = {"-C",           w.from,
                                      "-u",           "BRASH_BUILD_DIR",
                                      "BRASH_JOBS=1", "CDPATH=" + w.cdpath,
                                      "HOME=" + home, "PATH=" + tree_.Path() + "/bin:" + getenv("PATH")};
      env.insert(env.end(), w.env.begin(), w.env.end());
      const Program run = RunWith(env, command, s.code);
      EXPECT_NE(("\n" + run.text).find(said), std::string::npos) << run.text;
    }
  }
}

// The format check reads the project's sources: those git tracks and the new
// ones, but what a build folder inside the checkout holds (one configured,
// and one CMake is configuring: no cache yet), whatever its name, and what
// the temporary folder holds where it stands inside the checkout.
TEST(FormatScript, TheCheckReadsTheProjectsSourcesWhereverABuildOrTemporaryFolderStands) {
  TempDisc tree;
  AddScript(tree, "", "scripts/format");
  tree.Add(".clang-format", ReadSourceFile(".clang-format"));
  tree.Add("core/Kept.cpp", "int Kept();\n");
  const std::string unformatted = "int   Plain( );\n";
  tree.Add("build_rel/CMakeCache.txt", "");
  tree.Add("build_rel/CMakeFiles/3.25.1/CompilerIdCXX/CMakeCXXCompilerId.cpp", unformatted);
  tree.Add("out_new/CMakeFiles/3.25.1/CompilerIdCXX/CMakeCXXCompilerId.cpp", unformatted);
  tree.Add("tmp/brash-tests-1/probe/made.cpp", unformatted);
  RunWith({"-C", tree.Path()}, {"sh", "-c", "git init -q && git add core scripts"});
  const std::vector<std::string> env = {"-C", tree.Path() + "/core", "TMPDIR=" + tree.Path() + "/tmp"};
  const Program clean = RunWith(env, {tree.Path() + "/scripts/format", "--check"});
  EXPECT_EQ(clean.text, "");
  tree.Add("core/New.cpp", unformatted);
  const Program found = RunWith(env, {tree.Path() + "/scripts/format", "--check"}, 1);
  EXPECT_EQ(found.text, "format: core/New.cpp is not formatted (run scripts/format core/New.cpp)\n");
}

// A checkout whose path holds what the build tools read apart (an apostrophe
// or a '?', at which Debian's ninja cuts the compiler's dependency paths; a
// '#', in whose presence CMake drops a compile definition) builds, and builds nothing the
// second time, in a build folder that ninja made before too, nor when the
// same checkout is reached by a link to it, or its build folder by a link; it
// builds again what a changed header touches. The checkout is a small project
// of one program under scripts/build, whose set-up is a stand-in, that holds
// its checkout's path as the project's programs do and a source the build
// makes, as the project's generated ones. CMake makes no file under a '#':
// that checkout builds into a folder of its own (BRASH_BUILD_DIR), with ninja
// (Make cuts its commands there). Its sources are globbed, as the project's
// are: a '[' or a '*' in the checkout's path is read as the letter it is, so
// that the glob finds the checkout's sources, and not a neighbour's ("w{x}"
// beside "w*{x}" holds one that would not link).
// env started in the folder dir, as a shell there starts a command: PWD names
// it by the path the shell took.
std::vector<std::string> In(const std::string& dir, std::vector<std::string> env) {
  env.insert(env.begin(), {"-C", dir});
  env.push_back("PWD=" + dir);
  return env;
}

TEST(BuildScript, ASecondBuildBuildsNothingWhateverPathReachesTheCheckout) {
  TempDisc work;
  const struct {
    const char* checkout;
    bool ninjaBefore;   // a build folder ninja made before
    const char* build;  // BRASH_BUILD_DIR below the work folder; null: the checkout's own
  } kCases[] = {{"it's a wing ü", false, nullptr},  {"it's ninja's", true, nullptr}, {"what? wing", false, nullptr},
                {"C# wing", false, "C wing build"}, {"br [1] wing", false, nullptr}, {"w*{x}", false, nullptr}};
  work.Add("w{x}/src/other.c", "int main(void) { return 1; }\n");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.checkout);
    const std::string co = work.Path() + "/" + c.checkout, link = co + " link";
    const std::string build = c.build ? work.Path() + "/" + c.build : co + "/build";
    const std::string buildLink = c.build ? build + " link" : link + "/build";
    AddScript(work, std::string(c.checkout) + "/", "scripts/build");
    AddProgram(work, std::string(c.checkout) + "/scripts/setup", "#!/bin/sh\n");
    work.Add(
        std::string(c.checkout) + "/CMakeLists.txt",
        "cmake_minimum_required(VERSION 3.25)\nproject(probe C)\ninclude(cmake/CompilerCache.cmake)\n"
        "include(cmake/BuildPaths.cmake)\n"
        "add_custom_command(OUTPUT made.c COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/made.in made.c\n"
        "  DEPENDS made.in VERBATIM)\n"
        "brash_glob_path(here \"${PROJECT_SOURCE_DIR}\")\nfile(GLOB sources CONFIGURE_DEPENDS \"${here}/src/*.c\")\n"
        "add_executable(probe ${sources} made.c)\ntarget_link_libraries(probe PRIVATE build_paths)\n");
    for (const char* file : {"cmake/BuildPaths.cmake", "cmake/BuildPaths.h.in", "cmake/CompilerCache.cmake"})
      work.Add(std::string(c.checkout) + "/" + file, ReadSourceFile(file));
    work.Add(std::string(c.checkout) + "/src/probe.c",
             "#include <stdio.h>\n#include \"BuildPaths.h\"\n#include \"probe.h\"\n"
             "int made(void);\nint main(void) { puts(BRASH_SOURCE_TREE); return PROBE + made(); }\n");
    work.Add(std::string(c.checkout) + "/made.in", "int made(void) { return 0; }\n");
    work.Add(std::string(c.checkout) + "/src/probe.h", "#define PROBE 0\n");
    fs::create_directory_symlink(co, link);
    if (c.ninjaBefore) RunWith({}, {"cmake", "-S", co, "-B", build, "-G", "Ninja"});
    const std::vector<std::string> env = c.build ? std::vector<std::string>{"BRASH_BUILD_DIR=" + build, "BRASH_JOBS=2"}
                                                 : std::vector<std::string>{"-u", "BRASH_BUILD_DIR", "BRASH_JOBS=2"};
    const std::string object = build + "/CMakeFiles/probe.dir/src/probe.c.o";
    // Under a '#' only ninja builds, and ninja cuts paths at an apostrophe or
    // a '?': a temporary folder holding one (as the shuffled runs' does) makes
    // the checkout one no tool builds, which the script says before CMake.
    if (std::string(c.checkout).find('#') != std::string::npos && co.find_first_of("'&^`<>*?") != std::string::npos) {
      const Program refused = RunWith(env, {co + "/scripts/build", "probe"}, 1);
      EXPECT_NE(refused.text.find("holds a '#', which Make cannot take"), std::string::npos) << refused.text;
      EXPECT_FALSE(fs::exists(object));
      continue;
    }
    RunWith(env, {co + "/scripts/build", "probe"});
    ASSERT_TRUE(fs::exists(object));
    EXPECT_EQ(RunWith({}, {build + "/probe"}).text, co + "\n");
    if (c.build) fs::create_directory_symlink(build, buildLink);
    const auto built = fs::last_write_time(object);
    const struct {
      const char* what;
      std::vector<std::string> env;
      std::string script;
    } kAgain[] = {
        {"again", env, co + "/scripts/build"},
        {"by a link to the checkout", env, link + "/scripts/build"},
        {"from the link, as a shell in it starts it", In(link, env), "scripts/build"},
        {"into the build folder by a link", {"BRASH_BUILD_DIR=" + buildLink, "BRASH_JOBS=2"}, co + "/scripts/build"},
        {"by the real path after the link", env, co + "/scripts/build"},
    };
    for (const auto& a : kAgain) {
      SCOPED_TRACE(a.what);
      const Program again = RunWith(a.env, {a.script, "probe"});
      EXPECT_EQ(fs::last_write_time(object), built) << again.text;
      EXPECT_FALSE(std::regex_search(again.text, std::regex("Building|Linking|Generating|configuring it afresh")))
          << again.text;
    }
    work.Add(std::string(c.checkout) + "/src/probe.h", "#define PROBE 0 /* changed */\n");
    fs::last_write_time(co + "/src/probe.h", built + std::chrono::seconds(2));
    const Program changed = RunWith(env, {co + "/scripts/build", "probe"});
    EXPECT_NE(fs::last_write_time(object), built) << changed.text;
  }
}

// A path the build cannot take, the checkout's or the build folder's, is said
// in the build's words before CMake runs, naming the path, the character and
// what to do.
TEST(BuildScript, APathTheBuildCannotTakeIsSaidBeforeCMakeRuns) {
  TempDisc work;
  AddProgram(work, "bin/cmake", "#!/bin/sh\necho 'ran: cmake'\n");
  const std::string kMove = ": move the checkout to a path without ; | \" or \\\n";
  const std::string kElsewhere = ": BRASH_BUILD_DIR=DIR builds in another folder (its path without ; | \" \\ # < >)\n";
  const struct {
    const char* checkout;
    std::string build;  // BRASH_BUILD_DIR, below the work folder; "" for the checkout's
    std::string said;   // WORK stands for the work folder
  } kCases[] = {
      {"a;b", "", "the checkout's path WORK/a;b holds a ';', which CMake reads as a list's separator" + kMove},
      {"a|b", "", "the checkout's path WORK/a|b holds a '|', under which CMake's checks of the compiler fail" + kMove},
      {"C# wing", "",
       "the build folder's path WORK/C# wing/build holds a '#', which CMake refuses in the path of a file the build "
       "makes" +
           kElsewhere},
      {"C# it's", "b",
       "the checkout's path WORK/C# it's holds a '#', which Make cannot take, and the checkout's or the build "
       "folder's path one of ' & ^ ` < > * ?, at which Ninja cuts paths: move the checkout to a path without '#'\n"},
      {"wing", "x<y",
       "the build folder's path WORK/x<y holds a '<', which CMake refuses in the path of a file the build makes" +
           kElsewhere},
      {"wing", "x>y",
       "the build folder's path WORK/x>y holds a '>', which CMake refuses in the path of a file the build makes" +
           kElsewhere},
      {"wing", "say \"b\"",
       "the build folder's path WORK/say \"b\" holds a '\"', which CMake refuses in a source or build folder's path" +
           kElsewhere},
      {"wing", "back\\slash",
       "the build folder's path WORK/back\\slash holds a '\\', which CMake refuses in a source or build folder's path" +
           kElsewhere},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.checkout + (" " + c.build));
    AddScript(work, std::string(c.checkout) + "/", "scripts/build");
    AddProgram(work, std::string(c.checkout) + "/scripts/setup", "#!/bin/sh\n");
    std::vector<std::string> env = {"-u", "BRASH_BUILD_DIR", "PATH=" + work.Path() + "/bin:" + getenv("PATH")};
    if (!c.build.empty()) env.push_back("BRASH_BUILD_DIR=" + work.Path() + "/" + c.build);
    const Program run = RunWith(env, {work.Path() + "/" + c.checkout + "/scripts/build"}, 1);
    std::string said = "build: " + c.said;
    said.replace(said.find("WORK"), 4, work.Path());
    EXPECT_EQ(run.text, said);
  }
}

// The project itself, reached by a path that holds a '#', configures with
// every path it hands its programs whole: CMake drops a compile definition
// that holds one (the game's default disc and flash, the tests' checkout, the
// benchmarks' script would be lost), and says so as it generates.
TEST(BuildScript, TheProjectUnderAPathWithAHashHandsItsProgramsThePathWhole) {
  TempDisc work;
  const std::string co = work.Path() + "/C# wing";
  fs::create_directory_symlink(SourceTree(), co);
  Program run = StartProgram("/usr/bin/env", {"cmake", "-S", co, "-B", work.Path() + "/build", "-G", "Ninja"});
  const int status = Wait(run, std::chrono::seconds(60));
  // What the project needs of the machine is found by the caller's account;
  // where it is not (a user of no account may be refused a package's place),
  // the paths are not what failed.
  if (status != 0 && run.text.find("Could NOT find") != std::string::npos)
    GTEST_SKIP() << "the project cannot be configured here:\n" << run.text;
  EXPECT_EQ(status, 0) << run.text;
  EXPECT_EQ(run.text.find("dropping a preprocessor definition"), std::string::npos) << run.text;
  std::ifstream header(work.Path() + "/build/generated/BuildPaths.h");
  const std::string text{std::istreambuf_iterator<char>(header), std::istreambuf_iterator<char>()};
  EXPECT_NE(text.find("#define BRASH_SOURCE_TREE \"" + co + "\"\n"), std::string::npos) << text;
}

// Every script of the tree (what starts with "#!" under scripts/, bench/,
// .ci/, disc/ and tests/fuzz/), run with --help or -h in a copy of the tree's
// scripts, as a program or by sh (a Python script too), says what it does and
// does nothing else: it changes no file of the copy and runs none of the
// tools, each a stand-in first on the PATH that says it ran.
TEST(EveryScript, HelpSaysWhatItDoesAndDoesNothingElse) {
  TempDisc tree;
  std::vector<std::string> scripts;
  for (const char* folder : {"scripts", "bench", ".ci", "disc", "tests/fuzz"}) {
    for (const auto& f : fs::recursive_directory_iterator(SourceTree() / folder)) {
      if (!f.is_regular_file()) continue;
      std::ifstream in(f.path());
      char start[2] = {};
      if (!in.read(start, 2) || start[0] != '#' || start[1] != '!') continue;
      const std::string relative = fs::relative(f.path(), SourceTree()).string();
      scripts.push_back(relative);
      AddScript(tree, "", relative);
    }
  }
  ASSERT_GE(scripts.size(), 15u) << "the scripts were not found";
  tree.Add("game/UTGame.h", ReadSourceFile("game/UTGame.h"));  // bench/frame_stalls.py reads its modes as it loads
  for (const char* tool :
       {"apt-get", "dpkg-query", "sudo", "cmake", "ctest", "ninja", "make", "git", "clang-format", "nm", "ccache"})
    AddProgram(tree, std::string("bin/") + tool, std::string("#!/bin/sh\necho 'ran: ") + tool + "'\nexit 1\n");
  const std::vector<std::string> before = Listing(tree.Path());
  std::vector<std::pair<std::string, Program>> runs;  // side by side: a Python script takes seconds to start
  for (const std::string& script : scripts) {
    for (const char* by : {"", "sh"}) {
      for (const char* help : {"--help", "-h"}) {
        std::vector<std::string> args = {"-C",
                                         tree.Path(),
                                         "-u",
                                         "BRASH_BUILD_DIR",
                                         "PATH=" + tree.Path() + "/bin:" + getenv("PATH"),
                                         tree.Path() + "/" + script,
                                         help};
        if (*by) args.insert(args.end() - 2, by);
        runs.emplace_back(std::string(by) + (*by ? " " : "") + script + " " + help, StartProgram("/usr/bin/env", args));
      }
    }
  }
  for (auto& [what, run] : runs) {
    SCOPED_TRACE(what);
    EXPECT_EQ(Wait(run, std::chrono::seconds(120)), 0) << run.text;
    EXPECT_GE(LinesOf(run.text).size(), 2u) << run.text;
    EXPECT_EQ(run.text.find("ran: "), std::string::npos) << run.text;
  }
  EXPECT_EQ(Listing(tree.Path()), before) << "a script changed the copy";
}

// A checkout holding scripts/test, whose build makes the build folder alone
// and whose ctest (first on the PATH) leaves the log it finds there as its
// own, if any, and where the build holds a file "closed", a folder in the
// temporary folder with a file in it, closed to every user.
class TestScript : public testing::Test {
 protected:
  void SetUp() override {
    AddScript(tree_, "", "scripts/test");
    AddProgram(tree_, "scripts/build", "#!/bin/sh\nmkdir -p \"$BRASH_BUILD_DIR\"\n");
    AddProgram(tree_, "bin/ctest",
               "#!/bin/sh\n"
               "if [ -f closed ]; then\n"
               "  mkdir \"$TMPDIR/closed\" && echo x >\"$TMPDIR/closed/file\" && chmod 0 \"$TMPDIR/closed\"\n"
               "fi\n"
               "[ -f given.log ] || exit 0\n"
               "mkdir -p Testing/Temporary\n"
               "mv given.log Testing/Temporary/LastTest.log\n");
  }
  // Starts scripts/test over a build folder of its own, in the temporary
  // folder temp where one is given. The signals a test sends it, and SIGPIPE,
  // come to it at their default whatever this program was started with: a
  // shell cannot take a signal it was handed ignored (SIGINT, in a job a
  // script started with &).
  Program Start(const std::string& build, const std::string& temp = "") {
    std::vector<std::string> args = WithoutOwnGtestVariables();
    args.insert(args.end(), {"--default-signal=INT,TERM,HUP,PIPE", "PATH=" + tree_.Path() + "/bin:" + getenv("PATH"),
                             "BRASH_BUILD_DIR=" + build, "BRASH_JOBS=1", tree_.Path() + "/scripts/test"});
    if (!temp.empty()) args.insert(args.end() - 1, "TMPDIR=" + temp);
    return StartProgram("/usr/bin/env", args);
  }

  TempDisc tree_;
};

// The skipped tests are read from ctest's log whatever bytes a test printed
// into it (a NUL made them read as none), and a count that differs from
// GoogleTest's own summaries, or a log that is not there, is said.
TEST_F(TestScript, TheSkippedTestsAreCountedWhateverTheLogHolds) {
  const std::string kTwo =
      "[  SKIPPED ] Disc.Closed: the folder is closed\n[  PASSED  ] 3 tests.\n[  SKIPPED ] 1 test.\n"
      "[  SKIPPED ] Flash.Full: no small disk\n[  SKIPPED ] 1 test.\n";
  const struct {
    const char* what;
    std::optional<std::string> log;
    std::string said;  // its last lines; BUILD stands for its build folder
  } kCases[] = {
      {"a NUL in the log", std::string("what a test printed: ") + '\0' + "\x01\xff\n" + kTwo,
       "2 tests skipped:\n  Disc.Closed: the folder is closed\n  Flash.Full: no small disk\nscripts/test: passed\n"},
      {"a skip the summaries count but nothing names", kTwo + "[  SKIPPED ] 2 tests.\n",
       "2 tests skipped:\n  Disc.Closed: the folder is closed\n  Flash.Full: no small disk\n"
       "scripts/test: GoogleTest's summaries in BUILD/Testing/Temporary/LastTest.log count 4 skipped tests, 2 of "
       "them named above\nscripts/test: passed\n"},
      {"GoogleTest's colours (GTEST_COLOR=yes)",
       "\x1b[0;32m[==========] \x1b[m3 tests ran.\n[  SKIPPED ] Disc.Closed: the folder is closed\n"
       "\x1b[0;32m[  SKIPPED ] \x1b[m1 test, listed below:\n\x1b[0;32m[  SKIPPED ] \x1b[mDisc.Closed\n",
       "1 tests skipped:\n  Disc.Closed: the folder is closed\nscripts/test: passed\n"},
      {"no log", std::nullopt,
       "the skipped tests are not known: ctest left no BUILD/Testing/Temporary/LastTest.log\nscripts/test: passed\n"},
  };
  std::vector<Program> runs;  // side by side
  for (const auto& c : kCases) {
    const std::string build = tree_.Path() + "/build" + std::to_string(runs.size());
    if (c.log) tree_.Add("build" + std::to_string(runs.size()) + "/given.log", *c.log);
    runs.push_back(Start(build));
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(kCases[i].what);
    EXPECT_EQ(Wait(runs[i], std::chrono::seconds(60)), 0) << runs[i].text;
    std::string said = "\nscripts/test: " + kCases[i].said;
    const std::string build = tree_.Path() + "/build" + std::to_string(i);
    for (size_t at; (at = said.find("BUILD")) != std::string::npos;) said.replace(at, 5, build);
    const std::string& text = runs[i].text;
    EXPECT_EQ(text.substr(text.size() - std::min(text.size(), said.size())), said) << text;
  }
}

// The user's GTEST_ variables reach the tests, but those that would change
// which tests the entries run or how they read them, which are said and left
// out; a relative TMPDIR is the caller's folder's, whatever folder the tests
// run in.
TEST_F(TestScript, TheUsersGtestVariablesReachTheTestsButThoseItCannotHonourAndARelativeTmpdirIsTheCallers) {
  AddProgram(tree_, "bin/ctest", "#!/bin/sh\nenv | grep -e '^GTEST_' -e '^TMPDIR=' | sort\n");
  TempDisc caller;
  caller.Add("rel/x", "");
  // where the user nobody enters, as scripts/test wants its folder
  caller.SetMode("", 01777);
  caller.SetMode("rel", 01777);
  std::vector<std::string> args = WithoutOwnGtestVariables();
  args.insert(args.end(),
              {"-C", caller.Path(), "PATH=" + tree_.Path() + "/bin:" + getenv("PATH"),
               "BRASH_BUILD_DIR=" + tree_.Path() + "/build", "BRASH_JOBS=1", "TMPDIR=rel", "GTEST_COLOR=yes",
               "GTEST_REPEAT=2", "GTEST_TOTAL_SHARDS=3", "GTEST_SHARD_INDEX=1", "GTEST_FILTER=Disc.*", "GTEST_BRIEF=0",
               "GTEST_LIST_TESTS=1", tree_.Path() + "/scripts/test"});
  Program run = StartProgram("/usr/bin/env", args);
  EXPECT_EQ(Wait(run, std::chrono::seconds(60)), 0) << run.text;
  const std::string kSaid[] = {"scripts/test: GTEST_FILTER is not honoured: each entry runs the tests it names",
                               "scripts/test: GTEST_BRIEF is not honoured: each entry runs brief",
                               "scripts/test: GTEST_LIST_TESTS is not honoured: the run runs the tests",
                               "\nGTEST_COLOR=yes\nGTEST_REPEAT=2\nGTEST_SHARD_INDEX=1\nGTEST_TOTAL_SHARDS=3\nTMPDIR=" +
                                   caller.Path() + "/rel/brash-tests-"};
  for (const std::string& said : kSaid) EXPECT_NE(run.text.find(said), std::string::npos) << said << "\n" << run.text;
  EXPECT_EQ(run.text.find("GTEST_FILTER="), std::string::npos) << run.text;
  EXPECT_EQ(run.text.find("GTEST_BRIEF="), std::string::npos) << run.text;
}

// A folder the tests left closed to their user is named and removed, and the
// summary still ends the run; a build that fails ends it with a line too.
TEST_F(TestScript, WhatTheTestsLeftIsRemovedEvenClosedAndTheLastLineSaysHowItEnded) {
  tree_.Add("build/closed", "");
  TempDisc temp;
  temp.SetMode("", 01777);  // where the user nobody enters, as scripts/test wants its folder
  Program left = Start(tree_.Path() + "/build", temp.Path());
  EXPECT_EQ(Wait(left, std::chrono::seconds(60)), 1) << left.text;
  EXPECT_TRUE(std::regex_search(left.text, std::regex("\nscripts/test: the tests left these in the temporary folder "
                                                      "[^\n]*: closed\n")))
      << left.text;
  const std::string end = "\nscripts/test: failed (see above)\n";
  EXPECT_EQ(left.text.rfind(end), left.text.size() - end.size()) << left.text;
  EXPECT_TRUE(fs::is_empty(temp.Path())) << "its temporary folder is left";

  AddProgram(tree_, "scripts/build", "#!/bin/sh\necho 'the build stops'\nexit 3\n");
  Program stopped = Start(tree_.Path() + "/build");
  EXPECT_EQ(Wait(stopped, std::chrono::seconds(60)), 3) << stopped.text;
  const std::string stop = "the build stops\nscripts/test: failed (exit status 3) before its summary\n";
  EXPECT_EQ(stopped.text.rfind(stop), stopped.text.size() - stop.size()) << stopped.text;
}

// --help says what the script does and does nothing: no build, no run of the
// tests, no disc baked (the checkout has no tools: a bake would fail at once).
TEST_F(TestScript, HelpSaysWhatItDoesAndDoesNothing) {
  AddProgram(tree_, "scripts/build", "#!/bin/sh\necho built\nexit 1\n");
  AddScript(tree_, "", "scripts/bake-disc");
  const struct {
    const char* script;
    const char* first;  // its first line
  } kCases[] = {
      {"scripts/test", "Builds and runs every test."},
      {"scripts/bake-disc", "scripts/bake-disc: bakes every baked file of the sample disc again from its"},
  };
  for (const auto& c : kCases) {
    for (const char* help : {"--help", "-h"}) {
      SCOPED_TRACE(std::string(c.script) + " " + help);
      Program run = StartProgram(tree_.Path() + "/" + c.script, {help});
      EXPECT_EQ(Wait(run, std::chrono::seconds(60)), 0) << run.text;
      EXPECT_EQ(run.text.rfind(c.first, 0), 0u) << run.text;
      EXPECT_EQ(run.text.find("built"), std::string::npos) << run.text;
      EXPECT_EQ(run.text.find("scripts/test:"), std::string::npos) << run.text;
      EXPECT_EQ(run.text.find("bake-disc: no "), std::string::npos) << run.text;
    }
  }
  EXPECT_FALSE(fs::exists(tree_.Path() + "/build")) << "a build folder was made";
}

// A signal to the run's process group (Ctrl-C, a closed terminal, a kill)
// during the build or the tests is said with its signal, the tests'
// temporary folder is removed and named, and the script ends by the signal;
// in a pipeline whose reader the same Ctrl-C ended (scripts/test | tee LOG),
// where nothing can be said, the folder is removed and the script ends by
// the signal all the same. The stand-ins say they are under way in the file
// "going", then wait to be stopped.
TEST_F(TestScript, AStopBySignalIsSaidItsTemporaryFolderRemovedAndItsStatusTheSignals) {
  const std::string going = tree_.Path() + "/going";
  const std::string wait = "touch " + ShellQuoted(going) + "\nexec sleep 60\n";
  const std::string build = "#!/bin/sh\nmkdir -p \"$BRASH_BUILD_DIR\"\n";
  const std::string ctest = "#!/bin/sh\necho x >\"$TMPDIR/made\"\n";
  const std::pair<int, const char*> kSignals[] = {{SIGINT, "INT"}, {SIGTERM, "TERM"}, {SIGHUP, "HUP"}};
  enum When { kBuild, kTests, kTestsReaderGone };
  const char* const kWhen[] = {" during the build", " during the tests", " during the tests, its output's reader gone"};
  for (const auto& [sig, name] : kSignals) {
    for (const When when : {kBuild, kTests, kTestsReaderGone}) {
      SCOPED_TRACE(std::string(name) + kWhen[when]);
      AddProgram(tree_, "scripts/build", build + (when == kBuild ? wait : ""));
      AddProgram(tree_, "bin/ctest", ctest + (when == kBuild ? "" : wait));
      fs::remove(going);
      TempDisc temp;
      temp.SetMode("", 01777);  // where the user nobody enters, as scripts/test wants its folder
      Program run = Start(tree_.Path() + "/build", temp.Path());
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!fs::exists(going) && std::chrono::steady_clock::now() < until) usleep(10000);
      ASSERT_TRUE(fs::exists(going)) << run.text;
      if (when == kTestsReaderGone) {
        Drain(run);
        close(run.out);
        run.out = -1;
      }
      ASSERT_EQ(killpg(run.pid, sig), 0);
      EXPECT_EQ(Wait(run, std::chrono::seconds(60)), 128 + sig) << run.text;
      EXPECT_TRUE(fs::is_empty(temp.Path())) << "its temporary folder is left";
      if (when == kTestsReaderGone) continue;
      const std::vector<std::string> lines = LinesOf(run.text);
      std::smatch folder;
      const std::string stopped = std::string("scripts/test: stopped by SIG") + name + " before its summary";
      if (when == kTests) {
        ASSERT_GE(lines.size(), 2u) << run.text;
        EXPECT_EQ(lines[lines.size() - 2], stopped) << run.text;
        EXPECT_TRUE(std::regex_match(lines.back(), folder,
                                     std::regex("scripts/test: the tests' temporary folder (.*) is removed")))
            << run.text;
        EXPECT_EQ(fs::path(folder[1].str()).parent_path(), fs::path(temp.Path())) << run.text;
      } else {
        ASSERT_FALSE(lines.empty()) << run.text;
        EXPECT_EQ(lines.back(), stopped) << run.text;
      }
    }
  }
}

// A signal to a script's own process (a kill of it alone) or to its group
// (Ctrl-C, a closed terminal), while a command it started runs long, ends
// that command and the script at once: the script says so and ends by the
// signal, its status the signal's. Each script runs in a checkout of its own,
// where the first command it starts that may run long is a stand-in that
// notes its process in the file "held" and waits; one that takes no signal is
// killed. Where the signal is the script's own, the stand-in waits in a
// process group of its own, as a build tool's compiles do, so that only the
// script's ending reaches it.
TEST(StoppedScripts, ASignalEndsWhatTheScriptStartedAndTheScriptAtOnceSaidAndByTheSignal) {
  struct Script {
    const char* script;
    std::vector<std::string> args;
    std::vector<const char*> held;                              // the files that hold
    std::vector<std::pair<const char*, std::string>> standIns;  // other files of the checkout
    const char* name;                                           // its line: "NAME: stopped by SIGxxx"
    bool everyWay = true;                                       // else the first way alone
  };
  const std::string quiet = "#!/bin/sh\n";
  // A stand-in that takes none of the signals, which only a kill ends (HELD
  // stands for the file "held").
  const std::string stubborn = "#!/bin/sh\ntrap '' INT TERM HUP\necho $$ >>HELD\nexec ${APART:+setsid} sleep 60\n";
  std::vector<Script> kScripts = {
      {"scripts/run", {"--frames", "1"}, {"scripts/build"}, {}, "scripts/run"},
      {"scripts/run", {"--frames", "1"}, {}, {{"scripts/build", stubborn}}, "scripts/run", false},
      {"scripts/build", {"probe"}, {"bin/cmake"}, {{"scripts/setup", quiet}}, "build"},
      {"scripts/test", {}, {"scripts/build"}, {}, "scripts/test"},
      {"scripts/test",
       {},
       {"bin/ctest"},
       {{"scripts/build", "#!/bin/sh\nmkdir -p \"$BRASH_BUILD_DIR\"\n"}},
       "scripts/test"},
      {".ci/run", {}, {"scripts/setup"}, {}, "=== .ci/run"},
      {"scripts/setup",
       {},
       {"bin/apt-get"},
       {{"bin/dpkg-query", quiet}, {"bin/apt-cache", quiet}, {"bin/sudo", quiet + "exec \"$@\"\n"}},
       "setup"},
      {"scripts/format",
       {"--check", "core/Plain.cpp"},
       {"bin/clang-format"},
       {{"core/Plain.cpp", "int x;\n"}},
       "format"},
      {"bench/one_round.sh", {}, {"build/bench/bench_probe"}, {}, "one_round.sh"},
      {"tests/fuzz/run_fuzz.sh", {"TARGET", "corpus", "1"}, {"target"}, {}, "run_fuzz.sh"},
      {"scripts/memcheck", {}, {"bin/ctest"}, {{"bin/valgrind", quiet}, {"build/.keep", ""}}, "memcheck"},
      {"scripts/memcheck",
       {},
       {},
       {{"bin/ctest", stubborn}, {"bin/valgrind", quiet}, {"build/.keep", ""}},
       "memcheck",
       false},
      {"scripts/shuffled-tests", {}, {"bin/ctest"}, {{"build/.keep", ""}}, "shuffled tests"},
      {"bench/frame_stalls.py",
       {"PROGRAM"},
       {"program"},
       {{"game/UTGame.h", ReadSourceFile("game/UTGame.h")},
        {"bench/real_time_path.timeline", ReadSourceFile("bench/real_time_path.timeline")}},
       "frame_stalls.py"},
  };
  // bench/boot_rounds.py times the programs by /usr/bin/time, which CI's set-up installs.
  if (access("/usr/bin/time", X_OK) == 0)
    kScripts.push_back({"bench/boot_rounds.py", {"PROGRAM", "PROGRAM"}, {"program"}, {}, "boot_rounds.py"});
  std::vector<std::unique_ptr<TempDisc>> trees;
  for (const Script& s : kScripts) {
    trees.push_back(std::make_unique<TempDisc>());
    TempDisc& tree = *trees.back();
    AddScript(tree, "", s.script);
    const std::string held =
        "#!/bin/sh\necho $$ >>" + ShellQuoted(tree.Path() + "/held") + "\nexec ${APART:+setsid} sleep 60\n";
    for (const char* file : s.held) AddProgram(tree, file, held);
    for (const auto& [file, text] : s.standIns) {
      std::string given = text;
      if (const size_t at = given.find("HELD"); at != std::string::npos)
        given.replace(at, 4, ShellQuoted(tree.Path() + "/held"));
      AddProgram(tree, file, given);
    }
  }
  // A process that runs still (neither gone nor ended and not yet waited for).
  const auto runs = [](pid_t pid) {
    const std::string stat = TextOf("/proc/" + std::to_string(pid) + "/stat");
    return !stat.empty() && stat.substr(stat.rfind(')') + 2, 1) != "Z";
  };
  const std::pair<int, const char*> kSignals[] = {{SIGINT, "INT"}, {SIGTERM, "TERM"}, {SIGHUP, "HUP"}};
  struct Way {
    int sig;
    const char* name;
    bool group;
  };
  std::vector<Way> ways;
  for (const auto& [sig, name] : kSignals) ways.push_back({sig, name, false});
  ways.push_back({SIGINT, "INT", true});
  for (const Way& w : ways) {
    std::vector<Program> started;  // side by side
    for (size_t i = 0; i < kScripts.size(); ++i) {
      if (&w != &ways[0] && !kScripts[i].everyWay) {
        started.emplace_back();
        continue;
      }
      const std::string at = trees[i]->Path();
      fs::remove(at + "/held");
      std::vector<std::string> args = WithoutOwnGtestVariables();
      args.insert(args.end(), {"--default-signal=INT,TERM,HUP", "-C", at, "PATH=" + at + "/bin:" + getenv("PATH"),
                               "BRASH_BUILD_DIR=" + at + "/build", "BRASH_JOBS=1", "TMPDIR=" + at,
                               std::string("APART=") + (w.group ? "" : "1"), at + "/" + kScripts[i].script});
      for (const std::string& a : kScripts[i].args)
        args.push_back(a == "TARGET" ? at + "/target" : a == "PROGRAM" ? at + "/program" : a);
      started.push_back(StartProgram("/usr/bin/env", args));
    }
    for (size_t i = 0; i < kScripts.size(); ++i) {
      SCOPED_TRACE(std::to_string(i) + " " + kScripts[i].script + ": SIG" + w.name +
                   (w.group ? " to its group" : " to itself"));
      Program& run = started[i];
      if (run.pid < 0) continue;
      const std::string held = trees[i]->Path() + "/held";
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (TextOf(held).empty() && std::chrono::steady_clock::now() < until) usleep(10000);
      ASSERT_FALSE(TextOf(held).empty()) << run.text;
      const auto sent = std::chrono::steady_clock::now();
      ASSERT_EQ(w.group ? killpg(run.pid, w.sig) : kill(run.pid, w.sig), 0);
      EXPECT_EQ(Wait(run, std::chrono::seconds(30)), 128 + w.sig) << run.text;
      EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(10)) << run.text;
      EXPECT_NE(run.text.find(std::string(kScripts[i].name) + ": stopped by SIG" + w.name), std::string::npos)
          << run.text;
      const pid_t pid = std::stoi(TextOf(held));
      const auto gone = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (runs(pid) && std::chrono::steady_clock::now() < gone) usleep(10000);
      EXPECT_FALSE(runs(pid)) << "what it started runs on";
      if (runs(pid)) kill(pid, SIGKILL);
    }
  }
}

// A compiler cache that cannot write its cache (its folder under a file, for
// root too; a home closed to a user who is not root) is passed over, said
// once as the build is configured, and the build goes on without it; one
// that can goes before every compile, and its folder fills. The cache's state
// at each compile decides, whatever it was at the configure: a cache that
// cannot write by the time of the build (the second of two builds at once
// from two environments), ccache gone from the PATH after a configure or
// installed after one, each build builds, through the cache where it writes,
// and says once where it cannot. One build folder is configured and built
// again as the cache's state changes, back and forth: no configure changes a
// compile command, so that what was built is built again for none of them. A
// project of two sources takes the build's own choice of it.
TEST(CompilerCache, EachCompileTakesTheCacheAsItStandsSaysOnceWhereItCannotWriteAndNothingBuiltIsBuiltAgainForIt) {
  const char* ccache = nullptr;
  for (const char* at : {"/usr/bin/ccache", "/usr/local/bin/ccache"})
    if (access(at, X_OK) == 0) ccache = at;
  if (!ccache) GTEST_SKIP() << "no ccache is installed";
  TempDisc work;
  work.Add("project/CMakeLists.txt", "cmake_minimum_required(VERSION 3.25)\nproject(probe C)\ninclude(" +
                                         CMakeQuoted((SourceTree() / "cmake/CompilerCache.cmake").string()) +
                                         ")\nadd_executable(probe probe.c other.c)\n");
  work.Add("project/probe.c", "int other(void);\nint main(void) { return other(); }\n");
  work.Add("project/other.c", "int other(void) { return 0; }\n");
  work.Add("file", "");
  work.Add("home/.keep", "");
  work.SetMode("home", 0500);
  // A PATH of every program the system's holds but ccache.
  const std::string without = work.Path() + "/without";
  fs::create_directory(without);
  for (const char* folder : {"/usr/local/bin", "/usr/bin", "/bin"})
    if (fs::is_directory(folder))
      for (const auto& f : fs::directory_iterator(folder))
        if (f.path().filename() != "ccache" && !fs::exists(fs::symlink_status(without / f.path().filename())))
          fs::create_symlink(f.path(), without / f.path().filename());
  const std::string cache = work.Path() + "/cache";
  const std::vector<std::string> writes = {"CCACHE_DIR=" + cache};
  const std::vector<std::string> underFile = {"CCACHE_DIR=" + work.Path() + "/file/cache"};
  const std::vector<std::string> noCcache = {"CCACHE_DIR=" + cache, "PATH=" + without};
  const std::vector<std::string> closedHome = {"-u", "CCACHE_DIR", "-u", "XDG_CACHE_HOME",
                                               "HOME=" + work.Path() + "/home"};
  struct Case {
    const char* what;
    std::vector<std::string> configure, build;  // the environments of the configure and of the build after it
    bool cached;                                // the build's compiles go through the cache
    bool said;                                  // the build says the cache cannot write
  };
  std::vector<Case> cases = {
      {"a cache folder it writes", writes, writes, true, false},
      {"a cache folder under a file", underFile, underFile, false, true},
      {"writable again", writes, writes, true, false},
      {"under a file by the time of the build", writes, underFile, false, true},
      {"writable by the time of the build", underFile, writes, true, false},
      {"ccache gone after the configure", writes, noCcache, false, false},
      {"no ccache", noCcache, noCcache, false, false},
      {"ccache installed after the configure", noCcache, writes, true, false},
      {"installed at the configure", writes, writes, true, false},
  };
  if (geteuid() != 0) {
    cases.push_back({"a home it cannot write", closedHome, closedHome, false, true});
    cases.push_back({"writable once more", writes, writes, true, false});
  }
  const auto cached = [&cache] {
    size_t files = 0;
    if (fs::exists(cache))
      for (const auto& f : fs::recursive_directory_iterator(cache)) files += f.is_regular_file();
    return files;
  };
  const std::string build = work.Path() + "/build", object = build + "/CMakeFiles/probe.dir/probe.c.o";
  // Debian's Ninja cuts its dependency paths at these, so that nothing would
  // stay built under them whatever the cache did: there, as the scripts do,
  // Make builds.
  const bool make = work.Path().find_first_of("'&^`<>*?") != std::string::npos;
  const std::string notice = "the compiler cache " + std::string(ccache) + " cannot write its cache";
  const auto times = [&notice](const std::string& text) {
    size_t n = 0;
    for (size_t at = text.find(notice); at != std::string::npos; at = text.find(notice, at + 1)) ++n;
    return n;
  };
  const auto with = [](std::vector<std::string> env, const std::vector<std::string>& command) {
    env.insert(env.begin(), {"-u", "CCACHE_DISABLE"});  // env's options before its settings
    env.insert(env.end(), command.begin(), command.end());
    return env;
  };
  const std::string cmake = fs::canonical(OnPath("cmake")).string();
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(std::to_string(i) + ": " + c.what);
    const Program configured = RunWith({}, with(c.configure, {cmake, "-S", work.Path() + "/project", "-B", build, "-G",
                                                              make ? "Unix Makefiles" : "Ninja"}));
    EXPECT_EQ(times(configured.text), c.configure == underFile || c.configure == closedHome ? 1u : 0u)
        << configured.text;
    const auto before = i > 0 ? fs::last_write_time(object) : fs::file_time_type();
    const Program again = RunWith({}, with(c.build, {cmake, "--build", build}));
    if (i > 0) {
      EXPECT_EQ(fs::last_write_time(object), before) << again.text;
      EXPECT_EQ(again.text.find("Building C object"), std::string::npos) << again.text;
    }
    // A change of both sources is compiled in the build's state, through the
    // cache where it writes, and said once where it cannot.
    work.Add("project/probe.c",
             "int other(void);\nint main(void) { return other() + " + std::to_string(i + 1) + "; }\n");
    work.Add("project/other.c", "int other(void) { return " + std::to_string(i) + "; }\n");
    const size_t held = cached();
    const Program compiled = RunWith({}, with(c.build, {cmake, "--build", build, "-j", "2"}));
    EXPECT_EQ(times(compiled.text), c.said ? 1u : 0u) << compiled.text;
    EXPECT_EQ(RunWith({}, {build + "/probe"}, int(2 * i + 1)).text, "");
    EXPECT_EQ(cached() > held, c.cached) << "the cache's folder held " << held << " files, then " << cached();
  }
}

// scripts/setup over stand-ins for the package tools, first and alone on the
// PATH but for the few tools the script runs: dpkg-query finds installed each
// package it is asked of but those the file "missing" lists, id says the user id the file
// "uid" holds, apt-get writes what it is asked into the file "apt" and
// agrees, and sudo, where there is one, refuses.
class SetupScript : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"bash", "grep", "head", "cut", "cat", "readlink"}) {
      const fs::path found =
          fs::exists(fs::path("/usr/bin") / tool) ? fs::path("/usr/bin") / tool : fs::path("/bin") / tool;
      fs::create_symlink(found, fs::path(bin_.Path()) / tool);
    }
    const std::string at = bin_.Path();
    AddProgram(bin_, "dpkg-query",
               "#!/bin/sh\nshift 2\nmissing=\" $(cat " + ShellQuoted(at + "/missing") +
                   ") \"\nfor p; do\n"
                   "  case \"$missing\" in *\" $p \"*) ;; *) echo \"$p install ok installed\" ;; esac\n"
                   "done\n");
    AddProgram(bin_, "apt-cache", "#!/bin/sh\nexit 0\n");
    AddProgram(bin_, "id", "#!/bin/sh\ncat " + ShellQuoted(at + "/uid") + "\n");
    AddProgram(bin_, "apt-get", "#!/bin/sh\necho \"$@\" >>" + ShellQuoted(at + "/apt") + "\n");
  }
  Program Run(const std::string& uid, const std::string& missing, bool sudo, bool game) {
    bin_.Add("uid", uid + "\n");
    bin_.Add("missing", missing);
    bin_.Add("apt", "");
    if (sudo)
      AddProgram(bin_, "sudo", "#!/bin/sh\necho 'sudo: a password is required' >&2\nexit 1\n");
    else
      fs::remove(bin_.Path() + "/sudo");
    std::vector<std::string> args = {"PATH=" + bin_.Path(), (SourceTree() / "scripts/setup").string()};
    if (game) args.push_back("--game");
    return StartProgram("/usr/bin/env", args);
  }

  TempDisc bin_;
};

// Where it cannot install, it names what is missing with the one command
// root runs, and fails; but for a build of the game program alone, which
// goes on when only the tests' packages are missing, saying so. Root
// installs.
TEST_F(SetupScript, WhatItCannotInstallIsNamedWithRootsCommand) {
  const std::string plain = "setup: missing strace, which it cannot install: not root, and there is no sudo\n";
  const std::string command = "setup: root installs them with: apt-get install -y strace\n";
  const struct {
    const char* what;
    const char* uid;
    std::string missing;
    bool sudo, game;
    int code;
    std::string said, apt;
  } kCases[] = {
      {"the tests' package, for the game", "1000", "strace", false, true, 0,
       plain + command +
           "setup: the game program needs none of them; the tests will lack them (scripts/test needs them)\n",
       ""},
      {"the tests' package, for the tests", "1000", "strace", false, false, 1, plain + command, ""},
      {"the game's package, sudo refusing", "1000", "strace libpng-dev", true, true, 1,
       "sudo: a password is required\n"
       "setup: missing libpng-dev strace, which it cannot install: sudo or apt-get refused\n"
       "setup: root installs them with: apt-get install -y libpng-dev strace\n"
       "setup: the game program cannot be built without libpng-dev\n",
       ""},
      {"root", "0", "strace", false, false, 0, "setup: installing strace\n",
       "update -q\ninstall -y -q --no-install-recommends strace\n"},
      {"nothing missing", "1000", "", false, false, 0, "", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Program run = Run(c.uid, c.missing, c.sudo, c.game);
    EXPECT_EQ(Wait(run, std::chrono::seconds(60)), c.code) << run.text;
    EXPECT_EQ(run.text, c.said);
    std::ifstream apt(bin_.Path() + "/apt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(apt), std::istreambuf_iterator<char>()), c.apt);
  }
}

// A build folder of two stand-in test programs, one of whose tests skips
// (said once for each repeat, as the test main does, with a folder of the
// repeat's own, beside GoogleTest's own summary of the skips), for
// scripts/shuffled-tests.
class ShuffledTestsScript : public testing::Test {
 protected:
  void SetUp() override {
    AddProgram(build_, "test_skips",
               "#!/bin/sh\n"
               "for i in 1 2 3; do\n"
               "  echo \"[  SKIPPED ] Closed.Folder: the temporary folder $i is closed to other users\"\n"
               "  echo '[  SKIPPED ] 1 test, listed below:'\n"
               "  echo '[  SKIPPED ] Closed.Folder'\n"
               "done\n");
    AddProgram(build_, "test_plain", "#!/bin/sh\necho '[  PASSED  ] 1 test.'\n");
    build_.Add("CTestTestfile.cmake", "add_test(skips " + CMakeQuoted(build_.Path() + "/test_skips") +
                                          " \"--gtest_brief=1\")\nadd_test(plain " +
                                          CMakeQuoted(build_.Path() + "/test_plain") + " \"--gtest_brief=1\")\n");
  }
  Program Run(const std::vector<std::string>& env) { return Run(env, build_.Path()); }
  Program Run(const std::vector<std::string>& env, const std::string& build) {
    std::vector<std::string> command = {"-u", "BRASH_SEED", "-u", "BRASH_JOBS"};
    command.insert(command.end(), env.begin(), env.end());
    cpu_set_t ours;
    if (sched_getaffinity(0, sizeof ours, &ours) != 0) ADD_FAILURE() << "no affinity";
    int first = 0;
    while (first < CPU_SETSIZE - 1 && !CPU_ISSET(first, &ours)) ++first;
    // Held to one core, as a run under taskset is.
    command.insert(command.end(),
                   {"taskset", "-c", std::to_string(first), (SourceTree() / "scripts/shuffled-tests").string(), build});
    return RunWith(command, {});
  }

  TempDisc build_;
};

// As many entries at once as the cores the process may use, not the
// machine's, or BRASH_JOBS, said in the first line; a passing entry's skipped
// tests are named under its line, each once with its first reason.
TEST_F(ShuffledTestsScript, RunsAnEntryForEachCoreItMayUseAndNamesEachSkipWithItsReason) {
  const struct {
    std::vector<std::string> env;
    const char* said;
  } cases[] = {
      {{}, "1 entry at once (the cores it may use; BRASH_JOBS=N runs N)"},
      {{"BRASH_JOBS=3"}, "3 entries at once (BRASH_JOBS=3)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    const Program run = Run(c.env);
    const std::vector<std::string> lines = LinesOf(run.text);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("shuffled tests: seed ", 0), 0u) << run.text;
    EXPECT_NE(lines[0].find(std::string(", ") + c.said), std::string::npos) << run.text;
    EXPECT_TRUE(std::regex_search(run.text, std::regex("\nskips: passed in [0-9]+ s, 1 test skipped:\n"
                                                       "  Closed.Folder: the temporary folder 1 is closed to other "
                                                       "users\n[^ ]")))
        << run.text;
    EXPECT_TRUE(std::regex_search(run.text, std::regex("\nplain: passed in [0-9]+ s\n"))) << run.text;
  }
}

// The entries' temporary folders, and the checkout as they see it (a link to
// the one the build was configured from), lie under a path that holds a
// space, an apostrophe and a letter beyond ASCII, so that a test that writes
// a path into a command unquoted, or quoted by hand, fails there.
TEST_F(ShuffledTestsScript, TheTestsSeeTheirFolderAndTheCheckoutUnderAPathWithASpaceAnApostropheAndAnyLetter) {
  TempDisc checkout;
  AddProgram(build_, "test_where",
             "#!/bin/sh\necho \"[  SKIPPED ] Where.Run: in $TMPDIR, the checkout $BRASH_SOURCE_TREE, a link to "
             "$(readlink \"$BRASH_SOURCE_TREE\")\"\n");
  build_.Add("CTestTestfile.cmake", "add_test(where " + CMakeQuoted(build_.Path() + "/test_where") + ")\n");
  build_.Add("CMakeCache.txt", "CMAKE_HOME_DIRECTORY:INTERNAL=" + checkout.Path() + "\n");
  const Program run = Run({"BRASH_JOBS=1"});
  std::smatch where;
  ASSERT_TRUE(std::regex_search(run.text, where,
                                std::regex("\n  Where.Run: in ([^\n]*), the checkout ([^\n]*), a link to ([^\n]*)\n")))
      << run.text;
  for (const std::string held : {" ", "'", "ü"}) {
    EXPECT_NE(where[1].str().find(held), std::string::npos) << where[1];
    EXPECT_NE(where[2].str().find(held), std::string::npos) << where[2];
  }
  EXPECT_EQ(where[3].str(), checkout.Path());
}

// Run by root, the entries run as a user other than root, which the first
// line names: a test that only root passes is seen there. A folder closed to
// other users on the way to the build, as root's home is to a checkout there,
// is passed through in the stage's own view, and stays closed.
TEST_F(ShuffledTestsScript, RunByRootItRunsTheEntriesAsAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "only root runs the entries as another user";
  const std::string build = build_.Path() + "/closed/build";
  AddProgram(build_, "closed/build/test_who", "#!/bin/sh\necho \"[  SKIPPED ] Who.Runs: as the user id $(id -u)\"\n");
  build_.Add("closed/build/CTestTestfile.cmake",
             "add_test(who " + CMakeQuoted(build + "/test_who") + " \"--gtest_brief=1\")\n");
  for (const char* path : {"", "closed/build", "closed/build/test_who"}) build_.SetMode(path, 0755);
  build_.SetMode("closed", 0700);
  const Program run = Run({"BRASH_JOBS=1"}, build);
  struct stat closed {};
  ASSERT_EQ(stat((build_.Path() + "/closed").c_str(), &closed), 0);
  EXPECT_EQ(closed.st_mode & 07777, 0700u);
  const std::vector<std::string> lines = LinesOf(run.text);
  ASSERT_FALSE(lines.empty());
  std::smatch user;
  // Only a machine that makes no mount namespace (a container without the right) leaves the closed folder closed.
  if (std::regex_search(lines[0], user, std::regex(", as root: (.*no mount namespace.*)$"))) GTEST_SKIP() << user[1];
  ASSERT_TRUE(std::regex_search(lines[0], user, std::regex(", as the user id ([0-9]+), not root$"))) << run.text;
  EXPECT_NE(user[1], "0");
  EXPECT_NE(run.text.find("\n  Who.Runs: as the user id " + user[1].str() + "\n"), std::string::npos) << run.text;
}

}  // namespace

}  // namespace scripts_test
