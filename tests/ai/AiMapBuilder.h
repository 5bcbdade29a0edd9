// AI map cells for tests, baked with the tool kit's writer, and a stage that
// streams them in: the stream manager over a type-5 stream file, the cell
// manager, and a mission store the manager keeps its portal states in.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "ai/map/MapCellMgr.h"
#include "data/StreamEntries.h"
#include "entity/PersistenceMgr.h"
#include "tests/fixtures/StreamFiles.h"
#include "tools/kit/AiMapBake.h"
#include "tools/kit/ImageBuilder.h"

namespace aimap {

// A walkable box sector over [x0, x1] x [z0, z1].
inline AiMapBakeSector Square(f32 x0, f32 z0, f32 x1, f32 z1, f32 floor = 0, f32 ceiling = 4) {
  AiMapBakeSector s;
  s.floor = floor;
  s.ceiling = ceiling;
  s.corners = {{x0, z0}, {x1, z0}, {x1, z1}, {x0, z1}};
  return s;
}

inline AiMapBakeCell Cell(u32 id, V_t min, V_t max, std::vector<u32> neighbours = {}) {
  AiMapBakeCell c;
  c.id = id;
  c.min[0] = min.x, c.min[1] = min.y, c.min[2] = min.z;
  c.max[0] = max.x, c.max[1] = max.y, c.max[2] = max.z;
  c.neighbours = std::move(neighbours);
  return c;
}

inline AiMapBakePortal Portal(u32 a, u32 b, V_t from, V_t to, bool closed = false, const char* name = "") {
  AiMapBakePortal p;
  p.a = a, p.b = b;
  p.from[0] = from.x, p.from[1] = from.y, p.from[2] = from.z;
  p.to[0] = to.x, p.to[1] = to.y, p.to[2] = to.z;
  p.closed = closed;
  p.name = name;
  return p;
}

class Stage : public StreamFilesTest {
 protected:
  void TearDown() override {
    MapCellMgr::Destroy();
    MapCellMgr::SetMissionStore(nullptr);
    delete gStore;
    gStore = nullptr;
    StreamFilesTest::TearDown();
  }
  // Streams the cells from their file, with the manager and an empty store.
  void Start(std::initializer_list<AiMapBakeCell> cells) {
    for (const AiMapBakeCell& c : cells) files[STREAM_TYPE_AIMAP][c.id] = AiMapBake_Cell(c);
    StartBlobs();
  }
  void StartBlobs() {
    const StreamDataTypeInfo types[STREAM_NUM_TYPES] = {
        {1, 16}, {1, 16}, {1, 16}, {1, 16}, {1, 16}, {40, StreamRecordBytes(sizeof(AiMapStr))}, {1, 16}, {1, 16}};
    StreamFilesTest::Start(types);
    gStore = new PersistenceMgr(nullptr);
    MapCellMgr::SetMissionStore([] { return gStore; });
    MapCellMgr::Create();
  }
  // Reads what was asked for, then runs the cell manager's frame.
  static void Step(int frames = 1) {
    for (int i = 0; i < frames; ++i) {
      Frame();
      MapCellMgr::Update(1.0f / 60);
    }
  }
  static bool Listed(u32 id) {
    const MapCellMgr* m = MapCellMgr::spMapCellMgr;
    for (u32 i = 0; i < m->mnCells; ++i)
      if (m->mapCells[i]->id == id) return true;
    return false;
  }
  // The recorded portal state of the name: -1 none.
  static int Recorded(u32 name) {
    u32 size = 0;
    const void* data = gStore->Load(name, &size);
    if (!data || size != 4) return -1;
    return int(ImageBuilder_ReadU32(data));
  }

  static inline PersistenceMgr* gStore = nullptr;
};

}  // namespace aimap
