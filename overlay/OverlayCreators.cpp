// The element creators of the "overlay" class. Each turns its script
// arguments into the constructor arguments of an element (fractions of the
// screen into screen units, degrees into radians, string ids into text),
// files the element and answers its script table. Arguments are not checked
// for their types: a number given where an identifier is expected is used as
// its bits.
#include <cstdio>
#include <iterator>

#include "core/Crc32.h"
#include "core/LeastForm.h"
#include "data/DB.h"
#include "entity/ArchetypeMgr.h"
#include "entity/ComponentContainer.h"
#include "overlay/BarElement.h"
#include "overlay/ButtonElement.h"
#include "overlay/CheckBoxElement.h"
#include "overlay/CircularElement.h"
#include "overlay/CompContainerElement.h"
#include "overlay/CounterElement.h"
#include "overlay/MusicBarElement.h"
#include "overlay/Overlay.h"
#include "overlay/OverlayElement.h"
#include "overlay/OverlayScreen.h"
#include "overlay/OverlayScript.h"
#include "overlay/RollingScoreElement.h"
#include "overlay/SliderElement.h"
#include "overlay/TextElement.h"
#include "overlay/TextureElement.h"
#include "overlay/VirtualKeyboardElement.h"
#include "platform/SystemLayer.h"
#include "script/ScriptMgr.h"
#include "script/VMNativeArgs.h"

namespace {

// Pi divided by 180, so 90 degrees becomes about 1.5708 radians.
constexpr float kCreatorDegToRad = 0.017453292f;

// One creator call: its arguments and the method's name for messages.
struct CreatorArgs {
  // Counts slot 0 as well, so the script's own arguments sit in slots 1 to nargs - 1, and a call
  // with eight arguments arrives with nargs 9.
  int nargs;
  // FileElement stores this pointer in the element without copying the text, so it must outlive
  // the element. The creators here pass string literals.
  const char* method;

  // Bits reads through the answer without a null test, and DAddCounterNew and Button ask for slots
  // before or despite their count checks. Both therefore depend on a usable value coming back for
  // a slot the call does not carry.
  const VM::VarType* At(int slot) const { return OverlayScript_Arg(nargs, slot); }
  u32 Bits(int slot) const { return At(slot)->payload; }
  float Num(int slot) const { return VM::GetNumber(At(slot)); }
  // The script gives a fraction of the screen: 0.5 becomes half of ORTHO_W. Y does the same with
  // ORTHO_H, so swapping the two distorts an element wherever the two extents differ.
  float X(int slot) const { return Num(slot) * ORTHO_W; }
  float Y(int slot) const { return Num(slot) * ORTHO_H; }
  int Int(int slot) const { return OverlayScript_Int(At(slot), 0); }
  // A switch (visible, on): 0 or 1.
  int Flag(int slot) const { return VMNativeArgs_Flag(At(slot)) ? 1 : 0; }
  // The bits are taken as a finished identifier. The cast to int selects the numeric constructor,
  // not the one used for text such as "normal".
  Ostvale::Crc32 Id(int slot) const { return Ostvale::Crc32(int(Bits(slot))); }

  // "overlay:<method>", for the lines said at the call.
  struct Native {
    // The prefix takes 8 characters and the terminator one, which leaves 39 for the method. The
    // longest name here, addcircularelement, has 18; a longer one than fits would be cut short by
    // snprintf.
    char text[48];
  };
  Native Name() const {
    Native n;
    std::snprintf(n.text, sizeof n.text, "overlay:%s", method);
    return n;
  }
  // Say, at the call, a name of the slots that no disc holds.
  template <class... Slots>
  void SayTextures(Slots... slots) const {
    // Held in a local so that the name is formatted once for all the slots. The fold then makes
    // one call per slot, from left to right.
    const Native n = Name();
    (OverlayScript_SayBoundTextureNotOnDisc(n.text, Bits(slots)), ...);
  }
  // The temporary Native lives until the end of this full expression, so its text is valid during
  // the call but must not be kept after it.
  void SayString(int slot) const { OverlayScript_SayStringNotOnDisc(Name().text, Bits(slot)); }
  void SaySize(int slot) const { OverlayScript_SayTextSizeNotKnown(Name().text, Bits(slot)); }

