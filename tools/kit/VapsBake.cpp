/*
 * Fills a VarArray description with the dataset magic and the caller's records, then has
 * ImageBuilder lay it out.
 */
#include "tools/kit/VapsBake.h"

#include "data/Dataset.h"

std::vector<u8> Vaps_ArrayImage(u32 type, u16 alignExp, const std::vector<VapsRecord>& records) {
  VarArrayImageDesc desc;
  desc.magic = DATASET_MAGIC;
  desc.type = type;
  desc.alignExp = alignExp;
  desc.elements = records;
  ImageBuilder b;
  Bake_VarArrayImage(b, desc);
  return b.Vector();
}
