/*
 * Tells the descriptor registry how a credits record is laid out and edited. The table ties each
 * attribute name to an offset in the record, with a range and a default where they apply, and
 * registration hands it over with the record's size and the fixup. The fixup rewrites both colours
 * in place, and its memo keeps a record from being scaled twice.
 */
#include "overlay/ScrollCreditsDesc.h"

#include <iterator>

#include "entity/DescMgr.h"
#include "entity/DescriptorEntry.h"
#include "overlay/DescScaleOnce.h"

namespace {

using namespace DescEntry;

#define AT(field) u32(offsetof(ScrollCreditsDesc, field))

constexpr DescriptorEntry Colour(const char* name, u32 offset) {
  return {.type = DESC_VECTOR, .offset = offset, .attribute = name, .minimum = 0, .maximum = 255, .step = 0.51f};
}
// The step is 1/500 of the range, as it is for colours (255 / 500 = 0.51) and sizes (10 / 500 =
// 0.02).
constexpr DescriptorEntry Fraction(const char* name, u32 offset, f32 value) {
  return Float(name, offset, value, 0, 1, 0.002f);
}
constexpr DescriptorEntry Size(const char* name, u32 offset) { return Float(name, offset, 1, 0, 10, 0.02f); }

const DescriptorEntry kCreditsDescEntries[] = {
    Group("settings"),
    Colour("textcolor", AT(textcolor)),
    Colour("bgcolor", AT(bgcolor)),
    Fraction("bgalpha", AT(bgalpha), 0.7f),
    Text(NameKind::File, "filename", AT(filename), SCROLLCREDITSDESC_FILENAME),
    Float("scrollrate", AT(scrollrate), 0.2f, 0, 10, 0.02f),
    Fraction("leftalignx", AT(leftalignx), 0.1f),
    Fraction("rightalignx", AT(rightalignx), 0.9f),
    Group("fading"),
    Fraction("fadeinstarty", AT(fadeinstarty), 0.05f),
    Fraction("fadeinendy", AT(fadeinendy), 0.2f),
    Fraction("fadeoutstarty", AT(fadeoutstarty), 0.8f),
    Fraction("fadeoutendy", AT(fadeoutendy), 0.95f),
    Group("fonts"),
    Crc(NameKind::Descriptor, "normal", AT(normal)),
    Size("normalsizex", AT(normalsizex)),
    Size("normalsizey", AT(normalsizey)),
    Crc(NameKind::Descriptor, "header", AT(header)),
    Size("headersizex", AT(headersizex)),
    Size("headersizey", AT(headersizey)),
};
// The count includes the three group headings: 17 fields and 3 groups make 20. Registration passes
// the constant, so a new entry must raise it too.
static_assert(std::size(kCreditsDescEntries) == SCROLLCREDITSDESC_ENTRIES);

#undef AT

DescScaleMemo gCreditsDescScaled = {};

}  // namespace

void ScrollCreditsDesc_Register() {
  DescMgr::RegisterType(int(SCROLLCREDITSDESC_TYPE_ID), "scrollcredits", nullptr, ScrollCreditsDesc_Fixup,
                        int(sizeof(ScrollCreditsDesc)), kCreditsDescEntries, SCROLLCREDITSDESC_ENTRIES, nullptr);
}

void ScrollCreditsDesc_Fixup(void* record) {
  auto* d = static_cast<ScrollCreditsDesc*>(record);
  if (!d) return;
  // The pointers lead into the record itself, so the scaled values stay big-endian there: 255
  // becomes 1.
  be_f32* const fields[] = {&d->textcolor[0], &d->textcolor[1], &d->textcolor[2],
                            &d->bgcolor[0],   &d->bgcolor[1],   &d->bgcolor[2]};
  DescScale_Once(&gCreditsDescScaled, d, fields, 6, kDescChannelScale);
}
