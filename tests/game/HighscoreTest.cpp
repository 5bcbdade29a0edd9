// The high-score boards: the five best of a board in order, names cut and
// scores as the scripts give them, positions and keys the boards do not
// have, and the saved record: its exact bytes, the chain it loads back to,
// and records that were damaged.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/BigEndian.h"
#include "entity/PersistenceMgr.h"
#include "game/Highscore.h"
#include "save/GameState.h"
#include "tests/fixtures/ComponentRig.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/ScriptCalls.h"
#include "tests/fixtures/SourceTree.h"

namespace highscore_test {

namespace {

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Reads up to the first zero unit, so it relies on the entry's name being terminated.
std::u16string NameOf(const HighscoreEntry& e) { return std::u16string(reinterpret_cast<const char16_t*>(e.name)); }

class HighscoreTest : public testing::Test {
 protected:
  // The boards are reached through a script global, so the rig comes up before them and goes down
  // after them.
  void SetUp() override {
    ASSERT_TRUE(ComponentRig_Up());
    Highscore::Create();
    ASSERT_NE(Highscore::mpMgr, nullptr);
  }
  void TearDown() override {
    Highscore::Destroy();
    ComponentRig_Down();
  }

  static Highscore* Boards() { return Highscore::mpMgr; }
  static void Add(int key, const std::string& name, float score) {
    const std::u16string w = Wide(name);
    Boards()->AddEntry(key, reinterpret_cast<const unsigned short*>(w.c_str()), score);
  }
  // Empty when the key has no board, while a board always gives five scores, with 0 for unused
  // places. The tests tell a missing board from an empty one by this.
  static std::vector<float> Scores(int key) {
    std::vector<float> s;
    if (const HighscoreBoard* b = Boards()->Find(key))
      for (const HighscoreEntry& e : b->entries) s.push_back(e.score);
    return s;
  }

