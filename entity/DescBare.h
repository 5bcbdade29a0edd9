// Descriptor types registered by name and record size alone, for subsystems
// whose field tables are not written yet: the identifier is the Crc32 of the
// lower-cased name, and records read from XML keep their defaults of zero.
#pragma once
#include "entity/DescMgr.h"

// 1 when registered (DescMgr::RegisterType's result).
int DescMgr_RegisterBare(const char* name, int size, DescMgr::ParserFn parser = nullptr,
                         DescMgr::RecordFn flip = nullptr);
// A parser that reads only the record's "name" (lower-cased) and skips the
// rest of its element; the record's identifier is the Crc32 of that name.
int DescMgr_ParseNameOnly(XML* xml, void* record);
