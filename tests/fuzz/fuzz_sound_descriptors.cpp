// The sound layer's descriptor files from disc (XML form): the two parsed
// types feed the sound manager as the file is read, the other two are
// records of the registry's own reader. A fresh registry and a fresh sound
// manager are made and destroyed for every input.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/Singleton.h"
#include "entity/DescMgr.h"
#include "sound/SoundDesc.h"
#include "sound/SoundMgr.h"
#include "tests/fixtures/StoreWalk.h"

using Ostvale::Sound::Sounds;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  Mem_Init();
  DescMgr::Create(0x50000);
  if (!DescMgr::mpMgr) std::abort();
  Ostvale::Sound::SoundDesc_Register();
  Sounds::Instance();

  std::vector<char> file(data, data + size);  // exact size, no terminator
  DescMgr::AddXML(file.data(), int(size), 7);
  Sounds::Instance()->Init();
  Sounds::Instance()->Update(1 / 60.0f);

  Sounds::DestroySingleton();
  if (Mem_iPushed != 0) std::abort();  // every path gives the heap back
  DescMgr::Destroy();
  if (!GameHeapsSound()) std::abort();
  return 0;
}
