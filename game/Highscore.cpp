#include "game/Highscore.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "core/BigEndian.h"
#include "core/DebugPrint.h"
#include "entity/PersistenceMgr.h"
#include "save/GameState.h"
#include "script/ScriptMgr.h"
#include "sdk/os/OS.h"

Highscore* Highscore::mpMgr = nullptr;

namespace {

VM::VMObject* Highscore_pClassTable = nullptr;

constexpr int kWidenedLength = 64;  // of an 8-bit name

const DScriptMethod kHighscoreMethods[] = {
    {"addentry", 4, Highscore::DAddEntry, nullptr, "asn"},
    {"replaceentry", 5, Highscore::DReplaceEntry, nullptr, "anwn"},
    {"getplayername", 3, Highscore::DGetPlayerName, nullptr, "an"},
    {"getvalue", 3, Highscore::DGetValue, nullptr, "an"},
    {"savedata", 1, Highscore::DSaveData, nullptr, ""},
    {"loaddata", 1, Highscore::DLoadData, nullptr, ""},
};
DSCRIPT_NATIVES("highscore", kHighscoreMethods);

HighscoreBoard* NewBoard() {
  auto* b = new HighscoreBoard;
  std::memset(b, 0, sizeof(*b));
  return b;
}

// At most limit units of the text up to its terminator, the rest of the name
// zero.
void CopyName(u16 (&to)[Highscore::kNameUnits], const u16* from, int limit) {
  std::memset(to, 0, sizeof(to));
  for (int i = 0; i < limit && from && from[i]; ++i) to[i] = from[i];
}

// The entry goes in where it beats an entry strictly; what it pushes down
// moves on, and what falls off the fifth place is dropped.
void InsertEntry(HighscoreBoard* board, HighscoreEntry carry) {
  for (HighscoreEntry& e : board->entries)
    if (e.score < carry.score) std::swap(e, carry);
}

Highscore* This(int retSlot, const char* method) {
  VM::ReturnNil(retSlot);
  auto* self = static_cast<Highscore*>(TarnikObject::GetThis(int(Highscore::TYPE_ID)));
  if (!self) TarnikObject::ReportMissing("Highscore", method);
  return self;
}

// The key is the raw bits of whatever value the script gave.
int KeyArg(int slot) { return int(VM::GetStack(slot)->payload); }

// A position of 1 to 5 as an index; -1 for anything else.
int PositionArg(int slot) {
  if (!VM::IsNumber(slot)) return -1;
  const f32 p = std::trunc(VM::GetNumber(slot));
  return p >= 1.0f && p <= f32(Highscore::kEntries) ? int(p) - 1 : -1;
}

const u16* WideArg(int slot) {
  const VM::VarType* v = VM::GetStack(slot);
  if (v->type != VM::TYPE_UCSTRING) return nullptr;
  const VM::VMObject* s = VM::ValueObject(v);
  return s ? s->wtext : nullptr;
}

}  // namespace

void Highscore::Create() {
  if (mpMgr) return;
  mpMgr = new Highscore;
  mpMgr->mpFirst = NewBoard();
  if (VM::VMObject* table = mpMgr->GetTarnikTable()) VM::SetVarTable(GLOBAL_ID, table);
}

void Highscore::Destroy() {
  delete mpMgr;
  mpMgr = nullptr;
}

Highscore::~Highscore() {
  while (HighscoreBoard* b = mpFirst) {
    mpFirst = b->next;
    delete b;
  }
  if (Highscore_pClassTable && VM::maObjects) VM::UnlockObject(Highscore_pClassTable);
  Highscore_pClassTable = nullptr;
}

bool Highscore::IsTarnikType(int typeId) { return u32(typeId) == TYPE_ID || TarnikObject::IsTarnikType(typeId); }

VM::VMObject* Highscore::GetTarnikClass() {
  if (!Highscore_pClassTable)
    Highscore_pClassTable =
        DScriptMgr::NewClassTable("highscore", kHighscoreMethods, int(std::size(kHighscoreMethods)));
  return Highscore_pClassTable;
}

// An unused board may stand before used ones (a board can be emptied by a
// damaged record), so the whole chain is looked at.
HighscoreBoard* Highscore::Find(int key) const {
  if (!key) return nullptr;
  for (HighscoreBoard* b = mpFirst; b; b = b->next)
    if (b->key == key) return b;
  return nullptr;
}

int Highscore::NumBoards() const {
  int n = 0;
  for (const HighscoreBoard* b = mpFirst; b; b = b->next) ++n;
  return n;
}

void Highscore::AddEntry(int key, const unsigned short* name, float score) {
  HighscoreBoard* board = Find(key);
  if (!board) {
    HighscoreBoard* last = nullptr;
    for (HighscoreBoard* b = mpFirst; b && !board; b = b->next) {
      if (!b->key) board = b;
      last = b;
    }
    if (!board) {
      board = NewBoard();
      if (last)
        last->next = board;
      else
        mpFirst = board;
    }
    board->key = key;
    std::memset(board->entries, 0, sizeof(board->entries));
  }
  HighscoreEntry carry;
  CopyName(carry.name, name, kAddedNameLength);
  carry.score = score;
  InsertEntry(board, carry);
}

