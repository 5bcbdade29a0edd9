#include "ai/AiSpatialReader.h"

#include "core/LeastForm.h"

int AiSpatialReader::UpdateMapAreaEdges(int) {
  LEAST_FORM("AiSpatialReader::UpdateMapAreaEdges");
  // Without a map no sector is loaded.
  return 0;
}
