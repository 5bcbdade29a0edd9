// Every tool's command line: --help, and inputs it refuses with one line and
// exit status 2, leaving nothing behind in the output's folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fixtures/TempDisc.h"
#include "tests/tools/ToolRun.h"

namespace tool_commands_test {

namespace {

const char* const kTools[] = {"aimapbake", "animbake",  "citybake",  "crcname",    "fontbake", "meshbake",
                              "moviebake", "shapebake", "soundbank", "streambake", "texbake",  "tplbake"};

TEST(ToolCommands, EveryToolSaysHowToUseIt) {
  for (const char* tool : kTools) {
    const ToolResult r = RunTool(tool, {"--help"});
    EXPECT_EQ(r.code, 0) << tool;
    EXPECT_EQ(r.text.rfind(std::string("usage: ") + tool, 0), 0u) << tool << ": " << r.text;
    const ToolResult bare = RunTool(tool, {});
    EXPECT_EQ(bare.code, 2) << tool;
    EXPECT_NE(bare.text.find("usage: "), std::string::npos) << tool;
  }
}

TEST(ToolCommands, BadInputsAreRefusedWithOneLineAndLeaveNoFile) {
  TempDisc dir;
  const std::string d = dir.Path() + "/";
  dir.Add("notpng.png", "hello, not a picture\n");
  ASSERT_TRUE(WriteRgbaPng(d + "good.png", std::vector<u8>(4 * 4 * 4, 200), 4, 4));
  dir.Add("bad.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 7\n");  // a corner past the three positions
  dir.Add("short.obj", "v 0 0 0\nv 1 0\n");
  dir.Add("m.mtl", "");
  dir.Add("bad.city", "instance a 4 at 0 0 0\ncamera b at 0 1 0 target 0 0 0 fov 40\n");
  dir.Add("good.city", "cell A\nplane 1 0 0 0\n");
  dir.Add("missing.manifest", "texture t t.tex\n");
  dir.Add("unknown.manifest", "sprite s good.png\n");
  dir.Add("mixed.manifest", "texture t good.png\nmesh m good.png\n");
  dir.Add("good.manifest", "city good.city\n");
  dir.Add("bad.xml", "<skeleton name=\"s\"><bone");
  dir.Add("map.xml",
          "<cell id=\"0x10000\" min=\"0 0 0\" max=\"1 1 1\">\n<portal a=\"3\" b=\"0\" from=\"0 0 0\" to=\"1 0 "
          "0\"/>\n</cell>\n");
  const std::vector<std::string> before = Listing(dir.Path());

  struct Case {
    const char* tool;
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {"texbake", {"rgba8", d + "notpng.png", d + "out.tex"}, "notpng.png is not a PNG"},
      {"texbake", {"rgba8", d + "absent.png", d + "out.tex"}, "cannot read"},
      {"texbake", {"rgb9", d + "good.png", d + "out.tex"}, "no format rgb9"},
      {"tplbake", {"rgb5a3", d + "good.png", d + "notpng.png", d + "out.tpl"}, "notpng.png is not a PNG"},
      {"meshbake", {d + "bad.obj", d + "m.mtl", "geo", d + "out.geometry", d + "out.mesh"}, "corner 7 out of range"},
      {"citybake", {d + "bad.city", d + "out.wii"}, "line 2: no instance b"},
      {"citybake", {d + "good.city", d + "out.bin"}, "is not a world's dataset"},
      {"citybake", {d + "absent.city", d + "out.wii"}, "cannot read"},
      {"streambake", {d + "missing.manifest", d + "out"}, "missing.manifest:1: cannot read"},
      {"streambake", {d + "unknown.manifest", d + "out"}, "unknown.manifest:1: unknown statement sprite"},
      {"streambake", {"--type", "texture", d + "mixed.manifest", d + "out.wii"}, "another type than texture"},
      {"streambake", {d + "good.manifest", d + "absent/out"}, "cannot write"},
      {"crcname", {"--check", "savegame_message_x", "46D63F85"}, "savegame_message_x hashes to"},
      {"crcname", {"savegame_", "46D63F8G"}, "not a 32-bit hexadecimal value"},
      {"animbake", {d + "bad.xml", d + "out.wii"}, "bad.xml: "},
      {"aimapbake", {d + "map.xml", d + "out"}, "sector reference 3 names no sector"},
      {"aimapbake", {"--cell", "0x20000", d + "bad.xml", d + "out.bin"}, "bad.xml has no cell 0x20000"},
      {"fontbake", {"icons", d + "absent.ddf", "font_button", d + "good.png", d + "out.wii"}, "cannot read"},
      {"fontbake",
       {"icons", d + "absent.ddf", "font_button", d + "good.png", d + "out.wii", "reticle.tex"},
       "not ID=TEXTURE.tex: reticle.tex"},
      {"soundbank", {"bank", d + "absent.xml", d + "out.fev"}, "cannot read"},
      {"shapebake", {d + "bad.obj", d + "out.shape"}, "at least four points, the source has 3"},
      {"shapebake", {d + "notpng.png", d + "out.shape"}, "the source has 0"},
      {"shapebake", {d + "short.obj", d + "out.shape"}, "line 2: a point wants three numbers"},
      {"shapebake", {d + "absent.obj", d + "out.shape"}, "cannot read"},
      {"moviebake", {d + "out.bik", "15", "15", "15", "30"}, "width is \"15\", not from 16 to 1024"},
      {"moviebake", {d + "out.bik", "17", "16", "3", "30"}, "width 17: a movie's width is a multiple of 16"},
      {"moviebake", {d + "out.bik", "128", "96", "999999999", "30"}, "frames is \"999999999\", not from 1 to 1000000"},
      {"moviebake", {d + "out.bik", "128", "96", "15", "0"}, "fps is \"0\", not from 1 to 120"},
      {"moviebake", {d + "out.bik", "128", "96", "15", "30", "hue=x"}, "hue is \"x\", not a number"},
  };
  for (const Case& c : cases) {
    const ToolResult r = RunTool(c.tool, c.args);
    SCOPED_TRACE(std::string(c.tool) + " " + c.args[0] + ": " + r.text);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.text.rfind(std::string(c.tool) + ": ", 0), 0u);
    EXPECT_EQ(std::count(r.text.begin(), r.text.end(), '\n'), 1);
    EXPECT_NE(r.text.find(c.says), std::string::npos);
    EXPECT_EQ(Listing(dir.Path()), before) << "an output or a temporary was left behind";
  }
}

}  // namespace

}  // namespace tool_commands_test