void Highscore::SaveData() {
  PersistenceMgr* store = GameState::GetGamePersistence();
  void* record = store ? store->Save(RECORD_ID, kRecordBytes) : nullptr;
  if (!record) return;
  BeWriter out(record, kRecordBytes);
  const HighscoreBoard* b = mpFirst;
  for (int k = 0; k < kSavedBoards; ++k, b = b ? b->next : nullptr) {
    if (!b) {
      out.Zeros(kBoardBytes);
      continue;
    }
    out.I32(b->key);
    for (const HighscoreEntry& e : b->entries) {
      for (u16 unit : e.name) out.U16(unit);
      out.F32(e.score);
    }
    out.U32(b->next && k + 1 < kSavedBoards ? 1u : 0u);
  }
  GameState::CommitGame(0);
}

void Highscore::LoadData() {
  PersistenceMgr* store = GameState::GetGamePersistence();
  u32 size = 0;
  const void* record = store ? store->Load(RECORD_ID, &size) : nullptr;
  if (!record) return;
  // A short record reads as zeros past its end.
  BeReader in(record, size < kRecordBytes ? size : kRecordBytes);
  HighscoreBoard** link = &mpFirst;
  for (int k = 0; k < kSavedBoards; ++k) {
    if (!*link) *link = NewBoard();
    HighscoreBoard* b = *link;
    b->key = in.I32();
    for (HighscoreEntry& e : b->entries) {
      u16 name[kNameUnits];
      for (u16& unit : name) unit = in.U16();
      // The last unit always terminates, whatever the record holds.
      CopyName(e.name, name, kNameUnits - 1);
      e.score = in.F32();
    }
    in.U32();  // the link word: the chain is rebuilt whole
    link = &b->next;
  }
  HighscoreBoard* rest = *link;
  *link = nullptr;
  while (rest) {
    HighscoreBoard* b = rest;
    rest = b->next;
    delete b;
  }
  // A key on two boards (a damaged record) would leave one board that Find
  // never reaches: the later board's entries join the first's, best first,
  // and the later board is unused.
  int twice = 0;
  for (HighscoreBoard* b = mpFirst; b; b = b->next) {
    for (HighscoreBoard* d = b->key ? b->next : nullptr; d; d = d->next) {
      if (d->key != b->key) continue;
      for (const HighscoreEntry& e : d->entries) InsertEntry(b, e);
      d->key = 0;
      std::memset(d->entries, 0, sizeof(d->entries));
      ++twice;
    }
  }
  if (twice) OSReport("Highscore: %d board(s) repeat a key of the record; each key keeps its best entries\n", twice);
  // What a loaded game brought back shows in the log, where a run without a
  // screen can be checked.
  const HighscoreBoard* first = mpFirst;
  while (first && !first->key) first = first->next;
  if (first)
    DbgPrintf("Highscore: loaded; board 0x%08X leads with %g\n", u32(first->key), double(first->entries[0].score));
  else
    DbgPrintf("Highscore: loaded; no board is used\n");
}

// ---- Script methods ----------------------------------------------------------------

// A wide name and its score go in as given; an 8-bit name is widened and its
// score cut to a whole number first. Anything else is refused.
void Highscore::DAddEntry(int, int retSlot) {
  Highscore* self = This(retSlot, "addentry");
  if (!self || !VM::IsNumber(3)) return;
  const int key = KeyArg(1);
  f32 score = VM::GetNumber(3);
  if (const u16* wide = WideArg(2)) {
    self->AddEntry(key, wide, score);
    return;
  }
  const VM::VarType* v = VM::GetStack(2);
  const char* text = v->type == VM::TYPE_STRING ? VM::StringText(VM::ValueObject(v)) : nullptr;
  if (!text) {
    VM::Error("Error, syntax is highscore:addentry(key, name, score)\n");
    return;
  }
  u16 name[kWidenedLength + 1] = {};
  for (int i = 0; i < kWidenedLength && text[i]; ++i) name[i] = u8(text[i]);
  self->AddEntry(key, name, std::trunc(score));
}

void Highscore::DReplaceEntry(int, int retSlot) {
  Highscore* self = This(retSlot, "replaceentry");
  if (!self) return;
  const int at = PositionArg(2);
  const u16* name = WideArg(3);
  if (at < 0 || !name || !VM::IsNumber(4)) return;
  HighscoreBoard* board = self->Find(KeyArg(1));
  if (!board) return;
  CopyName(board->entries[at].name, name, kNameUnits - 1);
  board->entries[at].score = VM::GetNumber(4);
}

void Highscore::DGetPlayerName(int, int retSlot) {
  Highscore* self = This(retSlot, "getplayername");
  if (!self) return;
  const int at = PositionArg(2);
  const HighscoreBoard* board = self->Find(KeyArg(1));
  if (!board || at < 0) return;
  VM::VMObject* text = VM::NewUCString(board->entries[at].name);
  if (text && retSlot != -1) VM::SetObject(VM::maFullStack + retSlot, VM::TYPE_UCSTRING, text);
}

void Highscore::DGetValue(int, int retSlot) {
  Highscore* self = This(retSlot, "getvalue");
  if (!self) return;
  const int at = PositionArg(2);
  if (at < 0) return;
  const HighscoreBoard* board = self->Find(KeyArg(1));
  VM::ReturnNumber(retSlot, board ? board->entries[at].score : -1.0f);
}

void Highscore::DSaveData(int, int retSlot) {
  if (Highscore* self = This(retSlot, "savedata")) self->SaveData();
}

void Highscore::DLoadData(int, int retSlot) {
  if (Highscore* self = This(retSlot, "loaddata")) self->LoadData();
}
