#include "data/Dataset.h"

#include <algorithm>
#include <cstring>

#include "core/Mem.h"
#include "sdk/os/OS.h"

namespace {

const char* const kKeptExtensions[] = {".at",  ".ddf", ".cnf",   ".ds",  ".txt", ".cre",
                                       ".lmc", ".tpl", ".brsar", ".arc", ".csv", ".wmv"};

// The check the composition root handed in; without one every record fits.
DatasetRecordCheck gCheck = nullptr;

bool RecordsFit(const VarArray* va, u32 kind) {
  for (int i = 0; i < VarArray_NumElements(va); ++i) {
    u32 key = 0, size = 0;
    void* data = VarArray_Element(va, i, &key, &size);
    if (gCheck && !gCheck(kind, data, size)) {
      OSReport("Dataset_NewROM - Error, record %08x of kind %u (%u bytes) refused\n", key, kind, size);
      return false;
    }
  }
  return true;
}

struct Span {
  u64 start, end;  // bytes from the image's start
};

// Where an array's header and index end, counted from its own image: the
// index may declare its parts anywhere, so the furthest of them counts.
u64 IndexEnd(const VarArray* va) {
  const HashCompact* t = va->index;
  u64 end = sizeof(HashCompact);
  if (t->buckets) end = std::max(end, u64(t->bucketsOffset) + 4 * u64(t->buckets));
  if (t->elements) end = std::max(end, u64(t->elementsOffset) + u64(t->elements) * t->elementSize);
  return std::max<u64>(sizeof(VarArrayImageHeader) + end, u64(va->data - va->image));
}

void AddArraySpans(const VarArray* va, const u8* image, Span* spans, u32* n) {
  u64 base = u64(va->image - image);
  spans[(*n)++] = {base, base + IndexEnd(va)};
  for (int i = 0; i < VarArray_NumElements(va); ++i) {
    u32 size = 0;
    const u8* data = static_cast<const u8*>(VarArray_Element(va, i, nullptr, &size));
    if (size) spans[(*n)++] = {u64(data - image), u64(data - image) + size};
  }
}

// The fix-ups write into records, so no record may share a byte with another
// record or with an index: a write would change what was checked.
bool Disjoint(const Dataset* ds) {
  u64 count = 1;
  for (const VarArray* va : ds->arrays)
    if (va) count += 1 + u64(VarArray_NumElements(va));
  if (count * sizeof(Span) > 0xFFFFFFFFu) return false;
  auto* spans = static_cast<Span*>(_Mem_Alloc(u32(count * sizeof(Span))));
  if (!spans) return false;
  const u8* image = ds->top->image;
  u32 n = 0;
  spans[n++] = {0, IndexEnd(ds->top)};
  for (const VarArray* va : ds->arrays)
    if (va) AddArraySpans(va, image, spans, &n);
  std::sort(spans, spans + n, [](const Span& a, const Span& b) { return a.start < b.start; });
  bool ok = true;
  for (u32 i = 1; i < n && ok; ++i) ok = spans[i].start >= spans[i - 1].end;
  Mem_Free(spans);
  if (!ok) OSReport("Dataset_NewROM - Error, records overlap each other or an index\n");
  return ok;
}

void DeleteArrays(Dataset* ds) {
  for (VarArray*& va : ds->arrays) {
    if (va) VarArray_Delete(va);
    va = nullptr;
  }
  if (ds->top) VarArray_Delete(ds->top);
  ds->top = nullptr;
}

// The file in double quotes and ": " before what is said of it; nothing
// where there is no file.
struct DatasetFileSaid {
  const char* open;
  const char* name;
  const char* close;
};
DatasetFileSaid DatasetFileSaidOf(const char* file) {
  return file ? DatasetFileSaid{"\"", file, "\": "} : DatasetFileSaid{"", "", ""};
}

// Wraps element i of the top array; false refuses the dataset (which the
// caller names). An array ignored is not refused, so it is said with the file.
bool TakeArray(Dataset* ds, int i, const char* file) {
  u32 key = 0, size = 0;
  void* element = VarArray_Element(ds->top, i, &key, &size);
  VarArray* va = VarArray_NewROM(element, size, 0);
  if (!va) {
    OSReport("Dataset_NewROM - Error, array %d is not a valid image\n", i);
    return false;
  }
  if (va->type >= DATASET_KINDS) {
    const DatasetFileSaid f = DatasetFileSaidOf(file);
    OSReport("Dataset_NewROM - %s%s%sarray %d of kind %u ignored\n", f.open, f.name, f.close, i, va->type);
    VarArray_Delete(va);
    return true;
  }
  // The top index files each array under its kind, and nothing else reads
  // that key: one that disagrees means one of the two words changed, and the
  // array read by its own word leaves the kind it was filed as without its
  // records, or replaces another kind's.
  if (key != va->type) {
    const DatasetFileSaid f = DatasetFileSaidOf(file);
    OSReport("Dataset_NewROM - %s%s%sarray %d of kind %u is filed as kind %u\n", f.open, f.name, f.close, i, va->type,
             key);
  }
  if (!RecordsFit(va, va->type)) {
    VarArray_Delete(va);
    return false;
  }
  if (ds->arrays[va->type]) VarArray_Delete(ds->arrays[va->type]);
  ds->arrays[va->type] = va;
  return true;
}

}  // namespace

