// The player's options and the game's settings: defaults, clamps, the flags'
// bits, and what applying one record onto another sets in motion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/Job.h"
#include "core/Mem.h"
#include "core/Singleton.h"
#include "data/DB.h"
#include "data/Dataset.h"
#include "platform/CDVD.h"
#include "platform/ControllerMgr.h"
#include "platform/SystemLayer.h"
#include "save/GameOptions.h"
#include "save/GameSettings.h"
#include "sdk/sc/SC.h"
#include "sound/SoundGroup.h"
#include "sound/SoundMgr.h"
#include "tests/fixtures/DiscLayer.h"
#include "tests/fixtures/FakeRemotes.h"
#include "tests/fixtures/ImageBuilder.h"
#include "tests/fixtures/OutputCapture.h"

namespace {

using Ostvale::Sound::Sounds;

class GameOptionsTest : public testing::Test {
 protected:
  void SetUp() override {
    Mem_Init();
    // The four groups, each at a volume no option sets, so that a volume sent
    // shows.
    OutputCapture quiet;
    for (const char* name : {"music", "sfx", "dialog"}) Sounds::Instance()->RegisterGroup(Ostvale::Crc32(name));
    Sounds::Instance()->RegisterGroup(Ostvale::Crc32(int(0x5AD9A87Au)));
    // Bit numbers 0 to 3 become the masks 1, 2, 4 and 8. The assert stops the setup before the
    // next line could go through a null group.
    for (unsigned bit = 0; bit < 4; ++bit) ASSERT_NE(Sounds::Instance()->GetGroupByBit(1u << bit), nullptr);
    // NaN is unequal to every number, so a comparison with a group's volume fails until something
    // is sent, and isnan proves that nothing was.
    for (unsigned bit = 0; bit < 4; ++bit) Sounds::Instance()->GetGroupByBit(1u << bit)->mVolume = __builtin_nanf("");
  }
  void TearDown() override {
    Sounds::DestroySingleton();
    // The console settings outlive the fixture, so the language set by Defaults is put back for
    // the next test.
    SC_SetSettings(SCSettings());
    while (Mem_iPushed > 0) Mem_SetHeap(nullptr);
  }
  GameOptions Defaults(u8 consoleLanguage = SC_LANG_ENGLISH) {
    SCSettings sc;
    sc.language = consoleLanguage;
    SC_SetSettings(sc);
    GameOptions o;
    // The console language must be set before GameOptions_Init, which reads it. The 0xAB fill
    // makes a field that Init leaves unwritten show up in the byte comparison.
    std::memset(&o, 0xAB, sizeof o);
    GameOptions_Init(&o);
    return o;
  }
  static float Group(unsigned bit) { return Sounds::Instance()->GetGroupByBit(1u << bit)->mVolume; }
};

TEST_F(GameOptionsTest, DefaultsAreWrittenBigEndianWithTheConsolesLanguage) {
  const struct {
    u8 console;
    TextLanguage_t language;
  } kLanguages[] = {{0, TEXT_ENGLISH}, {1, TEXT_ENGLISH}, {2, TEXT_GERMAN}, {3, TEXT_FRENCH},
                    {4, TEXT_SPANISH}, {5, TEXT_ITALIAN}, {6, TEXT_DUTCH},  {7, TEXT_ENGLISH}};
  // Codes 0 and 7 fall back to English, as code 1 gives it, while 2 to 6 each have a language of
  // their own.
  for (const auto& c : kLanguages) {
    GameOptions o = Defaults(c.console);
    EXPECT_EQ(GameOptions_Language(&o), c.language) << "console code " << int(c.console);
  }

  GameOptions o = Defaults(SC_LANG_GERMAN);
  ImageBuilder want;
  // Ten fields here and seven on the next line, four bytes each, make the 68 bytes. Comparing raw
  // memory checks the order of fields and of bytes, which getters alone would hide.
  want.I32(0).I32(TEXT_GERMAN).I32(0).U32(1).F32(0.4f).F32(0.5f).F32(0.5f).I32(0).I32(0).I32(3);
  want.F32(1.0f).F32(0.6f).F32(1.0f).I32(1).I32(1).I32(0).I32(3);
  ASSERT_EQ(want.Size(), 68u);
  EXPECT_EQ(std::memcmp(&o, want.Data(), 68), 0);
  EXPECT_EQ(GameOptions_Sizeof(), 68);
  EXPECT_EQ(GameOptions_isVibrationOn(&o), 1u);
  EXPECT_FLOAT_EQ(GameOptions_AimDeadZone(&o), 0.4f);
  EXPECT_EQ(GameOptions_AudioOutput(&o), GameState::AUDIO_STEREO);
}

TEST_F(GameOptionsTest, VolumesAreClampedAndTheClampedValueReachesTheirGroups) {
  // NaN needs its own case because it fails every ordered comparison and could slip through a
  // plain clamp; it has to end as 0. Neighbouring cases store different values (0, 1, 0.25, 0), so
  // a volume that wasn't sent can't be mistaken for the one before.
  const struct { float given, stored; } kCases[] = {{-0.5f, 0}, {1.7f, 1}, {0.25f, 0.25f}, {__builtin_nanf(""), 0}};
  GameOptions o = Defaults();
  OutputCapture quiet;  // the sound manager's least forms
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.given);
    // One effects volume feeds two groups, while music and voice feed one each.
    GameOptions_VolumeSfxSet(&o, c.given);
    EXPECT_EQ(GameOptions_VolumeSfx(&o), c.stored);
    EXPECT_EQ(Group(1), c.stored);  // effects
    EXPECT_EQ(Group(2), c.stored);  // and the third group
    GameOptions_VolumeBgmSet(&o, c.given);
    EXPECT_EQ(GameOptions_VolumeBgm(&o), c.stored);
    EXPECT_EQ(Group(0), c.stored);
    GameOptions_VolumeVoSet(&o, c.given);
    EXPECT_EQ(GameOptions_VolumeVo(&o), c.stored);
    EXPECT_EQ(Group(3), c.stored);
  }
}

