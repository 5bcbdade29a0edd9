#include "data/GridDefinition.h"

namespace {
CityGridInstance* Records(GridDefinition* grid) { return reinterpret_cast<CityGridInstance*>(grid + 1); }
}  // namespace

u64 GridDefinition_Sizeof(const GridDefinition* grid) {
  return sizeof(GridDefinition) + u64(grid->numInstances) * sizeof(CityGridInstance) +
         u64(grid->numBins) * sizeof(GridBin);
}

void GridDefinition_SetPtrs(GridDefinition* grid) {
  grid->instances = Records(grid);
  grid->bins = reinterpret_cast<const GridBin*>(Records(grid) + grid->numInstances);
}

CityGridInstance* GridDefinition_FindInstanceIndex(GridDefinition* grid, u32 id) {
  CityGridInstance* r = Records(grid);
  for (u32 i = 0; i < grid->numInstances; ++i)
    if (r[i].id == id) return &r[i];
  return nullptr;
}
