// The game state: its save data and checksums, the stores' commits, and how
// queued requests reach the save-game state machine.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/Crc32.h"
#include "core/Mem.h"
#include "entity/PersistenceMgr.h"
#include "overlay/Overlay.h"
#include "save/GameOptions.h"
#include "save/GameSettings.h"
#include "save/GameState.h"
#include "save/McMgrWii.h"
#include "save/SaveGame.h"
#include "save/SaveGameInclude.h"
#include "tests/fixtures/OutputCapture.h"

namespace {

// Gives the tests a checksum worked out from the raw bytes, apart from GameState, to hold against
// the one a file carries. The length is narrowed to 32 bits, which the file sizes here fit.
u32 Crc(const u8* data, size_t size) { return Ostvale::Crc32(data, u32(size), false).GetValue(); }

// The overlay whose saved table (of 0x3C bytes) the table file carries.
void HandTable(Overlay* overlay, u8* saved, u32 size) {
  std::memset(saved, 0x3C, size);
  // The overlay gets the caller's pointer, not a copy, so `saved` must outlive its use here, and a
  // test sees a restored table by looking at its own buffer.
  overlay->mpSavedTable = saved;
  overlay->mvSavedTableSize = size;
  // The global now points at an object the caller owns. Callers with a local overlay set it back
  // to null before they return.
  Overlay::mpOverlay = overlay;
}

// Gives each test a new game state and takes it down afterwards. Tests act through the static
// GameState calls and read the outcome from the fields behind `gs`; the save machine's end is
// mostly set by hand instead of being waited for.
class GameStateTest : public testing::Test {
 protected:
  void SetUp() override {
    Mem_Init();
    GameState::Create(nullptr, 64, "test", 1);
    // Copied once: a test that destroys and creates the state again has to set `gs` anew, or
    // Frame's effects would be looked for in the old object.
    gs = GameState::mpInstance;
  }
  void TearDown() override {
    // Looks at the save machine before the state is destroyed. The whole teardown also runs after
    // a test that has already destroyed the state, so these calls have to cope with there being
    // none.
    EXPECT_TRUE(SaveGame_Check(SaveGame::mpInstance)) << "the save machine";
    GameState::Destroy();
    McMgr_Wii::Destroy();
  }
  // What the machine was started with: state.step, slot, messages, for save,
  // name count and table; empty while idle.
  std::string LastCall() {
    const SaveGame* sg = gs->saveGame;
    // The empty string is how a test tells a request that is only queued from one the machine has
    // started.
    if (sg->isIdle()) return "";
    char text[64];
    // State 3 at step 60 on slot 3 reads "3.60 slot 3 msg 0 save 0 n 1 table 0". The longest text
    // expected below has 37 characters, well within the 64.
    std::snprintf(text, sizeof text, "%u.%u slot %u msg %d save %d n %u table %d", sg->mState, sg->mStep, sg->mSlot,
                  sg->mWithMessages, sg->mCheckForSave, sg->mNameCount, sg->mTable);
    return text;
  }
  // Requests are only queued when asked for; it takes an Update to hand one to the machine, and
  // another to notice that the machine has ended.
  void Frame() { GameState::Update(nullptr, 1.0f / 60); }

