// The high-score boards: any number of boards, each under a key the scripts
// choose (one per mini-game or mission) and holding the five best entries of
// player name and score, best first. Scripts reach them through the global
// "highscore"; they travel with the save game as one record of the game's
// persistence store.
#pragma once
#include "script/TarnikObject.h"

struct HighscoreEntry {
  u16 name[12];  // zero-terminated; the units after the terminator are zero
  f32 score;
};

struct HighscoreBoard {
  s32 key;  // 0: unused
  HighscoreEntry entries[5];
  HighscoreBoard* next;
};

class Highscore : public TarnikObject {
 public:
  static constexpr u32 TYPE_ID = 0x901BB392;    // identifier of "highscore"
  static constexpr u32 GLOBAL_ID = 0x901BB392;  // the script global
  static constexpr u32 RECORD_ID = 0x901BB392;  // the game store's record
  static constexpr int kEntries = 5;
  static constexpr int kNameUnits = 12;        // the terminator included
  static constexpr int kAddedNameLength = 10;  // the longest name AddEntry keeps
  static constexpr int kSavedBoards = 44;
  static constexpr u32 kBoardBytes = 148;
  static constexpr u32 kRecordBytes = kSavedBoards * kBoardBytes;  // 6512

  // The manager once, with its first board, its script table and the global.
  static void Create();
  // Frees the manager; the game keeps it to the end, tests start afresh.
  static void Destroy();
  ~Highscore() override;

  bool IsTarnikType(int typeId) override;
  VM::VMObject* GetTarnikClass() override;

  // The entry goes in where it beats an entry strictly; what it pushes down
  // moves on, and what falls off the fifth place is dropped. A new key takes
  // the first unused board, or a new one at the end of the chain.
  void AddEntry(int key, const unsigned short* name, float score);
  // The first 44 boards of the chain into the game store's record, then the
  // store committed.
  void SaveData();
  // The chain rebuilt as exactly the 44 boards of the record; nothing
  // changes without a record. A key found on two boards keeps the best
  // entries of both on the first, and the other board is left unused.
  void LoadData();

  // The board with the key, wherever it stands in the chain; null when none
  // (and for 0, the key of an unused board).
  HighscoreBoard* Find(int key) const;
  HighscoreBoard* GetFirst() const { return mpFirst; }
  int NumBoards() const;

  static void DAddEntry(int nargs, int retSlot);
  static void DReplaceEntry(int nargs, int retSlot);
  static void DGetPlayerName(int nargs, int retSlot);
  static void DGetValue(int nargs, int retSlot);
  static void DSaveData(int nargs, int retSlot);
  static void DLoadData(int nargs, int retSlot);

  static Highscore* mpMgr;

 private:
  Highscore() = default;
  HighscoreBoard* mpFirst = nullptr;
};
