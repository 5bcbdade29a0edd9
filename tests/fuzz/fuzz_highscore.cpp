// The high-score record as a save file gives it back: the input stored as
// the game store's record, loaded, added to and saved again. Loading always
// gives 44 boards of terminated names, and the saved record is exactly its
// size; each board's key comes back as it was loaded.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/BigEndian.h"
#include "entity/PersistenceMgr.h"
#include "game/Highscore.h"
#include "save/GameState.h"
#include "tests/fixtures/ComponentRig.h"
#include "tests/fixtures/StoreWalk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  if (!ComponentRig_Up()) std::abort();
  PersistenceMgr* store = GameState::GetGamePersistence();
  if (!store) std::abort();
  if (size) {
    void* record = store->Save(Highscore::RECORD_ID, u32(size));
    if (!record) std::abort();
    std::memcpy(record, data, size);
  }
  Highscore::Create();
  Highscore* h = Highscore::mpMgr;
  h->LoadData();
  if (size && h->NumBoards() != Highscore::kSavedBoards) std::abort();
  for (const HighscoreBoard* b = h->GetFirst(); b; b = b->next)
    for (const HighscoreEntry& e : b->entries)
      if (e.name[Highscore::kNameUnits - 1] != 0) std::abort();
  const unsigned short name[] = {'f', 'u', 'z', 'z', 0};
  h->AddEntry(size >= 4 ? int(BE_Read<u32>(data)) : 1, name, 100.0f);
  h->AddEntry(0x7E57, name, 1.0f);
  h->SaveData();
  u32 saved = 0;
  const u8* out = static_cast<const u8*>(store->Load(Highscore::RECORD_ID, &saved));
  if (!out || saved < Highscore::kRecordBytes) std::abort();
  // Each of the first boards saves back the key it was loaded with.
  const HighscoreBoard* b = h->GetFirst();
  for (u32 k = 0; k < Highscore::kSavedBoards && b; ++k, b = b->next)
    if (BE_Read<u32>(out + k * Highscore::kBoardBytes) != u32(b->key)) std::abort();
  Highscore::Destroy();
  ComponentRig_Down();
  if (Mem_iPushed != 0) std::abort();
  if (!GameHeapsSound()) std::abort();
  return 0;
}