  OutputCapture quiet;
  GameState* gs = nullptr;
};

// Builds a file from one committed state, commits a different one, then offers the file damaged
// and whole to show that loading is all or nothing.
TEST_F(GameStateTest, SaveDataRoundTripsAndADamagedFileChangesNothing) {
  ASSERT_NE(GameState::GetMissionPersistence()->Save(7, 4), nullptr);
  // Asking for key 7 again gives the record's room, and the bytes are written straight into it.
  // Load(7) at the end must find these four.
  std::memcpy(GameState::GetMissionPersistence()->Save(7, 4), "\x01\x02\x03\x04", 4);
  // The file is built from the committed block, not from the live store, so without this commit
  // the record would not be in it. 0 means the store fitted.
  ASSERT_EQ(GameState::CommitMission(0), 0);
  GameState::SetSaveGameName(0x1234);
  GameState::SetCurrentDescID(0x5678);

  ASSERT_EQ(GameState::SavedataSizeof(), 70336u);
  // Filled with a value other than zero, so that a byte GetSaveData leaves unwritten cannot pass
  // for a zero it wrote.
  std::vector<u8> file(GameState::SavedataSizeof(), 0xEE);
  GameState::GetSaveData(file.data());
  const SaveGameHdr* h = reinterpret_cast<const SaveGameHdr*>(file.data());
  EXPECT_EQ(u32(h->used), 1u);
  EXPECT_EQ(u32(h->name), 0x1234u);
  EXPECT_EQ(u32(h->description), 0x5678u);
  // The sum covers what follows the 96-byte header: 70336 - 96 = 70240 bytes.
  EXPECT_EQ(u32(h->checksum), Crc(file.data() + 96, file.size() - 96));
  const char* expected = "_default";
  // The name takes 8 of the 12 units, and the remaining 4 must be zero.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(u16(h->profile[i]), i < 8 ? u16(expected[i]) : 0) << i;
  // The options follow the header: 96 + 68 = 164, which is where the 2048-byte mission block
  // begins, ending at 2212.
  EXPECT_EQ(std::memcmp(file.data() + 96, gs->committedOptions, 68), 0);
  EXPECT_EQ(std::memcmp(file.data() + 164, gs->missionBlock0, 2048), 0);

  // After the mission moves on, a good file brings the committed state back.
  GameState::FlushMission();
  // Committing the emptied store makes the committed block differ from the one in the file, so a
  // later restore can be seen.
  ASSERT_EQ(GameState::CommitMission(0), 0);
  std::vector<u8> mission(gs->missionBlock0, gs->missionBlock0 + 2048);
  GameOptions options;
  std::memcpy(&options, gs->committedOptions, sizeof options);

  std::vector<u8> damaged = file;
  // One bit changed far behind the options and the mission block. A load that copied those before
  // checking the whole file would be caught by the two comparisons below.
  damaged[70000] ^= 0x40;
  EXPECT_EQ(GameState::SetSaveData(damaged.data()), 0);
  EXPECT_EQ(std::memcmp(gs->missionBlock0, mission.data(), 2048), 0);
  EXPECT_EQ(std::memcmp(gs->committedOptions, &options, sizeof options), 0);

  EXPECT_EQ(GameState::SetSaveData(file.data()), 1);
  // SetSaveData brings back the committed blocks, while the live store is still the flushed one.
  // Cancelling makes the store follow the committed block again, so that Load can find key 7.
  GameState::CancelMission(0);
  u32 size = 0;
  const u8* rec = static_cast<const u8*>(GameState::GetMissionPersistence()->Load(7, &size));
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(rec[3], 4);
}

// The header's own fields are checked as the checksum checks the rest: every
// byte of a game or table file's header changed (+1, XOR 0xFF) is refused,
// and a header written before the seal (its reserved bytes all 0) is taken.
TEST_F(GameStateTest, EveryChangedHeaderByteIsRefusedAndAHeaderFromBeforeTheSealIsTaken) {
  GameState::SetSaveGameName(0x5A5E);
  GameState::SetCurrentDescID(0x5678);
  Overlay overlay;
  u8 saved[40];
  // With an overlay in place the table file holds real table bytes behind its header, not padding
  // alone.
  HandTable(&overlay, saved, sizeof saved);
  std::vector<u8> game(GameState::SavedataSizeof()), table(GameState::TableDataSizeof());
  GameState::GetSaveData(game.data());
  GameState::GetTableData(table.data());
  const struct {
    const char* file;
    std::vector<u8>* bytes;
    int (*set)(const void*);
  } kFiles[] = {{"game", &game, GameState::SetSaveData}, {"table", &table, GameState::SetTableData}};
  for (const auto& f : kFiles) {
    SCOPED_TRACE(f.file);
    std::vector<u8>& bytes = *f.bytes;
    // The untouched file has to be taken first, or the refusals below would prove nothing.
    ASSERT_EQ(f.set(bytes.data()), 1);
    for (u32 at = 0; at < sizeof(SaveGameHdr); ++at) {
      for (const bool flip : {false, true}) {
        const u8 was = bytes[at];
        // Both changes differ from the old value whatever it was: 0x5E becomes 0x5F or 0xA1, and
        // 0xFF + 1 wraps to 0x00.
        bytes[at] = flip ? u8(was ^ 0xFF) : u8(was + 1);
        EXPECT_EQ(f.set(bytes.data()), 0) << "byte " << at << (flip ? " flipped" : " + 1");
        // Put back each time, so that every refusal is owed to a single byte.
        bytes[at] = was;
      }
    }
    // As the builds before the seal wrote it; a reserved byte set is damage.
    SaveGameHdr* header = reinterpret_cast<SaveGameHdr*>(bytes.data());
    // Both seal fields have to go together to make the older form. The checksum over the rest
    // still holds, as only the header is touched.
    header->sealMark = 0;
    header->sealCheck = 0;
    EXPECT_EQ(f.set(bytes.data()), 1);
    // With the seal gone, this reserved byte alone makes the difference between the header just
    // taken and one refused.
    header->reserved[5] = 1;
    EXPECT_EQ(f.set(bytes.data()), 0);
  }
  // The overlay and its buffer are locals of this test, so the global must not keep pointing at
  // them.
  Overlay::mpOverlay = nullptr;
}

// The store itself accepts a record too large for the block; the overflow shows only at the
// commit.
TEST_F(GameStateTest, AStoreThatOutgrowsItsBlockIsNotCommitted) {
  // count (4) + record header (8) + 2037 bytes = 2049.
  ASSERT_NE(GameState::GetMissionPersistence()->Save(1, 2037), nullptr);
  std::vector<u8> before(gs->missionBlock0, gs->missionBlock0 + 2048);
  // On failure the commit returns the size it needed, here one byte more than the 2048 of the
  // block, and leaves the block as it was.
  EXPECT_EQ(GameState::CommitMission(0), 2049);
  EXPECT_EQ(std::memcmp(gs->missionBlock0, before.data(), 2048), 0);
  GameState::FlushMission();
  // One byte less fits exactly: 4 + 8 + 2036 = 2048.
  ASSERT_NE(GameState::GetMissionPersistence()->Save(1, 2036), nullptr);
  EXPECT_EQ(GameState::CommitMission(0), 0);
}

TEST_F(GameStateTest, GlobalAndTableDataWithABadChecksumAreRefused) {
  ASSERT_EQ(GameState::GlobalSavedataSizeof(), 544u);
  std::vector<u8> global(544);
  // A marker in the globals block, cleared further down, which shows whether a load has written
  // the block.
  gs->globalsBlock[5] = 0x77;
  GameState::GetGlobalSaveData(global.data());
  EXPECT_EQ(GameSettings_InUse(gs->committedSettings), 1);
  std::vector<u8> zeroed = global;
  // The global file keeps its checksum in its own first four bytes, so the sum is taken with those
  // four set to zero.
  std::memset(zeroed.data(), 0, 4);
  EXPECT_EQ(BE_Read<u32>(global.data()), Crc(zeroed.data(), 544));

  gs->globalsBlock[5] = 0;
  // Flipping the same bit again below restores the file, so the refused and the accepted load
  // differ in that bit alone.
  global[100] ^= 1;
  EXPECT_EQ(GameState::SetGlobalSaveData(global.data()), 0);
  EXPECT_EQ(gs->globalsBlock[5], 0);
  global[100] ^= 1;
  EXPECT_EQ(GameState::SetGlobalSaveData(global.data()), 1);
  EXPECT_EQ(gs->globalsBlock[5], 0x77);

  // The global file holds only its creation filler until the game writes it.
  std::vector<u8> filler(544, 0xDD);
  EXPECT_EQ(GameState::SetGlobalSaveData(filler.data()), 0);

  // Without an overlay the table file is a header and padding.
  ASSERT_EQ(GameState::TableDataSizeof(), 128u);
  std::vector<u8> table(128);
  GameState::GetTableData(table.data());
  EXPECT_EQ(GameState::SetTableData(table.data()), 1);
  // Byte 120 lies in the padding (96 to 127), which shows that the checksum covers the padding
  // too.
  table[120] ^= 1;
  EXPECT_EQ(GameState::SetTableData(table.data()), 0);

  // With one, the table file carries the overlay's saved table.
  Overlay overlay;
  u8 saved[40];
  HandTable(&overlay, saved, sizeof saved);
  // 96 + 40 = 136 bytes of header and table, then 24 of padding.
  ASSERT_EQ(GameState::TableDataSizeof(), 160u);
  table.assign(160, 0);
  GameState::GetTableData(table.data());
  EXPECT_EQ(table[96], 0x3C);
  // Cleared so that a copy back into the overlay's buffer can be seen.
  std::memset(saved, 0, sizeof saved);
  // Byte 150 is in the padding behind the table, which ends at 136. The table's own bytes are
  // intact, yet nothing may be copied: the check comes before the copy.
  table[150] ^= 1;
  EXPECT_EQ(GameState::SetTableData(table.data()), 0);
  EXPECT_EQ(saved[0], 0) << "a damaged table copies nothing";
  table[150] ^= 1;
  EXPECT_EQ(GameState::SetTableData(table.data()), 1);
  EXPECT_EQ(saved[0], 0x3C);
  Overlay::mpOverlay = nullptr;
}

// The profile name and the description come from the slot's cached header only when the load that
// ended had read a header. A table load leaves both as they were.
TEST_F(GameStateTest, ALoadNamesTheProfileOnlyFromAHeaderItRead) {
  const u16 pilot[] = {'p', 'i', 'l', 'o', 't', 0};
  GameState::SetDefaultSaveString(pilot);
  // The header is filled in by hand in the manager's cache, so no file has to be read.
  SaveGameHdr* cached = &McMgr_Wii::mpInstance->GetHeaders()[0];
  for (int i = 0; i < 12; ++i) cached->profile[i] = u16(i < 3 ? 'a' + i : 0);
  cached->description = 0x77u;
  SaveGame* sg = gs->saveGame;
  struct Case {
    const char* name;
    u8 headerLoaded;
    char first;
  };
  // The table load has to come first: the game load replaces "pilot" with "abc" and sets the
  // description, after which the first case could no longer be told apart.
  for (const Case& c : {Case{"a table load", 0, 'p'}, Case{"a game load", 1, 'a'}}) {
    SCOPED_TRACE(c.name);
    // Busy with an idle machine is what Update takes for a request that has just finished.
    gs->busy = 1;  // a load that just ended
    sg->mLoaded = 1;
    sg->mHeaderLoaded = c.headerLoaded;
    Frame();
    EXPECT_EQ(gs->loadOk, 1);
    EXPECT_EQ(GameState::GetDefaultSaveString()[0], c.first);
    EXPECT_EQ(gs->descId, c.headerLoaded ? 0x77u : 0u);
  }
}

TEST_F(GameStateTest, RequestsReachTheStateMachineAsQueued) {
  struct Case {
    const char* name;
    void (*ask)();
    const char* call;
  };
  // Each row holds a request and the text LastCall must give once it starts. McLoad's flag works
  // the other way round from the machine's: 0 turns messages on, 1 turns them off. For a save on a
  // used slot, flag 1 starts at step 22 and flag 0 at step 20.
  const Case cases[] = {
      {"load with flag 0", [] { GameState::McLoad(2, 0); }, "1.1 slot 2 msg 1 save 0 n 1 table 0"},
      {"load with flag 1", [] { GameState::McLoad(2, 1); }, "1.1 slot 2 msg 0 save 0 n 1 table 0"},
      {"save", [] { GameState::McSave(0, 1); }, "2.22 slot 0 msg 0 save 0 n 1 table 0"},
      {"forced save", [] { GameState::McSave(0, 0); }, "2.20 slot 0 msg 0 save 0 n 1 table 0"},
      {"delete the current slot",
       [] {
         GameState::SetCurrentSaveIndex(3);
         // -1 stands for the current slot, so the machine must be given the 3 set just before.
         GameState::DeleteProfile(-1);
       },
       "3.60 slot 3 msg 0 save 0 n 1 table 0"},
      {"status saving", [] { GameState::McStatusSaving(); }, "6.101 slot 0 msg 1 save 1 n 1 table 0"},
      {"status new game", [] { GameState::McStatusNewGame(); }, "6.101 slot 0 msg 1 save 1 n 1 table 0"},
      {"status loading", [] { GameState::McStatusLoading(); }, "6.101 slot 0 msg 1 save 0 n 1 table 0"},
      {"table without messages", [] { GameState::McLoadTableNoMsg(3); }, "1.1 slot 0 msg 0 save 0 n 3 table 1"},
      {"boot check", [] { GameState::McBootCheck(); }, "5.40 slot 0 msg 0 save 0 n 1 table 0"},
  };
  GameState::SetSaveGameName(9);
  McMgr_Wii::mpInstance->GetHeaders()[0].used = 1;  // a plain save asks to overwrite
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SaveGame* sg = gs->saveGame;
    // The last request left its values in the machine. They are reset so that each row's text
    // shows what its own request set.
    sg->mState = SaveGame::IDLE;
    sg->mSlot = 0;
    sg->mWithMessages = sg->mCheckForSave = sg->mTable = 0;
    sg->mNameCount = 1;
    c.ask();
    // Asking only queues; the machine stays idle until the next frame.
    EXPECT_EQ(LastCall(), "");
    Frame();
    EXPECT_EQ(LastCall(), c.call);
    EXPECT_EQ(gs->busy, 1);
    EXPECT_EQ(GameState::McAutoSave(), 0) << "refused while one is carried out";
    Frame();
    EXPECT_EQ(gs->busy, 1) << "busy until the machine ends";
    // Stands in for the machine finishing its work. The next Update sees it idle and clears both
    // the busy flag and the request.
    sg->mState = SaveGame::IDLE;
    Frame();
    EXPECT_EQ(gs->busy, 0);
    EXPECT_EQ(gs->request, 0);
  }
  // Both status checks queue the same request.
  GameState::McStatusNewGame();
  // This is why the two status rows above expect the same text.
  EXPECT_EQ(gs->request, GameState::REQ_STATUS_SAVING);
}