TEST_F(GameOptionsTest, FlagGettersAnswerTheirOwnBit) {
  GameOptions o = Defaults();
  o.controlFlags = 0x5;
  // The getters return the masked bit and not 0 or 1: 0x5 holds bits 4 and 1, so yaw answers 4.
  // Callers should test for nonzero.
  EXPECT_EQ(GameOptions_isYawInverted(&o), 4u);
  EXPECT_EQ(GameOptions_isPitchInverted(&o), 0u);
  EXPECT_EQ(GameOptions_isVibrationOn(&o), 1u);
  // Setting pitch adds bit 2, 0x5 to 0x7; clearing yaw takes away bit 4, leaving 0x3. The revert
  // clears both inversion bits and keeps vibration, leaving 0x1.
  GameOptions_PitchInvertedSet(&o, 7);
  EXPECT_EQ(u32(o.controlFlags), 0x7u);
  GameOptions_YawInvertedSet(&o, 0);
  EXPECT_EQ(u32(o.controlFlags), 0x3u);
  GameOptions_RevertToDefaultLookInversion(&o);
  EXPECT_EQ(u32(o.controlFlags), 0x1u);
  GameOptions_AudioOutputSet(&o, GameState::AudioOutput_t(3));  // stored, nothing else
  EXPECT_EQ(s32(o.audioOutput), 3);
}

TEST_F(GameOptionsTest, ApplyingMakesTheRecordsEqualAndSendsOnlyWhatChanged) {
  GameOptions dst = Defaults();
  GameOptions src = dst;
  src.subtitles = 1;
  // Reserved fields have to be carried over too, or the byte comparison below fails.
  src.reservedPair[1] = 9;
  src.reserved64 = 77;
  src.volumeBgm = 0.2f;
  GameOptions_ApplyChanges(&dst, &src);
  EXPECT_EQ(std::memcmp(&dst, &src, sizeof dst), 0);
  EXPECT_EQ(Group(0), 0.2f);
  EXPECT_TRUE(std::isnan(Group(1))) << "an unchanged volume was sent";

  // A damaged record's volume keeps the range the setter gives it.
  src.volumeVo = 5.0f;
  // Here the records end up different: src keeps 5 while dst stores 1, and the group gets the
  // clamped value.
  GameOptions_ApplyChanges(&dst, &src);
  EXPECT_EQ(f32(dst.volumeVo), 1.0f);
  EXPECT_EQ(Group(3), 1.0f);
}

TEST(GameSettingsTest, DefaultsFlagAndApply) {
  GameSettings s;
  std::memset(&s, 0xAB, sizeof s);
  GameSettings_Init(&s);
  const u8 want[12] = {0, 0, 0, 0, 0xB8, 0xBE, 0x94, 0xCE, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(&s, want, 12), 0);
  EXPECT_EQ(GameSettings_Sizeof(), 12);
  // 0x18000 keeps only 0x8000, which is -32768 as a signed 16-bit number.
  GameSettings_InUseSet(&s, 0x18000);  // the low 16 bits, read back sign-extended
  EXPECT_EQ(GameSettings_InUse(&s), -32768);
  GameSettings other;
  std::memset(&other, 0x5C, sizeof other);
  GameSettings_ApplyChanges(&s, &other);
  EXPECT_EQ(std::memcmp(&s, &other, 12), 0);
}

