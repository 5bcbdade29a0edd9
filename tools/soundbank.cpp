// soundbank bank IN.xml OUT.fev | soundbank vo IN.xml OUT.wii
// Bakes the audio kit's event bank or voice-over file from its XML form
// (tools/SoundBankBuild.h describes both).
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tools/SoundBankBuild.h"

int main(int argc, char** argv) {
  if (argc != 4 || (std::string(argv[1]) != "bank" && std::string(argv[1]) != "vo")) {
    std::fprintf(stderr, "usage: %s bank IN.xml OUT.fev | %s vo IN.xml OUT.wii\n", argv[0], argv[0]);
    return 2;
  }
  std::vector<u8> text;
  if (!soundbank::ReadFile(argv[2], &text)) {
    std::fprintf(stderr, "soundbank: cannot read '%s'\n", argv[2]);
    return 1;
  }
  std::string input = argv[2];
  size_t slash = input.find_last_of('/');
  std::string folder = slash == std::string::npos ? "." : input.substr(0, slash);
  std::vector<u8> out;
  std::string error;
  const char* chars = reinterpret_cast<const char*>(text.data());
  bool ok = std::string(argv[1]) == "bank" ? soundbank::BuildBank(chars, text.size(), &out, &error)
                                           : soundbank::BuildVoiceOver(chars, text.size(), folder, &out, &error);
  if (!ok) {
    std::fprintf(stderr, "soundbank: %s: %s\n", argv[2], error.c_str());
    return 1;
  }
  std::ofstream file(argv[3], std::ios::binary);
  file.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
  if (!file.flush()) {
    std::fprintf(stderr, "soundbank: cannot write '%s'\n", argv[3]);
    return 1;
  }
  std::printf("soundbank: wrote %s (%zu bytes)\n", argv[3], out.size());
  return 0;
}