// One request at a time: one asked while another waits to start, or while
// the save machine runs an activity a script started, is refused (the
// caller asks again) rather than taken and then dropped while its caller
// hears the other's outcome.
TEST_F(GameStateTest, ARequestIsRefusedWhileAnotherWaitsOrTheMachineRuns) {
  SaveGame* sg = gs->saveGame;
  struct Ask {
    const char* name;
    int (*ask)();
  };
  const Ask asks[] = {
      {"autosave", GameState::McAutoSave},
      {"table save", GameState::McSaveTable},
      {"table load", [] { return GameState::McLoadTable(1); }},
      {"save", [] { return GameState::McSave(0, 1); }},
  };
  for (const Ask& a : asks) {
    SCOPED_TRACE(a.name);
    // Queued but not started: the machine is still idle, so the refusal that follows comes from
    // the waiting request alone.
    ASSERT_EQ(GameState::McStatusSaving(), 1);
    EXPECT_EQ(a.ask(), 0) << "another waits to start";
    EXPECT_EQ(gs->request, GameState::REQ_STATUS_SAVING) << "the first stays";
    // The first frame starts the status check; with the machine set idle, the second one ends it
    // and frees the queue.
    Frame();
    sg->mState = SaveGame::IDLE;
    Frame();
    EXPECT_EQ(gs->busy, 0);

    // Here no request waits and the busy flag is clear, so only the machine's own state can cause
    // the refusal.
    sg->mState = 3;  // started from a script
    EXPECT_EQ(a.ask(), 0) << "the machine runs";
    EXPECT_EQ(gs->request, 0);
    Frame();
    sg->mState = SaveGame::IDLE;
    Frame();
    EXPECT_EQ(gs->busy, 0);
    EXPECT_EQ(GameState::isIdle(), 1);
    EXPECT_EQ(a.ask(), 1) << "taken once the machine is idle";
    // Withdraws the accepted request before a frame can start it, or the next round's
    // McStatusSaving would be refused.
    gs->request = 0;
  }
}

