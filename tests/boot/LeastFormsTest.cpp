// scripts/least-forms, run on a small checkout of its own: it lists the
// functions of the sources that stand in their least form, and nothing a
// document shows as an example.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/fixtures/Quoted.h"
#include "tests/fixtures/SourceTree.h"
#include "tests/fixtures/TempDisc.h"

namespace least_forms_test {

namespace {

namespace fs = std::filesystem;

struct ScriptRun {
  int code = -1;
  std::string out;  // stdout and stderr
};

ScriptRun RunIn(const std::string& dir, const std::string& command) {
  ScriptRun run;
  std::FILE* p = popen(("cd " + ShellQuoted(dir) + " && " + command + " 2>&1").c_str(), "r");
  if (!p) return run;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), p)) > 0) run.out.append(buffer.data(), n);
  const int status = pclose(p);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// A checkout holding the script, a source with one marker, and documents and a
// test that quote the marker.
class LeastForms : public testing::Test {
 protected:
  void SetUp() override {
    tree_.Add("scripts/least-forms", ReadSourceFile("scripts/least-forms"));
    fs::permissions(tree_.Path() + "/scripts/least-forms", fs::perms::owner_all);
    // The helpers every script of the tree sources.
    for (const char* lib : {"scripts/lib/stopping.bash", "scripts/lib/stopping.py"})
      tree_.Add(lib, ReadSourceFile(lib));
    tree_.Add("game/Mission.cpp", "void Mission_Run() {\n  LEAST_FORM(\"Mission_Run\");\n}\n");
    tree_.Add("CONTRIBUTING.md", "A function is marked `LEAST_FORM(\"name\")` until it is built.\n");
    tree_.Add("notes/plan.txt", "LEAST_FORM marks what is left.\n");
    tree_.Add("tests/boot/FormsTest.cpp", "const char* k = \"LEAST_FORM(kName)\";\nLEAST_FORM(\"Example\");\n");
  }

  ScriptRun List() {
    const ScriptRun added = RunIn(tree_.Path(), "git init -q . && git add -A");
    EXPECT_EQ(added.code, 0) << added.out;
    return RunIn(tree_.Path(), "scripts/least-forms");
  }

  TempDisc tree_;
};

TEST_F(LeastForms, ListsTheSourcesMarkersAndNoDocumentsExample) {
  const ScriptRun run = List();
  EXPECT_EQ(run.code, 0) << run.out;
  EXPECT_EQ(run.out, "Mission_Run\tgame/Mission.cpp:2\n");
}

// An empty list is said, so that it does not read as a script that failed.
TEST_F(LeastForms, NoneLeftIsSaid) {
  fs::remove(tree_.Path() + "/game/Mission.cpp");
  const ScriptRun run = List();
  EXPECT_EQ(run.code, 0) << run.out;
  EXPECT_EQ(run.out, "least-forms: none left\n");
}