void Dataset_SetRecordCheck(DatasetRecordCheck check) { gCheck = check; }

int Data_isDataset(const void* buffer, u32 size) {
  return buffer && size >= 4 && BE_Read<u32>(buffer) == DATASET_MAGIC;
}

Dataset* Dataset_New() {
  auto* ds = static_cast<Dataset*>(_Mem_Alloc(sizeof(Dataset)));
  if (ds) std::memset(ds, 0, sizeof *ds);
  return ds;
}

int Dataset_NewROM(Dataset* ds, void* image, u32 size, const char* file) {
  DeleteArrays(ds);
  ds->flags = 0;
  if (!Data_isDataset(image, size)) {
    OSReport("Dataset_NewROM - Error, not a dataset\n");
    return 0;
  }
  // The image becomes the dataset's only once every part of it is accepted.
  ds->top = VarArray_NewROM(image, size, 0);
  if (!ds->top) return 0;
  for (int i = 0; i < VarArray_NumElements(ds->top); ++i) {
    if (!TakeArray(ds, i, file)) {
      DeleteArrays(ds);
      return 0;
    }
  }
  if (!Disjoint(ds)) {
    DeleteArrays(ds);
    return 0;
  }
  ds->top->flags |= VARARRAY_FLAG_FREE_IMAGE;
  return 1;
}

void Dataset_Delete(Dataset* ds) {
  if (!ds) return;
  Node_Remove(&ds->node);
  DeleteArrays(ds);
  Mem_Free(ds);
}

void* Dataset_Find(const Dataset* ds, u32 kind, u32 id) {
  if (kind >= DATASET_KINDS || !ds->arrays[kind]) return nullptr;
  return VarArray_Find(ds->arrays[kind], id, nullptr);
}

int Dataset_FindAll(const Dataset* ds, u32 kind, u32 id, int max, void** out) {
  if (kind >= DATASET_KINDS || !ds->arrays[kind]) return 0;
  return VarArray_FindAll(ds->arrays[kind], id, max, out, nullptr);
}

void* Dataset_GetICS(const Dataset* ds, u32 id) { return Dataset_Find(ds, DSKIND_ICS, id); }

Mesh3d_Wii* Dataset_GetMesh3d(const Dataset* ds, u32 id) {
  return static_cast<Mesh3d_Wii*>(Dataset_Find(ds, DSKIND_MESH3D, id));
}

int Dataset_GenName(char* out, u32 outSize, const char* name, const char* prefix, const char* suffix) {
  const char* parts[3] = {prefix ? prefix : "", name ? name : "", suffix ? suffix : ""};
  u64 total = 0;
  for (const char* p : parts) total += std::strlen(p);
  if (!outSize) return 0;
  out[0] = 0;
  if (total + 1 > outSize) return 0;
  for (const char* p : parts) std::strcat(out, p);
  return 1;
}

int Dataset_DiscFileName(char* out, u32 outSize, const char* name) {
  // The extensions are matched as written, in lower case: "range.DS" is
  // another name, looked for as "range.DS.wii", as the database's handlers
  // would not take it for a script either.
  for (const char* ext : kKeptExtensions)
    if (std::strstr(name, ext)) return Dataset_GenName(out, outSize, name, "", "");
  return Dataset_GenName(out, outSize, name, "", ".wii");
}