// The buffer has 12 units, the last kept for the terminator. Of the 14 letters the first 11 stay,
// so index 10 holds 'k' and index 11 is zero.
TEST_F(GameStateTest, ProfileNamesStayWithinTheirBuffer) {
  const u16 longName[] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 0};
  GameState::SetDefaultSaveString(longName);
  EXPECT_EQ(GameState::GetDefaultSaveString()[10], 'k');
  EXPECT_EQ(GameState::GetDefaultSaveString()[11], 0);
  // Cuts the name in the same way and also makes 2 the current slot.
  GameState::SetProfile(longName, 2);
  EXPECT_EQ(GameState::GetDefaultSaveString()[11], 0);
  EXPECT_EQ(GameState::GetCurrentSaveIndex(), 2);
  // Goes back to a name beginning with '_', as in "_default", and to slot 0.
  GameState::FlushHeader(0);
  EXPECT_EQ(GameState::GetDefaultSaveString()[0], '_');
  EXPECT_EQ(GameState::GetCurrentSaveIndex(), 0);
}

// A script may reach the options before the game state exists: each call
// says so by name and reads the defaults a new state starts with, and a
// setter changes nothing.
TEST_F(GameStateTest, TheFlashManagerLivesWithTheStateAndAUseOutsideItIsANullSaid) {
  McMgr_Wii* made = McMgr_Wii::mpInstance;
  ASSERT_NE(made, nullptr) << "the state makes its flash manager";
  McMgr_Wii::Create();
  EXPECT_EQ(McMgr_Wii::mpInstance, made) << "a second Create makes none";
  quiet.Take();
  // Held by pointer so that the test can end one capture and begin another midway.
  auto said = std::make_unique<OutputCapture>();

  // The manager gone while the state still drives it: each use finds none,
  // says so once, and makes no new one.
  McMgr_Wii::Destroy();
  // The first use to find no manager, and so the one the message names. The uses after it find
  // none either but add no line, as the text expected below shows.
  Frame();
  SaveGame* sg = gs->saveGame;
  EXPECT_EQ(sg->IsFileUsed(0), 0);
  sg->InitSaveGame(0u);
  sg->SetBufferSaveGameName("table1");
  EXPECT_EQ(McMgr_Wii::Instance("the test"), nullptr);
  EXPECT_EQ(McMgr_Wii::mpInstance, nullptr) << "no use makes a manager";
  EXPECT_EQ(said->Take(),
            "McMgr_Wii: GameState::Update - Error, there is no flash manager (the game state is not up)\n");
  said = std::make_unique<OutputCapture>();

  GameState::Destroy();
  EXPECT_EQ(McMgr_Wii::mpInstance, nullptr);
  GameState::Create(nullptr, 64, "test", 1);
  gs = GameState::mpInstance;
  EXPECT_NE(McMgr_Wii::mpInstance, nullptr) << "a new state makes a new manager";
  GameState::Destroy();
  EXPECT_EQ(McMgr_Wii::mpInstance, nullptr) << "and takes it with it";
  EXPECT_EQ(McMgr_Wii::Instance("a late use"), nullptr);
  // Said again although the earlier loss was already reported: a manager was made in between, and
  // its going is a new loss.
  EXPECT_EQ(said->Take(), "McMgr_Wii: a late use - Error, there is no flash manager (the game state is not up)\n");
  said.reset();
  // Leaves a living state behind for the teardown, with `gs` pointing at it.
  GameState::Create(nullptr, 64, "test", 1);
  gs = GameState::mpInstance;
}

