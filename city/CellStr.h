// The stream entry of a city cell (stream type 4): its record is checked and
// relocated as it resolves, before anything reads it.
#pragma once
#include "data/StreamEntries.h"

struct CityGridCell;

class CellStr : public StreamDataEntry {
 public:
  // Cell data are read with priority.
  static CellStr* Create(u32 id, int physical, int persistent);
  CellStr(u32 id, int physical, int persistent);
  void Resolve(int reloaded) override;
  // The record once resolved, else null.
  struct CityGridCell* CityGridCell();
  // The record was read and refused: it never resolves.
  bool IsRefused() const { return (flags & SDE_LOADED) && !(flags & SDE_RESOLVED); }

  u32 physical;  // the cell's data are loaded and its objects made

 private:
  // Says each neighbour and listed entry that neither a stream file nor a
  // loaded dataset holds: a neighbour never comes and holds the cell phase
  // for good, an instance is quietly never made.
  void SayUnheld() const;
};
