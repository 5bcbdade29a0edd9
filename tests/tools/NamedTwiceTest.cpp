// A name or an identifier a bake holds once, given twice: every baker refuses
// it with one line naming both places, and writes nothing. Portals of an AI
// map may share a name (they open and close together).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/fixtures/TempDisc.h"
#include "tests/tools/BakedRecords.h"
#include "tests/tools/ToolRun.h"

namespace named_twice_test {

namespace {

// Absolute path outside the temporary disc; only the fontbake rows pass it, as the argument after
// the font's name.
const char kFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

std::string Sectors(const std::string& portals) {
  std::string map = "<aimap>\n<cell id=\"0x10000\" min=\"-9 -2 -9\" max=\"9 8 9\">\n";
  for (int s = 0; s < 3; ++s) {
    // Sector s spans x from 3s to 3s + 3: sector 1 runs from 3 to 6, so it shares the edge x = 3
    // with sector 0 and x = 6 with sector 2. Portals must lie on those edges.
    const std::string x0 = std::to_string(s * 3), x1 = std::to_string(s * 3 + 3);
    map += "<sector type=\"walk\" floor=\"0\" ceiling=\"4\"><corner x=\"" + x0 + "\" z=\"0\"/><corner x=\"" + x1 +
           "\" z=\"0\"/><corner x=\"" + x1 + "\" z=\"3\"/><corner x=\"" + x0 + "\" z=\"3\"/></sector>\n";
  }
  return map + portals + "</cell>\n</aimap>\n";
}

// All inputs go into one directory first, then a single table runs each tool on its own input.
// Most expected texts quote line numbers, so adding or dropping a newline in an input, or in a
// string several inputs share, shifts the numbers its row expects.
TEST(NamedTwice, EveryBakerRefusesANameItsOutputHoldsOnceNamingBothPlaces) {
  TempDisc dir;
  const std::string d = dir.Path() + "/";
  dir.Add("a.wav", SmallWav());
  const std::string event = "<event name=\"e\" id=\"7\" stream=\"a.wav\"/>\n";
  dir.Add("events.xml", "<bank>\n<group name=\"g\">\n" + event + event + "</group>\n</bank>\n");
  // The two names differ and only the index repeats, so the refusal must come from the index.
  dir.Add("categories.xml",
          "<bank>\n<category index=\"2\" name=\"a\"/>\n<category index=\"2\" name=\"b\"/>\n<group name=\"g\">\n" +
              event + "</group>\n</bank>\n");
  const std::string bone = "<bone type=\"root\"/>";
  // The names differ only in case, and still count as one.
  dir.Add("skeletons.xml", "<animbake>\n<skeleton name=\"hero\">" + bone + "</skeleton>\n<skeleton name=\"Hero\">" +
                               bone + "</skeleton>\n</animbake>\n");
  const std::string walk = "<skelanim name=\"walk\"></skelanim>\n", limbs = "<limbs name=\"l\"></limbs>\n";
  dir.Add("anims.xml",
          "<animbake>\n" + walk + "<skeleton name=\"walk\">" + bone + "</skeleton>\n" + walk + "</animbake>\n");
  dir.Add("limbs.xml", "<animbake>\n" + limbs + "\n" + limbs + "</animbake>\n");
  // An instance and a marker share one set of names, whatever the case; the message calls the
  // marker an instance too.
  dir.Add("instances.city", "instance a 4 at 0 0 0\nmarker A at 0 0 0\n");
  dir.Add("cells.city", "cell A\nplane 1 0 0 0\n# again\ncell A\n");
  const std::string cell = "<cell id=\"0x10000\" min=\"0 0 0\" max=\"1 1 1\"/>\n";
  // Another cell stands between the two, so comparing only with the element just before would miss
  // the repeat.
  dir.Add("cells.xml",
          "<aimap>\n" + cell + "<cell id=\"0x20000\" min=\"0 0 0\" max=\"1 1 1\"/>\n" + cell + "</aimap>\n");
  dir.Add("a.tex", BakedRecord(3, 0));
  dir.Add("b.tex", BakedRecord(3, 1));
  dir.Add("textures.stream", "texture splash a.tex\ntexture SPLASH b.tex\n");
  dir.Add("w.city", "cell A\nplane 1 0 0 0\n");
  // Both lines name the same city file, so its cell arrives twice. The expected text stops at
  // "cell 0x", leaving the cell's identifier unchecked.
  dir.Add("cities.stream", "city w.city\n\ncity w.city\n");
  dir.Add("chars.ddf",
          "<descriptors>\n<font name=\"f\" texture=\"t\">\n<char id=\"1\" st=\"0 31 0 31\"/>\n"
          "<char id=\"1\" st=\"32 63 0 31\"/>\n</font>\n</descriptors>\n");
  // This font is valid by itself: the rows using it get their clash from the ID=file arguments, or
  // from one of those and the texture "t" named here.
  dir.Add("font.ddf",
          "<descriptors>\n<font name=\"f\" texture=\"t\">\n<char id=\"1\" st=\"0 31 0 31\"/>\n</font>\n"
          "</descriptors>\n");
  dir.Add("tri.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl m\nf 1 2 3\n");
  dir.Add("twice.mtl", "newmtl m\nflags 0x20\nnewmtl n\nnewmtl m\n");
  // The two lines give different map cells; a marker takes one, so the second is refused rather
  // than replacing the first.
  dir.Add("mapcell.city", "marker s at 0 0 0\nmapcell s 0x10000\nmapcell s 0x20000\n");
  dir.Add("neighbour.city", "cell A\nplane 1 0 0 0\nneighbour B\nneighbour B\n");
  dir.Add("bins.city", "bin 512 4\nbin 1024 2\nbin 512 8\n");
  // The arrive and load lines feed one instances list of the cell, so a name in both is a repeat.
  dir.Add("lists.city", "instance a 4 at 0 0 0\ncell A\nplane 1 0 0 0\narrive instances a\nload instances a\n");
  // Both places are on one line here, so the message says "twice" and gives a single line number.
  // The words and budgets inputs below do the same.
  dir.Add("giveup.city", "cell A\nplane 1 0 0 0\ngiveup meshes m m\n");
  dir.Add("views.city", "instance a 4 at 0 0 0\ncell A\nplane 1 0 0 0\nview 0 a\nview 0 a\nload instances a\n");
  dir.Add("words.city", "instance a 4 mesh m mesh n at 0 0 0\n");
  dir.Add("budgets.city", "cell A make 1 make 2\n");
  const std::string skeleton = "<animbake>\n<skeleton name=\"s\">\n" + bone + "\n";
  dir.Add("bones.xml", skeleton + bone + "\n</skeleton>\n</animbake>\n");
  const std::string anim = "<animbake>\n<skelanim name=\"a\">\n<slot bone=\"spine\"/>\n";
  const std::string track = "<track slot=\"0\" role=\"rot\" key=\"linq\">\n<key time=\"0\" q=\"0 0 0 1\"/>\n";
  dir.Add("slots.xml", anim + "<slot bone=\"spine\"/>\n</skelanim>\n</animbake>\n");
  dir.Add("tracks.xml", anim + track + "</track>\n" + track + "</track>\n</skelanim>\n</animbake>\n");
  dir.Add("keys.xml", anim + track + "<key time=\"0\" q=\"0 0 1 0\"/>\n</track>\n</skelanim>\n</animbake>\n");
  // One key is placed by frame and the other by time, but time 160 comes out as frame 1 in a
  // linq14 track, so they collide. The message speaks of the frame.
  dir.Add("frames.xml", anim + "<track slot=\"0\" role=\"rot\" key=\"linq14\">\n<key frame=\"1\" q=\"0 0 0 1\"/>\n" +
                            "<key time=\"160\" q=\"0 0 1 0\"/>\n</track>\n</skelanim>\n</animbake>\n");
  // The second portal swaps both the sectors and the end points, yet joins the same pair, so
  // direction makes no difference.
  dir.Add("portals.xml", Sectors("<portal a=\"0\" b=\"1\" from=\"3 0 0\" to=\"3 0 3\"/>\n"
                                 "<portal a=\"1\" b=\"0\" from=\"3 0 3\" to=\"3 0 0\"/>\n"));
  dir.Add("corners.xml",
          "<aimap>\n<cell id=\"0x10000\" min=\"-9 -2 -9\" max=\"9 8 9\">\n<sector floor=\"0\" ceiling=\"4\">\n"
          "<corner x=\"0\" z=\"0\"/>\n<corner x=\"3\" z=\"0\"/>\n<corner x=\"0\" z=\"0\"/>\n"
          "<corner x=\"0\" z=\"3\"/>\n</sector>\n</cell>\n</aimap>\n");
  dir.Add("aineighbours.xml",
          "<aimap>\n<cell id=\"0x10000\" min=\"0 0 0\" max=\"1 1 1\">\n"
          "<neighbour id=\"0x20000\"/>\n<neighbour id=\"0x20000\"/>\n</cell>\n</aimap>\n");
  // Taken after the last input is added and before any tool runs; an input added later would look
  // like something a baker wrote.
  const std::vector<std::string> before = Listing(dir.Path());
  // Each row is a tool, its arguments and text its refusal must hold. The fontbake rows show that
  // IDs are compared by value: 0x10 and 0x00000010 are one, and T is the same as the texture "t".
  // The moviebake row counts list positions from 1, so in 0,12,0 the track 0 stands at 1 and 3.
  ExpectRefused(
      {
          {"citybake", {d + "mapcell.city", d + "out.wii"}, "line 3: marker s is given its AI map cell on line 2 too"},
          {"citybake", {d + "neighbour.city", d + "out.wii"}, "line 4: cell A names the neighbour B on line 3 too"},
          {"citybake", {d + "bins.city", d + "out.wii"}, "line 3: a bin of page size 512 is given on line 1 too"},
          {"citybake", {d + "lists.city", d + "out.wii"}, "line 5: cell A names a in its instances list on line 4 too"},
          {"citybake", {d + "giveup.city", d + "out.wii"}, "line 3: cell A gives up m in its meshes twice"},
          {"citybake", {d + "views.city", d + "out.wii"}, "line 5: view 0 of cell A is given on line 4 too"},
          {"citybake", {d + "words.city", d + "out.wii"}, "line 1: instance a is given its mesh twice"},
          {"citybake", {d + "budgets.city", d + "out.wii"}, "line 1: cell A is given its make twice"},
          {"animbake", {d + "bones.xml", d + "out"}, "bones.xml: line 4: bone type \"root\" is given on line 3 too"},
          {"animbake",
           {d + "slots.xml", d + "out"},
           "slots.xml: line 4: slot of bone type \"spine\" is given on line 3 too"},
          {"animbake", {d + "tracks.xml", d + "out"}, "tracks.xml: line 7: slot 0's rot track is given on line 4 too"},
          {"animbake", {d + "keys.xml", d + "out"}, "keys.xml: line 6: a key at time 0 is given on line 5 too"},
          {"animbake", {d + "frames.xml", d + "out"}, "frames.xml: line 6: a key at frame 1 is given on line 5 too"},
          {"aimapbake",
           {"--cell", "0x10000", d + "portals.xml", d + "out"},
           "portals.xml: line 7: the portal between 1 and 0 is given on line 6 too"},
          {"aimapbake",
           {"--cell", "0x10000", d + "corners.xml", d + "out"},
           "corners.xml: line 6: the corner 0 0 is given on line 4 too"},
          {"aimapbake",
           {"--cell", "0x10000", d + "aineighbours.xml", d + "out"},
           "aineighbours.xml: line 4: neighbour 0x20000 is given on line 3 too"},
          {"soundbank",
           {"bank", d + "events.xml", d + "out"},
           d + "events.xml: line 4: event id 7 is given on line 3 too"},
          {"soundbank",
           {"bank", d + "categories.xml", d + "out"},
           d + "categories.xml: line 3: category index 2 is given on line 2 too"},
          {"animbake",
           {d + "skeletons.xml", d + "out"},
           d + "skeletons.xml: line 3: skeleton \"Hero\" is named on line 2 too"},
          {"animbake", {d + "anims.xml", d + "out"}, d + "anims.xml: line 4: skelanim \"walk\" is named on line 2 too"},
          {"animbake", {d + "limbs.xml", d + "out"}, d + "limbs.xml: line 4: limbs \"l\" is named on line 2 too"},
          {"citybake", {d + "instances.city", d + "out.wii"}, "line 2: instance A is named on line 1 too"},
          {"citybake", {d + "cells.city", d + "out.wii"}, "line 4: cell A is named on line 1 too"},
          {"aimapbake", {d + "cells.xml", d + "out"}, d + "cells.xml: line 4: cell id 0x10000 is given on line 2 too"},
          {"streambake",
           {"--type", "texture", d + "textures.stream", d + "out"},
           d + "textures.stream: line 2: texture SPLASH is named on line 1 too"},
          {"streambake", {d + "cities.stream", d + "out"}, "cities.stream: line 3: cell 0x"},
          {"fontbake",
           {"icons", d + "chars.ddf", "f", kFont, d + "out"},
           d + "chars.ddf: line 4: char id 1 is given on line 3 too"},
          {"fontbake",
           {"icons", d + "font.ddf", "f", kFont, d + "out", "0x10=" + d + "a.tex", "0x00000010=" + d + "b.tex"},
           "the ID of 0x00000010=" + d + "b.tex is given in 0x10=" + d + "a.tex too"},
          {"fontbake",
           {"icons", d + "font.ddf", "f", kFont, d + "out", "T=" + d + "a.tex"},
           "the ID of T=" + d + "a.tex is the icons' texture \"t\" of " + d + "font.ddf too"},
          {"meshbake",
           {d + "tri.obj", d + "twice.mtl", "tri", d + "out.geometry", d + "out.mesh"},
           "line 4: material m is named on line 1 too"},
          {"moviebake",
           {d + "out.bik", "16", "16", "1", "30", "tracks=0,12,0"},
           "track 0 is given twice in \"tracks=0,12,0\", as track 1 and 3"},
      },
      dir.Path(), before);
}

// Two persistent portals of one name are one switch: the map bakes.
TEST(NamedTwice, PortalsMayShareAName) {
  TempDisc dir;
  const std::string d = dir.Path() + "/";
  // The portals join different pairs, 0 with 1 at x = 3 and 1 with 2 at x = 6, so the name is all
  // they have in common.
  dir.Add("map.xml", Sectors("<portal a=\"0\" b=\"1\" from=\"3 0 0\" to=\"3 0 3\" name=\"gate\"/>\n"
                             "<portal a=\"1\" b=\"2\" from=\"6 0 0\" to=\"6 0 3\" name=\"gate\"/>\n"));
  const ToolResult r = RunTool("aimapbake", {"--cell", "0x10000", d + "map.xml", d + "map.cell"});
  EXPECT_EQ(r.code, 0) << r.text;
}

// The game finds a bank's events by id and its groups and categories by
// index, never by name: two of one name are two, and the bank bakes.
TEST(NamedTwice, ABanksNamesMayBeGivenTwice) {
  TempDisc dir;
  const std::string d = dir.Path() + "/";
  dir.Add("a.wav", SmallWav());
  // Indexes 1 and 2 and ids 1, 2 and 3 stay distinct while the names c, g and e repeat. Event e
  // occurs twice in one group and again in the other, covering both cases. Giving two events the
  // same id here would make the bake fail for another reason.
  dir.Add("bank.xml",
          "<bank>\n<category index=\"1\" name=\"c\"/>\n<category index=\"2\" name=\"c\"/>\n"
          "<group name=\"g\">\n<event name=\"e\" id=\"1\" stream=\"a.wav\"/>\n"
          "<event name=\"e\" id=\"2\" stream=\"a.wav\"/>\n</group>\n"
          "<group name=\"g\">\n<event name=\"e\" id=\"3\" stream=\"a.wav\"/>\n</group>\n</bank>\n");
  const ToolResult r = RunTool("soundbank", {"bank", d + "bank.xml", d + "bank.fev"});
  EXPECT_EQ(r.code, 0) << r.text;
}

}  // namespace

}  // namespace named_twice_test
