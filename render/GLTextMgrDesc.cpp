#include "render/GLTextMgrDesc.h"

#include <iterator>

#include "core/Crc32.h"
#include "entity/DescMgr.h"
#include "entity/DescriptorEntry.h"

namespace {

constexpr DescriptorEntry Size(const char* name, u32 offset, u32 value) {
  return {.type = DESC_INT,
          .offset = offset,
          .attribute = name,
          .defaultWord = value,
          .minimum = 1,
          .maximum = 50,
          .step = 1};
}

const DescriptorEntry kEntries[] = {
    {.type = DESC_GROUP, .attribute = "font"},
    {.type = DESC_STRING, .offset = 0, .attribute = "file", .size = 16},
    Size("bigsize", 16, 20),
    Size("normalsize", 20, 16),
    Size("smallsize", 24, 16),
    {.type = DESC_FLOAT,
     .offset = 28,
     .attribute = "widescreenincrease",
     .defaultFloat = 1.0f,
     .minimum = 1.0f,
     .maximum = 50.0f},
};

}  // namespace

void GLTextMgrDesc_Register() {
  DescMgr::RegisterType(int(Ostvale::Crc32("freetype").GetValue()), "freetype", nullptr, nullptr,
                        int(sizeof(GLTextMgrDesc)), kEntries, int(std::size(kEntries)), nullptr);
}
