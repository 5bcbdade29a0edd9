// Bakes compact hash tables and VarArray images into an ImageBuilder: the
// datasets and index files are made of them.
#pragma once
#include <vector>

#include "tools/kit/ImageBuilder.h"

// A table element: its key, then rest (cut or zero-padded to elementSize - 4).
struct BakedElement {
  u32 key;
  std::vector<u8> rest;
};

// Writes a table with the given bucket starts and elements exactly as listed
// (no grouping), so tests can place keys anywhere. Returns its start.
size_t Bake_HashCompactRaw(ImageBuilder& b, const std::vector<u32>& bucketStarts, u32 elementSize,
                           const std::vector<BakedElement>& elements);
// Groups the elements by key mod buckets (keeping their order within a
// bucket) and writes the table. Returns its start.
size_t Bake_HashCompact(ImageBuilder& b, u32 buckets, u32 elementSize, std::vector<BakedElement> elements);

struct VarArrayImageDesc {
  u32 magic = 0x76617073;  // "vaps"
  u32 type = 0;
  u32 conversionId = 0;
  u16 alignExp = 2;
  u32 buckets = 1;
  std::vector<BakedElement> elements;  // key and the element's data bytes
};
// Writes a VarArray image: header, index (grouped by bucket), data area
// aligned from the image start, each element's data aligned the same way.
// Returns its start.
size_t Bake_VarArrayImage(ImageBuilder& b, const VarArrayImageDesc& desc);
