// Every tool's command line: --help, and inputs it refuses with one line and
// exit status 2, leaving nothing behind in the output's folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fixtures/GameProgram.h"
#include "tests/fixtures/SourceTree.h"
#include "tests/fixtures/TempDisc.h"
#include "tests/tools/ToolRun.h"

namespace tool_commands_test {

namespace {

// The tools whose program ToolProgram finds. The usage test below adds romfontbake to this list by
// hand, since its program lies elsewhere. The refusal tests don't read the list but name tools in
// their own tables, so a new tool needs an entry here and cases there.
const char* const kTools[] = {"aimapbake", "animbake",  "citybake",  "crcname",    "fontbake", "meshbake",
                              "moviebake", "shapebake", "soundbank", "streambake", "texbake",  "tplbake"};

// The program of a tool; romfontbake, which the build runs, stands beside the game.
std::string ToolPath(const std::string& tool) {
  return tool == "romfontbake" ? (GameProgram().parent_path() / tool).string() : ToolProgram(tool).string();
}

// What the tool prints on one of its streams alone (1 stdout, 2 stderr), and its status.
ToolResult RunToolStream(const std::string& tool, const std::vector<std::string>& args, int stream) {
  // After -c and its script, sh takes the next word as $0 and the rest as "$@", so the tool's path
  // and arguments arrive whole, whatever spaces or quotes they hold. Redirections apply left to
  // right: for stderr alone, 2>&1 first points stderr at the captured stdout, then stdout is
  // thrown away. In the other order both would be lost.
  std::vector<std::string> command = {"-c", stream == 1 ? "\"$0\" \"$@\" 2>/dev/null" : "\"$0\" \"$@\" 2>&1 >/dev/null",
                                      ToolPath(tool)};
  command.insert(command.end(), args.begin(), args.end());
  Program run = StartProgram("/bin/sh", command);
  const int code = Wait(run, std::chrono::seconds(120));
  return {code, run.text};
}

// Help that was asked for is a result, on stdout with status 0; a command line with no arguments
// is a mistake, so its usage goes to stderr with status 2. Reading one stream at a time is what
// tells the two apart.
TEST(ToolCommands, EveryToolSaysHowToUseIt) {
  std::vector<std::string> tools(std::begin(kTools), std::end(kTools));
  tools.push_back("romfontbake");
  for (const std::string& tool : tools) {
    const ToolResult r = RunToolStream(tool, {"--help"}, 1);
    EXPECT_EQ(r.code, 0) << tool;
    // rfind with position 0 can match only at the very start, so this is a "starts with" check.
    // The bare run below merely has to hold the usage somewhere in its text.
    EXPECT_EQ(r.text.rfind("usage: " + tool, 0), 0u) << tool << ": " << r.text;
    const ToolResult bare = RunToolStream(tool, {}, 2);
    EXPECT_EQ(bare.code, 2) << tool;
    EXPECT_NE(bare.text.find("usage: "), std::string::npos) << tool;
  }
}

// A source a baker cannot read, as its kind or at all, is one line on
// stderr and status 2, whichever baker it is.
TEST(ToolCommands, EveryBakerRefusesASourceItCannotRead) {
  TempDisc dir;
  const std::string d = dir.Path() + "/";
  const std::string font = ReadFileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
  dir.Add("empty.ttf", "");
  dir.Add("text.ttf", "not a font\n");
  // Half of a real font: it begins as a font does, with the directory of its tables, but what lay
  // in the second half is gone. This gets past a check of the first bytes, which text.ttf does
  // not.
  dir.Add("cut.ttf", font.substr(0, font.size() / 2));
  dir.Add("glyphs.ttf", DamagedGlyphsFont());
  // Adding a file inside it makes "folder" a path that exists but has no bytes to read as a file.
  // It fails at another step than `absent`, where there is nothing to open.
  dir.Add("folder/x", "");
  const std::string absent = d + "absent", folder = d + "folder";
  struct Case {
    const char* tool;
    std::vector<std::string> args;
  } cases[] = {
      {"aimapbake", {absent, d + "out"}},
      {"aimapbake", {"--cell", "0x10000", folder, d + "out"}},
      {"animbake", {absent, d + "out"}},
      {"citybake", {folder, d + "out.wii"}},
      {"fontbake", {"text", absent, d + "out"}},
      {"fontbake",
       {"icons", (SourceTree() / "disc/global/scripts/wii.ddf").string(), "font_button", d + "text.ttf", d + "out"}},
      {"meshbake", {absent, absent, "geo", d + "out.geometry", d + "out.mesh"}},
      {"shapebake", {folder, d + "out"}},
      {"soundbank", {"bank", absent, d + "out"}},
      {"soundbank", {"vo", folder, d + "out"}},
      {"streambake", {absent, d + "out"}},
      {"streambake", {"--type", "texture", folder, d + "out"}},
      {"texbake", {"rgba8", absent, d + "out"}},
      {"tplbake", {"rgb5a3", folder, d + "out"}},
      {"romfontbake", {absent, d + "out"}},
      {"romfontbake", {folder, d + "out"}},
      {"romfontbake", {d + "empty.ttf", d + "out"}},
      {"romfontbake", {d + "text.ttf", d + "out"}},
      {"romfontbake", {d + "cut.ttf", d + "out"}},
      {"romfontbake", {d + "glyphs.ttf", d + "out"}},
  };
  // Taken once the sources are in place and before the first tool runs, so a name beyond these can
  // only have come from a tool. Sources added after this line would make every case fail.
  const std::vector<std::string> before = Listing(dir.Path());
  for (const Case& c : cases) {
    const ToolResult r = RunToolStream(c.tool, c.args, 2);
    // The trace reads the first two arguments, so each case in the table needs at least two.
    SCOPED_TRACE(std::string(c.tool) + " " + c.args[0] + " " + c.args[1] + ": " + r.text);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.text.rfind(std::string(c.tool) + ": ", 0), 0u);
    // Together with the prefix above, exactly one newline means the whole of stderr is the tool's
    // own message, with no usage text or library warning around it.
    EXPECT_EQ(std::count(r.text.begin(), r.text.end(), '\n'), 1);
    // The listing is never taken anew, so one file left behind also fails the cases after it; the
    // first failure names the tool at fault.
    EXPECT_EQ(Listing(dir.Path()), before) << "an output or a temporary was left behind";
  }
}

// A word that reads as an option where a baker takes none is a slip: it is
// refused with one line and status 2, and nothing is written (meshbake once
// took it for its skin output and wrote a file of that name).
TEST(ToolCommands, EveryToolRefusesAnOptionItDoesNotTake) {
  // No tool knows this word, and it starts with dashes, so it can't pass for a file name or a
  // number.
  const std::string o = "--frobnicate";
  TempDisc dir;
  for (const auto& [name, text] : {std::pair{"tri.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"},
                                   {"m.mtl", ""},
                                   {"w.city", "cell A\nplane 1 0 0 0\n"},
                                   {"w.stream", "city w.city\n"}})
    dir.Add(name, text);
  const std::string d = dir.Path() + "/";
  const std::vector<std::string> before = Listing(dir.Path());
  // The option stands in turn last, first, between the paths and in the place of a source or an
  // output. Some sources named here, such as map.xml, a.xml, a.png and bank.xml, are not in the
  // folder: those commands must be refused for the option before the source is opened, or the
  // message would be about reading it.
  const std::vector<RefusedCommand> cases = {
      {"meshbake", {d + "tri.obj", d + "m.mtl", "geo", d + "out.geometry", d + "out.mesh", o}, ""},
      {"meshbake", {d + "tri.obj", d + "m.mtl", "geo", d + "out.geometry", o, d + "out.mesh"}, ""},
      {"citybake", {d + "w.city", d + "out.wii", o}, ""},
      {"citybake", {o, d + "w.city", d + "out.wii"}, ""},
      {"streambake", {d + "w.stream", o}, ""},
      {"streambake", {"--type", "cell", d + "w.stream", o, d + "out.wii"}, ""},
      {"aimapbake", {"--cell", "0x10000", d + "map.xml", o, d + "out"}, ""},
      {"aimapbake", {d + "map.xml", "-x"}, ""},
      {"animbake", {d + "a.xml", o}, ""},
      {"shapebake", {d + "tri.obj", o}, ""},
      {"texbake", {"rgba8", o, d + "out.tex"}, ""},
      {"tplbake", {"rgb5a3", d + "a.png", o, d + "out.tpl"}, ""},
      {"soundbank", {"bank", d + "bank.xml", o}, ""},
      {"fontbake", {"text", o, d + "out"}, ""},
      {"moviebake", {d + "out.bik", "16", "16", "1", "30", o}, ""},
      {"crcname", {"--check", o, "0x1234"}, ""},
  };
  // Each case is copied so that its empty expected text can be filled in. It names the option the
  // command was given: {"aimapbake", {map.xml, "-x"}} expects "aimapbake: takes no option -x", and
  // the others expect --frobnicate wherever it stands.
  for (RefusedCommand c : cases) {
    c.says = c.tool + std::string(": takes no option ") + (c.args.back() == "-x" ? "-x" : o);
    ExpectRefused({c}, dir.Path(), before);
  }
  // romfontbake is run through RunToolStream, whose ToolPath knows to look beside the game. Here
  // the option takes the place of the font.
  const ToolResult rom = RunToolStream("romfontbake", {o, d + "out"}, 2);
  EXPECT_EQ(rom.code, 2);
  EXPECT_EQ(rom.text.rfind("romfontbake: takes no option " + o, 0), 0u) << rom.text;
  EXPECT_EQ(Listing(dir.Path()), before);
}

// Each source is meant to be wrong in one way, with the rest of its command good, so that the
// expected words prove which check refused it.
TEST(ToolCommands, BadInputsAreRefusedWithOneLineAndLeaveNoFile) {
  TempDisc dir;
  const std::string d = dir.Path() + "/";
  dir.Add("notpng.png", "hello, not a picture\n");
  // Four by four texels of four bytes, all 200. Being a readable picture, it leaves the format
  // word, or another argument, as the only thing to refuse.
  ASSERT_TRUE(WriteRgbaPng(d + "good.png", std::vector<u8>(4 * 4 * 4, 200), 4, 4));
  // It serves two tools: meshbake refuses the face's corner 7, while shapebake is expected to
  // complain only of the number of points, three where it wants four.
  dir.Add("bad.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 7\n");  // a corner past the three positions
  dir.Add("short.obj", "v 0 0 0\nv 1 0\n");
  // Four points, enough for shapebake's count, but all at z 0, so they enclose no volume and the
  // later check on the plane is the one reached.
  dir.Add("flat.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\n");
  dir.Add("m.mtl", "");
  dir.Add("bad.city", "instance a 4 at 0 0 0\ncamera b at 0 1 0 target 0 0 0 fov 40\n");
  dir.Add("good.city", "cell A\nplane 1 0 0 0\n");
  // t.tex is never added, so the manifest itself reads well and the fault is reported at the line
  // that names the file.
  dir.Add("missing.manifest", "texture t t.tex\n");
  dir.Add("unknown.manifest", "sprite s good.png\n");
  // The same text as good.manifest. This one is refused because --type texture doesn't admit a
  // city; the good one gets as far as its output, whose folder is absent.
  dir.Add("mixed.manifest", "city good.city\n");
  dir.Add("good.manifest", "city good.city\n");
  // This ends inside a tag, so the XML itself is broken. The cut sources below end after a whole
  // tag with an outer element still open, and must be refused too, not baked as far as they go.
  dir.Add("bad.xml", "<skeleton name=\"s\"><bone");
  // Sound XML, but its outer element is not one aimapbake takes.
  dir.Add("skeleton.xml", "<skeleton name=\"s\"><bone/></skeleton>\n");
  // Sources cut short between two of their elements.
  dir.Add("cutanim.xml", "<animbake>\n<skeleton name=\"s\"><bone type=\"root\"/></skeleton>\n");
  dir.Add("cutmap.xml", "<aimap>\n<cell id=\"0x10000\" min=\"0 0 0\" max=\"1 1 1\"/>\n");
  // A real sound, so that the bank and voice-over cases are refused for their cut ends or the
  // pitch and not for a sample that can't be read.
  dir.Add("a.wav", SmallWav());
  dir.Add("cutbank.xml", "<bank>\n<group name=\"g\">\n<event name=\"e\" id=\"1\" stream=\"a.wav\"/>\n");
  dir.Add("cutvo.xml", "<voiceover>\n<line file=\"a.wav\"/>\n");
  dir.Add("cut.ddf", "<descriptors>\n<font name=\"font_button\" texture=\"t\">\n<char id=\"1\" st=\"0 1 0 1\"/>");
  // The cell holds no sector at all, so the portal's reference to sector 3 has nothing to name.
  dir.Add("map.xml",
          "<cell id=\"0x10000\" min=\"0 0 0\" max=\"1 1 1\">\n<portal a=\"3\" b=\"0\" from=\"0 0 0\" to=\"1 0 "
          "0\"/>\n</cell>\n");
  dir.Add("pitch.xml",
          "<bank>\n<group name=\"g\">\n<event name=\"e\" id=\"1\" pitch=\"9\"><sample file=\"a.wav\"/></event>\n"
          "</group>\n</bank>\n");
  dir.Add("map2.xml", "<cell id=\"0x10000\" min=\"0 0 0\" max=\"1 1 1\"/>\n");
  const std::vector<std::string> before = Listing(dir.Path());

  // The expected texts are fragments, without the tool's name. Some cases fix the order of checks:
  // the reticle.tex one names an absent .ddf, yet must be refused for the malformed argument, and
  // the 15 by 15 movie is refused for its width first. Width 17 lies within 16 to 1024 but is no
  // multiple of 16, so it needs a message of its own.
  ExpectRefused(
      {
          {"texbake", {"rgba8", d + "notpng.png", d + "out.tex"}, "notpng.png is not a PNG"},
          {"texbake", {"rgba8", d + "absent.png", d + "out.tex"}, "cannot read"},
          {"texbake", {"rgb9", d + "good.png", d + "out.tex"}, "no format rgb9"},
          {"tplbake", {"rgb5a3", d + "good.png", d + "notpng.png", d + "out.tpl"}, "notpng.png is not a PNG"},
          {"meshbake",
           {d + "bad.obj", d + "m.mtl", "geo", d + "out.geometry", d + "out.mesh"},
           "corner 7 out of range"},
          {"citybake", {d + "bad.city", d + "out.wii"}, "line 2: no instance b"},
          {"citybake", {d + "good.city", d + "out.bin"}, "is not a world's dataset"},
          {"citybake", {d + "absent.city", d + "out.wii"}, "cannot read"},
          {"streambake", {d + "missing.manifest", d + "out"}, "missing.manifest: line 1: cannot read"},
          {"streambake", {d + "unknown.manifest", d + "out"}, "unknown.manifest: line 1: unknown statement sprite"},
          {"streambake", {"--type", "texture", d + "mixed.manifest", d + "out.wii"}, "another type than texture"},
          {"streambake", {d + "good.manifest", d + "absent/out"}, "cannot write"},
          {"crcname", {"--check", "savegame_message_x", "46D63F85"}, "savegame_message_x hashes to"},
          {"crcname", {"savegame_", "46D63F8G"}, "HEX is \"46D63F8G\", a hexadecimal number with text after it"},
          {"animbake", {d + "bad.xml", d + "out.wii"}, "bad.xml: "},
          {"aimapbake", {d + "map.xml", d + "out"}, "sector reference 3 names no sector"},
          {"aimapbake",
           {"--cell", "0x20000", d + "skeleton.xml", d + "out.bin"},
           "skeleton.xml: line 1: unknown element <skeleton>"},
          {"aimapbake", {"--cell", "0x20000", d + "map2.xml", d + "out.bin"}, "map2.xml has no cell 0x20000"},
          {"fontbake", {"icons", d + "absent.ddf", "font_button", d + "good.png", d + "out.wii"}, "cannot read"},
          {"fontbake",
           {"icons", d + "cut.ddf", "font_button", d + "good.png", d + "out.wii"},
           "cut.ddf: line 3: the source ends inside an element"},
          {"animbake", {d + "cutanim.xml", d + "out.wii"}, "cutanim.xml: line 2: the source ends inside an element"},
          {"aimapbake", {d + "cutmap.xml", d + "out"}, "cutmap.xml: line 2: the source ends inside an element"},
          {"soundbank", {"bank", d + "cutbank.xml", d + "out.fev"}, "cutbank.xml: line 3: the source ends inside"},
          {"soundbank", {"vo", d + "cutvo.xml", d + "out.wii"}, "cutvo.xml: line 2: the source ends inside an element"},
          {"fontbake",
           {"icons", d + "absent.ddf", "font_button", d + "good.png", d + "out.wii", "reticle.tex"},
           "not ID=TEXTURE.tex: reticle.tex"},
          {"soundbank", {"bank", d + "absent.xml", d + "out.fev"}, "cannot read " + d + "absent.xml: No such file"},
          {"soundbank", {"bank", d + "pitch.xml", d + "out.fev"}, "pitch.xml: line 3: event pitch is not from -4 to 4"},
          {"shapebake", {d + "bad.obj", d + "out.shape"}, "at least four points, the source has 3"},
          {"shapebake", {d + "notpng.png", d + "out.shape"}, "the source has 0"},
          {"shapebake", {d + "short.obj", d + "out.shape"}, "line 2: v wants three numbers"},
          {"shapebake", {d + "absent.obj", d + "out.shape"}, "cannot read"},
          {"shapebake", {d + "flat.obj", d + "out.shape"}, "flat.obj: the points lie on one plane"},
          {"moviebake", {d + "out.bik", "15", "15", "15", "30"}, "width is \"15\", not from 16 to 1024"},
          {"moviebake", {d + "out.bik", "17", "16", "3", "30"}, "width 17: a movie's width is a multiple of 16"},
          {"moviebake",
           {d + "out.bik", "128", "96", "999999999", "30"},
           "frames is \"999999999\", not from 1 to 1000000"},
          {"moviebake", {d + "out.bik", "128", "96", "15", "0"}, "fps is \"0\", not from 1 to 120"},
          {"moviebake", {d + "out.bik", "128", "96", "15", "30", "hue=x"}, "hue is \"x\", not a number"},
      },
      dir.Path(), before);
}

// An empty source, or a word where a number stands, is refused naming the
// file (and the line), and what stood at the output stays as it was.
TEST(ToolCommands, EmptySourcesAndWordsForNumbersAreRefusedAndTheOutputKept) {
  TempDisc dir;
  const std::string d = dir.Path() + "/";
  dir.Add("empty", "");
  // Only white space, yet it has bytes: a check of the file's size alone would let it through,
  // while the expected message is the same as for no bytes at all.
  dir.Add("blank", " \n\t\n");
  dir.Add("out", "as it was");
  const std::string map = "<cell id=\"0x10000\" min=\"0 0 0\" max=\"9 9 9\">\n<sector floor=\"";
  const std::string corners = "<corner x=\"0\" z=\"0\"/><corner x=\"1\" z=\"0\"/>\n";
  dir.Add("x.xml", map + "0\" ceiling=\"4\">\n" + corners + "<corner x=\"abc\" z=\"1\"/></sector></cell>\n");
  dir.Add("floor.xml", map + "zero\" ceiling=\"4\">" + corners + "<corner x=\"0\" z=\"1\"/></sector></cell>\n");
  // "4x" begins as a number. A reader that stopped at the first odd character would take it as 4,
  // so it has a message different from a plain word's.
  dir.Add("ceiling.xml", map + "0\" ceiling=\"4x\">" + corners + "<corner x=\"0\" z=\"1\"/></sector></cell>\n");
  dir.Add("pos.xml", "<skeleton name=\"s\">\n<bone type=\"root\" pos=\"0 zero 0\"/>\n</skeleton>\n");
  // A bone line with no number here and with two in the next file; both get the same message,
  // since the line takes exactly one.
  dir.Add("bone.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nbone\nf 1 2 3\n");
  dir.Add("bones.obj", "v 0 0 0\nv 1 0 0\nbone 1 2\nv 0 1 0\nf 1 2 3\n");
  dir.Add("m.mtl", "newmtl m\n");
  // The listing includes "out" itself, so a tool that removed it on failing would be caught as
  // well.
  const std::vector<std::string> before = Listing(dir.Path());
  struct Case {
    const char* tool;
    std::vector<std::string> args;  // "@" stands for the output
    std::string says;
  } cases[] = {
      {"citybake", {d + "empty", d + "out.wii"}, d + "empty is empty"},
      {"citybake", {d + "blank", d + "out.wii"}, d + "blank is empty"},
      {"aimapbake", {d + "empty", "@"}, d + "empty is empty"},
      {"aimapbake", {"--cell", "0x10000", d + "blank", "@"}, d + "blank is empty"},
      {"animbake", {d + "empty", "@"}, d + "empty is empty"},
      {"soundbank", {"bank", d + "empty", "@"}, d + "empty is empty"},
      {"soundbank", {"vo", d + "blank", "@"}, d + "blank is empty"},
      {"streambake", {d + "empty", "@"}, d + "empty is empty"},
      {"streambake", {"--type", "texture", d + "blank", "@"}, d + "blank is empty"},
      {"meshbake", {d + "empty", d + "empty", "geo", "@", d + "out.mesh"}, d + "empty is empty"},
      {"shapebake", {d + "blank", "@"}, d + "blank is empty"},
      {"fontbake", {"icons", d + "empty", "font_button", d + "empty", "@"}, d + "empty is empty"},
      {"aimapbake", {"--cell", "0x10000", d + "x.xml", "@"}, d + "x.xml: line 4: corner x is \"abc\", not a number"},
      {"aimapbake",
       {"--cell", "0x10000", d + "floor.xml", "@"},
       d + "floor.xml: line 2: sector floor is \"zero\", not a number"},
      {"aimapbake",
       {"--cell", "0x10000", d + "ceiling.xml", "@"},
       d + "ceiling.xml: line 2: sector ceiling is \"4x\", a number with text after it"},
      {"animbake",
       {d + "pos.xml", "@"},
       d + "pos.xml: line 2: bone pos is \"0 zero 0\", whose number 2 is \"zero\", not a number"},
      {"meshbake",
       {d + "bone.obj", d + "m.mtl", "geo", "@", d + "out.mesh"},
       d + "bone.obj: line 4: bone wants a bone from 0 to 255"},
      {"meshbake",
       {d + "bones.obj", d + "m.mtl", "geo", "@", d + "out.mesh"},
       d + "bones.obj: line 3: bone wants a bone from 0 to 255"},
  };
  // By reference, as "@" is replaced in the table's own arguments. Only a whole argument "@" is
  // replaced, not one inside a longer word.
  for (Case& c : cases) {
    for (std::string& a : c.args)
      if (a == "@") a = d + "out";
    const ToolResult r = RunTool(c.tool, c.args);
    SCOPED_TRACE(std::string(c.tool) + " " + c.args[0] + ": " + r.text);
    EXPECT_EQ(r.code, 2);
    // The whole text is compared, from the tool's name to the newline, so a second line or other
    // wording fails.
    EXPECT_EQ(r.text, std::string(c.tool) + ": " + c.says + "\n");
    // This covers the cases that write to "@". The citybake cases name out.wii and meshbake has
    // out.mesh as well, which don't exist beforehand; the listing below covers those.
    EXPECT_EQ(ReadFileBytes(d + "out"), "as it was");
    EXPECT_EQ(Listing(dir.Path()), before) << "an output or a temporary was left behind";
  }
}

// scripts/build --help (or -h, wherever it stands) says what the script does
// and does nothing: no set-up, no build of a target named "--help". The
// script runs in a checkout of its own, beside a set-up and a cmake that say
// they ran.
TEST(ToolCommands, TheBuildScriptsHelpSaysWhatItDoesAndDoesNothing) {
  TempDisc tree;
  const std::string t = tree.Path() + "/";
  // $0 is the path the program was started by, so the output shows which of the two was run.
  const std::string said = "#!/bin/sh\necho \"$0 ran\"\n";
  tree.Add("scripts/build", ReadSourceFile("scripts/build"));
  tree.Add("scripts/setup", said);
  tree.Add("bin/cmake", said);
  // The files are run as programs, which needs the execute permission. Without it on the set-up or
  // cmake, a script that wrongly called them would fail to start them and " ran" would never show.
  for (const char* program : {"scripts/build", "scripts/setup", "bin/cmake"})
    std::filesystem::permissions(t + program, std::filesystem::perms::owner_all);
  // The tree's bin comes first, so its cmake is found ahead of an installed one; the rest of the
  // path stays for the script's other commands. The fallback is needed because getenv gives null
  // when PATH is unset, and a null pointer can't be appended to a string.
  const std::string path = "PATH=" + t + "bin:" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"-h"}, {"--asan", "--help"}, {"test_tools", "-h"}}) {
    SCOPED_TRACE(args.back());
    // env takes leading NAME=value words as settings for the command that follows, so the changed
    // PATH holds for this run alone and not for the test program.
    std::vector<std::string> command = {path, t + "scripts/build"};
    command.insert(command.end(), args.begin(), args.end());
    Program run = StartProgram("/usr/bin/env", command);
    EXPECT_EQ(Wait(run, std::chrono::seconds(60)), 0) << run.text;
    EXPECT_EQ(run.text.rfind("scripts/build [--asan] [TARGET...]: configures and builds into build/", 0), 0u)
        << run.text;
    // Status 0 and the right first words don't prove that nothing else happened: the script could
    // print its help and then go on. This line and the next check for that, by the programs'
    // output and by the folder a build would make.
    EXPECT_EQ(run.text.find(" ran"), std::string::npos) << run.text;
    EXPECT_FALSE(std::filesystem::exists(t + "build")) << "a build folder was made";
  }
}

}  // namespace

}  // namespace tool_commands_test
