// The game state's save data as the flash gives it back: the game, global and
// table files made from the input, their checksums made to agree unless the
// first byte's low bit says otherwise (and the game and table headers sealed
// unless its next bit does), handed to the setters (a game file whose header
// says never saved is refused), and the stores and
// options then reloaded from what was taken. A file whose checksum does not
// agree, or whose header does not read whole, changes nothing; one taken
// leaves every store loadable and the volumes in range.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/Crc32.h"
#include "core/Mem.h"
#include "overlay/Overlay.h"
#include "save/GameOptions.h"
#include "save/GameState.h"
#include "save/SaveGameInclude.h"
#include "sdk/BigEndianScalar.h"

namespace {

u32 Crc(const u8* data, size_t size) { return Ostvale::Crc32(data, u32(size), false).GetValue(); }

// The file from the input, zero-padded; its checksum word at 0 set right
// when asked. The checksum covers the bytes from `from` on; a file with a
// header (from 96) has it sealed when asked.
std::vector<u8> File(const uint8_t* data, size_t size, u32 fileSize, u32 from, bool rightSum, bool seal) {
  std::vector<u8> file(fileSize, 0);
  std::memcpy(file.data(), data, std::min<size_t>(size, fileSize));
  if (rightSum) {
    if (from == 0) BE_Write<u32>(file.data(), 0);
    BE_Write<u32>(file.data(), Crc(file.data() + from, file.size() - from));
  }
  if (seal && from == sizeof(SaveGameHdr)) SaveGameHdr_Seal(reinterpret_cast<SaveGameHdr*>(file.data()));
  return file;
}

// Whether the setters take a file with a header.
bool Agrees(const std::vector<u8>& file) {
  return BE_Read<u32>(file.data()) == Crc(file.data() + 96, file.size() - 96) &&
         SaveGameHdr_IsWhole(reinterpret_cast<const SaveGameHdr*>(file.data()));
}

void CheckVolume(float v) {
  if (!(v >= 0.0f && v <= 1.0f)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 80000) return 0;
  const bool rightSum = !(data[0] & 1), seal = !(data[0] & 2);
  ++data;
  --size;
  Mem_Init();
  GameState::Create(nullptr, 64, "fuzz", 1);
  GameState* gs = GameState::mpInstance;

  std::vector<u8> game = File(data, size, GameState::SavedataSizeof(), 96, rightSum, seal);
  // A game file is taken only as a save: a header that says never saved is
  // refused whatever its sum.
  const bool agrees = Agrees(game) && u32(reinterpret_cast<const SaveGameHdr*>(game.data())->used) != 0;
  std::vector<u8> before(gs->gameBlock0, gs->gameBlock0 + sizeof gs->gameBlock0);
  if (GameState::SetSaveData(game.data()) != int(agrees)) std::abort();
  if (!agrees && std::memcmp(before.data(), gs->gameBlock0, before.size()) != 0) std::abort();
  GameState::CancelMission(0);
  GameState::CancelGame(0);
  GameState::CancelMission(1);
  GameState::CancelGame(1);
  GameState::CancelOptions();
  CheckVolume(GameState::VolumeSfx());
  CheckVolume(GameState::VolumeBgm());
  CheckVolume(GameState::VolumeVo());

  std::vector<u8> global = File(data, size, GameState::GlobalSavedataSizeof(), 0, rightSum, false);
  GameState::SetGlobalSaveData(global.data());
  GameState::CancelGlobal();

  Overlay overlay;
  u8 saved[64] = {};
  overlay.mpSavedTable = saved;
  overlay.mvSavedTableSize = sizeof saved;
  Overlay::mpOverlay = &overlay;
  std::vector<u8> table = File(data, size, GameState::TableDataSizeof(), 96, rightSum, seal);
  const bool tableAgrees = Agrees(table);
  if (GameState::SetTableData(table.data()) != int(tableAgrees)) std::abort();
  if (tableAgrees && std::memcmp(saved, table.data() + 96, sizeof saved) != 0) std::abort();
  if (!tableAgrees && std::count(saved, saved + sizeof saved, 0) != int(sizeof saved)) std::abort();
  Overlay::mpOverlay = nullptr;

  GameState::Destroy();
  if (Mem_iPushed != 0) std::abort();
  return 0;
}