// The language and vibration side effects, with the string files and the
// remotes behind them.
class GameOptionsEffects : public testing::Test {
 protected:
  void SetUp() override {
    Mem_Init();
    // A UTF-16 little-endian text: byte order mark, one letter, newline. The length is given
    // because the string holds zero bytes, at which a plain literal would be cut short.
    disc.Add("global/scripts/wiistrde.txt", std::string("\xFF\xFEx\0\n\0", 6));
    DiscLayer_Create(disc);
    CDVD_Create(1, 0);
    Dataset_SetRecordCheck(Dataset_RecordFits);
    DB_New(Dataset_Fixup, Dataset_Fixdown);
    DB_RegisterLanguageFile(TEXT_GERMAN, "global/scripts/wiistrde.txt");
    Brashwing_vDelta = 1.0f / 60;
    ControllerMgr::CreateInstance();
    ControllerMgr::mpInstance->CreateInternal(nullptr);
  }
  void TearDown() override {
    ControllerMgr::mpInstance->DestroyInternal();
    ControllerMgr::DestroyInstance();
    Brashwing_vDelta = 0;
    DB_Delete();
    // The language test ends with a string file still pending, so the jobs are flushed while the
    // disc reader and the disc layer still exist.
    JobLib_Flush();
    CDVD_Destroy();
    DiscLayer_Destroy();
    Sounds::DestroySingleton();
    while (Mem_iPushed > 0) Mem_SetHeap(nullptr);
  }
  Input* In(u32 channel) { return ControllerMgr::mpInstance->channelInput[channel]; }

  TempDisc disc;
  FakeRemotes remotes;
};

TEST_F(GameOptionsEffects, OnlyTheLanguageSetterQueuesAStringFile) {
  GameOptions dst;
  GameOptions_Init(&dst);
  GameOptions src = dst;
  src.language = TEXT_GERMAN;
  // Applying stores the new language but queues no load. The setter below queues one even though
  // the record already holds German, so it doesn't skip an equal value.
  GameOptions_ApplyChanges(&dst, &src);
  EXPECT_EQ(GameOptions_Language(&dst), TEXT_GERMAN);
  EXPECT_EQ(DB_Pending(), 0u);
  GameOptions_LanguageSet(&dst, TEXT_GERMAN);
  EXPECT_EQ(DB_Pending(), 1u);
}

TEST_F(GameOptionsEffects, VibrationChangesTheConnectedRemotesRumbleFlagWithoutRumbling) {
  remotes.channel[0].connected = true;
  remotes.channel[0].sample = FakeRemotes::Resting();
  // The input takes up the connected remote only during an update; without it, channel 0 would
  // count as absent and be passed over.
  ControllerMgr::mpInstance->Update(1.0f / 60);
  ASSERT_NE(In(0)->state, 0);
  In(1)->state = 0;  // no remote on channel 1
  // Start with the flag cleared, so that turning vibration on would show if it reached the absent
  // remote.
  In(1)->flags = u16(In(1)->flags & ~INPUT_RUMBLE_ALLOWED);

  GameOptions dst;
  GameOptions_Init(&dst);
  GameOptions src = dst;
  src.controlFlags = 0;
  GameOptions_ApplyChanges(&dst, &src);
  EXPECT_EQ(In(0)->flags & INPUT_RUMBLE_ALLOWED, 0);
  src.controlFlags = GAMEOPTIONS_VIBRATION;
  GameOptions_ApplyChanges(&dst, &src);
  EXPECT_NE(In(0)->flags & INPUT_RUMBLE_ALLOWED, 0);
  // Applying only allows rumble again; it doesn't start one.
  EXPECT_EQ(In(0)->rumbleTime, 0.0f);
  EXPECT_EQ(In(1)->flags & INPUT_RUMBLE_ALLOWED, 0) << "a remote that is not there was changed";

  // With its last argument set, the setter also starts a short rumble at full duty on the
  // connected remote, although vibration was already on.
  GameOptions_VibrationSet(&dst, 1, 1);
  EXPECT_FLOAT_EQ(In(0)->rumbleTime, 0.15f);
  EXPECT_FLOAT_EQ(In(0)->rumbleDuty, 1.0f);
  EXPECT_EQ(In(1)->rumbleTime, 0.0f);
}

}  // namespace
