// Writes VarArray images as the game's datasets hold them: a dataset ("vaps")
// is one such image whose elements are the images of each kind of record.
#pragma once
#include <vector>

#include "tools/kit/BakedImages.h"

using VapsRecord = BakedElement;  // the record's identifier and bytes

// A VarArray image of one bucket, so that element i is the i-th record, each
// record's data aligned to 2^alignExp bytes from the image's start.
std::vector<u8> Vaps_ArrayImage(u32 type, u16 alignExp, const std::vector<VapsRecord>& records);
