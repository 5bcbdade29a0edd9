/*
 * Describes the 28-byte save banner record in one field table, which both the type registration
 * and the filling of a default record read, so the two agree on offsets and defaults.
 */
#include "save/McMgrWiiDesc.h"

#include <iterator>

#include "core/Crc32.h"
#include "entity/DescMgr.h"

namespace {

// Offsets are written by hand and must follow the field order of McMgr_WiiDesc: seven 4-byte
// fields, the last at 24, ending at 28. The size assertion in the header would not notice two
// fields swapped.
const DescriptorEntry kEntries[] = {
    {.type = DESC_GROUP, .attribute = "text"},
    {.type = DESC_CRC, .offset = 0, .attribute = "title", .named = NameKind::StringKey},
    {.type = DESC_CRC, .offset = 4, .attribute = "comments", .named = NameKind::StringKey},
    {.type = DESC_GROUP, .attribute = "files"},
    {.type = DESC_CRC, .offset = 8, .attribute = "banner_tpl", .named = NameKind::File},
    {.type = DESC_CRC, .offset = 12, .attribute = "icon_tpl", .named = NameKind::File},
    {.type = DESC_GROUP, .attribute = "misc"},
    {.type = DESC_INT,
     .offset = 16,
     .attribute = "icon_count",
     .defaultWord = 1,
     .minimum = 1,
     .maximum = 8,
     .step = 1},
    {.type = DESC_CRC, .offset = 20, .attribute = "icon_speed", .defaultWord = 0x4B0B990F, .named = NameKind::Nothing},
    {.type = DESC_CRC, .offset = 24, .attribute = "flags", .defaultWord = 0x97C7FC66, .named = NameKind::Nothing},
};

}  // namespace

void McMgr_WiiDesc_Register() {
  // The type's identifier is the CRC-32 of the same string passed as its name, so a rename has to
  // change both literals.
  DescMgr::RegisterType(int(Ostvale::Crc32("mcmgr_wii").GetValue()), "mcmgr_wii", nullptr, nullptr,
                        int(sizeof(McMgr_WiiDesc)), kEntries, int(std::size(kEntries)), nullptr);
}

void McMgr_WiiDesc_Defaults(McMgr_WiiDesc* desc) {
  DescMgr::SetDefaults(desc, sizeof *desc, kEntries, int(std::size(kEntries)), 0);
}
