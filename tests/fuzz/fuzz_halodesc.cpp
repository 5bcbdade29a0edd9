// Halo descriptor files from outside bytes, in XML or binary form: every
// "halodesc" record read is collected by the halo manager, which places a
// halo of each type, culls and sizes it; nothing may read outside the text or
// the records, and the heaps come back whole.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/BigEndian.h"
#include "core/Crc32.h"
#include "core/Heap.h"
#include "entity/DescMgr.h"
#include "render/HaloMgr.h"

namespace {
volatile f32 gSink;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  Mem_Init();
  DescMgr::Create(0x50000);
  if (!DescMgr::mpMgr) std::abort();
  const int type = int(Ostvale::Crc32("halodesc").GetValue());
  DescMgr::RegisterType(type, "halodesc", HaloDesc_ParseXML, nullptr, HALODESC_SIZE, nullptr, 0, HaloDesc_FlipEndian);

  std::vector<char> file(data, data + size);  // exact size, no terminator
  if (size >= 4 && BE_Read<u32>(file.data()) == DescMgr::BINARY_MAGIC)
    DescMgr::LoadFile(file.data(), int(size));
  else
    DescMgr::AddXML(file.data(), int(size), 7);

  HaloMgr::Create();
  if (HaloMgr::mpMgr) {
    std::vector<RomHalo> roms(size_t(HaloMgr::mpMgr->descCount));
    for (size_t i = 0; i < roms.size(); ++i) {
      const HaloDesc* d = HaloMgr::mpMgr->descs[i];
      roms[i].position.set(V_t{0, 0, -5});
      roms[i].fade = 1.0f;
      roms[i].direction.set(V_t{0, 0, 1});
      roms[i].type = d->name.get();
      HaloMgr::AddHalo(&roms[i], nullptr, nullptr);
      gSink = gSink + Halo_Size(d, 3.0f);
    }
    HaloMgr::Update(0.02f);
    for (const RomHalo& r : roms) HaloMgr::RemoveHalo(&r);
    HaloMgr::Destroy();
  }
  DescMgr::Flush(7);
  if (Mem_iPushed != 0) std::abort();
  DescMgr::Destroy();
  return 0;
}
