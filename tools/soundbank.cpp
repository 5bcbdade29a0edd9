// soundbank bank IN.xml OUT.fev | soundbank vo IN.xml OUT.wii
// Bakes the audio kit's event bank or voice-over file from its XML form
// (tools/kit/SoundBankBake.h describes both).
#include <cstdio>
#include <string>
#include <vector>

#include "tools/kit/SoundBankBake.h"
#include "tools/kit/ToolFiles.h"

namespace {

const char kUsage[] =
    "usage: soundbank bank IN.xml OUT.fev | soundbank vo IN.xml OUT.wii\n"
    "  bakes the audio kit's event bank or voice-over file from its XML form\n"
    "  (tools/kit/SoundBankBake.h: the forms and their ranges; a voice-over file holds 4096 lines\n"
    "  at the most)\n";

}  // namespace

int main(int argc, char** argv) {
  if (Tool_AsksHelp(argc, argv)) return Tool_Help(kUsage);
  if (const char* option = Tool_StrayOption(argc, argv, 1)) return Tool_RefuseOption("soundbank", option);
  if (argc != 4 || (std::string(argv[1]) != "bank" && std::string(argv[1]) != "vo")) return Tool_Usage(kUsage);
  std::vector<u8> out;
  std::string error;
  const bool ok = std::string(argv[1]) == "bank" ? soundbank::LoadBank(argv[2], &out, &error, argv[3])
                                                 : soundbank::LoadVoiceOver(argv[2], &out, &error);
  if (!ok) return Tool_Fail("soundbank", error);
  if (!Tool_WriteAll({{argv[3], Tool_Bytes(out)}}, &error)) return Tool_Fail("soundbank", error);
  // Said on stderr: the output may be stdout itself.
  std::fprintf(stderr, "soundbank: wrote %s (%zu bytes)\n", argv[3], out.size());
  return 0;
}
