// The image is checked in full before anything is made from it: a function
// whose code does not walk exactly to its length, or an image that does not
// end exactly after its last function, is refused. The machine then checks
// each function's registers and jumps when it copies the code; a function it
// would not run also refuses the image, so a file installs all or nothing.
#include "script/ScriptImage.h"

#include <cstring>

#include "core/BigEndian.h"
#include "core/Mem.h"
#include "script/ScriptMgr.h"
#include "script/VM.h"
#include "script/VMOpcodes.h"

namespace {

constexpr int kHeaderBytes = 8;
constexpr int kRecordBytes = 12;  // name, parameter count, length

// Words taken by the operation at pc (its own word, inline words and string
// text), or 0 when they would run past the code's end.
int OpWords(const u8* code, int pc, int words) {
  const u32 op = VMWord_Op(BE_Read<u32>(code + 4 * pc));
  int len = 1 + VMWord_InlineWords(op);
  if (op == VMOP_LOADSTRING) {
    const u8* text = code + 4 * (pc + 1);
    const size_t room = static_cast<size_t>(words - pc - 1) * 4;
    const void* nul = std::memchr(text, 0, room);
    if (!nul) return 0;
    len = 1 + VMWord_StringWords(static_cast<int>(static_cast<const u8*>(nul) - text));
  }
  return len <= words - pc ? len : 0;
}

struct ImageFunction {
  u32 name;
  s32 nparams;
  s32 words;
  const u8* code;
};

// Reads the record at pos and walks its code; false with a message.
bool CheckFunction(const u8* image, int length, int index, int* pos, ImageFunction* out) {
  if (length - *pos < kRecordBytes) {
    VM::Error("LoadScript - Error, precompiled function %d is cut off at byte %d", index, *pos);
    return false;
  }
  out->name = BE_Read<u32>(image + *pos);
  out->nparams = BE_Read<s32>(image + *pos + 4);
  out->words = BE_Read<s32>(image + *pos + 8);
  *pos += kRecordBytes;
  if (out->nparams < 0 || out->nparams > VM::STACK_SIZE) {
    VM::Error("LoadScript - Error, precompiled function %d has %d parameters", index, out->nparams);
    return false;
  }
  if (out->words < 1 || out->words > (length - *pos) / 4) {
    VM::Error("LoadScript - Error, precompiled function %d has a length of %d words with %d bytes left", index,
              out->words, length - *pos);
    return false;
  }
  out->code = image + *pos;
  for (int pc = 0; pc < out->words;) {
    const int n = OpWords(out->code, pc, out->words);
    if (n == 0) {
      VM::Error("LoadScript - Error, precompiled function %d runs past its end at word %d", index, pc);
      return false;
    }
    pc += n;
  }
  *pos += 4 * out->words;
  return true;
}

// Makes the function objects (temporaries) of a checked image; false when the
// machine refuses one of them.
bool MakeFunctions(const ImageFunction* functions, int n, u32 file, VM::VMObject** out) {
  for (int i = 0; i < n; ++i) {
    const ImageFunction& f = functions[i];
    s32* code = static_cast<s32*>(_Mem_Alloc(static_cast<u32>(f.words) * 4));
    if (!code) return false;
    ScriptImage_CopyCode(f.code, f.words, code);
    out[i] = VM::NewFunction(f.name, f.nparams, code, f.words, static_cast<int>(file));
    Mem_Free(code);
    if (!out[i] || !out[i]->func->verified) {
      VM::Error("LoadScript - Error, precompiled function %d (0x%08x) has code the machine cannot run", i, f.name);
      return false;
    }
  }
  return true;
}

}  // namespace

void ScriptImage_CopyCode(const u8* code, int words, s32* out) {
  for (int pc = 0; pc < words;) {
    const int n = OpWords(code, pc, words);
    if (n == 0) return;  // not reached for checked code
    const u32 op = VMWord_Op(BE_Read<u32>(code + 4 * pc));
    if (op == VMOP_LOADSTRING) {
      out[pc] = BE_Read<s32>(code + 4 * pc);
      std::memcpy(out + pc + 1, code + 4 * (pc + 1), static_cast<size_t>(n - 1) * 4);
    } else {
      for (int i = 0; i < n; ++i) out[pc + i] = BE_Read<s32>(code + 4 * (pc + i));
    }
    pc += n;
  }
}

bool ScriptImage_Install(const u8* image, int length, u32 file) {
  if (!image || length < kHeaderBytes || BE_Read<u32>(image) != DScriptMgr::PRECOMPILED_MAGIC) {
    VM::Error("LoadScript - Error, precompiled image of %d bytes has no header", length);
    return false;
  }
  const u32 count = BE_Read<u32>(image + 4);
  if (count > static_cast<u32>((length - kHeaderBytes) / kRecordBytes)) {
    VM::Error("LoadScript - Error, precompiled image of %d bytes cannot hold %u functions", length, count);
    return false;
  }
  const int n = static_cast<int>(count);
  if (n == 0) {
    if (length == kHeaderBytes) return true;
    VM::Error("LoadScript - Error, precompiled image has %d bytes after its last function", length - kHeaderBytes);
    return false;
  }

  ImageFunction* functions = static_cast<ImageFunction*>(_Mem_Alloc(static_cast<u32>(n) * sizeof(ImageFunction)));
  VM::VMObject** objects = static_cast<VM::VMObject**>(_Mem_Alloc(static_cast<u32>(n) * sizeof(VM::VMObject*)));
  bool ok = functions && objects;
  int pos = kHeaderBytes;
  for (int i = 0; ok && i < n; ++i) ok = CheckFunction(image, length, i, &pos, &functions[i]);
  if (ok && pos != length) {
    VM::Error("LoadScript - Error, precompiled image has %d bytes after its last function", length - pos);
    ok = false;
  }
  if (ok) {
    ok = MakeFunctions(functions, n, file, objects);
    // On refusal the objects made so far stay temporaries for the collection.
    for (int i = 0; ok && i < n; ++i) VM::SetVarFunction(functions[i].name, objects[i]);
  }
  if (functions) Mem_Free(functions);
  if (objects) Mem_Free(objects);
  return ok;
}
