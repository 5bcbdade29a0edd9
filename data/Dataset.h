// A dataset: a converted data file loaded whole and used in place. The file
// is a baked VarArray image whose first word is "vaps"; each of its elements
// is itself a VarArray image whose type word names the kind of records it
// holds (0 to 23), keyed by the 32-bit identifier of each record's name.
#pragma once
#include "core/List.h"
#include "core/VarArray.h"

enum : u32 {
  DATASET_MAGIC = 0x76617073,  // "vaps"
  DATASET_KINDS = 24,
};

enum DatasetKind : u32 {
  DSKIND_DROPPED = 15,
};

struct Dataset {
  Node_t node;
  VarArray* top;                    // over the whole image, which it frees
  VarArray* arrays[DATASET_KINDS];  // null where the file has no array of the kind
  u32 flags;
};

// True when the buffer of size bytes begins with "vaps".
int Data_isDataset(const void* buffer, u32 size);
// A zeroed dataset from the current heap; null when memory is short.
Dataset* Dataset_New();
// Wraps the image (size bytes) as the dataset's arrays: 1, and the dataset
// owns the image; 0 when the image is refused, which stays the caller's.
int Dataset_NewROM(Dataset* dataset, void* image, u32 size);
// Unlinks it from any list, frees its arrays, its image and the record.
void Dataset_Delete(Dataset* dataset);
void* Dataset_Find(const Dataset* dataset, u32 kind, u32 id);
int Dataset_FindAll(const Dataset* dataset, u32 kind, u32 id, int max, void** out);
