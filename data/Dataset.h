// A dataset: a converted data file loaded whole and used in place. The file
// is a baked VarArray image whose first word is "vaps"; each of its elements
// is itself a VarArray image whose type word names the kind of records it
// holds (0 to 23), keyed by the 32-bit identifier of each record's name.
// Once loaded, the fix-ups of each kind turn stored identifiers and indices
// into the console addresses of their partner records, once per image.
#pragma once
#include "core/List.h"
#include "core/VarArray.h"

enum : u32 {
  DATASET_MAGIC = 0x76617073,  // "vaps"
  DATASET_KINDS = 24,
  DATASET_FIXED_UP = 1,  // Dataset::flags: the fix-ups have run on this image
};

enum DatasetKind : u32 {
  DSKIND_TEXTURE = 0,
  DSKIND_MESH3D = 3,
  DSKIND_MESH3DDATA = 4,
  DSKIND_CITYGRID = 5,
  DSKIND_ICS = 6,
  DSKIND_ANIMTRACK = 9,
  DSKIND_BONES = 12,
  DSKIND_SKELANIM = 13,
  DSKIND_INSTANCE = 14,
  DSKIND_DROPPED = 15,
  DSKIND_LIMBS = 17,
  DSKIND_SKIN4ROM = 22,
};

struct Mesh3d_Wii;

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
// Wraps the image (size bytes, a block of the game's heaps) as the dataset's
// arrays. Every count, offset and record the fix-ups read is checked against
// the image first: a bad image is refused whole with a message (0) and stays
// the caller's; on success (1) the dataset owns it. An array of kind 24 or
// more is ignored, said with `file` (the image's disc path) where given; an
// array whose kind is not the one the top index files it under is said so
// too, and read by its own kind; a later array of a kind replaces an earlier
// one.
int Dataset_NewROM(Dataset* dataset, void* image, u32 size, const char* file = nullptr);
// Unlinks it from any list, frees its arrays, its image and the record.
void Dataset_Delete(Dataset* dataset);

void* Dataset_Find(const Dataset* dataset, u32 kind, u32 id);
int Dataset_FindAll(const Dataset* dataset, u32 kind, u32 id, int max, void** out);
void* Dataset_GetICS(const Dataset* dataset, u32 id);
Mesh3d_Wii* Dataset_GetMesh3d(const Dataset* dataset, u32 id);

// The fix-ups of every kind the dataset holds, in the table's order; the
// fix-downs before it is deleted. Each runs once per loaded image. The table
// names the kinds' owners (textures, meshes, animations), so it lives with the
// boot's wiring in boot/DatasetFixup.cpp; the database is handed these two by
// DB_New and never calls them by name. The database hands the fix-ups the
// dataset's file (a C string; null when there is none), which they name in
// what they say of its records.
void Dataset_Fixup(Dataset* dataset, void* user);
void Dataset_Fixdown(Dataset* dataset, void* user);

// Whether a record of a kind fits its size bytes, checked for every record of
// an image before Dataset_NewROM takes it: the check column of the same
// table, for the kinds whose fix-ups and accessors read them (other kinds are
// left to the readers that resolve them). Handed to Dataset_NewROM through
// Dataset_SetRecordCheck; until it is, every record fits.
int Dataset_RecordFits(u32 kind, const void* data, u32 size);
typedef int (*DatasetRecordCheck)(u32 kind, const void* data, u32 size);
void Dataset_SetRecordCheck(DatasetRecordCheck check);

// out = prefix + name + suffix (null parts are empty). 0, with out empty,
// when the result needs more than outSize bytes.
int Dataset_GenName(char* out, u32 outSize, const char* name, const char* prefix, const char* suffix);
// The name a file is read under: as given when it contains one of the kept
// extensions anywhere, otherwise with ".wii" appended. 0 when it does not fit.
int Dataset_DiscFileName(char* out, u32 outSize, const char* name);
