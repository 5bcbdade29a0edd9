// The sound banks over a disc, the sound records' readiness, the volume
// groups with their duckers, and pausing: driven frame by frame as the root
// job drives the sound manager, with the disc request queue and its threads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/Crc32.h"
#include "core/Mem.h"
#include "core/Singleton.h"
#include "data/IopStreamer.h"
#include "entity/DescMgr.h"
#include "platform/CDVD.h"
#include "platform/ContentMgr.h"
#include "platform/ControllerMgr.h"
#include "platform/File.h"
#include "platform/Input.h"
#include "save/GameState.h"
#include "sdk/audio/AudioFormats.h"
#include "sdk/audio/AudioOut.h"
#include "sdk/audio/FMOD.h"
#include "sdk/dvd/DVD.h"
#include "sdk/os/OS.h"
#include "sound/SoundBank.h"
#include "sound/SoundDesc.h"
#include "sound/SoundGroup.h"
#include "sound/SoundInfo.h"
#include "sound/SoundMgr.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/SourceTree.h"
#include "tests/fixtures/TempDisc.h"
#include "tests/sound/SoundRig.h"
#include "tools/kit/SoundBankBake.h"

namespace sound_bank_test {

namespace {

using Ostvale::Crc32;
using Ostvale::Sound::SoundBank;
using Ostvale::Sound::SoundDucker;
using Ostvale::Sound::SoundGroup;
using Ostvale::Sound::SoundMgr;
using soundrig::Sounds;
using soundrig::Wav;

// Swap requests take a group as the Crc32 of its name in a signed int, so a hash above 0x7FFFFFFF
// arrives negative.
int Id(const char* text) { return int(Crc32(text).GetValue()); }

// A static group, a swap group of 200 KB (several frames of the drive), a
// music group, and a swap group larger than the kit's memory (its sample is
// on the disc only for the test that loads it).
const char kBank[] = R"(<bank>
  <group name="static">
    <event name="beep" id="1" category="1"><sample file="beep.wav"/></event>
    <event name="hum" id="4" category="1" loop="1"><sample file="beep.wav"/></event>
  </group>
  <group name="swap"><event name="roar" id="2" category="1"><sample file="roar.wav"/></event></group>
  <group name="tune"><event name="theme" id="3" category="0" loop="1"><sample file="theme.wav"/></event></group>
  <group name="huge"><event name="boom" id="5" category="1"><sample file="huge.wav"/></event></group>
</bank>)";

// Tied to kBank by number: a sound's id is an event's id, swpgroupid and index follow the order of
// the bank's groups, and the bank's file name test is what prjid and the event group list refer
// to. The order of the four sound groups gives them the bits 1, 2, 4 and 8, and the kit's
// categories 0 and 1 are music and sfx. Keep both texts in step. The sound line names no bank and
// belongs to the voice-over.
const char kDescriptors[] = R"(<?xml version="1.0"?>
<descriptors>
  <soundsettings name="soundsettings">
    <group name="music"/><group name="sfx"/><group name="ambient_baandooc"/><group name="dialog"/>
    <ducker source="sfx" dest="music" factor="0.5" attack="0.2" release="1.0"/>
  </soundsettings>
  <sfxbanks name="banks"><sfxbank file="test" folder_wii="global/snd_wii"/></sfxbanks>
  <sfxeventgroups name="test">
    <sfxeventgroup name="static" index="0" static="1"/>
    <sfxeventgroup name="swap" index="1"/>
    <sfxeventgroup name="tune" index="2" music="1"/>
    <sfxeventgroup name="huge" index="3"/>
  </sfxeventgroups>
  <sounds name="s">
    <group name="sfx">
      <sound name="beep" id="1" swpgroupid="0" prjid="test"/>
      <sound name="roar" id="2" swpgroupid="1" prjid="test"/>
    </group>
    <group name="dialog"><sound name="line" id="0"/></group>
  </sounds>
</descriptors>
)";

// Lives on a test's stack and is handed over as the callback's user pointer, so it must outlive
// the requests that carry it.
struct Notes {
  int calls = 0;
};
void Note(void* user) { ++static_cast<Notes*>(user)->calls; }

