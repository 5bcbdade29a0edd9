#include "script/ScriptCompiler.h"

#include <memory>

#include "script/Parser.h"

bool ScriptCompiler_Compile(const char* buffer, int length, ScriptCompiler_InstallFn install, void* context) {
  std::unique_ptr<DParser> parser(new DParser());
  bool ok = DParser_Parse(parser.get(), buffer, length);
  if (ok) {
    IntermediateCode code;
    parser->dparser_tree.CreateIntermediate(&code);
    code.Optimize();
    ok = code.Compile();
    for (int i = 0; ok && i < code.GetNumFunctions(); ++i) install(code.GetFunction(i), context);
  }
  DParser_Flush(parser.get());
  return ok;
}
