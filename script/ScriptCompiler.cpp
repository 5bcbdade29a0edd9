#include "script/ScriptCompiler.h"

#include "core/Mem.h"
#include "script/CompileArena.h"
#include "script/Parser.h"

// Bytes of scratch heap for a file: the parser's symbols, tree and operations
// grow with the text.
static const u64 kScratchBase = 256 * 1024;
static const u64 kScratchPerByte = 80;
static const u64 kScratchMax = 40u << 20;

static bool OutOfMemory(const char* fileName) {
  if (fileName)
    Compile_Say("Compile error, out of memory compiling '%s'\n", fileName);
  else
    Compile_Say("Compile error, out of memory\n");
  return false;
}

// Generates and encodes the parsed file; installs only when all of it fits.
static bool Generate(DParser* parser, ScriptCompiler_InstallFn install, void* context, Heap* scratch,
                     const char* fileName) {
  IntermediateCode code(fileName);
  if (!code.IsOutOfMemory()) {
    parser->dparser_tree.CreateIntermediate(&code);
    code.Optimize();
  }
  bool ok = code.Compile() && !code.IsOutOfMemory();
  if (code.IsOutOfMemory()) DParser_OutOfMemory(parser);
  // What install keeps belongs on the heaps below the scratch heap.
  if (scratch && ok) Mem_SetHeap(nullptr);
  for (int i = 0; ok && i < code.GetNumFunctions(); ++i) install(code.GetFunction(i), context);
  code.LeaveToHeap();
  return ok;
}

// The compile's own heap, pushed while it runs and dropped after: the
// small-object heaps then hold only what is installed, and a large file's
// symbols and tree cannot exhaust them. A caller that pushed a heap of its own
// keeps the compile on it.
static u64 ScratchBytes(int length) { return kScratchBase + u64(length > 0 ? length : 0) * kScratchPerByte; }

static Heap* PushScratchHeap(int length) {
  if (Mem_iPushed != 0) return nullptr;
  const u64 size = ScratchBytes(length);
  if (size > kScratchMax) return nullptr;
  Heap* scratch = Heap_NewInMem2(u32(size), "script compile", 3);
  if (scratch) Mem_SetHeap(scratch);
  return scratch;
}

bool ScriptCompiler_FitsScratch(int length) { return Mem_iPushed != 0 || ScratchBytes(length) <= kScratchMax; }

int ScriptCompiler_LongestScratchFile() { return int((kScratchMax - kScratchBase) / kScratchPerByte); }

bool ScriptCompiler_Compile(const char* buffer, int length, ScriptCompiler_InstallFn install, void* context,
                            const char* fileName, bool quiet) {
  Compile_SetQuiet(quiet);
  Heap* scratch = PushScratchHeap(length);
  // Everything below lives in the arena: the parser, the tree, the symbols
  // and the operations go with it at once, none of them freed on its own.
  CompileArena_Begin();
  DParser* parser = new DParser();
  bool ok = false, outOfMemory = true;
  if (parser) {
    ok = DParser_Parse(parser, buffer, length, fileName) && Generate(parser, install, context, scratch, fileName);
    outOfMemory = parser->isOutOfMemory != 0;
  }
  if (scratch && Mem_iPushed > 0 && Mem_apPushedHeap[Mem_iPushed] == scratch) Mem_SetHeap(nullptr);
  CompileArena_End(scratch != nullptr);
  if (scratch) Heap_Delete(scratch);
  ok = outOfMemory ? OutOfMemory(fileName) : ok;
  Compile_SetQuiet(false);
  return ok;
}