TEST_F(LeastForms, AMarkerWithoutANameInASourceFails) {
  tree_.Add("game/Hub.h", "#define HUB_LATER LEAST_FORM(kHubName)\n");
  const ScriptRun run = List();
  EXPECT_EQ(run.code, 1) << run.out;
  EXPECT_NE(run.out.find("game/Hub.h:1:"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("plan.txt"), std::string::npos) << run.out;
}

// A user's git settings change nothing the scripts read: what git warns of
// as it succeeds (a deprecated key, GIT_TRACE=1) is no part of its answer,
// nor how the user has it print (colours, columns, quoted names).
TEST_F(LeastForms, TheUsersGitSettingsChangeNothing) {
  tree_.Add("scripts/format", ReadSourceFile("scripts/format"));
  fs::permissions(tree_.Path() + "/scripts/format", fs::perms::owner_all);
  tree_.Add(".clang-format", ReadSourceFile(".clang-format"));
  tree_.Add("game/B\xc3\xbcro.cpp", "void Buero() {\n  LEAST_FORM(\"Buero\");\n}\n");
  TempDisc home;
  home.Add(".gitconfig",
           "[core]\n\tfsyncObjectFiles = true\n\tquotePath = true\n[color]\n\tui = always\n"
           "[grep]\n\tcolumn = true\n\tlineNumber = true\n");
  const std::string user =
      "env -u GIT_CONFIG_GLOBAL -u GIT_CONFIG_NOSYSTEM HOME=" + ShellQuoted(home.Path()) + " GIT_TRACE=1 ";
  const ScriptRun added = RunIn(tree_.Path(), "git init -q . && git add -A");
  ASSERT_EQ(added.code, 0) << added.out;
  const ScriptRun listed = RunIn(tree_.Path(), "{ " + user + "scripts/least-forms 2>/dev/null; }");
  EXPECT_EQ(listed.code, 0) << listed.out;
  EXPECT_EQ(listed.out, "Buero\tgame/B\xc3\xbcro.cpp:2\nMission_Run\tgame/Mission.cpp:2\n");
  const ScriptRun plain = RunIn(tree_.Path(), "scripts/format --check");
  const ScriptRun checked = RunIn(tree_.Path(), "{ " + user + "scripts/format --check 2>/dev/null; }");
  EXPECT_EQ(checked.code, plain.code) << checked.out;
  EXPECT_EQ(checked.out, plain.out);
  const ScriptRun said = RunIn(tree_.Path(), user + "scripts/least-forms");
  EXPECT_NE(said.out.find("trace: "), std::string::npos) << "git was heard as the user has it:\n" << said.out;
}

// Where git cannot read the checkout (a copy without .git, another user's
// clone, a copy inside another checkout), the scripts that read the tracked
// sources say git's reason and fail, rather than pass a tree unread. git looks
// for no checkout above the fixture's folder, wherever the temporary folder
// stands (inside a checkout, TMPDIR=tmp scripts/test, a copy without .git
// would be a copy inside another checkout).
TEST_F(LeastForms, WhereGitCannotReadTheCheckoutTheScriptsSayWhyAndFail) {
  for (const char* script : {"scripts/format", "scripts/folder-circles"}) {
    tree_.Add(script, ReadSourceFile(script));
    fs::permissions(tree_.Path() + "/" + script, fs::perms::owner_all);
  }
  const struct {
    const char* what;
    const char* made;  // what makes the checkout so, in the folder of the fixture
    const char* at;    // where the checkout then lies in it
    const char* said;
  } kCases[] = {
      {"a copy without .git", "true", ".", "not a git repository"},
      {"a copy inside another checkout", "git init -q . && mkdir copy && cp -r scripts game copy/", "copy",
       "is not a git checkout of its own (git reads "},
      {"another user's clone", "git init -q . && chown -R 4321:4321 .", ".", "dubious ownership"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    if (std::string(c.what) == "another user's clone" && geteuid() != 0) continue;  // only root gives it away
    fs::remove_all(tree_.Path() + "/.git");
    const ScriptRun made = RunIn(tree_.Path(), c.made);
    ASSERT_EQ(made.code, 0) << made.out;
    for (const char* command : {"scripts/least-forms", "scripts/format --check", "scripts/folder-circles"}) {
      SCOPED_TRACE(command);
      const ScriptRun run = RunIn(
          tree_.Path() + "/" + c.at,
          "GIT_CEILING_DIRECTORIES=" + ShellQuoted(fs::path(tree_.Path()).parent_path().string()) + " " + command);
      EXPECT_EQ(run.code, 1) << run.out;
      EXPECT_NE(run.out.find(c.said), std::string::npos) << run.out;
      EXPECT_EQ(run.out.find("none left"), std::string::npos) << run.out;
    }
  }
}

// A temporary folder inside the checkout (TMPDIR=tmp scripts/test, or below a
// folder git tracks) holds no source of the program: what a test made there,
// whatever its name, closes no circle between folders and is not listed.
TEST_F(LeastForms, WhatTheTestsMakeInATemporaryFolderInsideTheCheckoutIsNoSource) {
  tree_.Add("scripts/folder-circles", ReadSourceFile("scripts/folder-circles"));
  fs::permissions(tree_.Path() + "/scripts/folder-circles", fs::perms::owner_all);
  tree_.Add("core/Core.cpp", "#include \"game/Mission.h\"\n");
  tree_.Add("game/Mission.h", "#pragma once\n");
  const ScriptRun added = RunIn(tree_.Path(), "git init -q . && git add -A");
  ASSERT_EQ(added.code, 0) << added.out;
  for (const char* temp : {"tmp", "game/tmp"}) {
    SCOPED_TRACE(temp);
    tree_.Add(std::string(temp) + "/test_boot-1/Made.cpp", "#include \"core/Core.h\"\n");
    tree_.Add(std::string(temp) + "/test_boot-1/\xff.cpp", "#include \"core/Core.h\"\n");
    const ScriptRun run =
        RunIn(tree_.Path(), "TMPDIR=" + ShellQuoted(tree_.Path() + "/" + temp) + " scripts/folder-circles");
    EXPECT_EQ(run.code, 0) << run.out;
    EXPECT_NE(run.out.find("no circle between folders"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("tmp"), std::string::npos) << run.out;
    fs::remove_all(tree_.Path() + "/" + temp);
  }
}

// A clone holds the checkout's bytes whatever its user's git settings: under
// core.autocrlf=true (and core.eol=crlf) no text file gains a carriage
// return (every script would fail at its first line) and no binary file is
// converted. Each file of the clone is hashed as it lies, unfiltered, against
// what the history holds.
TEST(Clone, HoldsTheCheckoutsBytesWhateverTheClonersLineEndSettings) {
  // The checkout may be another user's (the shuffled stage runs the tests as a
  // user of no account): git is told to read it all the same.
  TempDisc work;
  work.Add("gitconfig", "[safe]\n\tdirectory = *\n");
  const std::string git = "GIT_CONFIG_GLOBAL=" + ShellQuoted(work.Path() + "/gitconfig") + " git ";
  const std::string checkout = SourceTree().string();
  const ScriptRun tracked = RunIn(checkout, git + "rev-parse --verify -q HEAD");
  if (tracked.code != 0) GTEST_SKIP() << "git cannot read the checkout's history: " << tracked.out;
  const ScriptRun cloned =
      RunIn(work.Path(), git + "clone -q -c core.autocrlf=true -c core.eol=crlf " + ShellQuoted(checkout) + " clone");
  ASSERT_EQ(cloned.code, 0) << cloned.out;
  const ScriptRun differ = RunIn(work.Path() + "/clone",
                                 "git -c core.quotePath=false ls-files -s >../index && cut -f2- ../index >../paths && "
                                 "git hash-object --no-filters --stdin-paths <../paths | paste - ../index | "
                                 "awk -F '\\t' '{ split($2, m, \" \"); if ($1 != m[2]) print $3 }'");
  EXPECT_EQ(differ.code, 0) << differ.out;
  EXPECT_EQ(differ.out, "") << "files whose bytes the clone changed";
}

}  // namespace

}  // namespace least_forms_test
