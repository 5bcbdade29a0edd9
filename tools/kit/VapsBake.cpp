#include "tools/kit/VapsBake.h"

#include "data/Dataset.h"

namespace {

void Put32(std::vector<u8>* b, u32 v) {
  for (int s = 24; s >= 0; s -= 8) b->push_back(u8(v >> s));
}
void Put16(std::vector<u8>* b, u16 v) {
  b->push_back(u8(v >> 8));
  b->push_back(u8(v));
}

}  // namespace

std::vector<u8> Vaps_ArrayImage(u32 type, u16 alignExp, const std::vector<VapsRecord>& records) {
  const size_t align = size_t(1) << alignExp;
  std::vector<u32> offsets;
  size_t dataSize = 0;
  for (const VapsRecord& r : records) {
    dataSize = (dataSize + align - 1) / align * align;
    offsets.push_back(u32(dataSize));
    dataSize += r.data.size();
  }
  std::vector<u8> b;
  Put32(&b, DATASET_MAGIC);
  Put32(&b, 0);
  Put32(&b, u32(records.size()));
  Put16(&b, alignExp);
  Put16(&b, 0);
  Put32(&b, u32(dataSize));
  Put32(&b, type);
  Put32(&b, 0);
  Put32(&b, 0);
  // The index: one bucket starting at element 0, then {key, size, offset}.
  for (u32 v : {1u, u32(records.size()), 32u, 36u, 12u, 0u, 0u, 0u, 0u}) Put32(&b, v);
  for (size_t i = 0; i < records.size(); ++i) {
    Put32(&b, records[i].key);
    Put32(&b, u32(records[i].data.size()));
    Put32(&b, offsets[i]);
  }
  b.resize((b.size() + align - 1) / align * align);
  const size_t data = b.size();
  for (size_t i = 0; i < records.size(); ++i) {
    b.resize(data + offsets[i]);
    b.insert(b.end(), records[i].data.begin(), records[i].data.end());
  }
  return b;
}