  // Script values and the global's methods.
  static VM::VarType WideValue(const std::string& s) {
    const std::u16string w = Wide(s);
    return scriptcalls::Object(VM::TYPE_UCSTRING, VM::NewUCString(reinterpret_cast<const unsigned short*>(w.c_str())));
  }
  static VM::VarType Text(const std::string& s) {
    // One more than the length, to make room for the terminator that the copy below brings along.
    VM::VMObject* o = VM::NewString(int(s.size() + 1));
    std::memcpy(o->text, s.c_str(), s.size() + 1);
    return scriptcalls::Object(VM::TYPE_STRING, o);
  }
  static VM::VarType Key(u32 key) { return scriptcalls::Ud(key); }
  static VM::VarType Call(const char* method, std::initializer_list<VM::VarType> args) {
    const VM::VarType* global = VM::GetVar(Highscore::GLOBAL_ID);
    EXPECT_TRUE(global && VM::IsTable(global));
    const VM::VarType* fn = scriptcalls::Method(VM::GetTable(global), RigId(method));
    EXPECT_NE(fn, nullptr) << method;
    // The global's table goes in front as the script's self, so two script arguments become three
    // here.
    std::vector<VM::VarType> all = {*global};
    all.insert(all.end(), args.begin(), args.end());
    VM::VarType result;
    VM::SetNil(&result);
    if (!fn) return result;
    // Each count in use is written out. A call with one argument, or with more than four, would
    // reach the end and return nil without having run, so a new count needs its own case.
    switch (all.size()) {
      case 1:
        return scriptcalls::CallFunction(fn, {all[0]});
      case 3:
        return scriptcalls::CallFunction(fn, {all[0], all[1], all[2]});
      case 4:
        return scriptcalls::CallFunction(fn, {all[0], all[1], all[2], all[3]});
      case 5:
        return scriptcalls::CallFunction(fn, {all[0], all[1], all[2], all[3], all[4]});
    }
    return result;
  }
  // NaN equals nothing, not even itself, so a result that is no number fails any EXPECT_EQ made on
  // it.
  static float Number(const VM::VarType& v) { return VM::IsNumber(&v) ? VM::GetNumber(&v) : NAN; }
  static std::u16string NameValue(const VM::VarType& v) {
    if (v.type != VM::TYPE_UCSTRING) return u"<not a wide string>";
    return std::u16string(reinterpret_cast<const char16_t*>(VM::ValueObject(&v)->wtext));
  }
  static std::vector<u8> Record() {
    u32 size = 0;
    const void* r = GameState::GetGamePersistence()->Load(Highscore::RECORD_ID, &size);
    if (!r) return {};
    const u8* p = static_cast<const u8*>(r);
    return std::vector<u8>(p, p + size);
  }
  static void StoreRecord(const std::vector<u8>& bytes) {
    // Save hands back storage of the size asked for, and the record's bytes are written straight
    // into it.
    void* r = GameState::GetGamePersistence()->Save(Highscore::RECORD_ID, u32(bytes.size()));
    ASSERT_NE(r, nullptr);
    std::memcpy(r, bytes.data(), bytes.size());
  }
  static std::vector<u8> Golden() {
    const std::string g = ReadSourceFile("tests/fuzz/corpus/highscore/golden.bin");
    return std::vector<u8>(g.begin(), g.end());
  }
  // The two boards the golden record holds.
  static void FillGolden() {
    // Added out of order and with a tie, so the golden record also proves the sorting: Ann 70, Bob
    // 70, Cy 60, Dee 50.
    Add(0x11, "Dee", 50.0f);
    Add(0x11, "Ann", 70.0f);
    Add(0x11, "Cy", 60.0f);
    Add(0x11, "Bob", 70.0f);
    Add(0x22, "Ed", 12.5f);
  }
};

}  // namespace

TEST_F(HighscoreTest, ABoardKeepsTheFiveBestAndEqualScoresKeepTheirOrder) {
  // Unused places count as score 0, which explains the edge cases: -3 ranks behind five zeros and
  // is dropped, while 0.25 goes in front of them. A sixth score of 5 falls off behind 10, and one
  // of 15 pushes the 10 out.
  struct Case {
    const char* what;
    std::vector<float> added;
    std::vector<float> want;
  } cases[] = {
      {"ties stay behind", {50, 70, 60, 70}, {70, 70, 60, 50, 0}},
      {"a sixth below all", {10, 20, 30, 40, 50, 5}, {50, 40, 30, 20, 10}},
      {"a sixth beating the fifth", {10, 20, 30, 40, 50, 15}, {50, 40, 30, 20, 15}},
      {"a negative score on a new board", {-3}, {0, 0, 0, 0, 0}},
      {"any positive score on an empty board", {0.25f}, {0.25f, 0, 0, 0, 0}},
  };
  int key = 1;
  for (const Case& c : cases) {
    // Each case fills a key of its own, so no scores carry over from the one before.
    for (float s : c.added) Add(key, "p" + std::to_string(int(s)), s);
    EXPECT_EQ(Scores(key), c.want) << c.what;
    ++key;
  }
  // The first 70 stays first; the names moved with their scores.
  const HighscoreBoard* b = Boards()->Find(1);
  EXPECT_EQ(NameOf(b->entries[0]), u"p70");
  EXPECT_EQ(NameOf(b->entries[3]), u"p50");
  EXPECT_EQ(NameOf(b->entries[4]), u"");
  EXPECT_EQ(Boards()->NumBoards(), 5) << "one board per key, the first one reused";
}

TEST_F(HighscoreTest, ScriptsAddReplaceAndReadEntries) {
  Add(7, "abcdefghijkl", 9.0f);
  EXPECT_EQ(NameOf(Boards()->Find(7)->entries[0]), u"abcdefghij") << "cut to 10";

  // The kind of string decides how the score is taken: with a narrow name 12.9 is cut to 12, with
  // a wide one it stays 12.9. That is why "eight", though added first, ends up second.
  Call("addentry", {Key(8), Text("eight"), scriptcalls::Num(12.9f)});
  Call("addentry", {Key(8), WideValue("wide"), scriptcalls::Num(12.9f)});
  Call("addentry", {Key(8), scriptcalls::Num(3), scriptcalls::Num(99.0f)});  // no name: refused
  EXPECT_EQ(Scores(8), (std::vector<float>{12.9f, 12.0f, 0, 0, 0}));
  EXPECT_EQ(NameOf(Boards()->Find(8)->entries[1]), u"eight");

  // Positions count from 1 and lose their fraction, so 3.7 is the third place, entries[2].
  Call("replaceentry", {Key(8), scriptcalls::Num(3.7f), WideValue("abcdefghijklmn"), scriptcalls::Num(1.0f)});
  EXPECT_EQ(NameOf(Boards()->Find(8)->entries[2]), u"abcdefghijk") << "cut to 11, not sorted";
  EXPECT_EQ(Scores(8), (std::vector<float>{12.9f, 12.0f, 1.0f, 0, 0}));
  // Valid positions run from 1 to 5; zero, one past the end, a negative and NaN must each leave
  // the board alone.
  for (float at : {0.0f, 6.0f, -1.0f, NAN})
    Call("replaceentry", {Key(8), scriptcalls::Num(at), WideValue("x"), scriptcalls::Num(5.0f)});
  // Unlike addentry, replaceentry accepts wide names only.
  Call("replaceentry", {Key(8), scriptcalls::Num(4), Text("eight-bit"), scriptcalls::Num(5.0f)});
  // Replacing does not make a board for a key that has none; only adding does.
  Call("replaceentry", {Key(9), scriptcalls::Num(1), WideValue("x"), scriptcalls::Num(5.0f)});
  EXPECT_EQ(Scores(8), (std::vector<float>{12.9f, 12.0f, 1.0f, 0, 0})) << "refused";
  EXPECT_EQ(Boards()->Find(9), nullptr);

  EXPECT_EQ(NameValue(Call("getplayername", {Key(8), scriptcalls::Num(2)})), u"eight");
  EXPECT_EQ(Number(Call("getvalue", {Key(8), scriptcalls::Num(1)})), 12.9f);
  // The two getters differ when the board is missing: getvalue gives -1 and getplayername gives
  // nil. On an existing board a position out of range gives nil from both.
  EXPECT_EQ(Number(Call("getvalue", {Key(9), scriptcalls::Num(1)})), -1.0f);
  EXPECT_EQ(Call("getplayername", {Key(9), scriptcalls::Num(1)}).type, VM::TYPE_NIL);
  for (float at : {0.0f, 6.0f}) {
    EXPECT_EQ(Call("getplayername", {Key(8), scriptcalls::Num(at)}).type, VM::TYPE_NIL) << at;
    EXPECT_EQ(Call("getvalue", {Key(8), scriptcalls::Num(at)}).type, VM::TYPE_NIL) << at;
  }
}

TEST_F(HighscoreTest, TwoBoardsSaveAsTheGoldenRecordAndLoadAsFortyFour) {
  FillGolden();
  Call("savedata", {});
  const std::vector<u8> golden = Golden();
  ASSERT_EQ(golden.size(), Highscore::kRecordBytes);
  EXPECT_EQ(Record(), golden);

  // A fresh manager, so that what is checked next can only have come from the record.
  Highscore::Destroy();
  Highscore::Create();
  Call("loaddata", {});
  EXPECT_EQ(Boards()->NumBoards(), 44);
  EXPECT_EQ(Scores(0x11), (std::vector<float>{70, 70, 60, 50, 0}));
  EXPECT_EQ(NameOf(Boards()->Find(0x11)->entries[1]), u"Bob");
  EXPECT_EQ(Scores(0x22), (std::vector<float>{12.5f, 0, 0, 0, 0}));
  Add(0x33, "Flo", 1.0f);
  // A new key takes the first unused board in the chain, here the one behind 0x11 and 0x22, so the
  // chain stays at 44.
  EXPECT_EQ(Boards()->GetFirst()->next->next, Boards()->Find(0x33)) << "the third board";
  EXPECT_EQ(Boards()->NumBoards(), 44);

  // Loading over a longer chain frees what is past the 44th board.
  for (int key = 100; key < 160; ++key) Add(key, "z", 1.0f);
  // Three of the 44 boards are taken, so the 60 new keys use up the 41 that are left and the chain
  // has to grow.
  EXPECT_GT(Boards()->NumBoards(), 44);
  StoreRecord(golden);
  Call("loaddata", {});
  EXPECT_EQ(Boards()->NumBoards(), 44);
  EXPECT_EQ(Boards()->Find(0x33), nullptr);
  // Saved again, it differs only in the link words of the full chain.
  Call("savedata", {});
  std::vector<u8> again = Record();
  ASSERT_EQ(again.size(), golden.size());
  for (u32 k = 0; k < 44; ++k) {
    // A board's link word follows its 4-byte key and five entries of 28 bytes: 4 + 5 * 28 = 144.
    // Its low byte comes last, at + 3.
    const u32 link = k * Highscore::kBoardBytes + 144;
    EXPECT_EQ(again[link + 3], k < 43 ? 1 : 0) << k;
    // Put back to the golden value once checked, so that the comparison after the loop covers all
    // other bytes.
    again[link + 3] = golden[link + 3];
  }
  EXPECT_EQ(again, golden);
}

TEST_F(HighscoreTest, ALoadReportsTheFirstBoardsBestScoreAndNoRecordReportsNothing) {
  const auto said = [] {
    DebugLinesOn debug;
    OutputCapture out;
    Boards()->LoadData();
    return out.Take();
  };
  // Nothing has been saved yet, so the load must stay silent.
  EXPECT_EQ(said(), "");
  FillGolden();
  Call("savedata", {});
  Highscore::Destroy();
  Highscore::Create();
  EXPECT_EQ(said(), "Highscore: loaded; board 0x00000011 leads with 70\n");
}

TEST_F(HighscoreTest, DamagedOrMissingRecordsLoadClean) {
  Add(5, "kept", 3.0f);
  Call("loaddata", {});
  EXPECT_EQ(Scores(5), (std::vector<float>{3, 0, 0, 0, 0})) << "no record: nothing changes";

  // Unterminated names, key 0 boards between used ones, NaN scores.
  std::vector<u8> damaged(Highscore::kRecordBytes, 0x41);
  // The fill of 0x41 leaves no zero in any name. Each board then gets key 0, except the second,
  // which gets 9, and a NaN in all five scores. A score sits at 28 because the key takes 4 bytes
  // and the name 24.
  for (int k = 0; k < 44; ++k) {
    u8* b = damaged.data() + k * Highscore::kBoardBytes;
    std::memset(b, 0, 4);
    if (k == 1) b[3] = 9;
    for (int i = 0; i < 5; ++i) std::memcpy(b + 28 + 28 * i, "\x7F\xC0\x00\x00", 4);
  }
  StoreRecord(damaged);
  Call("loaddata", {});
  EXPECT_EQ(Boards()->NumBoards(), 44);
  EXPECT_EQ(Boards()->Find(9), Boards()->GetFirst()->next) << "behind an unused board";
  const HighscoreEntry& e = Boards()->GetFirst()->entries[0];
  // A name has room for twelve units; the load forces the last to zero, which leaves eleven of the
  // damaged ones to read.
  EXPECT_EQ(e.name[11], 0);
  EXPECT_EQ(NameOf(e), std::u16string(11, u'\x4141'));
  EXPECT_TRUE(std::isnan(e.score));
  Add(3, "new", 1.0f);
  // The new key moves into an unused board full of NaN scores, which must be gone: they do not
  // compare with anything and would spoil the order.
  EXPECT_EQ(Scores(3), (std::vector<float>{1, 0, 0, 0, 0}));

  // A record cut short reads as zeros past its end.
  std::vector<u8> cut = Golden();
  // A board is 148 bytes, so the first survives whole. Only the two high bytes of the second key
  // remain, both zero, and with the missing ones read as zero the key becomes 0, an unused board.
  cut.resize(150);  // two bytes into the second board's key
  GameState::GetGamePersistence()->Flush();
  StoreRecord(cut);
  Call("loaddata", {});
  EXPECT_EQ(Boards()->NumBoards(), 44);
  EXPECT_EQ(Scores(0x11), (std::vector<float>{70, 70, 60, 50, 0}));
  EXPECT_EQ(Scores(0x22), std::vector<float>{}) << "its key was cut off";
}

// A record whose first board is unused still answers for the boards behind
// it, and a new entry under their key joins their board, never a second one.
// A record holding one key on two boards keeps the best entries of both on
// the first, says so once, and saves the key once.
TEST_F(HighscoreTest, BoardsBehindAnUnusedOneAreFoundAndAKeyOnTwoBoardsKeepsTheBest) {
  // Writes one board in the record's layout, high byte first. Each entry gets a one-letter name,
  // and the zeros already in the record terminate it.
  const auto board = [](std::vector<u8>& record, int k, u32 key, std::vector<float> scores) {
    u8* b = record.data() + k * Highscore::kBoardBytes;
    BE_Write<u32>(b, key);
    for (size_t i = 0; i < scores.size(); ++i) {
      BE_Write<u16>(b + 4 + 28 * i, u16('a' + i));
      BE_Write<f32>(b + 28 + 28 * i, scores[i]);
    }
  };
  const struct {
    const char* what;
    std::vector<std::pair<int, std::vector<float>>> boards;  // index in the record and scores, all under key 5
    // In the last case eight entries share the key; in order they are 9, 8, 7, 6, 5, 4, 3, 1, and
    // the first five are kept.
    std::vector<float> want;
    int repeated;
  } kCases[] = {
      {"behind an unused first board", {{1, {40}}}, {40, 0, 0, 0, 0}, 0},
      {"the key on two boards", {{0, {10}}, {1, {40, 30}}}, {40, 30, 10, 0, 0}, 1},
      {"on three, more than five entries", {{0, {9, 1}}, {2, {8, 7, 6}}, {43, {5, 4, 3}}}, {9, 8, 7, 6, 5}, 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<u8> record(Highscore::kRecordBytes, 0);
    for (const auto& [k, scores] : c.boards) board(record, k, 5, scores);
    // A board under another key, at an index none of the cases uses, to show that merging leaves
    // its neighbours alone.
    board(record, 3, 6, {2});
    GameState::GetGamePersistence()->Flush();
    StoreRecord(record);
    DebugLinesOn debug;  // the load's note on the leading board
    OutputCapture out;
    Boards()->LoadData();
    const std::string said = out.Take();
    EXPECT_EQ(Boards()->NumBoards(), 44);
    EXPECT_EQ(Scores(5), c.want);
    EXPECT_EQ(Number(Call("getvalue", {Key(5), scriptcalls::Num(1)})), c.want[0]);
    EXPECT_EQ(Scores(6), (std::vector<float>{2, 0, 0, 0, 0}));
    EXPECT_EQ(said.find("repeat a key") != std::string::npos, c.repeated > 0) << said;
    // The first and last match are the same place when the note appears once, and both are npos
    // when it does not appear at all.
    EXPECT_EQ(said.find("repeat a key"), said.rfind("repeat a key")) << said;
    EXPECT_NE(said.find("board 0x00000005 leads with"), std::string::npos) << said;

    Add(5, "new", 50.0f);
    EXPECT_EQ(Scores(5)[0], 50.0f);
    // The old best must now be second. Had the entry gone to a new board, a zero would stand here.
    EXPECT_EQ(Scores(5)[1], c.want[0]);
    Call("savedata", {});
    const std::vector<u8> saved = Record();
    int fives = 0;
    // Looks at the key word of all 44 boards in the saved bytes, so a leftover duplicate anywhere
    // in the chain would be counted.
    for (u32 k = 0; k < 44; ++k) fives += BE_Read<u32>(saved.data() + k * Highscore::kBoardBytes) == 5u;
    EXPECT_EQ(fives, 1) << "the key is saved once";
  }
}

}  // namespace highscore_test
