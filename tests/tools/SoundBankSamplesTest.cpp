// The samples and streams a bank's source names are read at the bake, as the
// game reads them beside the bank: one that cannot be read, or is no WAV the
// kit plays, refuses the bank at its line and nothing is written; a name that
// differs from the file's only in the case of its letters is found, as the
// game finds it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fixtures/TempDisc.h"
#include "tests/tools/ToolRun.h"

namespace soundbank_samples_test {

namespace {

std::string Bank(const std::string& events) {
  return "<bank>\n<group name=\"global\">\n<event name=\"click\" id=\"0\"><sample file=\"click.wav\"/></event>\n" +
         events + "</group>\n</bank>\n";
}

TEST(SoundBankSamples, ASampleOrStreamTheBakeCannotPlayIsRefusedAtItsLine) {
  TempDisc dir;
  const std::string d = dir.Path() + "/";
  dir.Add("click.wav", SmallWav());
  dir.Add("music/theme.wav", SmallWav());
  dir.Add("notwav.wav", "RIFF but not a WAV");
  dir.Add("folder/x", "");
  const struct {
    const char* file;
    std::string events;
    std::string says;
  } slips[] = {
      {"clik.xml", "<event name=\"launch\" id=\"4\"><sample file=\"clik.wav\"/></event>\n",
       "line 4: sample \"clik.wav\": cannot read " + d + "clik.wav: No such file or directory"},
      {"second.xml", "<event name=\"tone\" id=\"1\"><sample file=\"click.wav\"/><sample file=\"tone.wav\"/></event>\n",
       "line 4: sample \"tone.wav\": cannot read " + d + "tone.wav: No such file"},
      {"folder.xml", "<event name=\"tone\" id=\"1\"><sample file=\"folder\"/></event>\n",
       "line 4: sample \"folder\": cannot read " + d + "folder"},
      {"notwav.xml", "<event name=\"tone\" id=\"1\"><sample file=\"notwav.wav\"/></event>\n",
       "line 4: sample \"notwav.wav\": " + d + "notwav.wav: "},
      {"stream.xml", "<event name=\"theme\" id=\"2\" stream=\"music/them.wav\"/>\n",
       "line 4: stream \"music/them.wav\": cannot read " + d + "music/them.wav: No such file"},
      {"streamfolder.xml", "<event name=\"theme\" id=\"2\" stream=\"musik/theme.wav\"/>\n",
       "line 4: stream \"musik/theme.wav\": cannot read " + d + "musik/theme.wav: No such file"},
  };
  for (const auto& s : slips) dir.Add(s.file, Bank(s.events));
  const std::vector<std::string> before = Listing(dir.Path());
  for (const auto& s : slips)
    ExpectRefused({{"soundbank", {"bank", d + s.file, d + "out.fev"}, d + s.file + ": " + s.says}}, dir.Path(), before);
}

TEST(SoundBankSamples, NamesAreFoundWhateverTheCaseOfTheirLetters) {
  TempDisc dir;
  const std::string d = dir.Path() + "/";
  dir.Add("click.wav", SmallWav());
  dir.Add("Music/Theme.WAV", SmallWav());
  dir.Add("bank.xml", Bank("<event name=\"tone\" id=\"1\"><sample file=\"CLICK.wav\"/></event>\n"
                           "<event name=\"theme\" id=\"2\" stream=\"music/theme.wav\"/>\n"));
  const ToolResult r = RunTool("soundbank", {"bank", d + "bank.xml", d + "out.fev"});
  EXPECT_EQ(r.code, 0) << r.text;
}

}  // namespace

}  // namespace soundbank_samples_test
