#include "script/ScriptCompiler.h"

#include <cstdio>

#include "script/Parser.h"

static bool OutOfMemory(const char* fileName) {
  if (fileName)
    printf("Compile error, out of memory compiling '%s'\n", fileName);
  else
    printf("Compile error, out of memory\n");
  return false;
}

// Generates and encodes the parsed file; installs only when all of it fits.
static bool Generate(DParser* parser, ScriptCompiler_InstallFn install, void* context) {
  IntermediateCode code;
  if (!code.IsOutOfMemory()) {
    parser->dparser_tree.CreateIntermediate(&code);
    code.Optimize();
  }
  bool ok = code.Compile() && !code.IsOutOfMemory();
  if (code.IsOutOfMemory()) DParser_OutOfMemory(parser);
  for (int i = 0; ok && i < code.GetNumFunctions(); ++i) install(code.GetFunction(i), context);
  return ok;
}

bool ScriptCompiler_Compile(const char* buffer, int length, ScriptCompiler_InstallFn install, void* context,
                            const char* fileName) {
  DParser* parser = new DParser();
  if (!parser) return OutOfMemory(fileName);
  bool ok = DParser_Parse(parser, buffer, length) && Generate(parser, install, context);
  bool outOfMemory = parser->isOutOfMemory != 0;
  DParser_Flush(parser);
  delete parser;
  return outOfMemory ? OutOfMemory(fileName) : ok;
}
