/*
 * Describes the fields of the "freetype" font settings record in a table and registers that table
 * with the descriptor manager.
 */
#include "render/GLTextMgrDesc.h"

#include <iterator>

#include "core/Crc32.h"
#include "entity/DescMgr.h"
#include "entity/DescriptorEntry.h"

namespace {

using namespace DescEntry;

// The offsets 0, 16, 20, 24 and 28 must match the fields of GLTextMgrDesc.
const DescriptorEntry kEntries[] = {
    {.type = DESC_GROUP, .attribute = "font"},
    {.type = DESC_STRING, .offset = 0, .attribute = "file", .size = 16, .named = NameKind::File},
    Int("bigsize", 16, 20, 1, 50, 1),
    Int("normalsize", 20, 16, 1, 50, 1),
    Int("smallsize", 24, 16, 1, 50, 1),
    {.type = DESC_FLOAT,
     .offset = 28,
     .attribute = "widescreenincrease",
     .defaultFloat = 1.0f,
     .minimum = 1.0f,
     .maximum = 50.0f},
};

}  // namespace

void GLTextMgrDesc_Register() {
  // The type's id is the CRC of its name, so renaming it changes the id too.
  DescMgr::RegisterType(int(Ostvale::Crc32("freetype").GetValue()), "freetype", nullptr, nullptr,
                        int(sizeof(GLTextMgrDesc)), kEntries, int(std::size(kEntries)), nullptr);
}
