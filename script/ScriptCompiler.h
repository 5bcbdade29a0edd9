// Source text to instruction words: parse, walk the tree into intermediate
// operations, encode every function.
#pragma once
#include "script/IntermediateCode.h"

typedef void (*ScriptCompiler_InstallFn)(const IntermediateFunction* function, void* context);

// Compiles length bytes of script source. When the whole file compiled, calls
// install for each function in file order (names and code stay valid during
// the call) and returns true. After a syntax error, when a function does not
// fit the machine (a message says which), or when the current heap runs out
// ("out of memory", naming fileName when given), returns false and calls
// install for none of them. While no heap is pushed the compilation runs on a
// scratch heap of its own, popped before install is called and dropped before
// it returns; otherwise everything it allocated on the current heap is freed
// before it returns. Quiet, it prints nothing.
bool ScriptCompiler_Compile(const char* buffer, int length, ScriptCompiler_InstallFn install, void* context,
                            const char* fileName = nullptr, bool quiet = false);
// Whether a file of that length compiles on a scratch heap of its own (or on
// the heap its caller pushed): a larger one compiles on the current heap, as
// far as that holds it.
bool ScriptCompiler_FitsScratch(int length);
// The length of the longest file that compiles on a scratch heap of its own.
int ScriptCompiler_LongestScratchFile();
