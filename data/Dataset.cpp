#include "data/Dataset.h"

#include "core/LeastForm.h"

// Until datasets are read, no buffer is taken for one, so the database hands
// every file on as raw bytes and nothing below is reached.
int Data_isDataset(const void*, u32) {
  LEAST_FORM("Data_isDataset");
  return 0;
}

Dataset* Dataset_New() {
  LEAST_FORM("Dataset_New");
  return nullptr;
}

int Dataset_NewROM(Dataset*, void*, u32) {
  LEAST_FORM("Dataset_NewROM");
  return 0;
}

void Dataset_Delete(Dataset*) { LEAST_FORM("Dataset_Delete"); }

void* Dataset_Find(const Dataset*, u32, u32) {
  LEAST_FORM("Dataset_Find");
  return nullptr;
}

int Dataset_FindAll(const Dataset*, u32, u32, int, void**) {
  LEAST_FORM("Dataset_FindAll");
  return 0;
}
