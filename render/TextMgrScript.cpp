// What scripts see of the text manager: the global "textmgr" and its four
// methods, which render texts into the five text-texture slots and put them
// on the materials of entities' meshes.
#include <algorithm>
#include <cstdint>
#include <iterator>

#include "core/Crc32.h"
#include "core/LeastForm.h"
#include "core/Saturate.h"
#include "data/DB.h"
#include "render/MeshTextTexture.h"
#include "render/WideFormat.h"
#include "render/glTextMgr.h"
#include "script/ScriptMgr.h"
#include "script/VMNativeArgs.h"
#include "sdk/os/OS.h"

VM::VMObject* TextMgr_pClassTable = nullptr;

namespace {

// Alignment identifiers scripts pass, and the flags they stand for.
u32 AlignFlag(u32 id) {
  switch (id) {
    case 0x4F518D24u:
      return 4;
    case 0x35D3B237u:
      return 2;
    case 0x66D24070u:
      return 1;
    case 0x757E1269u:
      return 8;
    case 0xAF7DD9F0u:
      return 16;
  }
  return 0;
}

// The text argument: a script string widened, or a string-table id.
void TextArg(int slot, char16_t* out, u32 max) {
  const VM::VarType* v = VM::GetStack(slot);
  if (VM::IsUserdata(v)) {
    DB_GetStringUnicode(VM::GetUserdata(v), out, max);
  } else if (v->type == VM::TYPE_STRING) {
    Wide_FromBytes(out, max, VM::StringText(VM::ValueObject(v)));
  } else {
    out[0] = 0;
  }
}

// A script's format made safe for four int arguments: a conversion that is
// not a plain integer or character one, or one past the fourth, is written
// out as it stands instead of reading an argument that is not there.
void IntsOnly(const char16_t* in, char16_t* out, u32 max) {
  u32 n = 0, used = 0;
  auto put = [&](char16_t c) {
    if (n + 1 < max) out[n++] = c;
  };
  for (const char16_t* p = in; *p; ++p) {
    if (*p != '%') {
      put(*p);
      continue;
    }
    const char16_t* q = p + 1;
    while (*q == '-' || *q == '+' || *q == ' ' || *q == '#' || *q == '0' || *q == '.' || (*q >= '1' && *q <= '9')) ++q;
    const bool plain = *q == 'd' || *q == 'i' || *q == 'u' || *q == 'x' || *q == 'X' || *q == 'c';
    if (*q == '%' && q == p + 1) {
      put('%');
      put('%');
      p = q;
    } else if (plain && used < 4) {
      ++used;
      for (const char16_t* c = p; c <= q; ++c) put(*c);
      p = q;
    } else {
      put('%');
      put('%');
    }
  }
  out[n] = 0;
}

// textmgr:settexttexture(slot, width, height, lineHeight, text, hAlign,
// vAlign, size [, up to four numbers]).
void DSetTextTexture(int nargs, int) {
  if (nargs < 9) {
    VM::Error("textmgr:settexttexture: %d arguments, at least 8 wanted", nargs - 1);
    return;
  }
  s32 slot = 0;
  if (!VMNativeArgs_Int(1, &slot)) return;
  if (slot < 0 || slot >= s32(TEXTMGR_SLOTS)) {
    VM::Error("textmgr:settexttexture: slot %d is not one of 0-4", slot);
    return;
  }
  s32 width = 0, height = 0, lineHeight = 0;
  if (!VMNativeArgs_Int(2, &width, 0) || !VMNativeArgs_Int(3, &height, 0) || !VMNativeArgs_Int(4, &lineHeight, 0))
    return;
  char16_t raw[256];
  TextArg(5, raw, 256);
  char16_t text[256];
  const int numbers = nargs - 9 > 4 ? 4 : nargs - 9;
  int values[4] = {};
  for (int i = 0; i < numbers; ++i)
    if (!VMNativeArgs_Int(9 + i, &values[i])) return;
  if (numbers > 0) {
    char16_t format[512];
    IntsOnly(raw, format, 512);
    WideFormat(text, 256, format, values[0], values[1], values[2], values[3]);
  } else
    WideFormat(text, 256, u"%s", raw);
  static const char* const kAligns[] = {"align_left", "align_center", "align_right", "align_top", "align_bottom"};
  static const char* const kSizes[] = {"small", "normal", "big"};
  for (int slot = 6; slot <= 7; ++slot)
    VMNativeArgs_Word("textmgr:settexttexture", "alignment", VM::GetUserdata(slot), kAligns, 5, "it adds no alignment");
  VMNativeArgs_Word("textmgr:settexttexture", "text size", VM::GetUserdata(8), kSizes, 3,
                    "the text takes the size set before it");
  glTextMgr::SetSize(VM::GetUserdata(8));
  if (!glTextMgr::CreateTextTexture(u32(slot), u32(width), u32(height), u32(lineHeight), AlignFlag(VM::GetUserdata(6)),
                                    AlignFlag(VM::GetUserdata(7)), text))
    VM::Error("textmgr:settexttexture: slot %d was not set", slot);
}

void DClearTextTexture(int nargs, int) {
  s32 slot = 0;
  if (nargs < 2 || !VMNativeArgs_Int(1, &slot)) return;
  if (slot >= 0) glTextMgr::ClearTextTexture(u32(slot));
}

// An entity named by its identifier, or by a number (false, said, for one
// that names none).
bool EntityArg(int slot, u32* out) {
  if (VM::IsUserdata(slot)) {
    *out = VM::GetUserdata(slot);
    return true;
  }
  s64 id = 0;
  if (!VMNativeArgs_Whole(VM::GetStack(slot), 0, UINT32_MAX, &id)) return false;
  *out = u32(id);
  return true;
}

// textmgr:resetmeshtexture(entity, material).
void DResetMeshTexture(int nargs, int) {
  u32 entity = 0;
  s32 material = 0;
  if (nargs < 3 || !EntityArg(1, &entity) || !VMNativeArgs_Int(2, &material, 0)) return;
  MeshTextTexture_Reset(entity, u32(material));
}

// textmgr:applytexttexture(slot, entity, material, red, green, blue, alpha),
// the colour 0-1 each.
void DApplyTextTexture(int nargs, int) {
  if (nargs < 8) {
    VM::Error("textmgr:applytexttexture: %d arguments, 7 wanted", nargs - 1);
    return;
  }
  s32 slot = 0;
  if (!VMNativeArgs_Int(1, &slot)) return;
  if (slot < 0 || slot >= s32(TEXTMGR_SLOTS)) {
    VM::Error("textmgr:applytexttexture: slot %d is not one of 0-4", slot);
    return;
  }
  u32 entity = 0;
  s32 material = 0;
  if (!EntityArg(2, &entity) || !VMNativeArgs_Int(3, &material, 0)) return;
  // A colour of NaN is none of 0 to 1: clamp keeps it NaN.
  u32 colour = 0;
  for (int i = 0; i < 4; ++i)
    colour |= u32(Sat_TruncU8(std::clamp(VM::GetNumber(4 + i), 0.0f, 1.0f) * 255.0f)) << (8 * i);
  MeshTextTexture_Apply(u32(slot), entity, u32(material), colour);
}

const DScriptMethod kMethods[] = {
    {"settexttexture", -1, DSetTextTexture, nullptr, "nnnn[us]aaa|nnnn"},
    {"cleartexttexture", 2, DClearTextTexture, nullptr, "n"},
    {"resetmeshtexture", 3, DResetMeshTexture, nullptr, "[un]n"},
    {"applytexttexture", -1, DApplyTextTexture, nullptr, "n[un]nnnnn"},
};
DSCRIPT_NATIVES("textmgr", kMethods);

}  // namespace

// Publishes "textmgr"; without a script machine there is nothing to publish.
void glTextMgr_InitTarnikClass() {
  if (!VM::maObjects) return;
  if (!TextMgr_pClassTable)
    TextMgr_pClassTable = DScriptMgr::NewClassTable("textmgr", kMethods, int(std::size(kMethods)));
  if (!TextMgr_pClassTable) return;
  if (VM::VMObject* global = VM::NewTable(TextMgr_pClassTable))
    VM::SetVarTable(Ostvale::Crc32("textmgr").GetValue(), global);
}

void glTextMgr_ReleaseTarnikClass() {
  if (TextMgr_pClassTable && VM::maObjects) VM::UnlockObject(TextMgr_pClassTable);
  TextMgr_pClassTable = nullptr;
}