// Start leaves the bank loading with its read queued; a test that needs its groups runs
// FramesUntilReady before it goes on. The helpers look at both sides, the game's bank and the
// kit's own objects, since the two can disagree on purpose.
class SoundBankTest : public soundrig::SoundRig {
 protected:
  // The test bank and a voice-over file on a disc of the test's own.
  void MakeDisc(const std::string& fev = "") {
    // The 100000 samples of roar.wav at two bytes make the 200 KB that keep a swap load going for
    // several frames. Through fev a test can supply the bank file's bytes itself.
    MountBankDisc(kBank,
                  {{"beep.wav", Wav(400, 3000)}, {"roar.wav", Wav(100000, 2000)}, {"theme.wav", Wav(4000, 1000)}}, fev);
  }
  // Descriptors read, the manager initialised: the bank's file is queued.
  SoundMgr* Start(const std::string& fev = "") {
    MakeDisc(fev);
    mgr = Sounds::Instance();
    AddXML(kDescriptors);
    OutputCapture quiet;
    mgr->Init();
    return mgr;
  }
  SoundBank* Bank() { return mgr->GetBank(Crc32("test")); }
  FMOD::EventGroup* KitGroup(s32 index) {
    FMOD::EventGroup* group = nullptr;
    Bank()->mpEventProject->getGroupByIndex(index, false, &group);
    return group;
  }
  // What the kit holds for a group. IsGroupLoaded is the game's own flag instead: for music it can
  // be true while this is 0. The index must be one of the bank's groups.
  FMOD_EVENT_STATE KitState(s32 index) {
    FMOD_EVENT_STATE s = 0;
    KitGroup(index)->getState(&s);
    return s;
  }
  FMOD::EventCategory* Category(s32 index) {
    FMOD::EventCategory* category = nullptr;
    mgr->mpEventSystem->getCategoryByIndex(index, &category);
    return category;
  }
  // Gives 1 once the sound's bank and group can play it, 0 while they cannot; the name has to be
  // among the descriptors' sounds.
  int Ready(const char* sound) { return mgr->GetSoundInfo(Crc32(sound))->MakeReady(); }
  int Queued() { return DynArray_NumElements(mgr->mpSwapRequests); }
};

TEST_F(SoundBankTest, EventBankLoadsItsStaticGroupAndCountsMusicAsPresent) {
  Start();
  SoundBank* bank = Bank();
  ASSERT_NE(bank, nullptr);
  EXPECT_EQ(bank->GetState(), SoundBank::STATE_LOADING);
  EXPECT_EQ(Ready("beep"), 0) << "not while the file is read";
  ASSERT_TRUE(FramesUntilReady(bank));
  EXPECT_EQ(bank->mpBuffer, nullptr) << "the file's copy goes once the kit has it";
  EXPECT_EQ(bank->mpFile, nullptr);
  EXPECT_TRUE(bank->IsGroupLoaded(0));
  EXPECT_FALSE(bank->IsGroupLoaded(1));
  EXPECT_TRUE(bank->IsGroupLoaded(2)) << "music counts as present";
  EXPECT_EQ(KitState(0), FMOD_EVENT_STATE_READY);
  EXPECT_EQ(KitState(2), 0u) << "music loads nothing";
  EXPECT_EQ(Ready("beep"), 1);
  EXPECT_EQ(Ready("roar"), 0) << "its swap group is not loaded";
}

