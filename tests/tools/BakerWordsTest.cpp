// What a baker says of a source it refuses: what is wrong, on a line of the
// file, in one line, naming the file at fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/fixtures/SourceTree.h"
#include "tests/fixtures/TempDisc.h"
#include "tests/tools/ToolRun.h"

namespace baker_words_test {

namespace {

// An XML baker, a source of its form that it takes, and how to run it.
struct XmlBaker {
  const char* tool;
  const char* root;
  std::string good;                        // ends with the root's end tag and a line break
  std::vector<std::string> before, after;  // the arguments around the source
};

TEST(BakerWords, TheXmlBakersSayTextOutsideTheElementsAndACutAtItsLine) {
  TempDisc dir;
  const std::string d = dir.Path() + "/";
  dir.Add("a.wav", SmallWav());
  const std::string ddf = ReadSourceFile("disc/global/scripts/wii.ddf");
  const XmlBaker bakers[] = {
      {"soundbank",
       "bank",
       "<bank>\n<group name=\"g\">\n<event name=\"e\" id=\"1\" stream=\"a.wav\"/>\n</group>\n</bank>\n",
       {"bank"},
       {d + "out"}},
      {"soundbank", "voiceover", "<voiceover>\n</voiceover>\n", {"vo"}, {d + "out"}},
      {"animbake",
       "animbake",
       "<animbake>\n<skeleton name=\"s\"><bone type=\"root\"/></skeleton>\n</animbake>\n",
       {},
       {d + "out"}},
      {"aimapbake",
       "aimap",
       "<aimap>\n<cell id=\"0x10000\" min=\"0 0 0\" max=\"1 1 1\"/>\n</aimap>\n",
       {},
       {d + "out"}},
      {"fontbake",
       "descriptors",
       ddf,
       {"icons"},
       {"font_button", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", d + "out"}},
  };
  for (const XmlBaker& b : bakers) {
    const std::string end = std::string("</") + b.root + ">\n";
    ASSERT_EQ(b.good.substr(b.good.size() - end.size()), end) << b.tool;
    const int last = int(std::count(b.good.begin(), b.good.end(), '\n'));
    const std::string open = b.good.substr(0, b.good.size() - end.size());
    struct Case {
      std::string what, source, says;
    } cases[] = {
        {"no markup", "just words\n", "line 1: text \"just words\" stands between elements"},
        {"text after the root", b.good + "\nmore\n",
         "line " + std::to_string(last + 2) + ": text \"more\" stands between elements"},
        {"a blank in the root's end tag", open + "</" + b.root + " >\n",
         "line " + std::to_string(last) + ": </" + b.root + " > closes no <" + b.root +
             ">: the reader takes the blank before '>' as part of its name"},
        // Text after the first line (the root's start tag, or the descriptors'
        // declaration) is said, not the row at fault after it.
        {"text before a row at fault",
         b.good.substr(0, b.good.find('\n') + 1) + "stray\n<frob/>\n" + b.good.substr(b.good.find('\n') + 1),
         "line 2: text \"stray\" stands between elements"},
        {"cut before the root's end", open + "\n\n",
         "line " + std::to_string(last + 1) + ": the source ends inside an element; it is cut short"},
    };
    for (const Case& c : cases) {
      dir.Add("source.xml", c.source);
      std::vector<std::string> args = b.before;
      args.push_back(d + "source.xml");
      args.insert(args.end(), b.after.begin(), b.after.end());
      const ToolResult r = RunTool(b.tool, args);
      SCOPED_TRACE(std::string(b.tool) + ", " + c.what + ": " + r.text);
      EXPECT_EQ(r.code, 2);
      EXPECT_EQ(r.text, std::string(b.tool) + ": " + d + "source.xml: " + c.says + "\n");
    }
    // The good source bakes.
    dir.Add("source.xml", b.good);
    std::vector<std::string> args = b.before;
    args.push_back(d + "source.xml");
    args.insert(args.end(), b.after.begin(), b.after.end());
    const ToolResult r = RunTool(b.tool, args);
    EXPECT_EQ(r.code, 0) << b.tool << ": " << r.text;
  }
}

// A line's WAV that is refused is said in one line with its own reason.
TEST(BakerWords, AVoiceOverSaysARefusedWavInOneLineWithItsReason) {
  TempDisc dir;
  const std::string d = dir.Path() + "/";
  const std::string wav = SmallWav();
  std::string eight = wav;
  eight[34] = 8;  // 8 bits a sample
  const struct {
    const char* what;
    std::string bytes, says;
  } cases[] = {
      {"no WAV", "just words, and no sound\n", "not a WAV file"},
      {"a header cut", wav.substr(0, 10), "shorter than a RIFF header"},
      {"its format cut", wav.substr(0, 30), "its format chunk is cut short"},
      {"its data cut", wav.substr(0, wav.size() - 3), "its data runs past the end of the file"},
      {"8-bit", eight, "not 16-bit PCM of one or two channels"},
  };
  dir.Add("vo.xml", "<voiceover>\n<line file=\"ok.wav\"/>\n<line file=\"bad.wav\"/>\n</voiceover>\n");
  dir.Add("ok.wav", wav);
  for (const auto& c : cases) {
    dir.Add("bad.wav", c.bytes);
    const ToolResult r = RunTool("soundbank", {"vo", d + "vo.xml", d + "out"});
    SCOPED_TRACE(c.what);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.text, "soundbank: " + d + "vo.xml: line 3: " + d + "bad.wav: " + c.says + "\n");
  }
}

// A label font that is no font, or a damaged one, is named, not the
// descriptor file that names the icons; a glyph the font lacks is told from
// one it holds damaged.
TEST(BakerWords, FontbakeNamesTheLabelFontAtFault) {
  TempDisc dir;
  const std::string d = dir.Path() + "/";
  const std::string ddf = (SourceTree() / "disc/global/scripts/wii.ddf").string();
  dir.Add("text.ttf", "not a font\n");
  dir.Add("cut.ttf", ReadFileBytes(kLabelFont).substr(0, 2000));
  dir.Add("glyphs.ttf", DamagedGlyphsFont());
  dir.Add("cjk.ddf",
          "<descriptors>\n<font name=\"f\" texture=\"t\">\n<char id=\"7\" st=\"0 31 0 31\" label=\"A\xE4\xB8\x80\"/>\n"
          "</font>\n</descriptors>\n");
  const struct {
    std::string ddf, font, says;
  } cases[] = {
      {ddf, d + "text.ttf", "is not a face FreeType reads"},
      {ddf, d + "cut.ttf", "is not a face FreeType reads"},
      {ddf, d + "glyphs.ttf", "is damaged: its glyph U+0041 for the label of char 1 cannot be read"},
      {d + "cjk.ddf", kLabelFont, "has no glyph U+4E00 for the label of char 7"},
  };
  for (const auto& c : cases) {
    const ToolResult r = RunTool("fontbake", {"icons", c.ddf, c.ddf == ddf ? "font_button" : "f", c.font, d + "out"});
    EXPECT_EQ(r.code, 2) << r.text;
    EXPECT_EQ(r.text, "fontbake: " + c.font + " " + c.says + "\n");
  }
}

}  // namespace

}  // namespace baker_words_test
