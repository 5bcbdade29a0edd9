// A disc author's slips in the sound descriptors and the event bank: each
// sound that cannot play is said once, by its name as written and the line
// that gives it, with what stands in its place; the game does what it did
// (nothing plays). A static group with a sample missing is dropped whole, as
// the kit loads a group whole, and said with the events that go with it;
// the other groups play.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/Crc32.h"
#include "core/NamesGiven.h"
#include "entity/DescMgr.h"
#include "sound/SoundEmitter.h"
#include "tests/sound/SoundRig.h"

namespace sound_slips_test {

namespace {

using Ostvale::Crc32;
using Ostvale::Sound::SoundEmitter;
using soundrig::Sounds;
using soundrig::Wav;

int Id(const char* text) { return int(Crc32(text).GetValue()); }

std::string Hex(const char* text, bool upper = true) {
  char hex[9];
  std::snprintf(hex, sizeof hex, upper ? "%08X" : "%08x", Crc32(text).GetValue());
  return hex;
}

// Two static groups: "global" with beep and tone, "other" with ping.
const char kBank[] = R"(<bank>
  <group name="global">
    <event name="beep" id="1" category="1" maxinstances="4"><sample file="beep.wav"/></event>
    <event name="tone" id="2" category="1"><sample file="tone.wav"/></event>
  </group>
  <group name="other"><event name="ping" id="3" category="1" maxinstances="4"><sample file="beep.wav"/></event></group>
</bank>)";

// The descriptors with the sounds' rows on line 7.
std::string Descriptors(const std::string& sounds, const std::string& groups = "",
                        const std::string& settings = "<group name=\"sfx\"/>") {
  return "<descriptors>\n"
         "<soundsettings name=\"soundsettings\">" +
         settings +
         "</soundsettings>\n"
         "<sfxbanks name=\"banks\"><sfxbank file=\"test\" folder_wii=\"global/snd_wii\"/></sfxbanks>\n" +
         (groups.empty() ? "<sfxeventgroups name=\"test\"><sfxeventgroup name=\"global\" index=\"0\" static=\"1\"/>"
                           "<sfxeventgroup name=\"other\" index=\"1\" static=\"1\"/></sfxeventgroups>"
                         : groups) +
         "\n<sounds name=\"s\">\n<group name=\"sfx\">\n" + sounds +
         "\n<sound name=\"ping\" id=\"3\" swpgroupid=\"1\" prjid=\"test\"/>\n</group>\n</sounds>\n</descriptors>\n";
}

class SoundSlips : public soundrig::SoundRig {
 protected:
  // The manager up over the descriptors, as StartManager; what its start
  // and the bank's load said.
  std::string StartSaying(const std::string& descriptors) {
    {
      OutputCapture quiet;
      mgr = Sounds::Instance();
    }
    AddXML(descriptors);
    OutputCapture out;
    mgr->Init();
    EXPECT_TRUE(FramesUntilReady(mgr->GetBank(Crc32("test"))));
    return out.Take();
  }
  // Starts the sound three times over as many frames: 1 when every start
  // plays, 0 when none does; what was said meanwhile.
  int StartThrice(const char* sound, std::string* said) {
    OutputCapture out;
    int started = 0;
    for (int i = 0; i < 3; ++i) {
      FMOD::Event* handle = nullptr;
      started += SoundEmitter::Start(Id(sound), nullptr, nullptr, &handle);
      Frame();
    }
    *said = out.Take();
    return started == 3 ? 1 : started == 0 ? 0 : -1;
  }
};

TEST_F(SoundSlips, ASoundThatCannotPlayIsSaidOnceByItsNameAndLine) {
  const std::string good = R"(<sound name="beep" id="1" swpgroupid="0" prjid="test"/>)";
  const struct {
    const char* what;
    std::string sounds;  // the rows of group "sfx"
    const char* start;
    std::string says;  // "" when it plays
  } slips[] = {
      {"as written", good, "beep", ""},
      {"an event id the bank lacks", R"(<sound name="beep" id="9" swpgroupid="0" prjid="test"/>)", "beep",
       "SoundEmitter: sound \"beep\" (line 7) names event 9, which \"global/snd_wii/test.fev\" does not hold; "
       "nothing plays in its place\n"},
      {"a project no bank is", R"(<sound name="beep" id="1" swpgroupid="0" prjid="tset"/>)", "beep",
       "SoundEmitter: sound \"beep\" (line 7) names project \"tset\", which no \"sfxbanks\" entry loads; nothing "
       "plays in its place\n"},
      {"an event group past the list", R"(<sound name="beep" id="1" swpgroupid="4" prjid="test"/>)", "beep",
       "SoundEmitter: sound \"beep\" (line 7) names event group 4 (swpgroupid), which \"sfxeventgroups\" \"test\" "
       "does not list (it lists 2); nothing plays in its place\n"},
      {"a group the settings lack", "</group><group name=\"sfxx\">" + good, "beep",
       "SoundEmitter: sound \"beep\" (line 7) stands in group \"sfxx\", which \"soundsettings\" does not name; "
       "nothing plays in its place\n"},
      {"a sound no descriptor gives", good, "beeep",
       "SoundMgr: sound 0x" + Hex("beeep") + " is in no \"sounds\" descriptor; nothing plays in its place\n"},
  };
  for (const auto& s : slips) {
    SCOPED_TRACE(s.what);
    MountBankDisc(kBank, {{"beep.wav", Wav(400, 3000)}, {"tone.wav", Wav(400, 2000)}});
    StartManager(Descriptors(s.sounds));
    std::string said;
    EXPECT_EQ(StartThrice(s.start, &said), s.says.empty() ? 1 : 0);
    EXPECT_EQ(said, s.says);
    Unmount();
  }
}

// The game holds one event bank: a second "sfxbank" entry is read and not
// held, said where it is read with its line, and a sound of its project says
// why it plays nothing; the bank held plays on.
TEST_F(SoundSlips, ASecondEventBankIsSaidNotHeldWhereItIsReadAndWhereItsSoundsAreAskedFor) {
  const struct {
    const char* what;
    const char* second;  // the second entry's file
    const char* sound;   // a sound of it, on line 7
    std::string read;    // said as the descriptors are read
    std::string start;   // said as the sound is started; "" when it plays
  } cases[] = {
      {"another project", "chime", R"(<sound name="chime" id="1" swpgroupid="0" prjid="chime"/>)",
       "SoundMgr: the \"sfxbanks\" entry \"chime\" (line 5) is not held: the game holds one event bank, "
       "\"global/snd_wii/test.fev\", and reads no second; the sounds of project \"chime\" play nothing. A mission's "
       "events go in that bank, in an event group of their own that its \"sfxeventgroups\" lists\n",
       "SoundEmitter: sound \"chime\" (line 7) names project \"chime\", whose \"sfxbanks\" entry is not held: the "
       "game holds one event bank, \"global/snd_wii/test.fev\"; nothing plays in its place\n"},
      {"the bank held, given again", "test", R"(<sound name="beep" id="1" swpgroupid="0" prjid="test"/>)",
       "SoundMgr: the \"sfxbanks\" entry \"test\" (line 5) is not held: the game holds one event bank, and "
       "\"global/snd_wii/test.fev\" is it already\n",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NamesGiven_ForgetSaid();
    MountBankDisc(kBank, {{"beep.wav", Wav(400, 3000)}, {"tone.wav", Wav(400, 2000)}});
    {
      OutputCapture quiet;
      mgr = Sounds::Instance();
    }
    const std::string descriptors =
        std::string(
            "<descriptors>\n<soundsettings name=\"soundsettings\"><group name=\"sfx\"/>"
            "</soundsettings>\n<sfxbanks name=\"banks\">\n"
            "<sfxbank file=\"test\" folder_wii=\"global/snd_wii\"/>\n<sfxbank file=\"") +
        c.second + "\" folder_wii=\"global/snd_wii\"/>\n</sfxbanks>\n<sounds name=\"s\"><group name=\"sfx\">" +
        c.sound +
        "</group></sounds>\n<sfxeventgroups name=\"test\"><sfxeventgroup name=\"global\" index=\"0\" "
        "static=\"1\"/></sfxeventgroups>\n</descriptors>\n";
    std::string read;
    {
      OutputCapture out;
      DescMgr::AddXML(descriptors.data(), int(descriptors.size()), 10);
      read = out.Take();
    }
    EXPECT_EQ(read, c.read);
    {
      OutputCapture quiet;
      mgr->Init();
    }
    ASSERT_TRUE(FramesUntilReady(mgr->GetBank(Crc32("test"))));
    std::string said;
    const char* name = std::string(c.sound).find("chime") != std::string::npos ? "chime" : "beep";
    EXPECT_EQ(StartThrice(name, &said), c.start.empty() ? 1 : 0);
    EXPECT_EQ(said, c.start);
    Unmount();
  }
}

// The kit loads a group's samples whole or not at all, and a static group
// that fails is freed: the line says so, with the events that go, and the
// groups whose samples are there play.
TEST_F(SoundSlips, AStaticGroupMissingASampleIsSaidDroppedAndTheOthersPlay) {
  MountBankDisc(kBank, {{"beep.wav", Wav(400, 3000)}});
  const std::string said = StartSaying(Descriptors(R"(<sound name="beep" id="1" swpgroupid="0" prjid="test"/>)"));
  EXPECT_NE(said.find("audio kit: sample 'global/snd_wii/tone.wav' of \"global/snd_wii/test.fev\" is not on the disc"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("SoundBank: event group \"global\" of \"global/snd_wii/test.fev\" is not loaded: a sample it "
                      "names is not on the disc (103)"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("; the whole group is dropped: its events beep, tone play nothing\n"), std::string::npos) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << said;
  std::string again;
  EXPECT_EQ(StartThrice("beep", &again), 0);
  EXPECT_EQ(again, "") << "said once, at the load";
  EXPECT_EQ(StartThrice("ping", &again), 1) << "the other group plays";
}

// A streamed event reads its file as it starts: one not on the disc is said
// once, and the event plays nothing.
TEST_F(SoundSlips, AStreamNotOnTheDiscIsSaidOnceAsItsEventStarts) {
  MountBankDisc(R"(<bank><group name="global"><event name="beep" id="1" category="1"><sample file="beep.wav"/></event>
    <event name="theme" id="5" category="0" stream="theem.wav"/></group></bank>)",
                {{"beep.wav", Wav(400, 3000)}, {"theme.wav", Wav(400, 3000)}});
  StartManager(Descriptors(R"(<sound name="theme" id="5" swpgroupid="0" prjid="test"/>)"));
  std::string said;
  StartThrice("theme", &said);
  EXPECT_EQ(said,
            "audio kit: stream 'global/snd_wii/theem.wav' of event \"theme\" of \"global/snd_wii/test.fev\" is not on "
            "the disc; the event plays nothing\n");
}

TEST_F(SoundSlips, ASettingOrEventGroupListTheGameCannotServeIsSaidAtTheStart) {
  const struct {
    const char* what;
    std::string groups;  // "" for the bank's own
    std::string says;
    std::string settings = "";
  } slips[] = {
      {"no list for the bank",
       R"(<sfxeventgroups name="tset"><sfxeventgroup name="global" index="0" static="1"/></sfxeventgroups>)",
       "SoundBank::LoadAllGroup: no \"sfxeventgroups\" descriptor is named \"test\" after \"global/snd_wii/test.fev\"; "
       "no group of it loads, and its sounds play nothing\n"},
      {"a group the bank lacks",
       R"(<sfxeventgroups name="test"><sfxeventgroup name="global" index="0" static="1"/>)"
       R"(<sfxeventgroup name="other" index="7" static="1"/></sfxeventgroups>)",
       "SoundBank::LoadAllGroup: the \"sfxeventgroups\" \"test\" entry 1 names group 7, which "
       "\"global/snd_wii/test.fev\" does not hold; it is not loaded\n"},
      {"a volume group no slot is", "",
       "SoundMgr::RegisterGroup: group \"musik\" (0x" + Hex("musik", false) +
           ") is not one of the four sound groups; refused\n",
       R"(<group name="sfx"/><group name="musik"/>)"},
      {"a ducker's group the settings lack", "",
       "SoundMgr::Init: \"soundsettings\" ducker 0's source names \"dialgo\", which is no group of it; the ducker "
       "goes without it\n",
       R"(<group name="sfx"/><ducker source="dialgo" dest="sfx"/>)"},
  };
  for (const auto& s : slips) {
    SCOPED_TRACE(s.what);
    MountBankDisc(kBank, {{"beep.wav", Wav(400, 3000)}, {"tone.wav", Wav(400, 2000)}});
    EXPECT_EQ(StartSaying(Descriptors(R"(<sound name="beep" id="1" swpgroupid="0" prjid="test"/>)", s.groups,
                                      s.settings.empty() ? "<group name=\"sfx\"/>" : s.settings)),
              s.says);
    Unmount();
  }
}

}  // namespace

}  // namespace sound_slips_test