  // Refuses a call that leaves constructor arguments unfilled.
  bool AtLeast(int count) const {
    // The count includes slot 0, as nargs does; the message takes it off both. AtLeast(9) on a
    // call with nargs 8 therefore reports 7 arguments given, 8 needed.
    if (nargs >= count) return true;
    VM::Error("overlay:%s - %d arguments given, %d needed.\n", method, nargs - 1, count - 1);
    return false;
  }
};

// The anchor of the slot when the call carries it (none otherwise); false
// when the element is not to be made on this screen.
bool ReadAnchor(const CreatorArgs& a, int slot, int* mode) {
  // The slot is read only when the call carries it, so leaving out an optional anchor gives no
  // message.
  if (a.nargs > slot) Overlay_SayAnchorWord(a.Name().text, a.Bits(slot));
  *mode = a.nargs > slot ? Overlay_AnchorOfWord(a.Bits(slot)) : ANCHOR_NONE;
  // Refusal needs both the ANCHOR_NOHD word and a wide screen. The callers then answer nil without
  // an error, since this is a choice of the script and not a mistake. On other screens ANCHOR_NOHD
  // is passed on to the element as its anchor.
  return !(*mode == ANCHOR_NOHD && Brashwing_isWideScreen);
}

// The element the maker was given and its script table, made before it is
// filed: with no memory left there is no element, and with every script
// object in use no table, and the element is deleted (said) rather than
// filed where no script can reach it.
bool Made(const CreatorArgs& a, TarnikObject* e) {
  if (!e) {
    VM::Error("overlay:%s - no memory is left for the element; none made.\n", a.method);
    return false;
  }
  if (e->GetTarnikTable()) return true;
  VM::Error("overlay:%s - no script object is left for the element; none made.\n", a.method);
  // The element is gone once this answers false, so a caller must return without touching its
  // pointer again.
  delete e;
  return false;
}

// Why an element could not be filed, said at the script's place.
void SayNotFiled(const CreatorArgs& a, const OverlayElement* e, bool preload) {
  // The reason is worked out afterwards from the state, because the add calls only tell success
  // from failure. The tests run from the broadest cause to the narrowest, and "layer is full" is
  // what remains when the others are ruled out. The element must still be alive here.
  const int layer = e->miLayer;
  if (!Overlay::mpOverlay)
    VM::Error("overlay:%s - no overlay is up; none made.\n", a.method);
  else if (preload)
    VM::Error("overlay:%s - the list of elements waiting for their textures is full (%d); none made.\n", a.method,
              int(OVERLAY_LIST_SIZE));
  else if (layer < 0 || layer >= OVERLAY_LAYERS)
    VM::Error("overlay:%s - layer %d is none of 0 to %d; none made.\n", a.method, layer, OVERLAY_LAYERS - 1);
  else
    VM::Error("overlay:%s - layer %d is full (%d elements); none made.\n", a.method, layer, int(OVERLAY_LAYER_SIZE));
}

// Files the element in its layer (or the preload list) and answers its
// table; an element there is no room for is deleted.
void FileElement(const CreatorArgs& a, OverlayElement* e, bool preload, int retSlot) {
  // Nil is set first so that each failing path below already has its answer; only a filed element
  // replaces it with a table.
  VM::ReturnNil(retSlot);
  if (!Made(a, e)) return;
  // The maker's name and the script place are recorded before filing, and only after Made has
  // shown that the element exists.
  e->mpMadeBy = a.method;
  DScriptMgr::RunningPlace(e->macMadeAt, sizeof e->macMadeAt);
  Overlay* o = Overlay::mpOverlay;
  // With no overlay up, the short circuit skips both add calls and the element counts as not
  // filed. On success the overlay has it and it must not be deleted here; on failure it still
  // belongs to this function.
  if (o && (preload ? o->AddPreloadElement(e) : o->AddElement(e))) {
    VM::ReturnTable(retSlot, e->GetTarnikTable());
    return;
  }
  // Must come before the delete, because the message reads the element's layer.
  SayNotFiled(a, e, preload);
  delete e;
}

// The text a value names: a string id's text, a string's own (widened), or
// none.
const char16_t* TextOf(const VM::VarType* v, char16_t (&buffer)[TextElement::TEXT_UNITS]) {
  // A userdata value carries a string id in its payload, which is looked up in the string
  // database.
  if (VM::IsUserdata(v)) return DB_GetString(v->payload);
  if (v->type == VM::TYPE_UCSTRING) {
    const VM::VMObject* text = VM::ValueObject(v);  // null for a string gone (said)
    // Points into the script object's own text, without using the buffer.
    return text ? reinterpret_cast<const char16_t*>(text->wtext) : nullptr;
  }
  if (v->type == VM::TYPE_STRING) {
    const char* s = VM::StringText(VM::ValueObject(v));
    int i = 0;
    // The loop stops one unit short of the buffer to leave room for the terminator, so longer text
    // is cut. The u8 cast prevents sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9. Each byte
    // becomes one unit, with no decoding of multi-byte characters. A null string leaves an empty
    // text.
    for (; s && s[i] && i < TextElement::TEXT_UNITS - 1; ++i) buffer[i] = char16_t(u8(s[i]));
    buffer[i] = 0;
    // This is the caller's array, so the result is valid only as long as that array is.
    return buffer;
  }
  return nullptr;
}

// Shared body of the two texture creators. Slots 1 to 8 are required and slot 9 may hold an
// anchor. The streamed kind is given an unload callback and goes to the preload list; the other
// goes directly into its layer.
void Texture(const CreatorArgs& a, bool streamed, int retSlot) {
  int anchor = ANCHOR_NONE;
  if (!a.AtLeast(9) || !ReadAnchor(a, 9, &anchor)) {
    VM::ReturnNil(retSlot);
    return;
  }
  Ostvale::Crc32 name = a.Id(1);
  if (streamed) {
    OverlayScript_SayTextureNotOnDisc("overlay:addtexturestr", name.GetValue());
    // Slot 4 is scaled by the screen's height and slot 5 by its width, the reverse of the order in
    // slots 2 and 3.
    FileElement(a,
                new TextureStrElement(&name, a.X(2), a.Y(3), a.Y(4), a.X(5), a.Int(6), a.Num(7), a.Flag(8),
                                      Overlay::UnloadedStreamCB, anchor),
                true, retSlot);
  } else {
    a.SayTextures(1);
    FileElement(a, new TextureElement(&name, a.X(2), a.Y(3), a.Y(4), a.X(5), a.Int(6), a.Num(7), a.Flag(8), anchor),
                false, retSlot);
  }
}

void DAddTexture(int nargs, int retSlot) { Texture({nargs, "addtexture"}, false, retSlot); }
void DAddTextureStr(int nargs, int retSlot) { Texture({nargs, "addtexturestr"}, true, retSlot); }

// Size of the array that CreatorText fills; further values in a call are dropped.
enum : int { MAX_EXTRA = 5 };

// A text element: the colours, alpha and visibility from slot `colour` on,
// the extra values from slot `extra` on, to the end of the call.
void CreatorText(const CreatorArgs& a, const char16_t* text, Ostvale::Crc32 size, int colour, int anchor, int extra,
                 int retSlot) {
  TextElement_SayAlignment(a.Name().text, a.Bits(7));
  float values[MAX_EXTRA] = {};
  // With extra 14 and nargs 16, slots 14 and 15 are read and the count is 2. An addusertext call
  // without its size has nargs 13, which gives -1 and is raised to 0.
  int count = a.nargs - extra;
  if (count < 0) count = 0;
  // Without this limit a long call would write past the end of values.
  if (count > MAX_EXTRA) count = MAX_EXTRA;
  for (int i = 0; i < count; ++i) values[i] = a.Num(extra + i);
  // The values array, and the text when it was widened, are on the stack and end with the creator
  // call, so the constructor has to copy whatever it keeps.
  FileElement(a,
              new TextElement(a.X(1), a.Y(2), a.Int(3), text, a.X(5), a.Num(6), int(a.Bits(7)), size, a.Num(colour),
                              a.Num(colour + 1), a.Num(colour + 2), a.Num(colour + 3), a.Flag(colour + 4), anchor,
                              count, values),
              false, retSlot);
}

// Slot 4 is the text, 7 the alignment, 8 the size, 9 to 12 the colours and alpha, and 13 the
// visibility. Extra values start at 14.
void DAddTextNew(int nargs, int retSlot) {
  const CreatorArgs a{nargs, "addtextnew"};
  if (!a.AtLeast(14)) return VM::ReturnNil(retSlot);
  // Only a string id can be missing from the disc; text given directly has nothing to look up.
  if (VM::IsUserdata(a.At(4))) a.SayString(4);
  a.SaySize(8);
  char16_t buffer[TextElement::TEXT_UNITS];
  CreatorText(a, TextOf(a.At(4), buffer), a.Id(8), 9, ANCHOR_NONE, 14, retSlot);
}

// Laid out like addtextnew up to slot 13, but with a required anchor in slot 14, which moves the
// extra values to 15.
void DAddTextHd(int nargs, int retSlot) {
  const CreatorArgs a{nargs, "addtexthd"};
  int anchor = ANCHOR_NONE;
  if (!a.AtLeast(15) || !ReadAnchor(a, 14, &anchor)) return VM::ReturnNil(retSlot);
  if (VM::IsUserdata(a.At(4))) a.SayString(4);
  a.SaySize(8);
  char16_t buffer[TextElement::TEXT_UNITS];
  CreatorText(a, TextOf(a.At(4), buffer), a.Id(8), 9, anchor, 15, retSlot);
}

// There is no size in slot 8 here, so the colours start there and visibility is in slot 12. The
// size is an optional slot 13, followed by the extra values from 14.
void DAddUserText(int nargs, int retSlot) {
  const CreatorArgs a{nargs, "addusertext"};
  if (!a.AtLeast(13)) return VM::ReturnNil(retSlot);
  char16_t buffer[TextElement::TEXT_UNITS];
  const VM::VarType* s = a.At(4);
  // A string id is deliberately not looked up: it yields a null text, unlike in addtextnew.
  const char16_t* text = VM::IsUserdata(s) ? nullptr : TextOf(s, buffer);
  if (nargs >= 14) a.SaySize(13);
  const Ostvale::Crc32 size = nargs >= 14 ? a.Id(13) : Ostvale::Crc32("normal");
  CreatorText(a, text, size, 8, ANCHOR_NONE, 14, retSlot);
}

// Slots 6 and 7 are both scaled by the screen's height. Slots 8 and 9 are angles in degrees, so
// 360 reaches the element as about 6.283.
void DAddCircularElement(int nargs, int retSlot) {
  const CreatorArgs a{nargs, "addcircularelement"};
  if (!a.AtLeast(13)) return VM::ReturnNil(retSlot);
  a.SayTextures(1, 2, 3);
  Ostvale::Crc32 front = a.Id(1), fill = a.Id(2), background = a.Id(3);
  FileElement(
      a,
      new CircularElement(&front, &fill, &background, a.X(4), a.Y(5), a.Y(6), a.Y(7), a.Num(8) * kCreatorDegToRad,
                          a.Num(9) * kCreatorDegToRad, a.Int(10), a.Num(11), a.Flag(12)),
      false, retSlot);
}

void DAddRollerScore(int nargs, int retSlot) {
  const CreatorArgs a{nargs, "addrollerscore"};
  int anchor = ANCHOR_NONE;
  if (!a.AtLeast(13) || !ReadAnchor(a, 13, &anchor)) return VM::ReturnNil(retSlot);
  // A score needs at least one digit place, so zero or a negative count is refused before anything
  // is allocated.
  if (a.Int(4) < 1) {
    VM::Error("overlay:addrollerscore - no digits.\n");
    return VM::ReturnNil(retSlot);
  }
  // Named locals are needed because the constructor takes the addresses of the identifiers.
  Ostvale::Crc32 separator = a.Id(1), digits = a.Id(2), frame = a.Id(5);
  for (const Ostvale::Crc32& texture : {separator, digits, frame})
    OverlayScript_SayTextureNotOnDisc("overlay:addrollerscore", texture.GetValue());
  FileElement(a,
              new RollingScoreElement(&separator, &digits, a.Num(3), a.Int(4), Overlay::UnloadedStreamCB, &frame,
                                      a.X(6), a.Y(7), a.Y(8), a.X(9), a.Int(10), a.Num(11), a.Flag(12), anchor),
              false, retSlot);
}

void Button(int nargs, int system, int retSlot) {
  const CreatorArgs a{nargs, system ? "addsystembutton" : "addbutton"};
  // Four to eight script arguments: position and size, then optionally two callbacks, an index and
  // an anchor. A wrong count is reported but the button is still made, with both callbacks 0.
  const bool counted = nargs >= 5 && nargs <= 9;
  if (!counted) VM::Error("Syntax Error: overlay:addbutton - Wrong argument number.\n");
  int anchor = ANCHOR_NONE;
  if (nargs == 9 && !ReadAnchor(a, 8, &anchor)) return VM::ReturnNil(retSlot);
  // Answers 0 for a callback that is absent or is not an identifier, so a script can pass some
  // other value to skip the first and still give the second.
  const auto callback = [&](int slot) {
    return counted && nargs > slot && VM::IsUserdata(a.At(slot)) ? int(a.Bits(slot)) : 0;
  };
  // The index is in slot 7, so it exists only from nargs 8 on; shorter calls get 0.
  const int index = nargs == 8 || nargs == 9 ? a.Int(7) : 0;
  ButtonElement* b = new ButtonElement(a.X(1), a.Y(2), a.X(3), a.Y(4), callback(5), callback(6), index, anchor);
  VM::ReturnNil(retSlot);
  if (!Made(a, b)) return;
  // Buttons do not go through FileElement: they are added by AddButton, which takes the system
  // flag, and their limits are separate from those of the layers.
  Overlay* o = Overlay::mpOverlay;
  if (o && o->AddButton(b, system)) {
    VM::ReturnTable(retSlot, b->GetTarnikTable());
    return;
  }
  if (!o)
    VM::Error("overlay:%s - no overlay is up; none made.\n", a.method);
  else
    VM::Error("overlay:%s - all %d of its buttons are in use; none made.\n", a.method,
              system ? int(OVERLAY_SYSTEM_BUTTONS) : int(OVERLAY_BUTTONS));
  delete b;
}

void DAddButton(int nargs, int retSlot) { Button(nargs, 0, retSlot); }
void DAddSystemButton(int nargs, int retSlot) { Button(nargs, 1, retSlot); }

// A counter's arguments up to the alignment, then the size and the colour,
// alpha and visibility from slot `colour` on (absent: white, clear, hidden).
void Counter(const CreatorArgs& a, int needed, Ostvale::Crc32 size, int colour, int retSlot) {
  // For the forms with a colour, needed must be colour + 5, since the last slot read is colour +
  // 4: 11 goes with 16, and 12 with 17.
  if (!a.AtLeast(needed)) return VM::ReturnNil(retSlot);
  a.SayTextures(2);
  a.SayString(7);
  Ostvale::Crc32 name = a.Id(2);
  // Slot 0 is never a script argument, so a colour of 0 can stand for "not given".
  const bool given = colour > 0;
  FileElement(a,
              new CounterElement(a.Int(1), &name, a.X(3), a.Y(4), a.X(5), a.Y(6), DB_GetString(a.Bits(7)), a.X(8),
                                 a.Y(9), int(a.Bits(10)), size, given ? a.Num(colour) : 1.0f,
                                 given ? a.Num(colour + 1) : 1.0f, given ? a.Num(colour + 2) : 1.0f,
                                 given ? a.Num(colour + 3) : 0.0f, given ? a.Flag(colour + 4) : 0),
              false, retSlot);
  // Reads only the call's arguments, so it is valid even when FileElement has deleted the counter.
  CounterElement_SayAlignment(a.Name().text, a.Bits(10));
}

void DAddCounter(int nargs, int retSlot) { Counter({nargs, "addcounter"}, 16, Ostvale::Crc32("normal"), 11, retSlot); }
void DAddCounterNew(int nargs, int retSlot) {
  const CreatorArgs a{nargs, "addcounternew"};
  // The same count that Counter demands, so a call about to be refused does not also get a message
  // about its size.
  if (nargs >= 17) a.SaySize(11);
  Counter(a, 17, a.Id(11), 12, retSlot);
}
void DAddCounterSimple(int nargs, int retSlot) {
  Counter({nargs, "addcountersimple"}, 11, Ostvale::Crc32("normal"), 0, retSlot);
}

void DAddBar(int nargs, int retSlot) {
  const CreatorArgs a{nargs, "addbar"};
  int anchor = ANCHOR_NONE;
  if (!a.AtLeast(15) || !ReadAnchor(a, 15, &anchor)) return VM::ReturnNil(retSlot);
  Ostvale::Crc32 name = a.Id(1), bar = a.Id(7);
  for (const Ostvale::Crc32& texture : {name, bar})
    OverlayScript_SayTextureNotOnDisc("overlay:addbar", texture.GetValue());
  // Slots 5 and 4 are passed in swapped order, since the script gives the value scaled by height
  // first. Slot 8 is passed on as raw bits. The bar waits in the preload list for its textures.
  FileElement(a,
              new BarElement(&name, a.X(2), a.Y(3), a.X(5), a.Y(4), a.Int(6), &bar, a.X(9), a.Y(10), a.X(11), a.Y(12),
                             1.0f, int(a.Bits(8)), a.Num(13), a.Flag(14), Overlay::UnloadedStreamCB, anchor),
              true, retSlot);
}

void DAddCheckBox(int nargs, int retSlot) {
  const CreatorArgs a{nargs, "addcheckbox"};
  if (!a.AtLeast(11)) return VM::ReturnNil(retSlot);
  a.SayTextures(1, 7);
  Ostvale::Crc32 name = a.Id(1), check = a.Id(7);
  FileElement(
      a, new CheckBoxElement(&name, a.X(2), a.Y(3), a.Y(4), a.X(5), a.Int(6), &check, a.Flag(8), a.Num(9), a.Flag(10)),
      false, retSlot);
}

void DAddSlider(int nargs, int retSlot) {
  const CreatorArgs a{nargs, "addslider"};
  if (!a.AtLeast(12)) return VM::ReturnNil(retSlot);
  a.SayTextures(1, 7);
  Ostvale::Crc32 name = a.Id(1), knob = a.Id(7);
  // Slots 8 to 10 are passed on as plain numbers, not scaled to the screen.
  FileElement(a,
              new SliderElement(&name, a.X(2), a.Y(3), a.Y(4), a.X(5), a.Int(6), &knob, a.Num(8), a.Num(9), a.Num(10),
                                a.Flag(11)),
              false, retSlot);
}

// An archetype's identifier makes an entity of the element's own; a table
// shows the entity it stands for.
void DAddCompContainer(int nargs, int retSlot) {
  const CreatorArgs a{nargs, "addcompcontainer"};
  if (!a.AtLeast(11)) return VM::ReturnNil(retSlot);
  const VM::VarType* first = a.At(1);
  // Read once here because both kinds of first argument below use the same placement values.
  const float x = a.X(2), y = a.Y(3), w = a.X(4), h = a.Y(5), sx = a.X(6), sy = a.Y(7), alpha = a.Num(9);
  const int layer = a.Int(8), visible = a.Flag(10);
  if (VM::IsUserdata(first)) {
    // The message is given only when the manager exists and the identifier is not 0. It does not
    // stop the call: the element is still made and filed.
    if (ArchetypeMgr::mpMgr && first->payload != 0 && !ArchetypeMgr::Find(int(first->payload))) {
      char files[ArchetypeMgr::FILE_NAMES_TEXT];
      ArchetypeMgr::FileNames(files, sizeof files);
      VM::Error(
          "overlay:addcompcontainer - archetype %s is in no archetype file read (%s); the element shows nothing.\n",
          OverlayScript_NameOf(first->payload).text, files[0] ? files : "none");
    }
    FileElement(a, new CompContainerElement(int(first->payload), x, y, w, h, sx, sy, layer, alpha, visible), false,
                retSlot);
  } else if (VM::IsTable(first)) {
    auto* c = static_cast<ComponentContainer*>(TarnikObject::GetThis(first, int(ComponentContainer::TYPE_ID)));
    FileElement(a, new CompContainerElement(c, x, y, w, h, sx, sy, layer, alpha, visible), false, retSlot);
  } else {
    // A first argument that is neither an identifier nor a table gives nil with no message.
    VM::ReturnNil(retSlot);
  }
}

void DAddKeyboard(int nargs, int retSlot) {
  const CreatorArgs a{nargs, "addkeyboard"};
  if (!a.AtLeast(9)) return VM::ReturnNil(retSlot);
  a.SayTextures(2, 3);
  // Slots 4 to 7 are passed unscaled, unlike the positions in the other creators. The last
  // argument is optional and counts as 1 when slot 9 is absent.
  FileElement(a,
              new VirtualKeyboardElement(a.Int(1), int(a.Bits(2)), int(a.Bits(3)), a.Num(4), a.Num(5), a.Num(6),
                                         a.Num(7), a.Flag(8), nargs == 10 ? a.Flag(9) : 1),
              false, retSlot);
}

void DAddMusicBar(int nargs, int retSlot) {
  const CreatorArgs a{nargs, "addmusicbar"};
  if (!a.AtLeast(15)) return VM::ReturnNil(retSlot);
  Ostvale::Crc32 bar = a.Id(1), name = a.Id(2), marker = a.Id(7), tail = a.Id(8), glow = a.Id(9);
  for (const Ostvale::Crc32& texture : {bar, name, marker, tail, glow})
    OverlayScript_SayTextureNotOnDisc("overlay:addmusicbar", texture.GetValue());
  // The callback is optional; a call with nargs 15 gives the element a null one.
  VM::VMObject* callback = nargs >= 16 ? OverlayScript_Function(a.At(15)) : nullptr;
  FileElement(a,
              new MusicBarElement(&bar, &name, a.X(3), a.Y(4), a.X(5), a.Y(6), &marker, &tail, &glow, a.Num(10),
                                  a.Num(11), a.Int(12), a.Num(13), a.Int(14), callback, Overlay::UnloadedStreamCB),
              true, retSlot);
}

// A fixed count includes slot 0 and equals the creator's own AtLeast value; -1 marks the methods
// whose pattern has optional arguments after the bar. The letters before the bar number one less
// than that minimum: addslider has 12 and eleven letters. When a creator gains an argument, its
// check, count and pattern must change together.
const DScriptMethod kCreatorMethods[] = {
    {"addtexture", -1, DAddTexture, "overlay_addtexture", "annnnnna|a"},
    {"addtexturestr", -1, DAddTextureStr, "overlay_addtexture", "annnnnna|a"},
    {"addcounter", 16, DAddCounter, "overlay_addcounter", "nannnnannannnna"},
    {"addcounternew", 17, DAddCounterNew, "overlay_addcounternew", "nannnnannaannnna"},
    {"addcountersimple", 11, DAddCounterSimple, "overlay_addcountersimple", "nannnnanna"},
    {"addtextnew", -1, DAddTextNew, "overlay_addtextnew", "nnn[us]nnaannnna|nnnnn"},
    {"addtexthd", -1, DAddTextHd, "overlay_addtexthd", "nnn[us]nnaannnnaa|nnnnn"},
    {"addusertext", -1, DAddUserText, "overlay_addusertext", "nnn[us]nnannnna|annnnn"},
    {"addbar", -1, DAddBar, "overlay_addbar", "annnnnaannnnna|a"},
    {"addrollerscore", -1, DAddRollerScore, "overlay_addrollerscore", "aannannnnnna|a"},
    {"addmusicbar", -1, DAddMusicBar, "overlay_addmusicbar", "aannnnaaannnnn|f"},
    {"addcheckbox", 11, DAddCheckBox, "overlay_addcheckbox", "annnnnaana"},
    {"addslider", 12, DAddSlider, "overlay_addslider", "annnnnannna"},
    {"addcircularelement", 13, DAddCircularElement, "overlay_addcircularelement", "aaannnnnnnna"},
    {"addcompcontainer", 11, DAddCompContainer, "overlay_addcompcontainer", "annnnnnnna"},
    {"addkeyboard", -1, DAddKeyboard, "overlay_addkeyboard", "naannnna|a"},
    {"addbutton", -1, DAddButton, "overlay_addbutton", "nnnn|aana"},
    {"addsystembutton", -1, DAddSystemButton, "overlay_addsystembutton", "nnnn|aana"},
};
DSCRIPT_NATIVES("overlay", kCreatorMethods);

}  // namespace

// The only way into this code from outside, as everything else is in the unnamed namespace. The
// length is taken from the array, so a new row is registered without further changes.
void Overlay_AddCreatorMethods(VM::VMObject* classTable) {
  OverlayScript_AddMethods(classTable, kCreatorMethods, int(std::size(kCreatorMethods)));
}
