/*
 * Ties each named value of a keyboard record to its byte offset in the struct, and brings the
 * record's two key alphas into the 0 to 1 range. Registration hands the descriptor manager the
 * entry table and the fixup together. The fixup gets a record's address, and a memo shared by its
 * calls keeps a record from being scaled twice.
 */
#include "overlay/VirtualKeyboardElementDesc.h"

#include <iterator>

#include "entity/DescMgr.h"
#include "entity/DescriptorEntry.h"
#include "overlay/DescScaleOnce.h"

namespace {

using namespace DescEntry;

#define AT(field) u32(offsetof(VirtualKeyboardElementDesc, field))

// In these ranges the last number is a five-hundredth of the span: 0.002 for 0 to 1, 0.02 for 0 to
// 10, 0.006 for -1 to 2, 0.51 for 0 to 255.
constexpr DescriptorEntry Fraction(const char* name, u32 offset) { return Float(name, offset, 0, 0, 1, 0.002f); }
constexpr DescriptorEntry Scale(const char* name, u32 offset) { return Float(name, offset, 1, 0, 10, 0.02f); }
// The background may reach past the screen.
constexpr DescriptorEntry Wide(const char* name, u32 offset) { return Float(name, offset, 0, -1, 2, 0.006f); }

// The offset binds an entry, not its name or position: "textscale" stands in three groups with
// three different fields, and prompttextscale comes last here though it lies before promptx in the
// record.
const DescriptorEntry kKeyboardDescEntries[] = {
    Group("type"),
    Bool("qwertykb", AT(qwertykb), 1),
    Group("settings"),
    Fraction("x", AT(x)),
    Fraction("y", AT(y)),
    Fraction("xwidescreen", AT(xwidescreen)),
    Fraction("ywidescreen", AT(ywidescreen)),
    Fraction("keysize", AT(keysize)),
    Fraction("keysizews", AT(keysizews)),
    Fraction("lineindent", AT(lineindent)),
    Fraction("keygap", AT(keygap)),
    Fraction("keygapwidescreen", AT(keygapwidescreen)),
    Fraction("linegap", AT(linegap)),
    Crc(NameKind::Texture, "keytexture", AT(keytexture)),
    Float("keyalpha", AT(keyalpha), 255, 0, 255, 0.51f),
    Float("keyselectedalpha", AT(keyselectedalpha), 255, 0, 255, 0.51f),
    Scale("textscale", AT(textscale)),
    Scale("textscalews", AT(textscalews)),
    Scale("highlightscale", AT(highlightscale)),
    Float("highlightvalue", AT(highlightvalue), 1, 0, 1, 0.002f),
    Bool("highlightbutton", AT(highlightbutton), 1),
    Group("specialkeys"),
    Fraction("spacewidth", AT(spacewidth)),
    Fraction("spacewidthws", AT(spacewidthws)),
    Fraction("specialleftx", AT(specialleftx)),
    Fraction("specialrightx", AT(specialrightx)),
    Fraction("widescreenleftx", AT(widescreenleftx)),
    Fraction("widescreenrightx", AT(widescreenrightx)),
    Fraction("specialy", AT(specialy)),
    Fraction("widescreeny", AT(widescreeny)),
    Fraction("specialwidth", AT(specialwidth)),
    Fraction("widescreenwidth", AT(widescreenwidth)),
    Crc(NameKind::Texture, "spacekeytexture", AT(spacekeytexture)),
    Crc(NameKind::Texture, "backkeytexture", AT(backkeytexture)),
    Crc(NameKind::Texture, "enterkeytexture", AT(enterkeytexture)),
    Crc(NameKind::Texture, "shiftkeytexture", AT(shiftkeytexture)),
    Crc(NameKind::Texture, "cancelkeytexture", AT(cancelkeytexture)),
    Bool("textenabled", AT(textenabled), 1),
    Scale("textscale", AT(specialtextscale)),
    Scale("textscalews", AT(specialtextscalews)),
    Scale("highlighttextscale", AT(highlighttextscale)),
    Group("input"),
    Fraction("x", AT(inputx)),
    Fraction("y", AT(inputy)),
    Fraction("width", AT(inputwidth)),
    Fraction("height", AT(inputheight)),
    Crc(NameKind::Texture, "texture", AT(inputtexture)),
    Group("background"),
    Wide("x", AT(backgroundx)),
    Wide("y", AT(backgroundy)),
    Wide("width", AT(backgroundwidth)),
    Wide("height", AT(backgroundheight)),
    Crc(NameKind::Texture, "sidetextureid", AT(sidetextureid)),
    Group("prompttext"),
    Fraction("x", AT(promptx)),
    Fraction("y", AT(prompty)),
    Scale("textscale", AT(prompttextscale)),
};
// Group headings count too: 6 of them and 51 values make 57. The 51 values of four bytes each fill
// the record's 204 bytes.
static_assert(std::size(kKeyboardDescEntries) == VIRTUALKEYBOARDDESC_ENTRIES);

#undef AT

// Must outlive a single fixup call: scaled twice, an alpha of 255 would go to 1 and then to about
// 0.004.
DescScaleMemo gKeyboardDescScaled = {};

}  // namespace

void VirtualKeyboardElementDesc_Register() {
  DescMgr::RegisterType(int(VIRTUALKEYBOARDDESC_TYPE_ID), "virtualkeyboardelement", nullptr,
                        VirtualKeyboardElementDesc_Fixup, int(sizeof(VirtualKeyboardElementDesc)), kKeyboardDescEntries,
                        VIRTUALKEYBOARDDESC_ENTRIES, nullptr);
}

void VirtualKeyboardElementDesc_Fixup(void* record) {
  auto* d = static_cast<VirtualKeyboardElementDesc*>(record);
  if (!d) return;
  // The count passed below is this array's length; another alpha field needs both changed.
  be_f32* const fields[] = {&d->keyalpha, &d->keyselectedalpha};
  DescScale_Once(&gKeyboardDescScaled, d, fields, 2, kDescChannelScale);
}
