// Save files as the flash holds them: the game file read whole and as a
// header, and the option and setting records inside save data. A read must
// answer 0 only with every byte asked for, and applied records must come out
// equal to the bytes given, their volumes kept in range.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/Mem.h"
#include "save/GameOptions.h"
#include "save/GameSettings.h"
#include "save/McMgrWii.h"

namespace {

struct Result {
  int code = -1;
};
void Done(int code, void* user) { static_cast<Result*>(user)->code = code; }

// One flash folder for the whole run, removed at exit.
struct FlashFolder {
  std::string path;
  FlashFolder() {
    char name[] = "/tmp/fuzz_save_files.XXXXXX";
    if (!mkdtemp(name)) std::abort();
    path = name;
    if (!NAND_SetRoot(name)) std::abort();
  }
  ~FlashFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

const std::string& Flash() {
  static FlashFolder folder;
  return folder.path;
}

template <typename Start>
int Run(McMgr_Wii* mgr, Start start) {
  Result result;
  if (!start(&result)) std::abort();
  for (int i = 0; i < 50 && mgr->mState != McMgr_Wii::STATE_IDLE; ++i) mgr->Update();
  if (mgr->mState != McMgr_Wii::STATE_IDLE) std::abort();
  return result.code;
}

void CheckVolume(float v) {
  if (!(v >= 0.0f && v <= 1.0f)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 16)) return 0;
  Mem_Init();
  const u32 asked = (u32(data[0]) << 8 | data[1]) % 4096;
  const u8* file = data + 2;
  const size_t fileSize = size - 2;
  {
    std::ofstream out(Flash() + "/save/game1.dat", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file), std::streamsize(fileSize));
  }

  // A manager of its own for each input; the sound manager the volume setters
  // make stays for the run.
  McMgr_Wii* mgr = new McMgr_Wii;
  int code = Run(mgr, [&](Result* r) { return mgr->LoadHeaders(Done, r); });
  if ((code == 0) != (fileSize >= sizeof(SaveGameHdr))) std::abort();
  if (code == 0 && std::memcmp(mgr->GetHeaders(), file, sizeof(SaveGameHdr)) != 0) std::abort();

  std::vector<u8> buffer(asked ? asked : 1, 0xDD);
  code = Run(mgr, [&](Result* r) { return mgr->Load(0, buffer.data(), asked, Done, r); });
  if ((code == 0) != (fileSize >= asked)) std::abort();
  if (code == 0 && asked && std::memcmp(buffer.data(), file, asked) != 0) std::abort();
  delete mgr;

  if (fileSize >= sizeof(GameOptions) + sizeof(GameSettings)) {
    GameOptions src, dst;
    std::memcpy(&src, file, sizeof src);
    GameOptions_Init(&dst);
    GameOptions_ApplyChanges(&dst, &src);
    CheckVolume(GameOptions_VolumeSfx(&dst));
    CheckVolume(GameOptions_VolumeBgm(&dst));
    CheckVolume(GameOptions_VolumeVo(&dst));
    if (std::memcmp(&dst, &src, offsetof(GameOptions, volumeSfx)) != 0 ||
        std::memcmp(&dst.audioOutput, &src.audioOutput, sizeof dst - offsetof(GameOptions, audioOutput)) != 0)
      std::abort();
    GameSettings settings, given;
    std::memcpy(&given, file + sizeof(GameOptions), sizeof given);
    GameSettings_Init(&settings);
    GameSettings_ApplyChanges(&settings, &given);
    if (std::memcmp(&settings, &given, sizeof given) != 0) std::abort();
  }
  if (Mem_iPushed != 0) std::abort();
  return 0;
}