// The bank's file missing or empty: said once, and the bank stays unloaded
// instead of reading nothing.
TEST_F(SoundBankTest, MissingOrEmptyBankFileIsReportedOnceAndStaysUnloaded) {
  const struct {
    bool empty;
    const char* why;
  } kCases[] = {{false, "is not on the disc"}, {true, "is empty"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    TempDisc broken;
    if (c.empty) broken.Add("global/snd_wii/test.fev", "");
    Mount(broken.Path());
    mgr = Sounds::Instance();
    AddXML(kDescriptors);
    OutputCapture out;
    mgr->Init();
    for (int i = 0; i < 5; ++i) Frame();
    std::string text = out.Take();
    size_t at = text.find(std::string("SoundBank::Load: event bank \"global/snd_wii/test.fev\" ") + c.why);
    EXPECT_NE(at, std::string::npos) << text;
    // The message itself begins with SoundBank at the found position, so the search starts one
    // character later.
    EXPECT_EQ(text.find("SoundBank", at + 1), std::string::npos) << "said once";
    EXPECT_EQ(Bank()->GetState(), SoundBank::STATE_IDLE);
    EXPECT_EQ(Bank()->mpBuffer, nullptr);
    EXPECT_EQ(Bank()->mpFile, nullptr);
    Unmount();
  }
}

// A damaged bank: the kit refuses it at load, the game names the file once,
// and the bank stays unloaded, its sounds silent.
TEST_F(SoundBankTest, ADamagedEventBankIsRefusedOnceAndItsSoundsStaySilent) {
  std::vector<u8> good;
  std::string error;
  ASSERT_TRUE(soundbank::BuildBank(kBank, sizeof kBank - 1, &good, &error)) << error;
  const std::string whole(good.begin(), good.end());
  std::string firstFlipped = whole, lastFlipped = whole;
  // XOR with 0xFF inverts all eight bits, so the byte differs whatever it was.
  firstFlipped.front() = char(firstFlipped.front() ^ 0xFF);
  lastFlipped.back() = char(lastFlipped.back() ^ 0xFF);
  const struct {
    const char* what;
    std::string fev;
  } kCases[] = {{"cut to half", whole.substr(0, whole.size() / 2)},
                {"first byte flipped", firstFlipped},
                {"last byte flipped", lastFlipped}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Start(c.fev);
    // Opened after Start, whose own capture has ended: the refusal comes in the frames, when the
    // read bytes reach the kit.
    OutputCapture out;
    for (int i = 0; i < 10; ++i) Frame();
    const std::string text = out.Take();
    auto count = [&](const std::string& what) {
      int n = 0;
      for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
      return n;
    };
    EXPECT_EQ(count("SoundBank::Update: the kit refused event bank \"global/snd_wii/test.fev\""), 1) << text;
    // At most one rather than exactly one: the kit's own message is optional, a second offer of
    // the same bytes is not allowed.
    EXPECT_LE(count("audio kit: event bank refused"), 1) << "offered to the kit once: " << text;
    EXPECT_EQ(Bank()->GetState(), SoundBank::STATE_IDLE);
    EXPECT_EQ(Bank()->mpBuffer, nullptr);
    EXPECT_EQ(Bank()->mpFile, nullptr);
    EXPECT_EQ(Ready("beep"), 0);
    Unmount();
  }
}

// The game takes the disc queue and the file layer down before the sound
// manager: a bank goes cleanly whatever state it is in by then.
TEST_F(SoundBankTest, ABankGoesCleanlyAfterTheDiscQueueAndFileLayerWhateverItsState) {
  enum Stage { QUEUED, READ, READY };
  // QUEUED runs no frame at all, READ stops with the file in memory and READY has handed it to the
  // kit. The teardown is itself the check, as no expectation follows it.
  for (Stage stage : {QUEUED, READ, READY}) {
    SCOPED_TRACE(int(stage));
    Start();
    SoundBank* bank = Bank();
    if (stage == READ) {
      // Drives the disc side alone. A whole Frame would also update the manager, which takes the
      // bank on past STATE_FILE_READ.
      for (int i = 0; i < 10 && bank->GetState() == SoundBank::STATE_LOADING; ++i) {
        OS_OnFramePresented();
        streamer->ReceiveRequests();
      }
      ASSERT_EQ(bank->GetState(), SoundBank::STATE_FILE_READ);
    }
    if (stage == READY) {
      ASSERT_TRUE(FramesUntilReady(bank));
    }
    // Disc queue first, then the file layer, and Unmount last, while the manager and its bank are
    // still there. The pointer is cleared because the fixture outlives this pass.
    delete streamer;
    streamer = nullptr;
    CDVD_Destroy();
    CFile::Destroy();
    Unmount();
  }
}

// A bank let go while its file's read waits for the drive: the read lands
// later, into the bank's buffer and nothing else, which goes once it has.
TEST_F(SoundBankTest, ABankUnloadedWhileItsReadWaitsForTheDriveLeavesTheHeapWhole) {
  Start();
  SoundBank* bank = Bank();
  // Copied now because it sizes the blocks after Unload has let the buffer go.
  const u32 size = bank->mSize;
  ASSERT_GT(size, 0u);
  {
    OutputCapture out;
    // The retry status holds the read back, which keeps the bank in STATE_LOADING through three
    // frames.
    DVD_SetDriveStatus(DVD_STATE_RETRY);
    for (int i = 0; i < 3; ++i) {
      OS_OnFramePresented();
      streamer->ReceiveRequests();
    }
    ASSERT_EQ(bank->GetState(), SoundBank::STATE_LOADING) << "the read waits for the drive";
    bank->Unload();
  }
  EXPECT_EQ(bank->GetState(), SoundBank::STATE_IDLE);
  // Blocks as large as the bank's buffer, the heap's best fits for it first.
  std::vector<u8*> blocks;
  // Had Unload freed the buffer at once, one of these blocks would likely sit on it and the late
  // read would break its 0x5A fill. The loop ends early when the heap has no more room.
  for (int i = 0; i < 64; ++i) {
    auto* b = static_cast<u8*>(_Mem_AllocAlign(size, 5));
    if (!b) break;
    std::memset(b, 0x5A, size);
    blocks.push_back(b);
  }
  // Clearing the status lets the held read finish, with the bank already idle and the blocks in
  // place.
  DVD_SetDriveStatus(0);
  for (int i = 0; i < 5; ++i) {
    OS_OnFramePresented();
    streamer->ReceiveRequests();
  }
  EXPECT_TRUE(streamer->isIdle(0)) << "the read has ended, and what it used with it";
  for (u8* b : blocks) {
    u32 whole = 0;
    while (whole < size && b[whole] == 0x5A) ++whole;
    EXPECT_EQ(whole, size) << "the late read wrote into a block the heap handed out since";
    Mem_Free(b);
  }
  EXPECT_EQ(bank->GetState(), SoundBank::STATE_IDLE) << "nothing is called back on the bank";
}

TEST_F(SoundBankTest, SwapRequestsLoadOneAtATimeAndNotifyWhenDone) {
  Start();
  Notes notes;
  // Asked for before the bank is ready: the group is known from the descriptors, so the request is
  // kept, not dropped.
  mgr->HandleEventGroup(Id("swap"), 1, nullptr, Note, &notes);
  Frame();
  EXPECT_EQ(Queued(), 1) << "a known group waits while the bank loads";
  ASSERT_TRUE(FramesUntilReady(Bank()));
  // A 1 asks for a load and a 0 for a free. With the first request that makes three, worked off in
  // order, so the free of swap comes after its load.
  mgr->HandleEventGroup(Id("tune"), 1, nullptr, Note, &notes);
  mgr->HandleEventGroup(Id("swap"), 0, nullptr, Note, &notes);
  EXPECT_EQ(Queued(), 3);
  EXPECT_FALSE(mgr->IsAllSwapGroupLoaded());
  Frame();
  EXPECT_EQ(Queued(), 2) << "one loads, the others wait behind it";
  EXPECT_EQ(Bank()->GetSwapState(), SoundBank::SWAP_LOADING);
  int frames = 0;
  while (notes.calls == 0 && frames++ < 20) Frame();
  EXPECT_GT(frames, 1) << "200 KB take several frames of the drive";
  EXPECT_EQ(notes.calls, 1);
  // Has to be looked at here, before the queued free takes its turn.
  EXPECT_TRUE(Bank()->IsGroupLoaded(1));
  EXPECT_EQ(Ready("roar"), 1);
  for (int i = 0; i < 10 && !mgr->IsAllSwapGroupLoaded(); ++i) Frame();
  EXPECT_TRUE(mgr->IsAllSwapGroupLoaded());
  // One from loading swap and one from the music request, which has nothing to load; the free
  // carries the same callback but does not call it.
  EXPECT_EQ(notes.calls, 2) << "a free notifies nobody";
  EXPECT_FALSE(Bank()->IsGroupLoaded(1)) << "freed again";
  EXPECT_EQ(KitState(1), 0u);
}

TEST_F(SoundBankTest, UnknownGroupIsRefusedByTheBankAndDroppedByTheQueue) {
  Start();
  ASSERT_TRUE(FramesUntilReady(Bank()));
  // Asked directly, the bank answers 0 and stays idle; through the queue, the same id is logged
  // and removed so that it cannot block those behind it.
  EXPECT_EQ(Bank()->LoadSwapGroupData(Id("nowhere"), 1, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(Bank()->GetSwapState(), SoundBank::SWAP_IDLE);
  mgr->HandleEventGroup(Id("nowhere"), 1, nullptr, nullptr, nullptr);
  mgr->HandleEventGroup(Id("swap"), 1, nullptr, nullptr, nullptr);
  OutputCapture out;
  Frame();
  EXPECT_NE(out.Take().find("is not in the bank's list; dropped"), std::string::npos);
  EXPECT_EQ(Queued(), 0) << "the request behind it went on in the same frame";
  EXPECT_EQ(Bank()->GetSwapState(), SoundBank::SWAP_LOADING);
}

TEST_F(SoundBankTest, SwapLoadOutOfKitMemoryEndsUnloadedAndNotifies) {
  // Half the block size plus 1000 samples, at two bytes, is 2000 bytes more than the kit's whole
  // block. Added before Start, which mounts the disc.
  disc.Add("global/snd_wii/huge.wav", Wav(SoundMgr::kKitBlockSize / 2 + 1000, 100));
  Start();
  ASSERT_TRUE(FramesUntilReady(Bank()));
  Notes notes;
  mgr->HandleEventGroup(Id("huge"), 1, nullptr, Note, &notes);
  mgr->HandleEventGroup(Id("swap"), 1, nullptr, Note, &notes);
  OutputCapture quiet;
  for (int i = 0; i < 200 && notes.calls == 0; ++i) Frame();
  EXPECT_EQ(notes.calls, 1) << "the failed load still notifies";
  EXPECT_FALSE(Bank()->IsGroupLoaded(3));
  EXPECT_EQ(KitState(3), 0u) << "what it had is freed";
  EXPECT_EQ(Bank()->GetSwapState(), SoundBank::SWAP_IDLE);
  for (int i = 0; i < 20 && notes.calls == 1; ++i) Frame();
  EXPECT_TRUE(Bank()->IsGroupLoaded(1)) << "the next request goes on";
}

TEST_F(SoundBankTest, FreeingMusicKeepsItsFlagAndStopAllSparesItDuringADiscError) {
  Start();
  ASSERT_TRUE(FramesUntilReady(Bank()));
  // Loaded straight through the kit, because a bank request for music loads nothing; this gives
  // StopAll data to keep or free.
  ASSERT_EQ(KitGroup(2)->loadEventData(FMOD_EVENT_RESOURCE_SAMPLES, FMOD_EVENT_DEFAULT), FMOD_OK);
  {
    OutputCapture quiet;
    DVD_SetDriveStatus(DVD_STATE_NO_DISK);
    mgr->CallDVDError(SoundMgr::DVD_ERROR_MUSIC);
  }
  mgr->StopAll();
  EXPECT_EQ(KitState(2), FMOD_EVENT_STATE_READY) << "music data stays during a disc error";
  DVD_SetDriveStatus(0);
  mgr->CancelDVDError(SoundMgr::DVD_ERROR_MUSIC);
  // With the error cancelled the same call frees the data, yet the bank's flag for group 2 stays
  // set.
  mgr->StopAll();
  EXPECT_EQ(KitState(2), 0u);
  EXPECT_TRUE(Bank()->IsGroupLoaded(2));

  EXPECT_EQ(Bank()->LoadSwapGroupData(Id("tune"), 0, nullptr, nullptr, nullptr), 1);
  EXPECT_TRUE(Bank()->IsGroupLoaded(2)) << "a freed music group still counts as present";
}

TEST_F(SoundBankTest, EjectionDuringASwapLoadRestartsItAndRaisesThree) {
  Start();
  ASSERT_TRUE(FramesUntilReady(Bank()));
  Notes notes;
  mgr->HandleEventGroup(Id("swap"), 1, nullptr, Note, &notes);
  Frame();
  ASSERT_EQ(Bank()->GetSwapState(), SoundBank::SWAP_LOADING);
  OutputCapture out;
  DVD_SetDriveStatus(DVD_STATE_NO_DISK);
  Frame();
  EXPECT_EQ(mgr->IsInDVDError(), SoundMgr::DVD_ERROR_GROUP);
  EXPECT_EQ(Bank()->GetSwapState(), SoundBank::SWAP_LOADING) << "the load starts again";
  Frame();
  EXPECT_EQ(mgr->IsInDVDError(), SoundMgr::DVD_ERROR_GROUP);
  DVD_SetDriveStatus(0);
  Frame();
  EXPECT_EQ(mgr->IsInDVDError(), 0) << "cancelled by the first result that is not disk-ejected";
  for (int i = 0; i < 20 && notes.calls == 0; ++i) Frame();
  // The restarted load keeps its one callback: the ejection itself notifies nobody.
  EXPECT_EQ(notes.calls, 1);
  EXPECT_TRUE(Bank()->IsGroupLoaded(1));
}

TEST_F(SoundBankTest, VoiceOverBankOpensAndRecoversFromAnEjection) {
  MakeDisc();
  mgr = Sounds::Instance();
  AddXML(kDescriptors);
  OutputCapture out;
  mgr->Init();
  mgr->mpSoundFolder = "city";
  mgr->LoadCurrentVO();
  // The voice-over bank has no name and is found under a default Crc32.
  SoundBank* vo = mgr->GetBank(Crc32());
  ASSERT_NE(vo, nullptr);
  EXPECT_STREQ(vo->mPath, "city/vo/vo_rus.wii");
  EXPECT_EQ(Ready("line"), 0) << "not while it opens";
  EXPECT_FALSE(mgr->IsVOLoaded());
  ASSERT_TRUE(FramesUntilReady(vo));
  EXPECT_EQ(Ready("line"), 1);

  // Again, with the disc out while it opens.
  mgr->LoadCurrentVO();
  // Fetched again, since the second LoadCurrentVO sets the bank up anew and the earlier pointer
  // may be stale.
  vo = mgr->GetBank(Crc32());
  DVD_SetDriveStatus(DVD_STATE_NO_DISK);
  for (int i = 0; i < 4; ++i) Frame();
  EXPECT_EQ(mgr->IsInDVDError(), SoundMgr::DVD_ERROR_VO);
  EXPECT_NE(vo->GetState(), SoundBank::STATE_READY);
  EXPECT_EQ(Ready("line"), 0);
  DVD_SetDriveStatus(0);
  for (int i = 0; i < 4 && mgr->IsInDVDError(); ++i) Frame();
  EXPECT_EQ(mgr->IsInDVDError(), 0) << "the code the stream raised is cleared";
  EXPECT_EQ(vo->GetState(), SoundBank::STATE_READY);
  EXPECT_EQ(Ready("line"), 1);

  // A city without lines has no voice-over bank.
  mgr->mpSoundFolder = "nowhere";
  mgr->LoadCurrentVO();
  // Having no bank counts as loaded, so code waiting on IsVOLoaded is not held up, while the sound
  // itself stays unready.
  EXPECT_EQ(mgr->GetBank(Crc32()), nullptr);
  EXPECT_TRUE(mgr->IsVOLoaded());
  EXPECT_EQ(Ready("line"), 0);
}

TEST_F(SoundBankTest, SampleDiscBankLoadsOverTheRealDisc) {
  const std::filesystem::path root = SourceTree() / "disc";
  ASSERT_TRUE(std::filesystem::exists(root / "global/snd_wii/kvo_fmod.fev")) << root;
  Mount(root.string());
  mgr = Sounds::Instance();
  for (const char* file : {"global/scripts/sndbnk.ddf", "global/scripts/sounds.ddf"}) {
    std::ifstream in(root / file, std::ios::binary);
    AddXML(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  }
  OutputCapture quiet;
  mgr->Init();
  SoundBank* bank = mgr->GetBank(Crc32("kvo_fmod"));
  ASSERT_NE(bank, nullptr);
  ASSERT_TRUE(FramesUntilReady(bank));
  EXPECT_TRUE(bank->IsGroupLoaded(0));
  EXPECT_EQ(Ready("click"), 1);
  EXPECT_EQ(Ready("tone"), 1);
  EXPECT_EQ(mgr->GetGroupBit("music|sfx|ambient_baandooc|dialog"), 0xFu);
}

// ---- Groups, ducking and pausing -------------------------------------------------

class SoundGroupTest : public SoundBankTest {
 protected:
  // The base must set up first, then the bank be ready, as the group tests start events and read
  // categories from it.
  void SetUp() override {
    SoundBankTest::SetUp();
    Start();
    ASSERT_TRUE(FramesUntilReady(Bank()));
  }
  // Takes a bit, not an index: 1 music, 2 sfx, 4 ambient_baandooc, 8 dialog.
  SoundGroup* Group(unsigned bit) { return mgr->GetGroupByBit(bit); }
  // The array holds pointers, so an element's address is a pointer to one. Index 0 is the
  // descriptors' single ducker.
  SoundDucker* Ducker() { return *static_cast<SoundDucker**>(DynArray_Element(mgr->mpDuckers, 0)); }
  // Dialogue has a channel group of its own; the others are paused through the kit category whose
  // index equals their bit index, for example bit 2, index 1, sfx.
  bool Paused(unsigned bit) {
    bool paused = false;
    if (Group(bit)->mpChannelGroup)
      Group(bit)->mpChannelGroup->getPaused(&paused);
    else
      Category(s32(Group(bit)->mBitIndex))->getPaused(&paused);
    return paused;
  }
};

TEST_F(SoundGroupTest, LookupsByNameAndBit) {
  // Bar and space both separate, empty parts are skipped, case does not matter and an unknown name
  // adds no bit: music|nothing leaves 1.
  const struct {
    const char* names;
    unsigned bits;
  } kCases[] = {{"music|sfx", 3}, {"music sfx", 3}, {"MUSIC||sfx ", 3}, {"music|nothing", 1}, {"", 0}, {"dialog", 8}};
  for (const auto& c : kCases) EXPECT_EQ(mgr->GetGroupBit(c.names), c.bits) << c.names;
  EXPECT_EQ(Group(8)->mName, Crc32("dialog"));
  EXPECT_EQ(Group(4)->mName.GetValue(), 0x5AD9A87Au);
  EXPECT_EQ(mgr->GetGroupByName(Crc32("sfx")), Group(2));
  EXPECT_EQ(mgr->GetGroupByName(Crc32("nothing")), nullptr);
  EXPECT_EQ(Group(0), nullptr);

  OutputCapture out;
  mgr->RegisterGroup(Crc32("extra"));
  EXPECT_NE(out.Take().find("is not one of the four sound groups; refused"), std::string::npos);
  EXPECT_EQ(mgr->mGroupCount, 4u);
  EXPECT_EQ(mgr->mGroupBits, 0xFu);
}

TEST_F(SoundGroupTest, VolumesMultiplyTheSetVolumeTheGlobalFactorAndTheDuckLevel) {
  EXPECT_NE(Group(8)->mpChannelGroup, nullptr) << "dialogue has its own channel group";
  for (unsigned bit : {1u, 2u, 4u}) EXPECT_EQ(Group(bit)->mpChannelGroup, nullptr);
  mgr->SetGroupVolume(1, 0.5f);
  mgr->SetGlobalVolumeFactor(0.8f);
  // Written straight into the ducker, so the music group needs an Update to apply it: 0.5 * 0.8 *
  // 0.25 gives the 0.1 below. The setters for volume and factor reach the kit without one, as
  // effects and dialogue show.
  Ducker()->mLevel = 0.25f;
  Group(1)->Update(0);
  f32 applied = 0;
  Category(0)->getVolume(&applied);
  EXPECT_FLOAT_EQ(applied, 0.1f);
  Category(1)->getVolume(&applied);
  EXPECT_FLOAT_EQ(applied, 0.8f) << "effects: no ducker of its own";
  mgr->SetGroupVolume(8, 0.5f);
  Group(8)->mpChannelGroup->getVolume(&applied);
  EXPECT_FLOAT_EQ(applied, 0.4f);
}

TEST_F(SoundGroupTest, DialogueStartsAtTheGameStatesVoiceVolume) {
  {
    OutputCapture quiet;
    // The voice volume must be in the game state before Init, which reads it. SetUp has
    // initialised the manager once already, hence Flush and the descriptors again.
    GameState::Create(nullptr, 64, "test", 1);
    GameState::VolumeVoSet(0.3f);
    mgr->Flush();
    DescMgr::AddXML(kDescriptors, int(sizeof kDescriptors - 1), 10);
    mgr->Init();
  }
  EXPECT_FLOAT_EQ(Group(8)->mVolume, 0.3f);
  f32 applied = 0;
  Group(8)->mpChannelGroup->getVolume(&applied);
  EXPECT_FLOAT_EQ(applied, 0.3f);
}

TEST_F(SoundGroupTest, DuckerFallsInItsAttackAndRisesInItsRelease) {
  // The ducker lowers music while an effect plays; it starts at rest.
  EXPECT_EQ(Ducker()->mLevel, 1.0f);
  FMOD::Event* hum = nullptr;
  // The event hum belongs to category 1, the ducker's source, and loops, so it plays until
  // stopped. It is started directly at the kit.
  ASSERT_EQ(Bank()->mpEventProject->getEventByProjectID(4, FMOD_EVENT_DEFAULT, &hum), FMOD_OK);
  ASSERT_EQ(hum->start(), FMOD_OK);
  Frame(0.05f);
  ASSERT_TRUE(Group(2)->IsPlaying());
  // The drop of 0.5 over 0.2 s is 2.5 a second: 0.05 s take off 0.125.
  EXPECT_FLOAT_EQ(Ducker()->mLevel, 0.875f);
  for (int i = 0; i < 3; ++i) Frame(0.05f);
  EXPECT_FLOAT_EQ(Ducker()->mLevel, 0.5f) << "the full drop in 0.2 s";
  EXPECT_FLOAT_EQ(Group(1)->mDuckLevel, 0.5f);
  Frame(0.05f);
  EXPECT_FLOAT_EQ(Ducker()->mLevel, 0.5f) << "held at the factor";

  mgr->EnableDucking(0);
  // The release climbs 0.5 in 1 s, so half a second adds 0.25 to the 0.5 reached.
  Frame(0.5f);
  EXPECT_FLOAT_EQ(Ducker()->mLevel, 0.75f) << "disabled, it releases while the source plays";
  mgr->EnableDucking(1);
  Frame(0.1f);
  EXPECT_FLOAT_EQ(Ducker()->mLevel, 0.5f);
  hum->stop(true);
  for (int i = 0; i < 10; ++i) Frame(0.1f);
  EXPECT_FALSE(Group(2)->IsPlaying());
  EXPECT_FLOAT_EQ(Ducker()->mLevel, 1.0f) << "the full rise in 1 s";

  // Times of 0 move at once.
  Ducker()->mAttack = 0;
  Ducker()->mRelease = 0;
  ASSERT_EQ(Bank()->mpEventProject->getEventByProjectID(4, FMOD_EVENT_DEFAULT, &hum), FMOD_OK);
  hum->start();
  Frame(0.01f);
  EXPECT_EQ(Ducker()->mLevel, 0.5f);
  hum->stop(true);
  Frame(0.01f);
  Frame(0.01f);
  EXPECT_EQ(Ducker()->mLevel, 1.0f);
}

TEST_F(SoundGroupTest, PausesNestAndAnOrdinaryPauseSparesTheThirdGroup) {
  ControllerMgr::CreateInstance();
  ControllerMgr::mpInstance->CreateInternal(nullptr);
  Input* remote = ControllerMgr::mpInstance->channelInput[0];
  enum Op { PAUSE, FULL, RESUME };
  // The depth counts pauses of both kinds, full the complete ones. One resume lowers both, neither
  // below 0: after FULL and PAUSE stand at 2 and 1, RESUME leaves 1 and 0, and the third group
  // sounds again while music stays paused.
  const struct {
    Op op;
    s16 depth, full;
    bool musicPaused, thirdPaused;
  } kSteps[] = {
      {PAUSE, 1, 0, true, false},   {PAUSE, 2, 0, true, false},   {RESUME, 1, 0, true, false},
      {RESUME, 0, 0, false, false}, {RESUME, 0, 0, false, false}, {FULL, 1, 1, true, true},
      {PAUSE, 2, 1, true, true},    {RESUME, 1, 0, true, false},  {RESUME, 0, 0, false, false},
  };
  for (size_t i = 0; i < std::size(kSteps); ++i) {
    const auto& s = kSteps[i];
    SCOPED_TRACE(i);
    // Started afresh before each step, so a pause deep in the nesting has to stop it too.
    Input_Rumble(remote, 2.0f, 0.5f);
    if (s.op == RESUME)
      mgr->ResumeAllSounds();
    else
      mgr->PauseAllSounds(s.op == FULL);
    if (s.op != RESUME) {
      EXPECT_EQ(remote->rumbleTime, 0) << "every pause stops rumble";
    }
    EXPECT_EQ(mgr->mPauseDepth, s.depth);
    EXPECT_EQ(mgr->mFullPauseDepth, s.full);
    EXPECT_EQ(Paused(1), s.musicPaused);
    EXPECT_EQ(Paused(8), s.musicPaused) << "dialogue goes with the others";
    EXPECT_EQ(Paused(4), s.thirdPaused);
  }
  ControllerMgr::mpInstance->DestroyInternal();
  ControllerMgr::DestroyInstance();
}

// What the groups do is heard: the mix written as a WAV carries a looping
// effect at full volume, at a quarter, and not at all while paused.
TEST_F(SoundGroupTest, VolumeAndPauseReachTheMix) {
  std::string path = disc.Path() + "/mix.wav";
  ASSERT_TRUE(AudioOut_OpenFile(path.c_str()));
  FMOD::Event* hum = nullptr;
  ASSERT_EQ(Bank()->mpEventProject->getEventByProjectID(4, FMOD_EVENT_DEFAULT, &hum), FMOD_OK);
  ASSERT_EQ(hum->start(), FMOD_OK);
  // Ten frames each at full volume, at 0.25 and paused, in equal lengths so the file can be cut in
  // thirds.
  const int kSection = 10;
  for (int i = 0; i < kSection; ++i) Frame();
  mgr->SetGroupVolume(2, 0.25f);
  for (int i = 0; i < kSection; ++i) Frame();
  mgr->PauseAllSounds(0);
  for (int i = 0; i < kSection; ++i) Frame();
  mgr->ResumeAllSounds();
  AudioOut_Close();

  std::ifstream in(path, std::ios::binary);
  std::vector<u8> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  audiokit::WavInfo info = {};
  ASSERT_TRUE(audiokit::Wav_Parse(b.data(), u32(b.size()), u32(b.size()), &info, path.c_str()));
  ASSERT_EQ(info.channels, 2);
  // Loudness of the middle of each section: clear of the frames where a
  // change lands.
  u32 perSection = info.frames / 3;
  // Root mean square of the left channel over a section's middle half: with 4000 frames a section,
  // section 1 is measured from 5000 to 7000.
  auto rms = [&](int section) {
    f64 sum = 0;
    u32 from = u32(section) * perSection + perSection / 4, to = u32(section) * perSection + perSection * 3 / 4;
    for (u32 f = from; f < to; ++f) {
      // Two 16-bit channels make 4 bytes a frame; the left sample comes first, low byte first.
      s16 left = s16(b[info.dataOffset + 4 * f] | b[info.dataOffset + 4 * f + 1] << 8);
      sum += f64(left) * left;
    }
    return std::sqrt(sum / (to - from));
  };
  // A loud first section keeps the ratio below meaningful and rules out a division by 0.
  ASSERT_GT(rms(0), 500.0);
  EXPECT_NEAR(rms(1) / rms(0), 0.25, 0.02);
  EXPECT_EQ(rms(2), 0.0) << "paused";
}

}  // namespace

}  // namespace sound_bank_test
