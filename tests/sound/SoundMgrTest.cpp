/*
 * Checks the sound manager's bookkeeping without playing a sound: how descriptor text becomes
 * records, tables and banks, when updates reach the audio kit, what a flush leaves behind, and how
 * disc errors are held and cancelled. The fixture builds the memory, the descriptor manager, the
 * descriptor types and then the sound manager, and takes the managers down in reverse. Tests feed
 * it XML or call it directly, then read its public fields. The drive status and the content
 * manager's error code are global, so they are set back before each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/BigEndian.h"
#include "core/Crc32.h"
#include "core/Mem.h"
#include "core/Singleton.h"
#include "entity/DescMgr.h"
#include "platform/ContentMgr.h"
#include "sdk/audio/FMOD.h"
#include "sdk/dvd/DVD.h"
#include "sound/SoundBank.h"
#include "sound/SoundDesc.h"
#include "sound/SoundEmitter.h"
#include "sound/SoundInfo.h"
#include "sound/SoundMgr.h"
#include "tests/fixtures/OutputCapture.h"

namespace sound_mgr_test {

namespace {

using Ostvale::Crc32;
using Ostvale::Sound::SoundBank;
using Ostvale::Sound::SoundInfo;
using Ostvale::Sound::SoundMgr;
using Ostvale::Sound::Sounds;

// Unsigned, to compare with stored hashes directly; the calls to DescMgr::FindID need a cast to
// int.
u32 Id(const char* text) { return Crc32(text).GetValue(); }

class SoundTest : public testing::Test {
 protected:
  // The order is fixed: the managers need the memory, and the types are registered with the
  // descriptor manager, which must exist by then. Output is captured because creating the sound
  // manager without a script machine prints a note.
  void SetUp() override {
    Mem_Init();
    DVD_SetDriveStatus(0);
    ContentMgr::mErrorCode = 0;
    DescMgr::Create(0x80000);
    ASSERT_NE(DescMgr::mpMgr, nullptr);
    OutputCapture quiet;
    Ostvale::Sound::SoundDesc_Register();
    mgr = Sounds::Instance();
  }
  void TearDown() override {
    {
      OutputCapture quiet;
      Sounds::DestroySingleton();
    }
    DescMgr::Destroy();
    DVD_SetDriveStatus(0);
    // Heaps pushed and not popped are reported as a failure, and the loop after this then pops
    // them so that the imbalance does not reach the next test.
    EXPECT_EQ(Mem_iPushed, 0);
    while (Mem_iPushed > 0) Mem_SetHeap(nullptr);
  }

  // Reads a descriptor file; returns what was printed.
  static std::string AddXML(const std::string& body) {
    // Supplies the root element, so the tests write only the descriptors inside it. The text is a
    // local copy because AddXML takes a buffer it could write to.
    std::string text = "<?xml version=\"1.0\"?>\n<descriptors>\n" + body + "</descriptors>\n";
    OutputCapture out;
    DescMgr::AddXML(text.data(), int(text.size()), 10);
    return out.Take();
  }
  // Searches the registered types by name and returns null when there is none, which the caller
  // must check.
  static const DescMgr::DescType* Type(const char* name) {
    for (int i = 0; i < DynArray_NumElements(DescMgr::mpMgr->types); ++i) {
      auto* t = static_cast<const DescMgr::DescType*>(DynArray_Element(DescMgr::mpMgr->types, i));
      if (std::strcmp(t->name, name) == 0) return t;
    }
    return nullptr;
  }
  // The kit takes its copy of the drive status at its update.
  void DriveStatus(s32 status) {
    DVD_SetDriveStatus(status);
    // Setting the status alone leaves the kit's copy as it was until an update. The disc error
    // calls read that copy, so the tests go through this helper before they report an error.
    mgr->mpEventSystem->update();
  }

  SoundMgr* mgr = nullptr;
};

// The types come in two kinds. Two are plain records filled from a table of entries; the other two
// have a parser and a flip function of their own, no entries and a nominal size of 1. The 1284
// bytes of sfxeventgroups are 80 rows of 16 bytes and a 4-byte count.
TEST_F(SoundTest, RegistersTheFourTypes) {
  struct Row {
    const char* name;
    u32 id, size;
    s32 entries;
    bool parser;
  } rows[] = {{"soundsettings", 0x933FC0C7, 1448, 9, false},
              {"sfxbanks", 0x25CE7FE2, 1, 0, true},
              {"sounds", 0xF12306F1, 1, 0, true},
              {"sfxeventgroups", 0x9B2CC8FC, 1284, 5, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const DescMgr::DescType* t = Type(r.name);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->id, r.id);
    EXPECT_EQ(t->size, r.size);
    EXPECT_EQ(t->entryCount, r.entries);
    EXPECT_EQ(t->parser != nullptr, r.parser);
    EXPECT_EQ(t->flip != nullptr, r.parser);
  }
}

// Each list gets one row more than it can hold: 11 groups and 11 duckers for 10 places, 81 event
// groups for 80. The extra row must be dropped without touching what follows, and a text of 70
// characters is cut to 63 so that its closing zero fits.
TEST_F(SoundTest, SettingsListsStopAtTheirRowsAndTextsAreCut) {
  std::string body = "<soundsettings name=\"soundsettings\">\n";
  for (int i = 0; i < 11; ++i) body += "<group name=\"g" + std::to_string(i) + "\"/>\n";
  body += "<ducker source=\"" + std::string(70, 'a') + "\" dest=\"music|sfx\"/>\n";
  for (int i = 1; i < 11; ++i) body += "<ducker source=\"dialog\" dest=\"music\" factor=\"0.25\"/>\n";
  body += "</soundsettings>\n<sfxeventgroups name=\"kvo_fmod\">\n";
  for (int i = 0; i < 81; ++i)
    body += "<sfxeventgroup name=\"e" + std::to_string(i) + "\" index=\"3\" static=\"1\"/>\n";
  body += "</sfxeventgroups>\n";
  AddXML(body);

  auto* s = static_cast<const Ostvale::Sound::SoundSettingsDesc*>(DescMgr::FindID(int(Id("soundsettings")), -1));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(u32(s->groupCount), 10u);
  EXPECT_EQ(u32(s->groups[9]), Id("g9"));
  EXPECT_EQ(u32(s->duckerCount), 10u);
  EXPECT_EQ(std::strlen(s->duckers[0].source), 63u);
  EXPECT_STREQ(s->duckers[0].dest, "music|sfx");
  // The first ducker names no factor, attack or release, so these three values are the defaults.
  EXPECT_FLOAT_EQ(f32(s->duckers[0].factor), 0.5f);
  EXPECT_FLOAT_EQ(f32(s->duckers[0].attack), 0.2f);
  EXPECT_FLOAT_EQ(f32(s->duckers[0].release), 1.0f);
  EXPECT_FLOAT_EQ(f32(s->duckers[9].factor), 0.25f);

  const u8* g = static_cast<const u8*>(DescMgr::FindID(int(Id("kvo_fmod")), int(Id("sfxeventgroups"))));
  ASSERT_NE(g, nullptr);
  // Read by offset, as the record is stored big-endian. Row 79 starts at byte 1264 and ends at
  // 1280, where the count begins, so a row written past the end would show up in the count.
  EXPECT_EQ(BE_Read<u32>(g + 1280), 80u);
  EXPECT_EQ(BE_Read<u32>(g + 79 * 16), Id("e79"));
  EXPECT_EQ(BE_Read<s32>(g + 79 * 16 + 4), 3);
  EXPECT_EQ(BE_Read<u32>(g + 79 * 16 + 8), 1u);
  EXPECT_EQ(BE_Read<u32>(g + 79 * 16 + 12), 0u);
}

TEST_F(SoundTest, SoundsFileIntoTheTable) {
  AddXML(
      "<sounds name=\"fx\">\n"
      "  <sound name=\"early\" id=\"4\"/>\n"
      "  <group name=\"sfx\">\n"
      "    <sound name=\"bare\"/>\n"
      "    <sound name=\"full\" id=\"7\" swpgroupid=\"2\" subtitle=\"sub1\" prjid=\"other\"/>\n"
      "    <sound name=\"twice\" id=\"1\"/>\n"
      "    <sound name=\"twice\" id=\"2\"/>\n"
      "  </group>\n"
      "  <group name=\"dialog\">\n"
      "    <sound name=\"line\" id=\"5\" swpgroupid=\"9\" prjid=\"other\" subtitle=\"sub2\"/>\n"
      "  </group>\n"
      "</sounds>\n");
  struct Row {
    const char* name;
    int index, swapGroup;
    u32 group, subtitle, project;
  } rows[] = {
      {"early", 4, 0, 0, 0, Id("kvo_fmod")},
      {"bare", 0, 0, Id("sfx"), 0, Id("kvo_fmod")},
      {"full", 7, 2, Id("sfx"), Id("sub1"), Id("other")},
      {"twice", 1, 0, Id("sfx"), 0, Id("kvo_fmod")},
      {"line", 5, -1, Id("dialog"), Id("sub2"), 0},
  };
  // The rows show the rules in turn: a sound outside a group gets group 0, missing attributes fall
  // back to index 0, swap group 0 and the project "kvo_fmod", and the first of two sounds with one
  // name is kept. A sound in the "dialog" group gets swap group -1 and no project, whatever its
  // attributes say.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SoundInfo* info = mgr->GetSoundInfo(Crc32(r.name));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->mIndex, r.index);
    EXPECT_EQ(info->mSwapGroup, r.swapGroup);
    EXPECT_EQ(info->mGroup.GetValue(), r.group);
    EXPECT_EQ(info->mSubtitle.GetValue(), r.subtitle);
    EXPECT_EQ(info->mProject.GetValue(), r.project);
  }
  // Six sound elements make five entries, because "twice" is filed once.
  EXPECT_EQ(HashTab_NumEntries(mgr->mpSoundInfos), 5u);
  EXPECT_NE(DescMgr::FindID(int(Id("fx")), int(Id("sounds"))), nullptr);
}

// The bank's name is put in lower case for its path. The second bank is refused, but the reading
// goes on, so the sounds that come after it still arrive.
TEST_F(SoundTest, OneEventBankIsHeld) {
  AddXML(
      "<sfxbanks name=\"banks\">\n"
      "  <sfxbank file=\"KVO_FMOD\" folder_wii=\"global/snd_wii\"/>\n"
      "  <sfxbank file=\"second\" folder_wii=\"global/snd_wii\"/>\n"
      "</sfxbanks>\n"
      "<sounds name=\"after\"><sound name=\"kept\"/></sounds>\n");
  EXPECT_EQ(mgr->mEventBankCount, 1u);
  SoundBank* bank = mgr->GetBank(Crc32("kvo_fmod"));
  ASSERT_NE(bank, nullptr);
  EXPECT_STREQ(bank->mPath, "global/snd_wii/kvo_fmod.fev");
  EXPECT_EQ(mgr->GetBank(Crc32("second")), nullptr);
  EXPECT_EQ(mgr->GetBank(Crc32()), nullptr);
  EXPECT_NE(DescMgr::FindID(int(Id("banks")), int(Id("sfxbanks"))), nullptr);
  EXPECT_NE(mgr->GetSoundInfo(Crc32("kept")), nullptr);
}

// A root written as one element reads no rows, so the next descriptor stays
// a descriptor of its own.
TEST_F(SoundTest, EmptyRootLeavesTheNextDescriptorAlone) {
  AddXML(
      "<sfxbanks name=\"none\"/>\n"
      "<sounds name=\"s\"/>\n"
      "<soundsettings name=\"soundsettings\"><group name=\"music\"/></soundsettings>\n");
  EXPECT_EQ(mgr->mEventBankCount, 0u);
  EXPECT_NE(DescMgr::FindID(int(Id("soundsettings")), int(Id("soundsettings"))), nullptr);
}

// Uses the kit's copy of the drive status as a probe. The drive is set directly, and the copy
// follows only if the manager's Update really updated the kit: it stays 0 before Init, becomes 4
// after it, and stays 4 after Flush although the drive is back at 0.
TEST_F(SoundTest, UpdateRunsOnlyBetweenInitAndFlush) {
  DebugLinesOn debug;  // Init's note on its event bank
  AddXML(
      "<soundsettings name=\"soundsettings\"><group name=\"music\"/><group name=\"sfx\"/>"
      "<group name=\"dialog\"/><ducker source=\"dialog\" dest=\"music sfx\"/></soundsettings>\n"
      "<sfxbanks name=\"b\"><sfxbank file=\"kvo_fmod\" folder_wii=\"global/snd_wii\"/></sfxbanks>\n");
  DVD_SetDriveStatus(4);
  OutputCapture out;
  mgr->Update(1 / 60.0f);
  EXPECT_EQ(FMOD_Wii_GetDriveStatus(), 0) << "the kit was updated before Init";

  EXPECT_EQ(mgr->Init(), 1);
  EXPECT_EQ(mgr->mGroupCount, 3u);
  // 0xB is the bits 1, 2 and 8, one for each of the three groups; bit 4 is passed over.
  EXPECT_EQ(mgr->mGroupBits, 0xBu);
  EXPECT_EQ(DynArray_NumElements(mgr->mpDuckers), 1);
  mgr->Update(1 / 60.0f);
  EXPECT_EQ(FMOD_Wii_GetDriveStatus(), 4);

  mgr->Flush();
  DVD_SetDriveStatus(0);
  mgr->Update(1 / 60.0f);
  EXPECT_EQ(FMOD_Wii_GetDriveStatus(), 4) << "the kit was updated after Flush";
  EXPECT_NE(out.Take().find("SoundMgr::Init: event bank \"global/snd_wii/kvo_fmod.fev\", 3 groups"), std::string::npos);
}

// Fills each table and queue first, so that one flush has something to empty and the second finds
// nothing left. The bank count must end at 0 and the slot be null, or the bank added afterwards
// would be refused as a second one.
TEST_F(SoundTest, FlushTwiceKeepsTheSlotsConsistent) {
  OutputCapture out;
  mgr->AddBank("kvo_fmod", "global/snd_wii", 1, Crc32("kvo_fmod"));
  mgr->AddBank("vo_x.wii", "", 0, Crc32());
  mgr->AddSoundInfo(Crc32("a"), 1, 0, Crc32("sfx"), Crc32(), Crc32("kvo_fmod"));
  mgr->HandleEventGroup(int(Id("g")), 1, nullptr, nullptr, nullptr);
  mgr->AddListener(new Ostvale::Sound::SoundListener);
  mgr->Init();
  mgr->Flush();
  mgr->Flush();
  EXPECT_EQ(mgr->mEventBankCount, 0u);
  EXPECT_EQ(mgr->mpEventBanks[0], nullptr);
  EXPECT_EQ(mgr->mpVOBank, nullptr);
  EXPECT_EQ(mgr->GetSoundInfo(Crc32("a")), nullptr);
  EXPECT_EQ(mgr->FirstListener(), nullptr);
  EXPECT_EQ(DynArray_NumElements(mgr->mpSwapRequests), 0);
  EXPECT_EQ(mgr->mNextGroupBit, 4u);

  mgr->AddBank("again", "f", 1, Crc32("again"));
  EXPECT_EQ(mgr->mEventBankCount, 1u);
  EXPECT_NE(mgr->GetBank(Crc32("again")), nullptr);
}

// Having nothing to wait for counts as loaded. A bank alone does not change that for the swap
// groups, but a waiting request does, while for voice-over it is the bank itself that has to be
// ready.
TEST_F(SoundTest, SwapQueueAndBanksReportWhetherAllIsLoaded) {
  EXPECT_TRUE(mgr->IsAllSwapGroupLoaded()) << "no event bank";
  EXPECT_TRUE(mgr->IsVOLoaded()) << "no voice-over bank";
  OutputCapture out;
  mgr->AddBank("kvo_fmod", "global/snd_wii", 1, Crc32("kvo_fmod"));
  EXPECT_TRUE(mgr->IsAllSwapGroupLoaded());
  mgr->HandleEventGroup(int(Id("g")), 1, nullptr, nullptr, nullptr);
  EXPECT_FALSE(mgr->IsAllSwapGroupLoaded()) << "a request waits";
  mgr->AddBank("vo_x.wii", "", 0, Crc32());
  // The default hash finds the voice-over bank, which was added under it, and not the event bank.
  EXPECT_EQ(mgr->GetBank(Crc32()), mgr->mpVOBank);
  EXPECT_FALSE(mgr->IsVOLoaded()) << "the voice-over bank is not ready";
}

// A missing event bank is reported in the output, yet Init still returns 1.
TEST_F(SoundTest, InitWithoutAnEventBankSkipsTheLoad) {
  OutputCapture out;
  EXPECT_EQ(mgr->Init(), 1);
  EXPECT_NE(out.Take().find("no event bank"), std::string::npos);
}

struct Calls {
  // The count starts at 0 and the last status at -1, so a call that passes status 0 can be told
  // from no call at all.
  int count = 0;
  int last = -1;
};
void Record(int status, void* user) {
  Calls* calls = static_cast<Calls*>(user);
  ++calls->count;
  calls->last = status;
}

// The first code stays active until it is cancelled by the same number. With 1 active, reporting 2
// or 3 makes no call and prints no second error, though the stored drive status still moves from 4
// to 6. Cancelling 2 changes nothing; cancelling 1 calls back with 0 and clears both the code and
// the status.
TEST_F(SoundTest, DiscErrorsReportTheFirstCodeOnly) {
  Calls calls;
  mgr->SetDVDErrorCB(Record, &calls);
  DriveStatus(4);
  OutputCapture out;
  mgr->CallDVDError(1);
  mgr->CallDVDError(2);
  std::string text = out.Take();
  EXPECT_NE(text.find("SoundMgr::CallDVDError error[1], dvdstatus=[4]\n"), std::string::npos);
  EXPECT_EQ(text.find("error[2]"), std::string::npos);
  EXPECT_EQ(calls.count, 1);
  EXPECT_EQ(calls.last, 4);
  EXPECT_EQ(mgr->IsInDVDError(), 1);
  EXPECT_EQ(ContentMgr::mErrorCode, 4);

  DriveStatus(6);
  mgr->CallDVDError(3);
  EXPECT_EQ(ContentMgr::mErrorCode, 6) << "a later call still refreshes the drive status";
  mgr->CancelDVDError(2);
  EXPECT_EQ(calls.count, 1);
  EXPECT_EQ(mgr->IsInDVDError(), 1);
  EXPECT_EQ(ContentMgr::mErrorCode, 6);
  mgr->CancelDVDError(1);
  EXPECT_EQ(calls.count, 2);
  EXPECT_EQ(calls.last, 0);
  EXPECT_EQ(mgr->IsInDVDError(), 0);
  EXPECT_EQ(ContentMgr::mErrorCode, 0);
}

// Drive status 1 means busy, not failed. The code is still recorded, so it has to be cancelled
// like any other, but the callback stays silent.
TEST_F(SoundTest, BusyDriveMakesTheCodeActiveWithoutACall) {
  Calls calls;
  mgr->SetDVDErrorCB(Record, &calls);
  DriveStatus(1);
  OutputCapture out;
  mgr->CallDVDError(2);
  EXPECT_EQ(calls.count, 0);
  EXPECT_EQ(mgr->IsInDVDError(), 2);
  EXPECT_EQ(ContentMgr::mErrorCode, 1);
}

// The callback is optional: without one the code and the drive status are kept and cleared just
// the same.
TEST_F(SoundTest, DiscErrorsWithoutACallbackKeepTheState) {
  DriveStatus(4);
  OutputCapture out;
  mgr->CallDVDError(3);
  EXPECT_EQ(mgr->IsInDVDError(), 3);
  EXPECT_EQ(ContentMgr::mErrorCode, 4);
  mgr->CancelDVDError(3);
  EXPECT_EQ(mgr->IsInDVDError(), 0);
  EXPECT_EQ(ContentMgr::mErrorCode, 0);
}

}  // namespace

}  // namespace sound_mgr_test