TEST_F(GameStateTest, OptionCallsWithNoGameStateAnswerTheDefaults) {
  // Every answer is turned into a float so that flags, an output mode and volumes can share one
  // table and one comparison.
  const struct {
    const char* name;
    float (*read)();
  } kReads[] = {
      {"isSubtitlesDisplayed", [] { return float(GameState::isSubtitlesDisplayed()); }},
      {"isYawInverted", [] { return float(GameState::isYawInverted()); }},
      {"isPitchInverted", [] { return float(GameState::isPitchInverted()); }},
      {"isVibrationOn", [] { return float(GameState::isVibrationOn()); }},
      {"AimDeadZone", [] { return GameState::AimDeadZone(); }},
      {"AudioOutput", [] { return float(GameState::AudioOutput()); }},
      {"VolumeSfx", [] { return GameState::VolumeSfx(); }},
      {"VolumeBgm", [] { return GameState::VolumeBgm(); }},
      {"VolumeVo", [] { return GameState::VolumeVo(); }},
  };
  // Calls without a kReads entry. The getters among them check their own empty answer, null or 0,
  // inside the lambda; for the rest the message is compared here, and the options are read again
  // afterwards.
  const struct {
    const char* name;
    void (*write)();
  } kWrites[] = {
      {"DisplaySubtitlesSet", [] { GameState::DisplaySubtitlesSet(1); }},
      {"YawInvertedSet", [] { GameState::YawInvertedSet(1); }},
      {"PitchInvertedSet", [] { GameState::PitchInvertedSet(1); }},
      {"VibrationSet", [] { GameState::VibrationSet(0, 1); }},
      {"AudioOutputSet", [] { GameState::AudioOutputSet(GameState::AUDIO_MONO); }},
      {"VolumeSfxSet", [] { GameState::VolumeSfxSet(0.1f); }},
      {"VolumeBgmSet", [] { GameState::VolumeBgmSet(0.1f); }},
      {"VolumeVoSet", [] { GameState::VolumeVoSet(0.1f); }},
      {"ControllerDefaultsRestore", GameState::ControllerDefaultsRestore},
      {"AudioDefaultsRestore", GameState::AudioDefaultsRestore},
      {"SetTableSaveGameName", [] { GameState::SetTableSaveGameName("table1"); }},
      {"CommitMission", [] { GameState::CommitMission(0); }},
      {"CommitGame", [] { GameState::CommitGame(1); }},
      {"CancelMission", [] { GameState::CancelMission(0); }},
      {"CancelGame", [] { GameState::CancelGame(1); }},
      {"FlushMission", GameState::FlushMission},
      {"FlushGame", GameState::FlushGame},
      {"CommitOptions", GameState::CommitOptions},
      {"CancelOptions", GameState::CancelOptions},
      {"FlushOptions", GameState::FlushOptions},
      {"CancelGlobal", GameState::CancelGlobal},
      {"SetSaveGameName", [] { GameState::SetSaveGameName(7); }},
      {"SetDefaultSaveDescription", [] { GameState::SetDefaultSaveDescription(7); }},
      {"SetCurrentDescID", [] { GameState::SetCurrentDescID(7); }},
      {"GetDefaultSaveString", [] { EXPECT_EQ(GameState::GetDefaultSaveString(), nullptr); }},
      {"SetDefaultSaveString",
       [] {
         static const unsigned short kMe[] = {u'm', u'e', 0};
         GameState::SetDefaultSaveString(kMe);
       }},
      {"SetProfile",
       [] {
         static const unsigned short kMe[] = {u'm', u'e', 0};
         GameState::SetProfile(kMe, 1);
       }},
      {"FlushHeader", [] { GameState::FlushHeader(0); }},
      {"SetCurrentSaveIndex", [] { GameState::SetCurrentSaveIndex(1); }},
      {"GetCurrentSaveIndex", [] { EXPECT_EQ(GameState::GetCurrentSaveIndex(), 0); }},
      {"isSaveUsed", [] { EXPECT_EQ(GameState::isSaveUsed(0), 0); }},
      {"GetSaveGameName", [] { EXPECT_EQ(GameState::GetSaveGameName(0), 0); }},
      {"GetSaveDescID", [] { EXPECT_EQ(GameState::GetSaveDescID(0), 0); }},
      {"GetSaveNameString", [] { EXPECT_EQ(GameState::GetSaveNameString(0), nullptr); }},
      {"SetLoadFileName", [] { GameState::SetLoadFileName(1, 0, "table1"); }},
  };
  std::vector<float> fresh;
  // The expected defaults are taken from a new state while it still exists, not written out here,
  // so they follow any change to the defaults.
  for (const auto& r : kReads) fresh.push_back(r.read());
  GameState::Destroy();
  quiet.Take();
  // Runs one call under a capture of its own, so that the whole output can be compared with
  // exactly one line naming that call.
  const auto said = [](auto call) {
    OutputCapture out;
    call();
    return out.Take();
  };
  for (size_t i = 0; i < std::size(kReads); ++i) {
    float value = 0;
    EXPECT_EQ(said([&] { value = kReads[i].read(); }),
              std::string("GameState::") + kReads[i].name + " - Error, there is no game state\n");
    EXPECT_EQ(value, fresh[i]) << kReads[i].name;
  }
  for (const auto& w : kWrites)
    EXPECT_EQ(said(w.write), std::string("GameState::") + w.name + " - Error, there is no game state\n");
  // Reads every option a second time: had a setter stored its value somewhere without a state, the
  // answer would no longer match the fresh one.
  for (size_t i = 0; i < std::size(kReads); ++i) {
    float value = 0;
    said([&] { value = kReads[i].read(); });
    EXPECT_EQ(value, fresh[i]) << kReads[i].name << " after the setters";
  }
}

}  // namespace
