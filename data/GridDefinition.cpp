/*
 * Finds the parts of a grid definition held in one block: header, instance records, then bins, all
 * located from the header's counts. The size check comes before any record is read.
 */
#include "data/GridDefinition.h"

#include "sdk/os/OS.h"

namespace {
CityGridInstance* Records(GridDefinition* grid) { return reinterpret_cast<CityGridInstance*>(grid + 1); }
const CityGridInstance* Records(const GridDefinition* grid) {
  return reinterpret_cast<const CityGridInstance*>(grid + 1);
}
}  // namespace

// Widened to 64 bits so a huge count cannot wrap to a small size; 10 instances and 2 bins give 16
// + 120 + 16 = 152.
u64 GridDefinition_Sizeof(const GridDefinition* grid) {
  return sizeof(GridDefinition) + u64(grid->numInstances) * sizeof(CityGridInstance) +
         u64(grid->numBins) * sizeof(GridBin);
}

bool GridDefinition_Check(const GridDefinition* grid, u32 size) {
  // The header must fit before its counts are read.
  if (size < sizeof(GridDefinition) || GridDefinition_Sizeof(grid) > size) return false;
  const CityGridInstance* r = Records(grid);
  for (u32 i = 0; i < grid->numInstances; ++i) {
    if (r[i].refCount == 0 && r[i].renderStamp == 0 && !r[i].gameObject) continue;
    // Taken as they stand, the instance would count as made, or its object
    // word be followed as one.
    OSReport(
        "GridDefinition: instance 0x%08X holds an object, a use count or a render stamp, which only the running "
        "game fills\n",
        u32(r[i].id));
    return false;
  }
  return true;
}

void GridDefinition_SetPtrs(GridDefinition* grid) {
  grid->instances = Records(grid);
  grid->bins = reinterpret_cast<const GridBin*>(Records(grid) + grid->numInstances);
}

// Works without GridDefinition_SetPtrs, as it walks from the header; the first duplicate wins.
CityGridInstance* GridDefinition_FindInstanceIndex(GridDefinition* grid, u32 id) {
  CityGridInstance* r = Records(grid);
  for (u32 i = 0; i < grid->numInstances; ++i)
    if (r[i].id == id) return &r[i];
  return nullptr;
}
